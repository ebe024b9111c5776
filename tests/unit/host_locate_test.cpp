// DOS paths found on the host: names found without regard to case through
// the summary kept of a directory's names, directories held open between
// paths and let go when the program waits, links below the destination
// never followed, held or not.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host_locate.h"

namespace {

using hostlocate::Links;
using hostlocate::Locate;
using hostlocate::Location;

class HostLocateTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/kevra-locate-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
        hostlocate::Settle();
    }
    void TearDown() override {
        hostlocate::Settle();
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string At(const std::string& relative) const { return root_ + "/" + relative; }
    void MakeFile(const std::string& relative) const {
        int fd = open(At(relative).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << relative;
        close(fd);
    }
    // A change another program makes: the directory's modification time
    // moves on by a clock tick at least.
    void Later() const { usleep(20000); }

    std::string root_;
};

ino_t InodeOf(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 ? info.st_ino : 0;
}

TEST_F(HostLocateTest, NamesAreFoundWithoutRegardToCase) {
    ASSERT_EQ(mkdir(At("dir").c_str(), 0755), 0);
    MakeFile("dir/readme.txt");
    struct Case {
        const char* dosName;
        const char* found;
    };
    const Case cases[] = {
        {"README.TXT", "readme.txt"},
        {"readme.txt", "readme.txt"},
        {"ReadMe.Txt", "readme.txt"},
        {"README.TX", "README.TX"},  // nothing alike: the name as asked for
        {"OTHER", "OTHER"},
    };
    for (const Case& c : cases) {
        Location at = Locate(At("DIR/") + c.dosName, Links::Follow);
        EXPECT_EQ(at.Error, 0) << c.dosName;
        EXPECT_EQ(at.Name, c.found) << c.dosName;
        EXPECT_EQ(at.Path, At("dir/") + c.found) << c.dosName;
    }
}

TEST_F(HostLocateTest, TheProgramsOwnAndOthersNewNamesAreFound) {
    ASSERT_EQ(mkdir(At("d").c_str(), 0755), 0);
    // The directory's names are read at the first name not there as spelt.
    EXPECT_EQ(Locate(At("d/FIRST"), Links::Follow).Name, "FIRST");
    // The program's own files, many of them, noted as they are made.
    for (int i = 0; i < 1000; ++i) {
        std::string name = "own" + std::to_string(i) + ".dat";
        MakeFile("d/" + name);
        hostlocate::NoteEntry(name, true);
    }
    for (int i = 0; i < 1000; i += 7) {
        std::string upper = "OWN" + std::to_string(i) + ".DAT";
        EXPECT_EQ(Locate(At("d/") + upper, Links::Follow).Name, "own" + std::to_string(i) + ".dat");
        EXPECT_EQ(Locate(At("d/NEW") + std::to_string(i), Links::Follow).Name, "NEW" + std::to_string(i));
    }
    // Another program's file, made after the names were read.
    hostlocate::Settle();
    Later();
    MakeFile("d/theirs.txt");
    EXPECT_EQ(Locate(At("d/THEIRS.TXT"), Links::Follow).Name, "theirs.txt");
    // A name removed is not found in another case any more.
    ASSERT_EQ(unlink(At("d/own7.dat").c_str()), 0);
    hostlocate::NoteEntry("own7.dat", false);
    EXPECT_EQ(Locate(At("d/OWN7.DAT"), Links::Follow).Name, "OWN7.DAT");
}

TEST_F(HostLocateTest, AHeldDirectoryIsLetGoWhenTheProgramWaits) {
    ASSERT_EQ(mkdir(At("out").c_str(), 0755), 0);
    ino_t first;
    {
        Location at = Locate(At("OUT/A"), Links::Follow);
        first = InodeOf(at.Directory);
    }
    // Moved aside and made anew by someone else: the directory held is the
    // one that was found, until the program waits.
    ASSERT_EQ(rename(At("out").c_str(), At("old").c_str()), 0);
    ASSERT_EQ(mkdir(At("out").c_str(), 0755), 0);
    EXPECT_EQ(InodeOf(Locate(At("OUT/B"), Links::Follow).Directory), first);
    hostlocate::Settle();
    Location again = Locate(At("OUT/B"), Links::Follow);
    EXPECT_NE(InodeOf(again.Directory), first);
    struct stat info;
    ASSERT_EQ(stat(At("out").c_str(), &info), 0);
    EXPECT_EQ(InodeOf(again.Directory), info.st_ino);
}

TEST_F(HostLocateTest, NoLinkBelowTheDestinationIsFollowedHeldOrNot) {
    ASSERT_EQ(mkdir(At("out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(At("out/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(At("elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(symlink(At("elsewhere").c_str(), At("link").c_str()), 0);
    ASSERT_EQ(symlink(At("elsewhere").c_str(), At("out/sublink").c_str()), 0);
    const std::string destination = At("link/");
    hostlocate::SetDestination(destination);
    // The destination itself may be a link; below it nothing is.
    EXPECT_EQ(Locate(destination + "X", Links::NotBelowDestination).Error, 0);
    hostlocate::SetDestination(At("out/"));
    EXPECT_EQ(Locate(At("out/sublink/X"), Links::NotBelowDestination).Error, ENOTDIR);
    EXPECT_FALSE(Locate(At("out/sublink"), Links::NotBelowDestination).FollowName);

    ino_t sub;
    {
        Location at = Locate(At("out/sub/X"), Links::NotBelowDestination);
        ASSERT_EQ(at.Error, 0);
        sub = InodeOf(at.Directory);
    }
    // The directory replaced by a link while it is held: what is held is
    // still the directory, never where the link points.
    ASSERT_EQ(rename(At("out/sub").c_str(), At("out/gone").c_str()), 0);
    ASSERT_EQ(symlink(At("elsewhere").c_str(), At("out/sub").c_str()), 0);
    EXPECT_EQ(InodeOf(Locate(At("out/sub/Y"), Links::NotBelowDestination).Directory), sub);
    hostlocate::Settle();
    EXPECT_EQ(Locate(At("out/sub/Y"), Links::NotBelowDestination).Error, ENOTDIR);
    hostlocate::SetDestination("");
}

TEST_F(HostLocateTest, AKnownDirectoryIsHeld) {
    ASSERT_EQ(mkdir(At("dir").c_str(), 0755), 0);
    EXPECT_FALSE(hostlocate::IsHeld(At("dir"), Links::Follow));
    { Location at = Locate(At("dir/file"), Links::Follow); }
    EXPECT_TRUE(hostlocate::IsHeld(At("dir"), Links::Follow));
    EXPECT_FALSE(hostlocate::IsHeld(At("dir/file"), Links::Follow));
    hostlocate::Settle();
    EXPECT_FALSE(hostlocate::IsHeld(At("dir"), Links::Follow));
}

}  // namespace
