#include "extractor/header_error.h"

#include "extractor/walk_state.h"
#include "loader/console.h"
#include "loader/shared_context.h"

void HeaderErrorExit() {
    if (WalkService.HeaderError) WalkService.HeaderError();
    PrintText("Header");
    ExitWithMessage(ErrorText());
}
