// Whole-buffer writes to a file descriptor.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "common/TestEnv.h"
#include "platform/WriteAll.h"

namespace {

TEST(WriteAllTest, WritesEveryByteOrReportsWhy)
{
    hwtest::TempDir dir;
    const std::string path = dir.file("out.bin");
    std::string data(1 << 20, 'x');
    data[0] = '\0';
    data.back() = 'y';
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(platform::writeAll(fd, data.data(), data.size()));
    EXPECT_TRUE(platform::writeAll(fd, data.data(), 0));
    ::close(fd);
    EXPECT_EQ(hwtest::readFile(path), data);

    errno = 0;
    EXPECT_FALSE(platform::writeAll(-1, data.data(), 1));
    EXPECT_EQ(errno, EBADF);
}

} // namespace
