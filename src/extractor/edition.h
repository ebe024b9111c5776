// What differs between the editions that share the core. The DOS edition's
// build defines KEVRA_DOS16; the host edition and the tests do not.
#pragma once

#include <stdint.h>

#ifdef KEVRA_DOS16
// DOS keeps names to 8.3. A name part longer than the 14 characters DOS
// itself would cut down is cut to 8.3 here, so that what is printed, tested
// for existence and created is one and the same name.
constexpr bool NamesCutTo83 = true;
// Installation mode starts DOS programs (and .COM images) only.
constexpr bool DosEdition = true;
#else
// The host has no 8.3 limit: names are extracted whole.
constexpr bool NamesCutTo83 = false;
// Installation mode starts native programs only.
constexpr bool DosEdition = false;
#endif

// The longest name part that goes into the output path unchanged when names
// are cut to 8.3.
constexpr uint16_t LongestUncutNamePart = 14;
