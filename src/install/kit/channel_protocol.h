/* The host edition's service channel: how an installation program that runs
 * as a native child of `kevra` reaches the service. The child inherits one
 * end of a Unix stream socket; the four letters of its command tail carry
 * that descriptor's number. Every message starts with the same 8-byte head,
 * numbers little-endian:
 *
 *   call      child -> kevra   'C', AH, AL, 0, CX, DX
 *                              function 7 carries the output file's
 *                              descriptor as SCM_RIGHTS data
 *   reply     kevra -> child   'R', 0, AX, DX, text length; then the text
 *                              (functions 2 and 3, without its NUL)
 *   handling  kevra -> child   'H', 0, situation, 0, 0
 *   answer    child -> kevra   'A', 0, AX, 0, 0
 *
 * A call is answered by exactly one reply; before it, kevra may send any
 * number of handling messages, each answered before the call goes on. */
#ifndef KEVRA_CHANNEL_PROTOCOL_H
#define KEVRA_CHANNEL_PROTOCOL_H

#include <stdint.h>

enum {
    ChannelCall = 'C',
    ChannelReply = 'R',
    ChannelHandling = 'H',
    ChannelAnswer = 'A',
    ChannelHeadSize = 8,
    /* The call whose message carries a descriptor: SetARJOutputHandle. */
    ChannelOutputHandleFunction = 7,
    /* The longest text a reply carries: a basic header's bytes. */
    ChannelLongestText = 2604,
};

static inline void ChannelPut16(uint8_t* at, uint16_t value) {
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
}

static inline uint16_t ChannelGet16(const uint8_t* at) { return (uint16_t)(at[0] | at[1] << 8); }

#endif
