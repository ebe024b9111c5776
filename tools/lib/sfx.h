// Self-extracting files: the stub (MZ header, Loader image, compressed
// module) with its BuildParameters filled in, then the archive.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/arj_writer.h"

namespace kevra::tool {

// The stub with BuildParameters patched (installer words from `info`,
// ArchiveOffset = the stub's size), for the archive to follow. Throws
// BuildError as MakeSelfExtracting does.
std::vector<uint8_t> PatchedStub(const std::vector<uint8_t>& stub, const WrittenArchive& info);

// The stub with BuildParameters patched (installer words from `info`,
// ArchiveOffset = the stub's size) followed by the first volume. Throws
// BuildError when the stub is no MZ program of this layout or the archive
// would start past offset 65,535.
std::vector<uint8_t> MakeSelfExtracting(const std::vector<uint8_t>& stub, const std::vector<uint8_t>& firstVolume,
                                        const WrittenArchive& info);

// FOR TESTS ONLY: a stub that no DOS can run. It has a valid MZ header whose
// entry lands right behind a Loader head block (texts, flag bytes 0, the
// module constants of `moduleImage`, BuildParameters 0), a few filler bytes
// standing in for the Loader's code, and then `moduleImage` compressed with
// `method` at the load image's end. The host logic that reads a stub
// (module constants, BuildParameters, the module stream) can run on it
// in-process.
std::vector<uint8_t> MakeTestStub(const std::vector<uint8_t>& moduleImage, int method);

}  // namespace kevra::tool
