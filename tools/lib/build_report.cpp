/*
 * Formats the progress and summary lines kevra-build prints, and keeps a meter that redraws the
 * progress line in place on a terminal. ProgressLine and SummaryLine only format the figures they
 * are given. ProgressMeter fills its figures from the counts passed to Update and the steady-clock
 * time since construction, limits how often it redraws, and pads each line with spaces to cover
 * the previous one. Finish blanks the line, so it belongs after the last Update.
 */
#include "lib/build_report.h"

namespace kevra::tool {

namespace {

std::string Format(const char* format, double a, double b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string Megabytes(uint64_t bytes) { return Format("%.1f", static_cast<double>(bytes) / 1e6); }

std::string Duration(double seconds) {
    // Rounds to whole seconds, so 3725.4 gives 3725, shown as 1:02:05; under an hour it is minutes
    // and seconds, so 125 gives 2:05.
    long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

std::string ProgressLine(const ProgressFigures& f) {
    std::string line = std::to_string(f.filesDone) + "/" + std::to_string(f.files) + " files, " + Megabytes(f.bytesDone) +
                       " of " + Megabytes(f.bytes) + " MB";
    // The rate waits for half a second and some bytes done, so it never divides by zero.
    if (f.seconds >= 0.5 && f.bytesDone > 0) {
        double rate = static_cast<double>(f.bytesDone) / f.seconds;
        line += ", " + Format("%.1f", rate / 1e6) + " MB/s";
        if (f.bytesDone < f.bytes) line += ", " + Duration(static_cast<double>(f.bytes - f.bytesDone) / rate) + " left";
    }
    return line;
}

std::string SummaryLine(const SummaryFigures& f) {
    std::string line = f.output + ": " + std::to_string(f.members) + (f.members == 1 ? " member, " : " members, ") +
                       std::to_string(f.originalBytes) + " bytes packed into " + std::to_string(f.archiveBytes);
    if (f.originalBytes > 0)
        line += " (" + Format("%.1f", 100.0 * static_cast<double>(f.archiveBytes) / static_cast<double>(f.originalBytes)) + " %)";
    line += "; " + std::to_string(f.writtenBytes) + " bytes written in " + std::to_string(f.volumes) +
            (f.volumes == 1 ? " volume" : " volumes");
    return line;
}

ProgressMeter::ProgressMeter(std::FILE* terminal, size_t files, uint64_t bytes)
    : terminal_(terminal), start_(std::chrono::steady_clock::now()), shown_(start_) {
    figures_.files = files;
    figures_.bytes = bytes;
}

void ProgressMeter::Update(size_t filesDone, uint64_t bytesDone) {
    if (!terminal_) return;
    auto now = std::chrono::steady_clock::now();
    // Redraws at most every 200 ms, but always once all files are done, so the final counts show.
    if (now - shown_ < std::chrono::milliseconds(200) && filesDone < figures_.files) return;
    shown_ = now;
    figures_.filesDone = filesDone;
    figures_.bytesDone = bytesDone;
    figures_.seconds = std::chrono::duration<double>(now - start_).count();
    std::string line = "kevra-build: " + ProgressLine(figures_);
    size_t length = line.size();
    // \r returns to the line's start without erasing, so spaces cover the tail of a longer
    // previous line.
    if (length < shownLength_) line.append(shownLength_ - length, ' ');
    std::fprintf(terminal_, "\r%s", line.c_str());
    std::fflush(terminal_);
    shownLength_ = length;
}

void ProgressMeter::Finish() {
    if (!terminal_ || shownLength_ == 0) return;
    std::fprintf(terminal_, "\r%*s\r", static_cast<int>(shownLength_), "");
    std::fflush(terminal_);
    shownLength_ = 0;
}

}  // namespace kevra::tool
