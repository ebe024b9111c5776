// The names of a directory by their folded form: exact while they fit, a
// filter past that which never calls a name that is there absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/name_index.h"

namespace {

using hostnames::Answer;

// The index is state shared between tests, so Clear comes first. "Other" is added twice yet must
// come back once. The order of the names that Find returns is not fixed, so both sides are sorted
// before they are compared.
TEST(HostNameIndex, NamesAreFoundByTheirFoldedForm) {
    hostnames::Clear();
    for (const char* name : {"readme.txt", "README.TXT", "Other", "über.txt", "a", "Other"}) hostnames::Add(name);
    struct Case {
        const char* wanted;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"ReadMe.Txt", {"readme.txt", "README.TXT"}},
        {"OTHER", {"Other"}},
        {"ÜBER.TXT", {"über.txt"}},
        {"A", {"a"}},
        {"readme.tx", {}},
        {"b", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        Answer answer = hostnames::Find(c.wanted, found);
        EXPECT_EQ(answer, c.found.empty() ? Answer::Absent : Answer::Found) << c.wanted;
        std::sort(found.begin(), found.end());
        std::vector<std::string> want = c.found;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(found, want) << c.wanted;
    }
    // Removing one spelling leaves the other spelling with the same folded form findable. Removing
    // "absent", which was never added, must leave the rest as it was.
    hostnames::Remove("README.TXT");
    hostnames::Remove("absent");
    std::vector<std::string> found;
    EXPECT_EQ(hostnames::Find("readme.TXT", found), Answer::Found);
    EXPECT_EQ(found, std::vector<std::string>{"readme.txt"});
    hostnames::Remove("readme.txt");
    EXPECT_EQ(hostnames::Find("readme.TXT", found), Answer::Absent);
    // After both spellings are gone, a new spelling is found on its own, with no trace of the old
    // ones.
    hostnames::Add("Readme.txt");  // made again under another spelling
    EXPECT_EQ(hostnames::Find("README.TXT", found), Answer::Found);
    EXPECT_EQ(found, std::vector<std::string>{"Readme.txt"});
}

TEST(HostNameIndex, PastItsRoomAFilterNeverLosesAName) {
    hostnames::Clear();
    const int count = 40000;  // more than the names kept
    for (int i = 0; i < count; ++i) hostnames::Add("member" + std::to_string(i) + ".dat");
    std::vector<std::string> found;
    // Once the names no longer fit, a name that is there gets Unknown and not Found. The filter
    // can only say that a name may be there, and it never says Absent for one of them.
    for (int i = 0; i < count; i += 97)
        EXPECT_EQ(hostnames::Find("MEMBER" + std::to_string(i) + ".DAT", found), Answer::Unknown) << i;
    // The test counts the names never added that come back as anything but Absent. Fewer than 20
    // in 10000 keeps the false maybes under 0.2 percent.
    int falseMaybes = 0;
    for (int i = 0; i < 10000; ++i)
        if (hostnames::Find("absent" + std::to_string(i), found) != Answer::Absent) ++falseMaybes;
    EXPECT_LT(falseMaybes, 20);
    // Cleared, names are kept again.
    hostnames::Clear();
    hostnames::Add("x");
    EXPECT_EQ(hostnames::Find("X", found), Answer::Found);
}

}  // namespace
