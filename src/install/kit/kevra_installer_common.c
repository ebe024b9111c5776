/* The kit's parts that are the same on both editions: the functions that
 * are one service call, on top of each transport's KevraWalk and
 * KevraDouble (kit_transport.h). */
#include "kevra_installer.h"
#include "kit_transport.h"

/* Reads the four letters as base-16 digits, A standing for 0 and P for 15, the first being the
   highest: "BACD" gives 1, 0, 2, 3, so 0x1023. Returns -1 on null or on any letter outside A-P;
   what follows the fourth letter is left to the caller. */
int32_t KevraLettersNumber(const char* letters) {
    int32_t number = 0;
    int i;
    if (letters == 0) return -1;
    for (i = 0; i < 4; ++i) {
        if (letters[i] < 'A' || letters[i] > 'P') return -1;
        number = number << 4 | (letters[i] - 'A');
    }
    return number;
}

/* The numbers are the service's function numbers, which the transport sends in AH or in the call
   message. */
int InitARJ(void) { return KevraWalk(1); }
uint32_t GetARJSize(void) { return KevraDouble(4); }
uint32_t GetARJCompSize(void) { return KevraDouble(5); }
uint32_t GetARJCRC(void) { return KevraDouble(6); }
int SkipARJ(void) { return KevraWalk(8); }
int ExtractARJ(void) { return KevraWalk(9); }
uint16_t GetARJAttr(void) { return (uint16_t)KevraDouble(11); }

void GetARJDateTime(uint16_t* date, uint16_t* time) {
    /* The service puts the date in DX, the high word, and the time in AX; a null pointer skips its
       word. */
    uint32_t both = KevraDouble(12);
    if (date) *date = (uint16_t)(both >> 16);
    if (time) *time = (uint16_t)both;
}

int TestARJ(void) { return KevraWalk(13); }

const char* ARJCodeText(int code) {
    switch (code) {
        case ARJ_OK: return "OK";
        case ARJ_END_OF_ARCHIVE: return "end of archive";
        case ARJ_HEADER_ERROR: return "header error";
        case ARJ_CRC_ERROR: return "CRC error";
        case ARJ_WRITE_ERROR: return "write error";
        case ARJ_TERMINATED: return "terminated";
        default: return "unknown code";
    }
}
