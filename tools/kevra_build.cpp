// kevra-build: packs files into an ARJ archive and writes the
// self-extracting file (stub, BuildParameters, archive), or the archive
// alone with --plain; or puts an existing archive behind the stub.
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "lib/arj_writer.h"
#include "lib/build_report.h"
#include "lib/crc32.h"
#include "lib/dos_names.h"
#include "lib/dos_time.h"
#include "lib/encoder_pool.h"
#include "lib/input_files.h"
#include "lib/installer_kind.h"
#include "lib/name_clashes.h"
#include "lib/output_files.h"
#include "lib/password_prompt.h"
#include "lib/sfx.h"
#include "lib/streamed_archive.h"
#include "lib/time_options.h"
#include "lib/wrapped_archive.h"
#include "platform/host/host_paths.h"
#include "stub_data.h"

namespace {

using namespace kevra::tool;

// The exit status of every failure, whether through Fail or FailWithAll; -h and --version exit
// with 0, and a finished run returns 0 from main.
constexpr int ExitFailure = 2;
// Caps how many refusals or warnings of one kind are printed; any beyond it are counted in a
// single "and N more" line.
constexpr size_t MostMessagesOfAKind = 20;
// Each thread holds a few segments and a parser (some MB): past these the
// memory grows with no gain to speak of.
constexpr unsigned MostDefaultThreads = 64;
// The upper bound for -j; ParseArguments refuses anything larger, and also anything longer than
// three digits.
constexpr unsigned MostThreads = 256;

// Printed by -h, and appended to the messages for a missing option value, an unknown option, a
// missing -o and nothing to pack.
const char Usage[] =
    "usage: kevra-build -o OUT.EXE [options] [-C DIR] FILE|DIR...\n"
    "       kevra-build -o OUT.EXE [options] --archive ARCHIVE.ARJ\n"
    "Packs files and directories (with their paths as given, below the current\n"
    "directory or the last -C DIR) into an ARJ archive behind the KEVRA Small\n"
    "self-extractor, or puts an existing archive behind it.\n"
    "  -o FILE         output file (further volumes: its name with .A01, .A02 ...)\n"
    "  -C DIR          take the following FILE|DIR arguments from DIR\n"
    "  -m 0|1|2|3      method: 0 stored, 1 smallest (default), 3 fastest\n"
    "  -g PASSWORD     garble every file with PASSWORD (\"-\": read it from the\n"
    "                  terminal, twice and without echo, or one line of a pipe)\n"
    "  -z FILE         archive comment from FILE (UTF-8 text)\n"
    "  -c TEXT         comment for every member\n"
    "  -v SIZE         split into volumes of at most SIZE bytes (suffix k or m: x1024)\n"
    "  -j N            compress on N threads, 1 to 256 (default: one per\n"
    "                  processor, up to 64); the output is the same for every N\n"
    "  -i INSTALLER    carry INSTALLER as the installation program (a DOS program\n"
    "                  for the DOS edition, a program of this host for kevra)\n"
    "  --archive FILE  wrap an existing archive (and the volumes it continues in)\n"
    "  --mtime DATE    use DATE (@SECONDS, YYYY-MM-DD[ HH:MM[:SS]] or a file\n"
    "                  beginning with / or .) for every time stamp written\n"
    "  --stub FILE     self-extractor stub to use instead of the built-in one\n"
    "  --plain         write the ARJ archive alone, no self-extractor\n"
    "  -q              no progress and no summary\n"
    "  -h, --help      this text\n"
    "  --version       the version\n"
    "SOURCE_DATE_EPOCH, when set, is the archive's own time stamp (in UTC).\n";

// Settings collected by ParseArguments; Run, PackFiles, WrapArchive and the helpers read them but
// only Run changes them, when it renames the output for volumes.
struct Options {
    std::string output;
    int method = 1;
    bool garble = false;
    std::string password;
    std::string commentFile;
    std::string memberComment;
    uint32_t volumeSize = 0;
    // The default is one thread per processor online, capped at MostDefaultThreads; -j overrides
    // it.
    unsigned threads = std::min(OnlineProcessors(), MostDefaultThreads);
    std::string installerFile;
    std::string archiveFile;
    std::string stubFile;
    bool plain = false;
    bool quiet = false;
    bool fixedTime = false;  // --mtime given
    // Read only when fixedTime is set; ArchiveStamp and PackFiles then use it for every time
    // stamp.
    std::time_t mtime = 0;
    // Each file or directory argument, paired with the -C directory in effect when it was met, so
    // a -C affects only the arguments after it.
    std::vector<InputArgument> inputs;
};

// main sends BuildError and any other std::exception here too, so every failure prints with the
// same prefix and exits with ExitFailure.
[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "kevra-build: " << message << "\n";
    std::exit(ExitFailure);
}

// The same prefix as Fail, but the run goes on; used for notes and warnings.
void Note(const std::string& message) { std::cerr << "kevra-build: " << message << "\n"; }

// Accepts a decimal count with an optional k or m suffix; for example "64k" becomes 65536. Other
// trailing text, zero, or a scaled value above 0xFFFFFFFF ends the run.
uint32_t ParseSize(const std::string& text) {
    size_t used = 0;
    unsigned long long value = 0;
    try {
        // std::stoull throws when the text has no leading number and when it exceeds unsigned long
        // long; both cases land in the catch, and used marks where the suffix begins.
        value = std::stoull(text, &used);
    } catch (...) {
        Fail("-v needs a size in bytes, not \"" + text + "\"");
    }
    std::string suffix = text.substr(used);
    if (suffix == "k" || suffix == "K") value *= 1024;
    else if (suffix == "m" || suffix == "M") value *= 1024 * 1024;
    else if (!suffix.empty()) Fail("-v needs a size in bytes, not \"" + text + "\"");
    // The range is checked after scaling, so "4194303k" (4294966272 bytes) passes while "4194304k"
    // (exactly 2^32) is refused.
    if (value == 0 || value > 0xFFFFFFFFull) Fail("-v size out of range: " + text);
    return static_cast<uint32_t>(value);
}

// Text the extractor shows, in code page 437; `what` names it in messages.
std::string ToCp437(const std::string& utf8, const std::string& what) {
    std::string cp437;
    // On failure the run ends with `what` named in the message, so callers always get a converted
    // string back.
    if (!hostpaths::Utf8ToCp437(utf8, cp437))
        Fail(what + ": not UTF-8 text, or a character code page 437 has no byte for");
    return cp437;
}

// Comment text as the extractor prints it: code page 437, line ends as
// single line feeds (it adds the carriage returns itself), no NUL inside.
std::string CommentText(const std::vector<uint8_t>& bytes, const std::string& fileName) {
    std::string text(bytes.begin(), bytes.end());
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // a byte-order mark
    std::string lines;
    size_t lineNumber = 1;
    // Splits at each line feed; the loop stops once start passes the end, so empty text gives an
    // empty comment and a final line feed starts no further line.
    for (size_t start = 0; start < text.size(); ++lineNumber) {
        // A last line without a line feed has find return npos, which is clamped to the size so
        // the line runs to the end.
        size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        // Line numbers count from 1 and appear only in the messages.
        if (line.find('\0') != std::string::npos) Fail(fileName + " line " + std::to_string(lineNumber) + ": a NUL byte");
        std::string cp437;
        if (!hostpaths::Utf8ToCp437(line, cp437))
            Fail(fileName + " line " + std::to_string(lineNumber) +
                 ": not UTF-8 text, or a character code page 437 has no byte for"
                 " (a file in code page 437 converts with iconv -f CP437 -t UTF-8)");
        // Dropping every carriage return after conversion turns CR LF endings into single line
        // feeds; it also drops a lone CR inside a line.
        std::erase(cp437, '\r');
        lines += cp437;
        // A line feed is added back only where the input had one, so "a\nb\n" comes out as
        // "a\nb\n" and "a\nb" as "a\nb".
        if (end < text.size()) lines += '\n';
        start = end + 1;
    }
    return lines;
}

// Reads the arguments in order, then checks how they combine and reads a "-" password; any error
// ends the run through Fail, so the Options returned are complete and consistent.
Options ParseArguments(int argc, char** argv) {
    Options o;
    std::string directory;  // -C in effect
    // Takes the argument after the option as its value and moves i past it, so the loop does not
    // read the value again as an option or input.
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) Fail(std::string(argv[i]) + " needs a value\n" + Usage);
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << Usage;
            std::exit(0);
        } else if (a == "--version") {
            std::cout << "kevra-build (KEVRA Small) " KEVRA_VERSION "\n";
            std::exit(0);
        } else if (a == "-o") {
            o.output = value(i);
        } else if (a == "-C") {
            std::string d = value(i);
            // The first -C, or an absolute one, replaces the directory; a relative one goes below
            // the previous -C, so "-C a -C b" gives a/b while "-C a -C /x" gives /x.
            directory = directory.empty() || d.starts_with('/') ? d : (std::filesystem::path(directory) / d).string();
        } else if (a == "-m") {
            std::string m = value(i);
            // Exactly one character from '0' to '3'.
            if (m.size() != 1 || m[0] < '0' || m[0] > '3') Fail("-m takes 0, 1, 2 or 3, not \"" + m + "\"");
            o.method = m[0] - '0';
        } else if (a == "-g") {
            o.garble = true;
            o.password = value(i);
        } else if (a == "-z") {
            o.commentFile = value(i);
        } else if (a == "-c") {
            // Converted at once, so a comment that code page 437 cannot hold is refused before
            // anything is read.
            o.memberComment = ToCp437(value(i), "-c");
        } else if (a == "-v") {
            o.volumeSize = ParseSize(value(i));
        } else if (a == "-j" || (a.starts_with("-j") && a.size() > 2)) {
            std::string n = a.size() > 2 ? a.substr(2) : value(i);
            // The digit and length checks come before std::stoul, so it cannot throw or overflow
            // here; "0" and "300" are refused and "256" passes.
            if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos || std::stoul(n) == 0 ||
                std::stoul(n) > MostThreads)
                Fail("-j takes a number of threads from 1 to " + std::to_string(MostThreads) + ", not \"" + n + "\"");
            o.threads = static_cast<unsigned>(std::stoul(n));
        } else if (a == "-i") {
            o.installerFile = value(i);
        } else if (a == "--archive") {
            o.archiveFile = value(i);
        } else if (a == "--mtime") {
            std::string error;
            if (!ParseMtime(value(i), o.mtime, error)) Fail(error);
            o.fixedTime = true;
        } else if (a == "--stub") {
            o.stubFile = value(i);
        } else if (a == "--plain") {
            o.plain = true;
        } else if (a == "-q") {
            o.quiet = true;
        } else if (a == "--") {
            // After "--" every remaining argument is an input, even one beginning with '-'.
            for (++i; i < argc; ++i) o.inputs.push_back({directory, argv[i]});
        } else if (a.size() > 1 && a[0] == '-') {
            Fail("unknown option " + a + "\n" + Usage);
        } else {
            o.inputs.push_back({directory, a});
        }
    }
    if (o.output.empty()) Fail(std::string("no output file given (-o)\n") + Usage);
    // Exactly one of --archive and inputs is allowed: the two emptiness tests are equal when both
    // are given or when neither is.
    if (o.archiveFile.empty() == o.inputs.empty())
        Fail(o.inputs.empty() ? std::string("nothing to pack: give files or directories, or --archive\n") + Usage
                              : "--archive wraps an existing archive; it takes no files to pack");
    // Only the options that shape packed members are refused; -i, --stub and --plain still apply
    // to a wrapped archive.
    if (!o.archiveFile.empty() && (o.garble || !o.commentFile.empty() || !o.memberComment.empty() || o.volumeSize))
        Fail("-g, -z, -c and -v apply to packed files, not to a wrapped --archive");
    if (o.volumeSize != 0) {
        std::string usable, error;
        // NameForVolumes may choose a different output name from which the volume names can be
        // derived, and the run continues under that name.
        if (!NameForVolumes(o.output, usable, error)) Fail(error);
        if (usable != o.output) Note("the output is named " + usable + ", so that its volumes can be found");
        o.output = usable;
    }
    // The password "-" is replaced by what ReadPassword reads, before the checks below.
    if (o.garble && o.password == "-") {
        std::string error;
        if (!ReadPassword(o.password, error)) Fail(error);
    }
    // Checked after reading, so an empty line from the terminal or a pipe is refused as well.
    if (o.garble && o.password.empty()) Fail("-g needs a password of at least one character");
    // The extractor compares the password as DOS passes it: code page 437.
    if (o.garble) o.password = ToCp437(o.password, "the password");
    // The limit counts the code page 437 bytes, one per character.
    if (o.garble && o.password.size() > 255) Fail("a password of more than 255 characters cannot be typed at the extractor");
    return o;
}

std::vector<uint8_t> Stub(const Options& o) {
    // A --stub file takes precedence over the built-in stub.
    if (!o.stubFile.empty()) return ReadWholeFile(o.stubFile);
    // A size of zero means this build carries no built-in stub.
    if (KevraStubSize == 0)
        Fail("this kevra-build was built without the DOS self-extractor stub (the DOS build was not available);"
             " use --plain to write the archive alone, or --stub FILE");
    return std::vector<uint8_t>(KevraStub, KevraStub + KevraStubSize);
}

// The installer, checked to be a program one of the editions can run; the
// build output says which.
std::vector<uint8_t> Installer(const Options& o) {
    // Without -i the result is empty, which PackFiles and WrapArchive treat as no installer.
    if (o.installerFile.empty()) return {};
    std::vector<uint8_t> program = ReadWholeFile(o.installerFile);
    // The kind is judged from the program's bytes and its file name.
    InstallerKind kind = ClassifyInstaller(program, std::filesystem::path(o.installerFile).filename().string());
    if (kind == InstallerKind::Unknown)
        Fail(o.installerFile + ": the installer is " + DescribeInstaller(kind) +
             " (an MZ .EXE or a .COM for DOS, an ELF program or a #! script for kevra)");
    if (!o.quiet)
        std::cout << "installer " << o.installerFile << ": " << DescribeInstaller(kind)
                  << (RunsOnDos(kind) ? ", run by the DOS edition" : ", run by the host edition (kevra) only, not by DOS")
                  << "\n";
    return program;
}

// A garble modifier per member that varies with its name, size and time
// stamp but stays the same from build to build (the data is not read
// twice for it).
uint8_t ModifierFor(const MemberSpec& m, uint64_t size) {
    // For example "DIR/A.TXT/10/" followed by the DOS date, ':' and the DOS time; the file's
    // contents play no part.
    std::string key = m.storedName + '/' + std::to_string(size) + '/' + std::to_string(m.dosDate) + ':' + std::to_string(m.dosTime);
    uint32_t crc = Crc32(reinterpret_cast<const uint8_t*>(key.data()), key.size());
    // Folds the low two bytes of the CRC into one: a CRC of 0x12345678 gives 0x78 ^ 0x56 = 0x2E.
    return static_cast<uint8_t>(crc ^ (crc >> 8));
}

// Prints up to MostMessagesOfAKind of `messages` and ends the run when
// there is any.
void FailWithAll(const std::vector<std::string>& messages) {
    if (messages.empty()) return;
    // The run ends even when more messages exist than are printed.
    for (size_t i = 0; i < messages.size() && i < MostMessagesOfAKind; ++i) Note(messages[i]);
    if (messages.size() > MostMessagesOfAKind) Note("and " + std::to_string(messages.size() - MostMessagesOfAKind) + " more");
    std::exit(ExitFailure);
}

// What a stored name that DOS can create still loses on the way out.
std::string NameWarning(const std::string& stored) {
    // The names differ when the DOS key cuts or changes the name, that is, when it is not a plain
    // 8.3 name.
    if (DosFileKey(stored) != DosUpperCase(stored))
        return "not an 8.3 name; DOS makes it " + hostpaths::Cp437ToUtf8(DosFileKey(stored)) + " (kevra keeps it)";
    return {};
}

// The names as stored, each checked against what the DOS edition can
// create and against every other; nothing is read before all pass.
std::vector<std::string> StoredNames(const std::vector<InputEntry>& entries) {
    // Returns the stored names in code page 437, index for index with entries; any refusal or
    // clash ends the run instead of returning.
    std::vector<std::string> stored(entries.size()), refusals, warnings;
    std::vector<NamedMember> named;
    for (size_t i = 0; i < entries.size(); ++i) {
        const InputEntry& e = entries[i];
        std::string problem = HostNameProblem(e.storedName);
        // Conversion is tried only when the host check found nothing, so each entry reports just
        // its first problem.
        if (problem.empty() && !hostpaths::Utf8ToCp437(e.storedName, stored[i]))
            problem = "a character code page 437 has no byte for";
        // Checks each slash-separated component, stopping at the first problem; `start <= size`
        // makes the loop also check an empty component after a trailing slash. For "A/B.TXT" it
        // checks "A", then "B.TXT", and stops at start 8.
        for (size_t start = 0; problem.empty() && start <= stored[i].size();) {
            size_t slash = std::min(stored[i].find('/', start), stored[i].size());
            problem = DosNameProblem(std::string_view(stored[i]).substr(start, slash - start));
            start = slash + 1;
        }
        if (!problem.empty()) refusals.push_back(e.hostPath + ": the name " + e.storedName + " cannot be stored: " + problem);
        else if (std::string warning = NameWarning(stored[i]); !warning.empty())
            warnings.push_back("warning: " + e.storedName + ": " + warning);
        // Every entry is added, refused or not, so the indices FindNameClashes returns match
        // entries and stored.
        named.push_back({stored[i], e.directory});
    }
    // Refused names end the run before clashes are looked for, so FindNameClashes sees only names
    // that converted and passed.
    FailWithAll(refusals);
    for (const NameClash& c : FindNameClashes(named))
        refusals.push_back("cannot pack both " + entries[c.first].hostPath + " and " + entries[c.second].hostPath + ": " +
                           hostpaths::Cp437ToUtf8(c.why));
    FailWithAll(refusals);
    // Warnings are printed only once both checks have passed.
    for (size_t i = 0; i < warnings.size() && i < MostMessagesOfAKind; ++i) Note(warnings[i]);
    if (warnings.size() > MostMessagesOfAKind)
        Note("warning: and " + std::to_string(warnings.size() - MostMessagesOfAKind) + " more names that are not 8.3");
    return stored;
}

// What packing or wrapping yields: installerWords goes to FillInStub, and the counts go into the
// summary.
struct Built {
    WrittenArchive installerWords;
    size_t members = 0;
    uint64_t originalBytes = 0;
};

// The archive's own time stamp: --mtime, else SOURCE_DATE_EPOCH (in UTC,
// the same wherever the build runs), else now.
DosStamp ArchiveStamp(const Options& o) {
    if (o.fixedTime) return DosStampFromTime(o.mtime);
    // A SOURCE_DATE_EPOCH that is set but empty counts as not set.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        std::time_t t = 0;
        if (!ParseSourceDateEpoch(epoch, t)) Fail("SOURCE_DATE_EPOCH must be a number of seconds, not \"" + std::string(epoch) + "\"");
        // The variable's seconds are converted as UTC, while --mtime and the current time go
        // through DosStampFromTime.
        return DosStampFromUtc(t);
    }
    return DosStampFromTime(std::time(nullptr));
}

// The output file and its volumes, written as the archive goes; the first
// begins with the stub, whose build parameters are filled in at the end.
class OutputVolumes : public VolumeOutput {
public:
    // Holds references to the files and the stub, so both must outlive it; Run keeps them in scope
    // for as long as the OutputVolumes exists.
    OutputVolumes(OutputFiles& files, const std::string& first, const std::vector<uint8_t>& stub)
        : files_(files), first_(first), stub_(stub) {}

    // Volume 0 is the output file itself, with the stub written first; later volumes take the
    // VolumeName of the first. Each sink is kept in opening order for FillInStub and Summary.
    ByteSink& Open(size_t index) override {
        // Indexes 0 to 100 are the 101 names allowed; past them a BuildError is thrown, which main
        // reports through Fail.
        if (index > 100) throw BuildError("the archive needs more than 101 volumes; names .A01 to .A99 and .A00 allow 101: choose a larger -v");
        ByteSink& sink = files_.Create(index == 0 ? first_ : VolumeName(first_, index));
        if (index == 0) sink.Write(stub_);
        sinks_.push_back(&sink);
        return sink;
    }

    void FillInStub(const WrittenArchive& words) {
        // Rewrites the stub at offset 0 once the archive is complete; with --plain the stub is
        // empty and nothing is written. Open(0) must have come first, or at() throws.
        if (!stub_.empty()) sinks_.at(0)->WriteAt(0, PatchedStub(stub_, words));
    }

    SummaryFigures Summary(const std::string& output, const Built& built) const {
        SummaryFigures summary{output, built.members, built.originalBytes, 0, 0, sinks_.size()};
        for (const ByteSink* sink : sinks_) summary.writtenBytes += sink->Size();
        // The archive's own bytes are the total written minus the stub at the front of the first
        // file.
        summary.archiveBytes = summary.writtenBytes - stub_.size();
        return summary;
    }

private:
    OutputFiles& files_;
    std::string first_;
    const std::vector<uint8_t>& stub_;
    std::vector<ByteSink*> sinks_;
};

// Gathers the inputs, checks every name, builds the ArchiveSpec and streams the archive into
// output; it returns the installer words that FillInStub needs afterwards.
Built PackFiles(const Options& o, const std::vector<uint8_t>& stub, const std::vector<uint8_t>& installer,
                OutputVolumes& output) {
    GatherResult gathered = GatherInputs(o.inputs, ExistingOutputFiles(o.output));
    for (const std::string& note : gathered.notes) Note(note);
    // Each name is checked, and a bad one ends the run, before any member is read, so a refused
    // name costs no reading or encoding.
    if (gathered.entries.empty()) Fail("no files to pack");
    std::vector<std::string> stored = StoredNames(gathered.entries);

    ArchiveSpec spec;
    // If the output's file name has no code page 437 form, the archive is named "ARCHIVE".
    if (!hostpaths::Utf8ToCp437(std::filesystem::path(o.output).filename().string(), spec.archiveName))
        spec.archiveName = "ARCHIVE";
    DosStamp archiveStamp = ArchiveStamp(o);
    spec.dosTime = archiveStamp.time;
    spec.dosDate = archiveStamp.date;
    if (!o.commentFile.empty()) spec.comment = CommentText(ReadWholeFile(o.commentFile), o.commentFile);

    Built built;
    for (size_t i = 0; i < gathered.entries.size(); ++i) {
        const InputEntry& e = gathered.entries[i];
        MemberSpec m;
        m.storedName = stored[i];
        // --mtime overrides every entry's modification time.
        DosStamp stamp = DosStampFromTime(o.fixedTime ? o.mtime : e.modified);
        m.dosTime = stamp.time;
        m.dosDate = stamp.date;
        m.comment = o.memberComment;
        // Directories are stored with method 0, get no source path and are never garbled.
        if (e.directory) {
            m.fileType = DirectoryFileType;
            m.method = 0;
            m.attributes = 0x10;
        } else {
            m.sourcePath = e.hostPath;
            m.method = static_cast<uint8_t>(o.method);
            m.attributes = e.readOnly ? 0x21 : 0x20;  // archive (not backed up since written), read-only
            if (o.garble) {
                m.garbled = true;
                // The modifier uses the name and the stamp set just above, so this must come after
                // them.
                m.garbleModifier = ModifierFor(m, e.size);
            }
        }
        // Every entry adds its size, directories included.
        built.originalBytes += e.size;
        spec.members.push_back(std::move(m));
    }
    built.members = spec.members.size();
    spec.password = o.password;
    spec.storeWhenLarger = true;
    spec.installer = installer;
    spec.volumeSize = o.volumeSize;
    // With volumes and a stub, the first volume's archive room shrinks by the stub's size so the
    // first file stays within -v: -v 60000 with a 20000-byte stub leaves 40000.
    if (o.volumeSize != 0 && !o.plain) {
        if (stub.size() >= o.volumeSize)
            Fail("a volume size of " + std::to_string(o.volumeSize) + " leaves no room beside the " +
                 std::to_string(stub.size()) + "-byte self-extractor");
        spec.firstVolumeSize = static_cast<uint32_t>(o.volumeSize - stub.size());
    }
    // Progress is drawn only when not quiet and stderr is a terminal; otherwise the meter gets a
    // null stream.
    ProgressMeter progress(!o.quiet && ::isatty(STDERR_FILENO) ? stderr : nullptr, built.members, built.originalBytes);
    // The callback refers to the local meter, which outlives WriteArchiveTo because both live in
    // this function.
    spec.progress = [&](size_t done, uint64_t bytes) { progress.Update(done, bytes); };
    built.installerWords = WriteArchiveTo(spec, output, o.threads);
    progress.Finish();
    return built;
}

Built WrapArchive(const Options& o, const std::vector<uint8_t>& installer, WrappedArchive& set) {
    // Both the caller's set and the counts returned here are filled from the archive read.
    set = ReadArchiveSet(o.archiveFile);
    for (const std::string& note : set.notes) Note(note);
    Built built;
    built.members = set.members;
    built.originalBytes = set.originalBytes;
    if (!installer.empty()) {
        // The installer record is rebuilt into the head with method 1, and the head is replaced by
        // the result; the other fields of installerWords remain for FillInStub.
        built.installerWords = AttachInstaller(set.head, installer, 1);
        set.head = std::move(built.installerWords.volumes[0]);
    } else if (HasInstallerRecord(set.head)) {
        // Without -i, an existing installer record is refused, since the stub could not be filled
        // in without its sizes.
        Fail(o.archiveFile + ": the archive carries an installer record whose sizes cannot be recovered; give the installer with -i");
    }
    return built;
}

int Run(Options o) {
    InstallCleanupOnSignals();
    std::vector<uint8_t> installer = Installer(o);
    std::vector<uint8_t> stub;
    if (!o.plain) {
        stub = Stub(o);
        // The result is thrown away; the call checks the stub early, before any input is read.
        PatchedStub(stub, {});  // a stub that cannot carry an archive is refused before anything is read
    }

    OutputFiles files;
    Built built;
    SummaryFigures summary;
    if (o.archiveFile.empty()) {
        OutputVolumes output(files, o.output, stub);
        built = PackFiles(o, stub, installer, output);
        output.FillInStub(built.installerWords);
        summary = output.Summary(o.output, built);
    } else {
        WrappedArchive set;
        built = WrapArchive(o, installer, set);
        // Volume naming is decided only after reading the set, because only then is the number of
        // volumes known.
        if (set.volumes.size() > 1) {
            std::string usable, error;
            if (!NameForVolumes(o.output, usable, error)) Fail(o.archiveFile + " is a set of volumes: " + error);
            if (usable != o.output) Note("the output is named " + usable + ", so that its volumes can be found");
            o.output = usable;
        }
        OutputVolumes output(files, o.output, stub);
        // Every volume goes through OutputVolumes, so the stub prefix and the names match packing;
        // the first gets the new head followed by its bytes from headEnd, and later ones are
        // copied from their start.
        for (size_t v = 0; v < set.volumes.size(); ++v) {
            ByteSink& sink = output.Open(v);
            if (v == 0) sink.Write(set.head);
            CopyVolume(set.volumes[v], v == 0 ? set.headEnd : set.volumes[v].start, sink);
        }
        output.FillInStub(built.installerWords);
        summary = output.Summary(o.output, built);
    }
    // Reached only after every volume and the stub are written; any failure before this exits
    // without reaching Commit.
    files.Commit();
    // The summary goes to stdout, while notes and errors go to stderr.
    if (!o.quiet) std::cout << SummaryLine(summary) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // The encoder's tables (some MB per segment) come from the heap and serve
    // the next segment again, instead of being mapped, faulted in and
    // unmapped for each one: 12 % less time for method 1, and no unmapping
    // that stalls the other threads.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // The thresholds take byte counts: 32 << 20 is 32 MiB and 128 << 20 is 128 MiB.
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
    try {
        // Errors thrown while parsing or running both reach the handlers below and end through
        // Fail with ExitFailure.
        return Run(ParseArguments(argc, argv));
    } catch (const BuildError& e) {
        Fail(e.what());
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}
