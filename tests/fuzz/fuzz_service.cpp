// Installation mode over an archive from outside, with an installer that
// makes an arbitrary sequence of service calls. Input: the installer's
// sizes and CRC as the builder would patch them (8 bytes), the number of
// calls, each call (function, CX, DX), the HandlingRoutine's answers, then
// the archive (SETUP.EXE behind a loader stand-in, volumes split off at
// each volume separator).
#include "fuzz_support.h"

#include "module/extractor_main.h"


namespace {


struct Call {
    uint8_t Function;
    uint16_t CX, DX;
};

std::vector<Call> Calls;
std::vector<uint8_t> Answers;
size_t AnswerAt;
uint16_t InstallerOutput;
bool InstallerRan;


// A name handed back must be a text that ends inside the header buffer, or
// an empty one.
void CheckText(const char* text) {
    if (text == nullptr) fuzz::Fail("name call without a text");
    const char* begin = reinterpret_cast<const char*>(Shared.Header.Bytes);
    const char* end = begin + sizeof Shared.Header.Bytes;
    if (text >= begin && text < end) {
        if (std::memchr(text, 0, static_cast<size_t>(end - text)) == nullptr) fuzz::Fail("name runs past the header");
    } else if (*text != '\0') {
        fuzz::Fail("name outside the header buffer");
    }
}

void Installer() {
    InstallerRan = true;
    InstallerOutput = dos::Create("C:\\OUT.BIN", 0x20).Value;
    for (const Call& c : Calls) {
        uint8_t function = c.Function % 17;  // 15 and 16 are unknown functions
        uint16_t dx = c.DX;
        // Mostly the file the installer made; sometimes any handle at all.
        if (function == ServiceSetARJOutputHandle && !(dx & 0x8000)) dx = InstallerOutput;
        ServiceRegisters r{static_cast<uint16_t>(function << 8 | (c.CX & 0xFF)), c.CX, dx, nullptr};
        ServiceDispatch(r);
        if (function == ServiceGetARJFilename || function == ServiceGetARJFullFilename) CheckText(r.Text);
        if (function == ServiceInitARJ || function == ServiceSkipARJ || function == ServiceExtractARJ ||
            function == ServiceTestARJ) {
            int16_t code = static_cast<int16_t>(r.AX);
            if (code > ServiceOk || code < ServiceTerminated) fuzz::Fail("walking call returned an unknown code");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    uint16_t installerOriginal = in.Word();
    uint16_t installerCompressed = in.Word();
    uint32_t installerCrc = in.Long();
    Calls.assign(in.Byte() % 40, Call{});
    for (Call& c : Calls) c = {in.Byte(), in.Word(), in.Word()};
    Answers.assign(in.Byte() % 8, 0);
    for (uint8_t& a : Answers) a = in.Byte();
    std::vector<std::vector<uint8_t>> volumes = fuzz::SplitVolumes(in.Rest(), 4);

    memdos::Machine& m = fuzz::FreshStart();
    fuzz::PutVolumes(volumes);
    Head.Build = {installerOriginal, installerCompressed, static_cast<uint16_t>(installerCrc),
                  static_cast<uint16_t>(installerCrc >> 16), static_cast<uint16_t>(fuzz::ImageBytes)};
    AnswerAt = 0;
    InstallerRan = false;
    m.OnHandlingRoutine = [](uint16_t) -> uint16_t { return AnswerAt < Answers.size() ? Answers[AnswerAt++] : 0; };
    m.OnExec = [](const std::string&, const uint8_t*) {
        Installer();
        return true;
    };

    fuzz::HandOverArchive();
    fuzz::ArmBudget();
    memdos::SetCommandTail("");
    int code = memdos::Run([] { ExtractorMain(); });
    fuzz::CheckExitCode(code);
    if (code != fuzz::BudgetExitCode && memdos::FindFile("C:\\~KEVRA~X.EXE") != nullptr)
        fuzz::Fail("the temporary program stayed behind");
    if (InstallerRan && code != 0 && code != fuzz::BudgetExitCode) fuzz::Fail("installation mode did not end with 0");
    return 0;
}
