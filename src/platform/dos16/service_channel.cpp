// The C++ side of ServiceEntry (service_entry.S): one request of the
// installation program, run through the handler installation mode hands
// over when it opens the channel.
#include <stdint.h>

#include "platform/dos.h"

// service_entry.S: fills ServiceEntry's far jump and data segment, returns
// the paragraph S with S:0000 = ServiceEntry.
extern "C" uint16_t PrepareServiceEntry();

namespace {

platform::ServiceHandler Handler;

}  // namespace

uint16_t platform::OpenServiceChannel(ServiceHandler handler) {
    Handler = handler;
    return PrepareServiceEntry();
}

// Laid out as service_entry.S pushes it.
struct ServiceRequest {
    uint16_t AX, CX, DX;
    uint16_t ReturnsProgramSegment;  // nonzero: ES carries the program's segment back
};

extern "C" void ServeRequest(ServiceRequest* request) {
    platform::ServiceRegisters registers{request->AX, request->CX, request->DX, nullptr};
    Handler(registers);
    request->AX = registers.AX;
    request->CX = registers.CX;
    request->DX = registers.DX;
    request->ReturnsProgramSegment = registers.Text != nullptr;
}
