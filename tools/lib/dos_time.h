// DOS file time stamps (time word and date word) from host times.
#pragma once

#include <cstdint>
#include <ctime>

namespace kevra::tool {

struct DosStamp {
    uint16_t time;  // seconds/2 in bits 0-4, minutes 5-10, hours 11-15
    uint16_t date;  // day 0-4, month 5-8, year-1980 9-15
};

// The stamp of a broken-down local time. Years before 1980 give
// 1980-01-01 00:00:00, years after 2107 give 2107-12-31 23:59:58: DOS
// cannot hold anything outside.
DosStamp DosStampFromFields(int year, int month, int day, int hour, int minute, int second);

// The stamp of a host time in the local time zone, as DOS keeps it.
DosStamp DosStampFromTime(std::time_t t);

// The stamp of a host time in UTC: the same in every time zone, for stamps
// that must not depend on where the build runs.
DosStamp DosStampFromUtc(std::time_t t);

}  // namespace kevra::tool
