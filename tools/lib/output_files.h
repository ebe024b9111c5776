// The files kevra-build writes: the output and its volumes, each written
// under a temporary name beside its own and renamed only when all are
// complete, so that a failure or an interruption leaves nothing
// half-written behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/input_files.h"
#include "lib/streamed_archive.h"

namespace kevra::tool {

// OUT.EXE -> OUT.A01, OUT.A02 ... OUT.A99, OUT.A00 (index 1, 2 ... 99, 100):
// the names the extractor looks for, in place of the name's extension.
std::string VolumeName(const std::string& first, size_t index);

// The output name to use when the archive is split over volumes: the
// extractor finds them by rewriting the three characters behind the first
// "." of its own name, so the name part needs exactly that. A name without
// any "." gets ".EXE"; any other is refused with `error` set.
bool NameForVolumes(const std::string& output, std::string& usable, std::string& error);

// Every file that could be the output or one of its volumes (.A00 to .A99)
// and exists now: these are never packed.
std::vector<FileIdentity> ExistingOutputFiles(const std::string& output);

class OutputFiles {
public:
    OutputFiles();
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;
    // Removes whatever temporary file was not committed.
    ~OutputFiles();

    // A temporary file beside `finalName` to write into; it lives until
    // Commit or Discard. Throws BuildError when it cannot be created, and
    // its writes throw when they fail.
    ByteSink& Create(const std::string& finalName);

    // Closes and renames every temporary file to its final name. Throws
    // BuildError (and removes what is left) when that fails.
    void Commit();

    // Removes the temporary files; also run by the signal handlers that
    // InstallCleanupOnSignals sets.
    void Discard();

private:
    class File;
    struct Pending {
        size_t slot;  // of the temporary name
        std::string final;
        std::unique_ptr<File> file;
    };
    std::vector<Pending> pending_;
};

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporary files of
// every OutputFiles before the program ends as the signal would end it.
void InstallCleanupOnSignals();

}  // namespace kevra::tool
