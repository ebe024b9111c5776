/*
 * Asks a yes/no question on the console and reads keys until a y or n arrives.
 */
#include "extractor/yes_no.h"

#include <stdint.h>

#include "loader/console.h"
#include "platform/dos.h"

bool WaitYesNo() {
    // Any other key is dropped without echo, and the wait goes on.
    for (;;) {
        uint8_t letter = dos::KeyIn() & 0xDF;  // folds y and n to upper case
        if (letter == 'Y') {
            PrintText("Y ");
            return true;
        }
        if (letter == 'N') {
            PrintText("N ");
            return false;
        }
    }
}

bool AskYesNo() {
    PrintText("[Y/N] ");
    return WaitYesNo();
}
