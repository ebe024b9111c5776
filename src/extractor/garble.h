// Un-garbling member data: each byte is XORed with a key made from the
// password and the member's modifier byte, the key running on from block to
// block through one member's data.
#pragma once

#include <stdint.h>

// A password with at least one character was given. An empty one (a g with
// nothing behind it) has no key bytes: a garbled member is then handled as
// if there were no password.
bool HavePassword();

// Builds the key for one garbled member and starts it at its first byte.
// Only called when HavePassword().
void SetUpGarbleKey(uint8_t modifier);

// XORs `count` bytes in place and advances the key position.
void UngarbleBlock(uint8_t* buffer, uint16_t count);
