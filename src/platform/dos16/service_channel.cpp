// The C++ side of ServiceEntry (service_entry.S): one request of the
// installation program, run through the service dispatcher.
#include <stdint.h>

#include "install/service.h"

// Laid out as service_entry.S pushes it.
struct ServiceRequest {
    uint16_t AX, CX, DX;
    uint16_t ReturnsProgramSegment;  // nonzero: ES carries the program's segment back
};

extern "C" void ServeRequest(ServiceRequest* request) {
    ServiceRegisters registers{request->AX, request->CX, request->DX, nullptr};
    ServiceDispatch(registers);
    request->AX = registers.AX;
    request->CX = registers.CX;
    request->DX = registers.DX;
    request->ReturnsProgramSegment = registers.Text != nullptr;
}
