// The damage sweep: archives cut at every byte and a sample of archives with
// one byte changed, extracted in-process. Every run ends in one of the
// system's messages and exit codes, writes nothing outside the destination,
// and leaves only whole files: with exit code 0 exactly the members, with 1
// no file that differs from its member.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "support/extractor_harness.h"

namespace {

using namespace extractor_harness;

// Pairs a label for SCOPED_TRACE with the archive it describes.
struct Sample {
    const char* what;
    ArchiveSpec spec;
};

std::vector<Sample> Samples() {
    // Calls extractor_harness::Sample by its full name because the local struct Sample hides it.
    // Each archive holds a 3000-byte file in a directory, a 700-byte file and an empty file.
    auto members = [](uint8_t method) {
        return std::vector<MemberSpec>{Member("DIR/A.TXT", extractor_harness::Sample(3000, 1), method),
                                       Member("B.BIN", extractor_harness::Sample(700, 2), method),
                                       Member("E.TXT", {}, method)};
    };
    std::vector<Sample> samples;
    samples.push_back({"stored", {}});
    samples.back().spec.members = members(0);
    samples.push_back({"compressed", {}});
    samples.back().spec.members = members(1);
    samples.push_back({"garbled", {}});
    samples.back().spec.members = members(2);
    // Matches the '-gPw' that Check passes, so garbled members decode when undamaged.
    samples.back().spec.password = "Pw";
    for (MemberSpec& m : samples.back().spec.members) {
        m.garbled = true;
        m.garbleModifier = 0x5A;
    }
    samples.push_back({"volumes", {}});
    samples.back().spec.members = members(0);
    // Splits the stored archive into volumes of 1500 bytes.
    samples.back().spec.volumeSize = 1500;
    samples.push_back({"installer", {}});
    samples.back().spec.members = members(3);
    // Puts a 900-byte installer ahead of the method-3 members.
    samples.back().spec.installer = extractor_harness::Sample(900, 9);
    return samples;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Counts runs by exit code across all samples. Check asserts the code is 0 or 1 before indexing.
int RunsEndingWith[2];

// One run on damaged volumes; failures name the damage.
void Check(const std::vector<std::vector<uint8_t>>& volumes, const std::map<std::string, std::vector<uint8_t>>& members,
           const std::string& damage) {
    // Resets before each run, so files from earlier runs are never counted against this one.
    memdos::Reset();
    PutVolumes(volumes);
    // Eight 'y' keys are queued as answers for any question the run asks.
    Outcome out = RunModule("-x -y -gPw OUT\\", std::string(8, 'y'));
    ASSERT_TRUE(out.ExitCode == 0 || out.ExitCode == 1) << damage << ": exit code " << out.ExitCode;
    ++RunsEndingWith[out.ExitCode];
    if (out.ExitCode == 1) {
        // An exit code of 1 must come with one of the system's error messages or a Skipped or
        // Garbled line.
        bool reported = EndsWith(out.Console, "Header Error\a") || EndsWith(out.Console, "CRC Error\a") ||
                        EndsWith(out.Console, "Write Error\a") || EndsWith(out.Console, "Volume not found\r\n") ||
                        out.Console.find(" Skipped\r\n") != std::string::npos ||
                        out.Console.find(" Garbled\r\n") != std::string::npos;
        ASSERT_TRUE(reported) << damage << ": exit code 1 after " << out.Console;
    }
    size_t found = 0;
    for (const auto& [name, file] : memdos::Current().Files) {
        // Files named SETUP.* are the archive volumes themselves.
        if (name.rfind("SETUP.", 0) == 0) continue;  // the volumes
        ASSERT_EQ(name.rfind("OUT\\", 0), 0u) << damage << ": " << name << " outside the destination";
        // Drops the 'OUT\' prefix to look the file up by its member name.
        auto member = members.find(name.substr(4));
        ASSERT_NE(member, members.end()) << damage << ": " << name << " is no member";
        // Any file left behind must equal its member exactly, so a partly written file fails here.
        ASSERT_EQ(file.Data, member->second) << damage << ": " << name << " differs";
        ++found;
    }
    for (const std::string& dir : memdos::Current().Directories)
        ASSERT_TRUE(dir == "OUT" || dir.rfind("OUT\\", 0) == 0) << damage << ": directory " << dir;
    if (out.ExitCode == 0) {
        // Exit code 0 demands that every member was written.
        ASSERT_EQ(found, members.size()) << damage << ": exit code 0 without every member";
    }
}

TEST(ExtractorDamageSweep, EveryCutAndAByteFlipSampleEndsCleanly) {
    // A fixed seed makes every byte flip reproducible from the damage text.
    std::mt19937 random(20261212);
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.what);
        std::vector<std::vector<uint8_t>> volumes = kevra::tool::WriteArchive(s.spec).volumes;
        std::map<std::string, std::vector<uint8_t>> members;
        for (const MemberSpec& m : s.spec.members) {
            std::string name = m.storedName;
            // Member names use slashes, while the simulated files use backslashes.
            for (char& c : name)
                if (c == '/') c = '\\';
            members[name] = m.data;
        }
        Check(volumes, members, "undamaged");
        for (size_t v = 0; v < volumes.size(); ++v) {
            // Cuts at every length from 0 to one byte short of the full volume.
            for (size_t cut = 0; cut < volumes[v].size(); ++cut) {
                std::vector<std::vector<uint8_t>> damaged = volumes;
                damaged[v].resize(cut);
                Check(damaged, members, "volume " + std::to_string(v) + " cut at " + std::to_string(cut));
                // An ASSERT inside Check returns only from Check, so the sweep stops here after
                // the first fatal failure.
                if (HasFatalFailure()) return;
            }
            for (int flip = 0; flip < 400; ++flip) {
                std::vector<std::vector<uint8_t>> damaged = volumes;
                size_t at = random() % damaged[v].size();
                // The mask is 1 to 255 and never 0, so the chosen byte always changes.
                uint8_t mask = static_cast<uint8_t>(1 + random() % 255);
                damaged[v][at] ^= mask;
                Check(damaged, members,
                      "volume " + std::to_string(v) + " byte " + std::to_string(at) + " ^ " + std::to_string(mask));
                if (HasFatalFailure()) return;
            }
        }
    }
    // Both ends were met, so the sweep did reach the checks of each.
    EXPECT_GT(RunsEndingWith[0], 0);
    // Requires more than 1000 runs ending with code 1.
    EXPECT_GT(RunsEndingWith[1], 1000);
    std::printf("runs ending with exit code 0: %d, with 1: %d\n", RunsEndingWith[0], RunsEndingWith[1]);
}

}  // namespace
