/* What each edition's transport of the kit provides to the parts the two
 * share (kevra_installer_common.c). Not for installation programs. */
#ifndef KEVRA_KIT_TRANSPORT_H
#define KEVRA_KIT_TRANSPORT_H

#include <stdint.h>

/* Calls service function `function` and returns its code; ARJ_TERMINATED
 * when the service cannot be reached. */
int KevraWalk(uint8_t function);

/* Calls service function `function` and returns its 32-bit result (DX:AX);
 * 0 when the service cannot be reached. */
uint32_t KevraDouble(uint8_t function);

/* The number the four letters A-P at `letters` stand for (the first is the
 * highest digit in base 16); -1 when there are no four such letters. */
int32_t KevraLettersNumber(const char* letters);

#endif
