/* The kit on the host: each function is one call message on the inherited
 * channel (see channel_protocol.h); HandlingRoutine messages that arrive
 * before the reply are answered on the way. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* SCM_RIGHTS and CMSG_*, also under -std=c99; C++ compilers define it */
#endif
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "channel_protocol.h"
#include "kevra_installer.h"
#include "kit_transport.h"

static int channel = -1;
static ARJHandlingRoutine handlingRoutine;
static int inHandlingRoutine;
static char text[ChannelLongestText + 1];

struct Reply {
    uint16_t ax, dx;
};

static int SendAll(const uint8_t* bytes, size_t count, int passed) {
    while (count != 0) {
        struct iovec part = {(void*)bytes, count};
        char control[CMSG_SPACE(sizeof(int))];
        struct msghdr message;
        memset(&message, 0, sizeof message);
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (passed >= 0) {
            memset(control, 0, sizeof control);
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            struct cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            memcpy(CMSG_DATA(c), &passed, sizeof passed);
        }
        ssize_t n = sendmsg(channel, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        bytes += n;
        count -= (size_t)n;
        passed = -1; /* sent with the first byte */
    }
    return 1;
}

static int ReceiveAll(uint8_t* bytes, size_t count) {
    while (count != 0) {
        ssize_t n = recv(channel, bytes, count, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        bytes += n;
        count -= (size_t)n;
    }
    return 1;
}

/* One call; 0 when the service cannot be reached (then it stays so). */
static int Call(uint8_t function, uint8_t al, uint16_t cx, uint16_t dx, int passed, struct Reply* reply) {
    text[0] = '\0';
    if (channel < 0 || inHandlingRoutine) return 0;
    uint8_t head[ChannelHeadSize] = {ChannelCall, function, al, 0};
    ChannelPut16(head + 4, cx);
    ChannelPut16(head + 6, dx);
    if (!SendAll(head, sizeof head, passed)) goto lost;
    for (;;) {
        if (!ReceiveAll(head, sizeof head)) goto lost;
        if (head[0] == ChannelHandling) {
            int answer = 0;
            if (handlingRoutine) {
                inHandlingRoutine = 1;
                answer = handlingRoutine(ChannelGet16(head + 2));
                inHandlingRoutine = 0;
            }
            uint8_t back[ChannelHeadSize] = {ChannelAnswer, 0};
            ChannelPut16(back + 2, (uint16_t)answer);
            if (!SendAll(back, sizeof back, -1)) goto lost;
            continue;
        }
        if (head[0] != ChannelReply) goto lost;
        size_t length = ChannelGet16(head + 6);
        if (length > ChannelLongestText || !ReceiveAll((uint8_t*)text, length)) goto lost;
        text[length] = '\0';
        reply->ax = ChannelGet16(head + 2);
        reply->dx = ChannelGet16(head + 4);
        return 1;
    }
lost:
    close(channel);
    channel = -1;
    text[0] = '\0';
    return 0;
}

int KevraWalk(uint8_t function) {
    struct Reply r;
    if (!Call(function, 0, 0, 0, -1, &r)) return ARJ_TERMINATED;
    return (int16_t)r.ax;
}

uint32_t KevraDouble(uint8_t function) {
    struct Reply r;
    if (!Call(function, 0, 0, 0, -1, &r)) return 0;
    return (uint32_t)r.dx << 16 | r.ax;
}

int ARJAttach(const char* letters) {
    int number = (int)KevraLettersNumber(letters);
    if (number < 0 || letters[4] != '\0') return -1;
    struct stat info;
    if (fstat(number, &info) != 0 || !S_ISSOCK(info.st_mode)) return -1;
    fcntl(number, F_SETFD, FD_CLOEXEC); /* programs the installer runs do not get it */
    channel = number;
    return 0;
}

void ARJExit(int code) {
    struct Reply r;
    Call(0, (uint8_t)code, 0, 0, -1, &r);
}

const char* GetARJFilename(void) {
    struct Reply r;
    Call(2, 0, 0, 0, -1, &r);
    return text;
}

const char* GetARJFullFilename(void) {
    struct Reply r;
    Call(3, 0, 0, 0, -1, &r);
    return text;
}

/* The descriptor itself travels, so the service writes into this very open
 * file, sharing its position. */
void SetARJOutputHandle(int handle) {
    struct Reply r;
    struct stat info;
    int valid = handle >= 0 && fstat(handle, &info) == 0;
    Call(7, 0, 0, (uint16_t)handle, valid ? handle : -1, &r);
}

/* Any non-zero address stands for the routine: the service only needs to
 * know whether one is registered. */
void SetARJHandlingRoutine(ARJHandlingRoutine routine) {
    struct Reply r;
    handlingRoutine = routine;
    Call(10, 0, 0, routine ? 1 : 0, -1, &r);
}

void Enable386(void) {
    struct Reply r;
    Call(14, 0, 0, 0, -1, &r);
}
