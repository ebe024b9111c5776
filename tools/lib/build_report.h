// What kevra-build tells while and after it works: a progress line on a
// terminal (files done, bytes, rate, time left) and one summary line.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kevra::tool {

struct ProgressFigures {
    size_t filesDone = 0, files = 0;
    uint64_t bytesDone = 0, bytes = 0;
    double seconds = 0;  // since the work began
};

// "12/340 files, 34.5 of 120.0 MB, 5.2 MB/s, 0:17 left"; the rate and the
// time left only once there is something to go by.
std::string ProgressLine(const ProgressFigures& figures);

struct SummaryFigures {
    std::string output;  // the first file's name
    size_t members = 0;
    uint64_t originalBytes = 0;  // the members' data
    uint64_t archiveBytes = 0;   // the archive in all its volumes
    uint64_t writtenBytes = 0;   // every file written, self-extractor included
    size_t volumes = 1;
};

// "SETUP.EXE: 3 members, 70016 bytes packed into 12345 (17.6 %); 18306
// bytes written in 3 volumes"
std::string SummaryLine(const SummaryFigures& figures);

// Shows ProgressLine on a terminal, rewriting it in place at most five
// times a second; silent when not enabled.
class ProgressMeter {
public:
    ProgressMeter(std::FILE* terminal, size_t files, uint64_t bytes);
    void Update(size_t filesDone, uint64_t bytesDone);
    // Clears the line so that what follows starts on a clean one.
    void Finish();

private:
    std::FILE* terminal_;  // null: silent
    ProgressFigures figures_;
    std::chrono::steady_clock::time_point start_, shown_;
    size_t shownLength_ = 0;
};

}  // namespace kevra::tool
