/* The kit's parts that are the same on both editions. */
#include "kevra_installer.h"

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
