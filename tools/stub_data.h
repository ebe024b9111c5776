// The DOS self-extractor stub (MZ header, Loader image, compressed module),
// embedded at build time; size 0 when the build had no DOS edition.
#pragma once

#include <cstddef>

extern const unsigned char KevraStub[];
extern const std::size_t KevraStubSize;
