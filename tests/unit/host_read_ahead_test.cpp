// Reads served from the read-ahead buffer: every read and seek gives what the
// file itself gives, and the descriptor's own position is the one the
// caller saw whenever it is handed back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/host/read_ahead.h"

namespace {

class ReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/kevra-read-ahead-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        path_ = name;
        content_.resize(300000);
        std::mt19937 bytes(7);
        for (uint8_t& b : content_) b = static_cast<uint8_t>(bytes());
        ASSERT_EQ(write(fd, content_.data(), content_.size()), static_cast<ssize_t>(content_.size()));
        close(fd);
    }
    void TearDown() override { unlink(path_.c_str()); }

    std::string path_;
    std::vector<uint8_t> content_;
};

// Plain read(2) until `count` or the end, as the reads served must behave.
ssize_t ReadPlain(int fd, uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, buffer + done, count - done);
        if (n < 0) return done == 0 ? -1 : static_cast<ssize_t>(done);
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

TEST_F(ReadAheadTest, ReadsAndSeeksAgreeWithTheFile) {
    unsigned seed = std::random_device{}();
    if (const char* fixed = std::getenv("KEVRA_TEST_SEED")) seed = static_cast<unsigned>(std::strtoul(fixed, nullptr, 0));
    SCOPED_TRACE("seed " + std::to_string(seed) + " (KEVRA_TEST_SEED replays it)");
    std::mt19937 random(seed);
    int served = open(path_.c_str(), O_RDONLY);
    int plain = open(path_.c_str(), O_RDONLY);
    ASSERT_GE(served, 0);
    ASSERT_GE(plain, 0);
    const off_t size = static_cast<off_t>(content_.size());
    std::vector<uint8_t> got(70000), want(70000);
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        switch (random() % 8) {
            case 0: case 1: case 2: {  // the walk's header reads, the engine's blocks, a stored copy
                static const size_t counts[] = {0, 1, 2, 4, 47, 2048, 26624, 65535};
                size_t count = counts[random() % 8];
                ssize_t a = hostread::Read(served, got.data(), count);
                ssize_t b = ReadPlain(plain, want.data(), count);
                ASSERT_EQ(a, b);
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + (a > 0 ? a : 0), want.begin()));
                break;
            }
            case 3: case 4: {  // short steps forward and back, as over extended headers
                off_t offset = static_cast<off_t>(random() % 6000) - 1000;
                errno = 0;
                off_t a = hostread::Seek(served, offset, SEEK_CUR);
                int errorA = errno;
                errno = 0;
                off_t b = lseek(plain, offset, SEEK_CUR);
                ASSERT_EQ(a, b);
                if (b < 0) {
                    ASSERT_EQ(errorA, errno);
                }
                break;
            }
            case 5: {  // anywhere, past the end too, and before the start (refused)
                off_t target = static_cast<off_t>(random() % (size + 4000)) - 500;
                ASSERT_EQ(hostread::Seek(served, target, SEEK_SET), lseek(plain, target, SEEK_SET));
                break;
            }
            case 6: {
                off_t offset = -static_cast<off_t>(random() % 5000);
                ASSERT_EQ(hostread::Seek(served, offset, SEEK_END), lseek(plain, offset, SEEK_END));
                break;
            }
            case 7:  // handed back: its own position is the caller's
                hostread::Settle(served);
                ASSERT_EQ(lseek(served, 0, SEEK_CUR), lseek(plain, 0, SEEK_CUR));
                break;
        }
    }
    hostread::Forget(served);
    close(served);
    close(plain);
}

TEST_F(ReadAheadTest, AnotherDescriptorTakesOverWithoutLosingThePosition) {
    int first = open(path_.c_str(), O_RDONLY);
    int second = open(path_.c_str(), O_RDONLY);
    uint8_t buffer[100];
    ASSERT_EQ(hostread::Read(first, buffer, 10), 10);
    ASSERT_EQ(hostread::Read(second, buffer, 20), 20);  // the first is handed back at 10
    EXPECT_EQ(lseek(first, 0, SEEK_CUR), 10);
    ASSERT_EQ(hostread::Read(first, buffer, 5), 5);
    EXPECT_EQ(buffer[0], content_[10]);
    EXPECT_EQ(hostread::Seek(second, 0, SEEK_CUR), 20);
    hostread::Forget(first);
    hostread::Forget(second);
    close(first);
    close(second);
}

TEST_F(ReadAheadTest, APipeIsReadOnlyAsFarAsAsked) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "abcdef", 6), 6);
    close(ends[1]);
    char buffer[8] = {};
    ASSERT_EQ(hostread::Read(ends[0], buffer, 2), 2);
    // What is left in the pipe is still there for someone else.
    ASSERT_EQ(read(ends[0], buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    hostread::Forget(ends[0]);
    close(ends[0]);
}

}  // namespace
