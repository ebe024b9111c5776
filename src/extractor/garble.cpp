#include "extractor/garble.h"

#include "extractor/command_line.h"
#include "loader/shared_context.h"

namespace {

// The password comes from the command text and cannot be longer.
uint8_t GarbleKey[MaxCommandText];
uint8_t KeyLength;
uint8_t KeyCursor;

}  // namespace

bool HavePassword() { return (Shared.OptionFlags & PasswordGiven) && Command.PasswordLength != 0; }

void SetUpGarbleKey(uint8_t modifier) {
    KeyLength = Command.PasswordLength <= sizeof(GarbleKey) ? Command.PasswordLength : sizeof(GarbleKey);
    for (uint8_t i = 0; i < KeyLength; ++i)
        GarbleKey[i] = static_cast<uint8_t>(static_cast<uint8_t>(Command.Password[i]) + modifier);
    KeyCursor = 0;
}

void UngarbleBlock(uint8_t* buffer, uint16_t count) {
    if (KeyLength == 0) return;  // no key: never set up for a garbled member
    uint8_t cursor = KeyCursor;
    for (uint16_t i = 0; i < count; ++i) {
        buffer[i] ^= GarbleKey[cursor];
        if (++cursor == KeyLength) cursor = 0;
    }
    KeyCursor = cursor;
}
