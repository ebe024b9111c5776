/* KEVRA Small installer kit: the service a self-extracting file offers the
 * installation program it runs (started with an empty command line, the file
 * unpacks the program, runs it and serves it until it ends).
 *
 * Usage:
 *   1. ARJAttach() with the four letters of the program's command line (the
 *      first argument; on DOS the first word of the command tail).
 *   2. InitARJ(): the first member becomes current (0), or the archive holds
 *      none (ARJ_END_OF_ARCHIVE).
 *   3. For each member: read its name, sizes, CRC, attributes and time stamp,
 *      then SkipARJ, ExtractARJ (into the handle of SetARJOutputHandle, at its
 *      current position) or TestARJ. Each moves on to the next member and
 *      returns 0, or a non-zero code that ends the walk.
 *
 * The names returned stay valid until the next call. The HandlingRoutine is
 * called during SkipARJ, ExtractARJ and TestARJ: with ARJ_PROGRESS after
 * each run of output (up to 26,624 bytes), and with ARJ_NEXT_VOLUME when the
 * member continues in the next volume file. Answer 0 to go on; anything else
 * ends the call with ARJ_TERMINATED. Without a routine both go on. The
 * routine must not call the service itself.
 *
 * The same functions exist on both editions: on DOS they are far calls into
 * the self-extracting program; on the host (`kevra`) they are messages on a
 * channel the installer inherits. */
#ifndef KEVRA_INSTALLER_H
#define KEVRA_INSTALLER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes of InitARJ, SkipARJ, ExtractARJ and TestARJ. */
enum {
    ARJ_OK = 0,
    ARJ_END_OF_ARCHIVE = -1,
    ARJ_HEADER_ERROR = -2,
    ARJ_CRC_ERROR = -3,
    ARJ_WRITE_ERROR = -4,
    ARJ_TERMINATED = -5 /* the HandlingRoutine said stop, or the next volume is missing */
};

/* HandlingRoutine situations. */
enum { ARJ_PROGRESS = 0, ARJ_NEXT_VOLUME = 1 };

typedef int (*ARJHandlingRoutine)(int situation);

/* Finds the service from the four letters the self-extracting file passed.
 * 0 when found; -1 when the program was not started by one. Without it every
 * walking function returns ARJ_TERMINATED and the others return nothing. */
int ARJAttach(const char* letters);

void ARJExit(int code); /* the code is not used; end the program yourself */
int InitARJ(void);
const char* GetARJFilename(void);     /* without its stored path */
const char* GetARJFullFilename(void); /* as stored, directories separated by "/" */
uint32_t GetARJSize(void);
uint32_t GetARJCompSize(void);
uint32_t GetARJCRC(void);
void SetARJOutputHandle(int handle); /* a handle open for writing */
int SkipARJ(void);
int ExtractARJ(void);
void SetARJHandlingRoutine(ARJHandlingRoutine routine);
uint16_t GetARJAttr(void); /* DOS attribute bits in the low byte */
void GetARJDateTime(uint16_t* date, uint16_t* time); /* DOS date and time words */
int TestARJ(void);
void Enable386(void);

/* A return code in words. */
const char* ARJCodeText(int code);

#ifdef __cplusplus
}
#endif

#endif
