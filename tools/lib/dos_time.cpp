/*
 * Packs calendar fields into DOS time and date words, clamping to the range DOS holds, and gets
 * those fields from localtime_r or gmtime_r.
 */
#include "lib/dos_time.h"

namespace kevra::tool {

DosStamp DosStampFromFields(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) return {0, static_cast<uint16_t>((1 << 5) | 1)};
    // Year field 127 is 2107, and 29 two-second units make 58 seconds.
    if (year > 2107) return {static_cast<uint16_t>((23 << 11) | (59 << 5) | 29), static_cast<uint16_t>((127 << 9) | (12 << 5) | 31)};
    if (second > 59) second = 59;  // a leap second
    // Seconds are stored halved, so 59 becomes 29 and reads back as 58.
    uint16_t time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    uint16_t date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    return {time, date};
}

namespace {

DosStamp FromBrokenDown(const std::tm* fields) {
    // A time that cannot be broken down gets the earliest DOS stamp.
    if (fields == nullptr) return DosStampFromFields(1980, 1, 1, 0, 0, 0);
    return DosStampFromFields(fields->tm_year + 1900, fields->tm_mon + 1, fields->tm_mday, fields->tm_hour,
                              fields->tm_min, fields->tm_sec);
}

}  // namespace

DosStamp DosStampFromTime(std::time_t t) {
    std::tm local{};
    return FromBrokenDown(localtime_r(&t, &local));
}

DosStamp DosStampFromUtc(std::time_t t) {
    std::tm utc{};
    return FromBrokenDown(gmtime_r(&t, &utc));
}

}  // namespace kevra::tool
