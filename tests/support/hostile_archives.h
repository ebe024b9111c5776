// Hostile and damaged archives with what the extractor must make of them:
// the exit code, the console bytes after the banner, and every file on disk
// afterwards. One table for three runners: in-process on the in-memory DOS
// (extractor_hostile_test), `kevra` end to end (host_hostile.sh) and the DOS
// edition under DOSBox (dosbox_hostile.sh), through the files that
// make_hostile_archives writes.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lib/arj_writer.h"

namespace hostile {

using kevra::tool::ArchiveSpec;
using kevra::tool::MemberSpec;
using Bytes = std::vector<uint8_t>;

struct Case {
    std::string Name;           // 8 characters at most: a DOS directory name
    std::vector<Bytes> Volumes;  // the archive of SETUP.EXE, then SETUP.A01 ...
    std::map<std::string, std::string> Before;  // other files before the run
    std::string Tail;
    std::string Keys;
    int ExitCode = 0;
    std::string Console;  // behind the banner and the first line end
    bool ConsoleEndsOnly = false;  // Console is the end of what is printed
    // Every file afterwards besides the volumes, which must stay unchanged.
    std::map<std::string, std::string> After;
    bool InProcess = true;  // the in-memory DOS can run it
    bool Dos = true;        // the DOS edition can meet it
    uint8_t GarbledFlagByte = 0;  // the Loader's flag byte, patched into the file
};

inline const std::string Mark = "\xAF";

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline MemberSpec Member(const std::string& name, const std::string& data, uint8_t method = 1) {
    MemberSpec m;
    m.storedName = name;
    m.data = Text(data);
    m.method = method;
    m.dosTime = 12 << 11;
    m.dosDate = (21 << 9) | (1 << 5) | 1;
    return m;
}

inline std::vector<Bytes> Write(const ArchiveSpec& spec) { return kevra::tool::WriteArchive(spec).volumes; }

// Offsets of the headers of a volume (main header first, the end marker
// last), found by walking it as the extractor does.
inline std::vector<size_t> HeaderOffsets(const Bytes& v) {
    std::vector<size_t> offsets;
    size_t at = 0;
    bool main = true;
    while (at + 4 <= v.size()) {
        offsets.push_back(at);
        size_t size = v[at + 2] | v[at + 3] << 8;
        if (size == 0) break;
        uint32_t compressed;
        std::memcpy(&compressed, &v[at + 4 + 12], 4);
        at += 4 + size + 4;
        for (;;) {
            size_t ext = v[at] | v[at + 1] << 8;
            at += 2;
            if (ext == 0) break;
            at += ext + 4;
        }
        if (!main) at += compressed;
        main = false;
    }
    return offsets;
}

// A text of `count` characters: the sample data of a split member.
inline std::string Filler(size_t count) {
    std::string s;
    for (size_t i = 0; s.size() < count; ++i) s += "piece " + std::to_string(i) + " ";
    s.resize(count);
    return s;
}

// BIG.DAT stored over two volumes behind A.TXT.
inline ArchiveSpec SplitSpec() {
    ArchiveSpec spec;
    spec.members.push_back(Member("A.TXT", "first", 0));
    spec.members.push_back(Member("BIG.DAT", Filler(3000), 0));
    spec.volumeSize = 2000;
    return spec;
}

inline std::vector<Case> Cases() {
    std::vector<Case> cases;
    const std::string ask = "OK to extract next volume? [Y/N] ";

    {  // Letters in either case on both sides select.
        Case c{"select"};
        ArchiveSpec spec;
        spec.members = {Member("README.DOC", "read me"), Member("notes.txt", "notes"), Member("OTHER.BIN", "no")};
        c.Volumes = Write(spec);
        c.Tail = "-e -y readme.doc NOTES.*";
        c.Console = "README.DOC " + Mark + "\r\nnotes.txt " + Mark + "\r\n";
        c.After = {{"README.DOC", "read me"}, {"notes.txt", "notes"}};
        cases.push_back(c);
    }
    {  // Names with more than one dot come out by default (DOS names have one).
        Case c{"dots"};
        ArchiveSpec spec;
        spec.members = {Member("foo.tar.gz", "gz"), Member("numbers.txt", "1 2 3")};
        c.Volumes = Write(spec);
        c.Tail = "-x -y";
        c.Console = "foo.tar.gz " + Mark + "\r\nnumbers.txt " + Mark + "\r\n";
        c.After = {{"foo.tar.gz", "gz"}, {"numbers.txt", "1 2 3"}};
        c.Dos = false;
        cases.push_back(c);
    }
    {  // A garbled member without a password is passed over; the run fails.
        Case c{"garbled"};
        ArchiveSpec spec;
        spec.password = "key";
        MemberSpec g = Member("G.TXT", "secret");
        g.garbled = true;
        spec.members = {g, Member("P.TXT", "plain")};
        c.Volumes = Write(spec);
        c.Tail = "-x -y";
        c.ExitCode = 1;
        c.Console = "G.TXT  Garbled\r\nP.TXT " + Mark + "\r\n";
        c.After = {{"P.TXT", "plain"}};
        cases.push_back(c);
    }
    {  // Names never written: leaving the destination, control characters,
       // DOS devices; the others come out and the run fails.
        Case c{"names"};
        ArchiveSpec spec;
        spec.members = {Member("../EVIL.TXT", "evil"), Member("A\x1B[2J.TXT", "esc"), Member("CON", "con"),
                        Member("aux.txt", "aux"), Member("D/NUL.DAT", "nul"), Member("OK.TXT", "ok")};
        c.Volumes = Write(spec);
        c.Tail = "-x -y OUT\\";
        c.ExitCode = 1;
        c.Console = "OUT\\../EVIL.TXT  Skipped\r\nOUT\\A\x1B[2J.TXT  Skipped\r\nOUT\\CON  Skipped\r\n"
                    "OUT\\aux.txt  Skipped\r\nOUT\\D/NUL.DAT  Skipped\r\nOUT\\OK.TXT " + Mark + "\r\n";
        c.After = {{"OUT\\OK.TXT", "ok"}};
        cases.push_back(c);
    }
    {  // A name part longer than the host's file system holds.
        Case c{"longname"};
        std::string longName(300, 'L');
        ArchiveSpec spec;
        spec.members = {Member(longName, "long"), Member("OK.TXT", "ok")};
        c.Volumes = Write(spec);
        c.Tail = "-x -y";
        c.ExitCode = 1;
        c.Console = longName + "  Skipped\r\nOK.TXT " + Mark + "\r\n";
        c.After = {{"OK.TXT", "ok"}};
        c.InProcess = false;
        c.Dos = false;
        cases.push_back(c);
    }
    {  // A member named as the archive itself.
        Case c{"self"};
        ArchiveSpec spec;
        spec.members = {Member("SETUP.EXE", "overwritten"), Member("OK.TXT", "ok")};
        c.Volumes = Write(spec);
        c.Tail = "-x -y";
        c.ExitCode = 1;
        c.Console = "SETUP.EXE  Skipped\r\nOK.TXT " + Mark + "\r\n";
        c.After = {{"OK.TXT", "ok"}};
        cases.push_back(c);
    }
    {  // A member named as the next volume, still to be read.
        Case c{"selfvol"};
        ArchiveSpec spec = SplitSpec();
        spec.members.insert(spec.members.begin(), Member("SETUP.A01", "overwritten", 0));
        c.Volumes = Write(spec);
        c.Tail = "-x -y";
        c.Keys = "y";
        c.ExitCode = 1;
        c.Console = "SETUP.A01  Skipped\r\nA.TXT " + Mark + "\r\nBIG.DAT " + Mark + "\r\n" + ask +
                    "Y \r\nBIG.DAT " + Mark + "\r\n";
        c.After = {{"A.TXT", "first"}, {"BIG.DAT", Filler(3000)}};
        cases.push_back(c);
    }
    const std::vector<Bytes> split = Write(SplitSpec());
    const std::string firstPieceLine = "A.TXT " + Mark + "\r\nBIG.DAT " + Mark + "\r\n" + ask;
    {  // The next volume is missing: the first piece does not stay.
        Case c{"volmiss"};
        c.Volumes = {split[0]};
        c.Tail = "-x -y";
        c.Keys = "y";
        c.ExitCode = 1;
        c.Console = firstPieceLine + "Y \r\nVolume not found\r\n";
        c.After = {{"A.TXT", "first"}};
        cases.push_back(c);
    }
    {  // Declined: exit code 0, and the first piece does not stay either.
        Case c{"voldecl"};
        c.Volumes = split;
        c.Tail = "-x -y";
        c.Keys = "n";
        c.Console = firstPieceLine + "N \r\n";
        c.After = {{"A.TXT", "first"}};
        cases.push_back(c);
    }
    {  // A damaged header in the next volume.
        Case c{"volhead"};
        c.Volumes = split;
        size_t member = HeaderOffsets(c.Volumes[1])[1];
        c.Volumes[1][member + 4 + 10] ^= 0x01;  // the date word: the header CRC no longer matches
        c.Tail = "-x -y";
        c.Keys = "y";
        c.ExitCode = 1;
        c.Console = firstPieceLine + "Y \r\nHeader Error\a";
        c.After = {{"A.TXT", "first"}};
        cases.push_back(c);
    }
    {  // The next volume begins with a piece of another member: it joins
       // nothing (the user's file of that name stays), the first piece goes.
        Case c{"join"};
        c.Volumes = split;
        size_t member = HeaderOffsets(c.Volumes[1])[1];
        size_t name = std::string(c.Volumes[1].begin(), c.Volumes[1].end()).find("BIG.DAT", member);
        std::memcpy(&c.Volumes[1][name], "OTH", 3);
        kevra::tool::FixHeaderCrc(c.Volumes[1], member);
        c.Before = {{"OTH.DAT", "mine"}};
        c.Tail = "-x -y";
        c.Keys = "y";
        c.ExitCode = 1;
        c.Console = firstPieceLine + "Y \r\nOTH.DAT  Skipped\r\n";
        c.After = {{"A.TXT", "first"}, {"OTH.DAT", "mine"}};
        cases.push_back(c);
    }
    ArchiveSpec two;
    two.members = {Member("A.TXT", "a"), Member("B.TXT", "b")};
    const Bytes twoMembers = Write(two)[0];
    const std::vector<size_t> at = HeaderOffsets(twoMembers);
    {  // An end marker where the main header belongs.
        Case c{"endfirst"};
        c.Volumes = {kevra::tool::EndMarker()};
        c.Tail = "-x -y";
        c.ExitCode = 1;
        c.Console = "Header Error\a";
        cases.push_back(c);
    }
    {  // One zeroed byte turns the second member's header into an end marker.
        Case c{"endearly"};
        c.Volumes = {twoMembers};
        Bytes& v = c.Volumes[0];
        Bytes marker = kevra::tool::EndMarker();
        v.insert(v.begin() + static_cast<long>(at[2]), marker.begin(), marker.end());
        c.Tail = "-x -y";
        c.ExitCode = 1;
        c.Console = "A.TXT " + Mark + "\r\nHeader Error\a";
        c.After = {{"A.TXT", "a"}};
        cases.push_back(c);
    }
    {  // Bytes behind a real end marker are no damage.
        Case c{"trailing"};
        c.Volumes = {twoMembers};
        Bytes tail = Text(std::string(100, 'T'));
        c.Volumes[0].insert(c.Volumes[0].end(), tail.begin(), tail.end());
        c.Tail = "-x -y";
        c.Console = "A.TXT " + Mark + "\r\nB.TXT " + Mark + "\r\n";
        c.After = {{"A.TXT", "a"}, {"B.TXT", "b"}};
        cases.push_back(c);
    }
    {  // A small member whose header claims 4 GB: bad data once its stream
       // is used up, instead of gigabytes of zeros.
        Case c{"claims4g"};
        ArchiveSpec spec;
        spec.members = {Member("HUGE.TXT", Filler(2000))};
        c.Volumes = Write(spec);
        size_t member = HeaderOffsets(c.Volumes[0])[1];
        std::memset(&c.Volumes[0][member + 4 + 16], 0xFF, 4);  // the original size
        kevra::tool::FixHeaderCrc(c.Volumes[0], member);
        c.Tail = "-x -y";
        c.ExitCode = 1;
        c.Console = "CRC Error\a";
        c.ConsoleEndsOnly = true;
        cases.push_back(c);
    }
    {  // The Loader's garbled-flag byte set: the module still comes in.
        Case c{"flagbyte"};
        c.Volumes = {twoMembers};
        c.GarbledFlagByte = 0xFF;
        c.Tail = "-t";
        c.Console = "A.TXT " + Mark + "\r\nB.TXT " + Mark + "\r\n";
        c.InProcess = false;
        cases.push_back(c);
    }
    {  // A file count past 65,535.
        Case c{"count"};
        ArchiveSpec spec;
        for (int i = 0; i < 65600; ++i) spec.members.push_back(Member("E", "", 0));
        c.Volumes = Write(spec);
        c.Tail = "-l";
        c.Console = " 65600 files          0          0 0.000\r\n";
        c.ConsoleEndsOnly = true;
        cases.push_back(c);
    }
    return cases;
}

}  // namespace hostile
