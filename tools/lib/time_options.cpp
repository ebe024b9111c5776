/*
 * Parses the time stamps a build can be given: plain decimal seconds, a local calendar date with
 * an optional time, or the modification time of a named file. Date text is walked with one cursor
 * through Field and Expect, each of which moves it only on success, and the fields are then handed
 * to mktime. ParseSourceDateEpoch and ParseMtime are the entry points, and both report failure by
 * returning false.
 */
#include "lib/time_options.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace kevra::tool {

namespace {

// from_chars takes an optional '-' but no '+' or spaces, and the whole text must be used, so "12x"
// fails when it stops before the 'x'. Empty text also fails.
bool ParseSeconds(std::string_view text, std::time_t& t) {
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
    t = static_cast<std::time_t>(value);
    return true;
}

// Reads exactly `digits` decimal digits at `at`.
bool Field(std::string_view text, size_t& at, size_t digits, int& value) {
    if (at + digits > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    at += digits;
    return true;
}

bool Expect(std::string_view text, size_t& at, std::string_view separators) {
    if (at >= text.size() || separators.find(text[at]) == std::string_view::npos) return false;
    ++at;
    return true;
}

bool ParseLocalDate(std::string_view text, std::time_t& t) {
    std::tm fields{};
    size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!Field(text, at, 4, year) || !Expect(text, at, "-") || !Field(text, at, 2, month) || !Expect(text, at, "-") ||
        !Field(text, at, 2, day))
        return false;
    // The time part is optional. Once the date is followed by anything, it must be a space or 'T'
    // and then HH:MM, with an optional :SS, and nothing after that.
    if (at < text.size()) {
        if (!Expect(text, at, " T") || !Field(text, at, 2, hour) || !Expect(text, at, ":") || !Field(text, at, 2, minute))
            return false;
        if (at < text.size() && (!Expect(text, at, ":") || !Field(text, at, 2, second))) return false;
        if (at != text.size()) return false;
    }
    // Each field is bounded on its own. mktime normalizes combinations, so "2023-02-31" comes out
    // as a day in March. A second of 60 is let through.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // -1 lets mktime decide whether daylight saving is in force at that local time.
    fields.tm_isdst = -1;
    t = std::mktime(&fields);
    return t != static_cast<std::time_t>(-1);
}

}  // namespace

bool ParseSourceDateEpoch(std::string_view text, std::time_t& t) {
    // A leading sign is refused here because ParseSeconds alone would accept "-5". So the epoch
    // can never be negative.
    return !text.empty() && text[0] != '-' && text[0] != '+' && ParseSeconds(text, t);
}

bool ParseMtime(std::string_view text, std::time_t& t, std::string& error) {
    // Paths are tested first, so "./2024-01-01" names a file and is not read as a date.
    if (text.starts_with('/') || text.starts_with('.')) {
        struct stat info {};
        if (::stat(std::string(text).c_str(), &info) != 0) {
            error = "--mtime " + std::string(text) + ": " + std::strerror(errno);
            return false;
        }
        t = info.st_mtime;
        return true;
    }
    // After '@' the seconds may be negative, since only ParseSourceDateEpoch refuses a sign.
    if (text.starts_with('@') ? ParseSeconds(text.substr(1), t) : ParseLocalDate(text, t)) return true;
    error = "--mtime takes @SECONDS, YYYY-MM-DD[ HH:MM[:SS]] or a file name beginning with / or ., not \"" +
            std::string(text) + "\"";
    return false;
}

}  // namespace kevra::tool
