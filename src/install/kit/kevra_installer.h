/* KEVRA Small installer kit: the service a self-extracting file offers the
 * installation program it runs (started with an empty command line, the file
 * unpacks the program, runs it and serves it until it ends). The program's
 * exit code becomes the self-extracting file's exit code.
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
 *   4. To walk again (test everything first, then extract), call InitARJ
 *      again: it starts over at the first member of the first volume.
 *
 * The walk, function by function:
 *
 *   InitARJ        Any time after ARJAttach. The first call reads from the
 *                  archive's start; every later one goes back there (the
 *                  first volume, reopened if a volume change or a failed one
 *                  left another or none open), whether the walk before it has
 *                  ended or not. Returns ARJ_OK with the first member
 *                  current, ARJ_END_OF_ARCHIVE when there is none,
 *                  ARJ_HEADER_ERROR when a header is damaged, ARJ_TERMINATED
 *                  when the first volume cannot be opened again.
 *   SkipARJ        Only while the walk is under way: after InitARJ or the
 *   ExtractARJ     last of these returned ARJ_OK. Each consumes the current
 *   TestARJ        member (SkipARJ passes its data over, ExtractARJ writes it
 *                  to the output handle, TestARJ only checks it) and makes the
 *                  next one current. Codes:
 *                    ARJ_OK              the next member is current
 *                    ARJ_END_OF_ARCHIVE  there is none
 *                    ARJ_HEADER_ERROR    the next header is damaged, or the
 *                                        member has an unknown method
 *                    ARJ_CRC_ERROR       the member's data is damaged (what
 *                                        was written stays written)
 *                    ARJ_WRITE_ERROR     ExtractARJ only: a write fell short
 *                                        (disk full); the handle stays open
 *                    ARJ_TERMINATED      the HandlingRoutine said stop, the
 *                                        next volume is missing, or the
 *                                        service cannot be reached
 *                  Any code but ARJ_OK ends the walk: until the next InitARJ
 *                  these three return that code again and do nothing. Called
 *                  before the first InitARJ they return ARJ_END_OF_ARCHIVE.
 *
 * The current member's fields (GetARJFilename ... GetARJDateTime, GetARJAttr)
 * may be read any time; they describe the member made current by the last
 * ARJ_OK, so read them before consuming it. After a non-zero code they hold
 * what the failed step left (after ARJ_END_OF_ARCHIVE the last member's; a
 * failed ExtractARJ or TestARJ has counted GetARJSize or GetARJCompSize
 * down). The names returned stay valid until the next call of the kit.
 *
 * After a volume change the member made current first is the continuation of
 * the one just consumed: extract it into the same, still open, handle.
 *
 * SetARJOutputHandle, SetARJHandlingRoutine and Enable386 may be called any
 * time and last until changed (InitARJ keeps them). The service never seeks,
 * cuts or closes the output handle, but for one case on DOS: ExtractARJ that
 * finds the compressed data damaged (ARJ_CRC_ERROR) has closed it. Close it
 * yourself anyway, ignoring the result.
 *
 * The HandlingRoutine is called during SkipARJ, ExtractARJ and TestARJ: with
 * ARJ_PROGRESS after each run of output (up to 26,624 bytes; TestARJ too),
 * and with ARJ_NEXT_VOLUME when the member continues in the next volume
 * file. Answer 0 to go on; anything else ends the call with ARJ_TERMINATED.
 * Without a routine both go on. The routine must not call the kit: such calls
 * return ARJ_TERMINATED, 0 or an empty name.
 *
 * Without ARJAttach (or when it failed) the walking functions return
 * ARJ_TERMINATED, the others 0 or an empty name.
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

void ARJExit(int code); /* the code is not used; end the program yourself, with the exit code you want */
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
