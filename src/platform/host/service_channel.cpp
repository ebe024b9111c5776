// The host transport of the installer service: one Unix stream socket pair.
// Each call becomes a request and a reply; a HandlingRoutine call is a
// message to the child, answered before the call goes on. The output handle
// of SetARJOutputHandle travels as a passed descriptor, so the service writes
// into the child's own open file at its current position, as a DOS child's
// inherited handle would.
#include "platform/host/service_channel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "install/kit/channel_protocol.h"
#include "loader/shared_context.h"
#include "platform/dos.h"
#include "platform/host/host_locate.h"

namespace hostservice {
namespace {

int parentEnd = -1;
int childEnd = -1;
bool broken = false;     // the child broke the protocol or went away
int receivedOutput = -1;  // the last descriptor SetARJOutputHandle brought
platform::ServiceHandler handler = nullptr;

bool SendAll(const uint8_t* bytes, size_t count) {
    while (count != 0) {
        ssize_t n = send(parentEnd, bytes, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Reads one message head; `passed` receives a descriptor sent with it (or
// -1). False at the channel's end or on an error.
bool ReceiveHead(uint8_t (&head)[ChannelHeadSize], int& passed) {
    passed = -1;
    size_t got = 0;
    while (got < ChannelHeadSize) {
        iovec part{head + got, ChannelHeadSize - got};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t n = recvmsg(parentEnd, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                if (passed < 0 && fd < NoHandle)
                    passed = fd;
                else
                    close(fd);  // only one is expected
            }
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// SetARJOutputHandle: the handle is the descriptor the child passed. The one
// passed before is closed, unless the service has closed it already (the
// decoder does so on corrupt data and puts NoHandle in its place).
void TakeOutputHandle(platform::ServiceRegisters& registers, int passed) {
    if (receivedOutput >= 0 && Shared.OutputHandle == receivedOutput) close(receivedOutput);
    receivedOutput = passed;
    registers.DX = passed >= 0 ? static_cast<uint16_t>(passed) : NoHandle;
}

bool Reply(const platform::ServiceRegisters& registers) {
    uint8_t head[ChannelHeadSize] = {ChannelReply, 0};
    size_t length = 0;
    if (registers.Text != nullptr) {
        length = strnlen(registers.Text, ChannelLongestText);
    }
    ChannelPut16(head + 2, registers.AX);
    ChannelPut16(head + 4, registers.DX);
    ChannelPut16(head + 6, static_cast<uint16_t>(length));
    return SendAll(head, sizeof head) &&
           (length == 0 || SendAll(reinterpret_cast<const uint8_t*>(registers.Text), length));
}

// One call from the child; false when the channel is finished.
bool ServeOne() {
    uint8_t head[ChannelHeadSize];
    int passed;
    if (!ReceiveHead(head, passed)) return false;
    if (head[0] != ChannelCall) {
        if (passed >= 0) close(passed);
        return false;
    }
    platform::ServiceRegisters registers{static_cast<uint16_t>(head[1] << 8 | head[2]), ChannelGet16(head + 4),
                               ChannelGet16(head + 6), nullptr};
    if (head[1] == ChannelOutputHandleFunction)
        TakeOutputHandle(registers, passed);
    else if (passed >= 0)
        close(passed);
    handler(registers);
    hostlocate::Settle();  // the installer goes on and may change the files
    return !broken && Reply(registers);
}

void CloseChannel() {
    if (parentEnd >= 0) close(parentEnd);
    if (childEnd >= 0) close(childEnd);
    if (receivedOutput >= 0 && Shared.OutputHandle == receivedOutput) close(receivedOutput);
    parentEnd = childEnd = receivedOutput = -1;
}

}  // namespace

void PrepareChild() {
    if (childEnd < 0) return;
    close(parentEnd);
    fcntl(childEnd, F_SETFD, 0);
}

int ServeUntilExit(pid_t child) {
    int status = 0;
    if (parentEnd >= 0) {
        close(childEnd);
        childEnd = -1;
        bool serving = true;
        for (;;) {
            // A grandchild may hold the channel open: the installer's own
            // end (its exit) is what ends the service, not the channel's.
            pid_t done;
            while ((done = waitpid(child, &status, WNOHANG)) < 0 && errno == EINTR) {
            }
            if (done != 0) {
                CloseChannel();
                return status;
            }
            if (!serving) break;
            pollfd wait{parentEnd, POLLIN, 0};
            if (poll(&wait, 1, 200) > 0) serving = ServeOne();
        }
        CloseChannel();
    }
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace hostservice

uint16_t platform::OpenServiceChannel(ServiceHandler serviceHandler) {
    using namespace hostservice;
    handler = serviceHandler;
    if (parentEnd < 0) {
        // The directories held open go first: the child's end gets the lowest
        // number free, which a shell installer can name in a redirection.
        hostlocate::Settle();
        int ends[2];
        // Without a channel the child is told a number that is no open
        // descriptor, so its kit finds no service.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0xFFFF;
        parentEnd = ends[0];
        childEnd = ends[1];
        broken = false;
    }
    return static_cast<uint16_t>(childEnd);
}

uint16_t platform::CallHandlingRoutine(uint16_t, uint16_t, uint16_t argument) {
    using namespace hostservice;
    // Any failure reads as a non-zero answer: the call ends with -5.
    if (broken || parentEnd < 0) return 1;
    uint8_t head[ChannelHeadSize] = {ChannelHandling, 0};
    ChannelPut16(head + 2, argument);
    int passed;
    if (!SendAll(head, sizeof head) || !ReceiveHead(head, passed) || head[0] != ChannelAnswer) {
        broken = true;
        if (passed >= 0) close(passed);
        return 1;
    }
    if (passed >= 0) close(passed);
    return ChannelGet16(head + 2);
}
