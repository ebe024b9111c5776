// A stand-in for the DOS services, so that the freestanding link of the core
// shows exactly what else the core would need.
#include "platform/dos.h"

namespace dos {
// Every service here does nothing with its arguments and returns a fixed value, so linking against
// it needs no DOS at all.
void CharOut(uint8_t) {}
uint8_t KeyIn() { return 0; }
uint8_t Version() { return 0; }
bool MakeDirectory(const char*) { return false; }
// Each Result-returning service hands back the same fixed pair, a zero value with its flag set.
Result Create(const char*, uint16_t) { return {0, true}; }
Result Open(const char*, OpenMode) { return {0, true}; }
void Close(Handle) {}
Result Read(Handle, void*, uint16_t) { return {0, true}; }
Result Write(Handle, const void*, uint16_t) { return {0, true}; }
bool Delete(const char*) { return false; }
SeekResult Seek(Handle, int32_t, SeekFrom) { return {0, true}; }
Result GetAttributes(const char*) { return {0, true}; }
bool SetAttributes(const char*, uint16_t) { return false; }
bool SameFile(const char*, const char*) { return false; }
bool ResizeMemory(uint16_t) { return false; }
bool Exec(const char*, const uint8_t*) { return false; }
uint16_t ChildExitCode() { return 0; }
// Spins forever instead of returning, because a caller of Terminate does not expect control back.
void Terminate(uint8_t) { for (;;) {} }
FileStamp GetFileTime(Handle) { return {0, 0, true}; }
bool SetFileTime(Handle, uint16_t, uint16_t) { return false; }
Result CreateTemporary(const char*) { return {0, true}; }
// A static command tail of length zero followed by the carriage return that ends a DOS tail.
const uint8_t* CommandTail() { static const uint8_t empty[2] = {0, '\r'}; return empty; }
uint8_t EnvironmentByte(uint16_t) { return 0; }
}  // namespace dos

namespace platform {
uint32_t LoadImageEnd() { return 0; }
// Like Terminate, loops forever rather than return.
void EnterModule(const uint8_t*, uint16_t) { for (;;) {} }
uint16_t OpenServiceChannel(ServiceHandler) { return 0; }
uint16_t CallHandlingRoutine(uint16_t, uint16_t, uint16_t) { return 0; }
// Hands the value back unchanged.
uint16_t FlagsReadBack(uint16_t value) { return value; }
void SetOutputRoot(const char*, uint16_t) {}
bool CommitOutput(const char*) { return true; }
}  // namespace platform
