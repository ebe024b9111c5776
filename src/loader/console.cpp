#include "loader/console.h"

#include "loader/shared_context.h"
#include "platform/dos.h"

void PrintText(const char* text) {
    // The first character goes out before any test for the terminator.
    char c = *text;
    do {
        if (c == '\n') dos::CharOut('\r');
        dos::CharOut(static_cast<uint8_t>(c));
        c = *++text;
    } while (c != '\0');
}

void PrintNewline() { PrintText(NewlineText()); }

void PrintSpace() { PrintText(" "); }

void ExitWithMessage(const char* text) {
    PrintText(text);
    dos::Terminate(1);
}
