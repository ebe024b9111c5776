// The hostile and damaged archives of the shared table, in-process on the
// in-memory DOS: exit code, console bytes and every file afterwards.
#include <gtest/gtest.h>

#include "support/extractor_harness.h"
#include "support/hostile_archives.h"

namespace {

using namespace extractor_harness;

TEST(ExtractorHostile, EveryCaseEndsAsTheTableSays) {
    for (const hostile::Case& c : hostile::Cases()) {
        // Cases not marked InProcess are skipped in this test.
        if (!c.InProcess) continue;
        SCOPED_TRACE(c.Name);
        memdos::Reset();
        PutVolumes(c.Volumes);
        for (const auto& [name, text] : c.Before) memdos::AddFile(name, Bytes(text));
        // Each volume's bytes are saved before the run under its normalised name, the same key the
        // in-memory file table is searched by below, so a later change to a volume can be told
        // apart from an output file.
        std::map<std::string, std::vector<uint8_t>> volumes;
        for (size_t i = 0; i < c.Volumes.size(); ++i)
            volumes[memdos::Normalise(VolumeName(i))] = memdos::FindFile(VolumeName(i))->Data;

        Outcome out = RunModule(c.Tail, c.Keys);
        EXPECT_EQ(out.ExitCode, c.ExitCode);
        if (c.ConsoleEndsOnly) {
            // ASSERT_GE ends the case before substr could be given a start past the end when the
            // console is shorter than the expected ending.
            ASSERT_GE(out.Console.size(), c.Console.size());
            EXPECT_EQ(out.Console.substr(out.Console.size() - c.Console.size()), c.Console);
        } else {
            EXPECT_EQ(out.Console, c.Console);
        }
        std::map<std::string, std::string> files;
        // Every file that is not a volume, including those put in from Before, must match After
        // exactly, so a missing, extra or changed file fails.
        for (const auto& [name, file] : memdos::Current().Files) {
            auto volume = volumes.find(name);
            if (volume != volumes.end())
                EXPECT_EQ(file.Data, volume->second) << name << ": a volume changed";
            else
                files[name] = std::string(file.Data.begin(), file.Data.end());
        }
        std::map<std::string, std::string> expected;
        for (const auto& [name, text] : c.After) expected[memdos::Normalise(name)] = text;
        EXPECT_EQ(files, expected);
    }
}

}  // namespace
