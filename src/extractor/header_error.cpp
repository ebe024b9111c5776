#include "extractor/header_error.h"

#include "extractor/run_end.h"
#include "extractor/walk_state.h"
#include "loader/console.h"
#include "loader/shared_context.h"

void HeaderErrorExit() {
    if (WalkService.HeaderError) WalkService.HeaderError();
    // The first pieces of a split member whose rest lies behind the damage.
    DiscardIncompleteFile();
    PrintText("Header");
    ExitWithMessage(ErrorText());
}
