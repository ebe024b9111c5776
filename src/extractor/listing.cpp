// The l and v listing. Rows are exactly 80 characters and carry no line end:
// the console's wrap after column 80 starts the next row.
#include "extractor/listing.h"

#include "extractor/header_text.h"
#include "extractor/line_buffer.h"
#include "extractor/walk_state.h"
#include "loader/console.h"
#include "loader/shared_context.h"

uint32_t FileCount;
uint32_t TotalOriginal;
uint32_t TotalCompressed;

namespace {

#define RULE4 "\xC4\xC4\xC4\xC4"
#define RULE5 RULE4 "\xC4"
#define RULE10 RULE5 RULE5

// The column header and its rule, two 80-column rows as one text.
const char ColumnHeader[] =
    "Filename       Original Compressed Ratio DateTime modified CRC-32   Attr BTPMGVX"
    RULE10 "\xC4\xC4" " " RULE10 " " RULE10 " " RULE5 " " RULE10 RULE5 "\xC4\xC4" " " RULE4 RULE4 " " RULE4 " "
    RULE5 "\xC4\xC4";
static_assert(sizeof(ColumnHeader) == 160 + 1);

const char TotalsRule[] = RULE10 "\xC4\xC4" " " RULE10 " " RULE10 " " RULE5 "\n";
static_assert(sizeof(TotalsRule) == 40 + 1 + 1);

const char Pad[] = "             ";  // the name column's 13 spaces
constexpr uint16_t NameColumn = sizeof(Pad) - 1;
static_assert(NameColumn == 13);

const char FileTypeLetters[] = "BT?DV";  // binary, text, comment header, directory, volume label

// The text behind the NUL that ends `text`; `limit` when there is none.
const char* TextBehind(const char* text, const char* limit) {
    const char* end = text + BoundedLength(text, limit);
    return end < limit ? end + 1 : limit;
}

// Prints the NUL-terminated text of a stored header, stopping at the header
// buffer's end should a damaged header leave its text unterminated.
void PrintStored(const char* text) {
    const char* limit = HeaderTextLimit();
    uint16_t length = BoundedLength(text, limit);
    if (length == 0) return;
    if (text + length < limit) {
        PrintText(text);
        return;
    }
    while (length != 0) {
        uint16_t piece = length < LineBufferSize - 1 ? length : LineBufferSize - 1;
        for (uint16_t i = 0; i < piece; ++i) LineBuffer[i] = text[i];
        LineBuffer[piece] = '\0';
        PrintText(LineBuffer);
        text += piece;
        length -= piece;
    }
}

char* PutTwoDigits(char* out, uint16_t value) { return FormatNumber(out, value, 10, 2, '0'); }

// Years after 2099 wrap once more, so the field always shows the last two
// digits of the year.
uint16_t YearField(uint16_t date) {
    uint16_t year = (date >> 9) + 80;
    while (year >= 100) year -= 100;
    return year;
}

char* PutDate(char* out, uint16_t date) {
    out = PutTwoDigits(out, YearField(date));
    *out++ = '-';
    out = PutTwoDigits(out, (date >> 5) & 15);
    *out++ = '-';
    return PutTwoDigits(out, date & 31);
}

char* PutTime(char* out, uint16_t time) {
    out = PutTwoDigits(out, time >> 11);
    *out++ = ':';
    out = PutTwoDigits(out, (time >> 5) & 63);
    *out++ = ':';
    return PutTwoDigits(out, (time & 31) * 2);
}

char* PutAttributes(char* out, uint16_t mode) {
    *out++ = (mode & 0x20) ? 'A' : '-';
    *out++ = (mode & 0x04) ? 'S' : '-';
    *out++ = (mode & 0x02) ? 'H' : '-';
    *out++ = (mode & 0x01) ? 'R' : 'W';
    return out;
}

// The M column: "0" plus the method, whatever its value (":" for 10). The
// one value that would give a NUL, which would end the row early, shows as a
// space, the blank that the console shows for a NUL.
char MethodCharacter(uint8_t method) {
    char c = static_cast<char>('0' + method);
    return c == '\0' ? ' ' : c;
}

// The B T P M G V X columns.
char* PutMarks(char* out, const BasicHeaderFields& h) {
    *out++ = (h.Flags & BackupMember) ? '*' : ' ';
    *out++ = h.FileType < sizeof(FileTypeLetters) - 1 ? FileTypeLetters[h.FileType] : '?';
    *out++ = h.FileSpecPosition != 0 ? '+' : ' ';
    *out++ = MethodCharacter(h.Method);
    *out++ = (h.Flags & GarbledMember) ? 'G' : ' ';
    *out++ = (h.Flags & ContinuesInNextVolume) ? 'V' : ' ';
    *out++ = (h.Flags & ContinuesFromPreviousVolume) ? 'X' : ' ';
    return out;
}

// The name column: 13 characters, or a row of its own for the name and
// 13 spaces in front of the numbers.
void PrintNameColumn() {
    const char* limit = HeaderTextLimit();
    if (Shared.OptionFlags & VerboseList) {
        PrintStored(Walk.Name);
        PrintNewline();
        const char* comment = TextBehind(Walk.Name, limit);
        if (comment < limit && *comment != '\0') {
            PrintStored(comment);
            PrintNewline();
        }
        PrintText(Pad);
        return;
    }
    uint16_t length = BoundedLength(Walk.NamePart, limit);
    PrintStored(Walk.NamePart);
    if (length < NameColumn) {
        PrintText(Pad + length);
    } else {
        // A name part too long for its column keeps its row of its own, as in
        // the v form, so that every numbers row stays 80 columns wide.
        PrintNewline();
        PrintText(Pad);
    }
}

}  // namespace

uint32_t Divide32(uint32_t dividend, uint32_t divisor) {
    if ((dividend | divisor) <= 0xFFFF)
        return static_cast<uint16_t>(static_cast<uint16_t>(dividend) / static_cast<uint16_t>(divisor));
    uint32_t quotient = 0;
    uint32_t remainder = 0;
    for (int8_t bit = 31; bit >= 0; --bit) {
        // The remainder's top bit would be lost in the shift; the true value
        // is then above any divisor and the subtraction wraps it right.
        bool carry = (remainder & 0x80000000u) != 0;
        remainder = (remainder << 1) | ((dividend >> bit) & 1);
        quotient <<= 1;
        if (carry || remainder >= divisor) {
            remainder -= divisor;
            quotient |= 1;
        }
    }
    return quotient;
}

char* FormatNumber(char* out, uint32_t value, uint8_t base, uint8_t width, char fill) {
    char digits[32];
    uint8_t count = 0;
    do {
        uint32_t quotient = Divide32(value, base);
        uint8_t digit = static_cast<uint8_t>(value - quotient * base);
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
        value = quotient;
    } while (value != 0);
    for (; width > count; --width) *out++ = fill;
    while (count != 0) *out++ = digits[--count];
    return out;
}

// Thousandths of compressed / original, rounded half up, within 32 bits.
// A compressed size above the original (stored data that grew, damaged
// sizes) shows as "1.234" up to "9.999", and as ">9.99" from ten times on,
// so the field stays 5 characters wide.
char* FormatRatio(char* out, uint32_t compressed, uint32_t original) {
    uint32_t thousandths = 0;
    bool tooLarge = original != 0 && Divide32(compressed, original) >= 10;
    if (!tooLarge) {
        for (uint8_t round = 0; round < 3; ++round) {
            if (compressed > 0x0CCCCCCCu)
                original = Divide32(original, 10);
            else
                compressed *= 10;
        }
        if (original != 0) {
            // (compressed + original / 2) / original, rounded by the
            // remainder: the sum itself can pass 2^32 near 4 GB.
            thousandths = Divide32(compressed, original);
            uint32_t remainder = compressed - thousandths * original;
            if (remainder >= original - (original >> 1)) ++thousandths;
        }
        tooLarge = thousandths > 9999;
    }
    if (tooLarge) {
        const char* text = ">9.99";
        for (uint8_t i = 0; i < 5; ++i) *out++ = text[i];
        return out;
    }
    uint32_t units = Divide32(thousandths, 1000);
    *out++ = static_cast<char>('0' + units);
    *out++ = '.';
    return FormatNumber(out, thousandths - units * 1000, 10, 3, '0');
}

void ListHeader() {
    MarkMainHeaderSeen();
    // Later volumes add to the first one's listing.
    if (Shared.OptionFlags & ContinuingVolume) return;
    const char* comment = ArchiveComment();
    if (*comment != '\0') {
        PrintStored(comment);
        PrintNewline();
    }
    PrintText(ColumnHeader);
    FileCount = 0;
    TotalOriginal = 0;
    TotalCompressed = 0;
}

void ListMember() {
    PrintNameColumn();
    const BasicHeaderFields& h = Shared.Header.Fields;
    char* out = LineBuffer;
    out = FormatNumber(out, h.OriginalSize, 10, 10, ' ');
    *out++ = ' ';
    out = FormatNumber(out, h.CompressedSize, 10, 10, ' ');
    *out++ = ' ';
    out = FormatRatio(out, h.CompressedSize, h.OriginalSize);
    *out++ = ' ';
    out = PutDate(out, h.Date);
    *out++ = ' ';
    out = PutTime(out, h.Time);
    *out++ = ' ';
    out = FormatNumber(out, h.Crc, 16, 8, '0');
    *out++ = ' ';
    out = PutAttributes(out, h.FileAccessMode);
    *out++ = ' ';
    out = PutMarks(out, h);
    *out = '\0';
    PrintText(LineBuffer);

    ++FileCount;
    TotalCompressed += h.CompressedSize;
    TotalOriginal += h.OriginalSize;
    MarkListed();
}

void ListTotals() {
    PrintText(TotalsRule);
    char* out = LineBuffer;
    out = FormatNumber(out, FileCount, 10, 6, ' ');
    const char* files = " files ";
    while (*files != '\0') *out++ = *files++;
    out = FormatNumber(out, TotalOriginal, 10, 10, ' ');
    *out++ = ' ';
    out = FormatNumber(out, TotalCompressed, 10, 10, ' ');
    *out++ = ' ';
    out = FormatRatio(out, TotalCompressed, TotalOriginal);
    *out++ = '\n';
    *out = '\0';
    PrintText(LineBuffer);
}
