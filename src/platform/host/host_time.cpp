/*
 * Converts between packed DOS stamps and host times through a broken-down local time.
 * StampFromLocal and LocalFromStamp pack and unpack the fields, and the time_t wrappers add
 * localtime_r and mktime. TimeFromStamp keeps its last answer in static state that is shared
 * across calls.
 */
#include "platform/host/host_time.h"

namespace hosttime {
namespace {

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : Days[month - 1];
}

}  // namespace

DosStamp StampFromLocal(const std::tm& local) {
    int year = local.tm_year + 1900;
    if (year < 1980) return {0, (1 << 5) | 1};  // 1980-01-01 00:00:00
    // The largest value of each field: second field 29 (58 s), year field 127 (2107).
    if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    // Seconds are halved, so 13:45:37 packs as (13<<11)|(45<<5)|18 = 28082.
    uint16_t time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (Clamp(local.tm_sec, 0, 59) / 2));
    uint16_t date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    return {time, date};
}

std::tm LocalFromStamp(DosStamp stamp) {
    std::tm local{};
    int year = 1980 + (stamp.Date >> 9);
    int month = Clamp((stamp.Date >> 5) & 0x0F, 1, 12);
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    // The day's limit depends on the month, so the month is clamped first.
    local.tm_mday = Clamp(stamp.Date & 0x1F, 1, DaysInMonth(year, month));
    local.tm_hour = Clamp(stamp.Time >> 11, 0, 23);
    local.tm_min = Clamp((stamp.Time >> 5) & 0x3F, 0, 59);
    // Five bits can hold 31 (62 s), so the result is clamped to 58.
    local.tm_sec = Clamp((stamp.Time & 0x1F) * 2, 0, 58);
    local.tm_isdst = -1;
    return local;
}

DosStamp StampFromTime(time_t when) {
    std::tm local{};
    // On failure a zeroed tm reads as year 1900, which packs as 1980-01-01.
    if (!localtime_r(&when, &local)) return StampFromLocal(std::tm{});
    return StampFromLocal(local);
}

time_t TimeFromStamp(DosStamp stamp) {
    // mktime looks at the zone's file again on every call; an archive's
    // members often share their stamp, which then costs that once.
    static DosStamp last{0, 0};
    static time_t lastTime = 0;
    static bool known = false;
    // The known flag keeps a first stamp of {0, 0} from matching the empty cache.
    if (known && stamp.Time == last.Time && stamp.Date == last.Date) return lastTime;
    std::tm local = LocalFromStamp(stamp);
    lastTime = mktime(&local);
    last = stamp;
    known = true;
    return lastTime;
}

}  // namespace hosttime
