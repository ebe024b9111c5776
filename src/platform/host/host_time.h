// DOS file time stamps <-> host times, in local time. A stamp holds the
// time word (seconds/2 in bits 0-4, minutes 5-10, hours 11-15) and the date
// word (day 0-4, month 5-8, year - 1980 in 9-15): two-second resolution,
// years 1980-2107.
#pragma once

#include <cstdint>
#include <ctime>

namespace hosttime {

struct DosStamp {
    uint16_t Time;
    uint16_t Date;
};

// Broken-down local time -> stamp. Times before 1980 become the first
// moment of 1980, times after 2107 the last one of 2107; odd seconds round
// down.
DosStamp StampFromLocal(const std::tm& local);

// Stamp -> broken-down local time (tm_isdst -1, for mktime). Fields out of
// range (month 0, day 31 of February, second 60) are clamped into range,
// so a damaged stamp still names a real moment.
std::tm LocalFromStamp(DosStamp stamp);

DosStamp StampFromTime(time_t when);
time_t TimeFromStamp(DosStamp stamp);

}  // namespace hosttime
