// The port the tests hand a client for a server that cannot be reached. Test programs run side
// by side, each starting servers on ports the system picks: the port has to stay refused for the
// whole test, and no other test's server may be given it meanwhile.

#include <cerrno>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/TestEnv.h"

TEST(ClosedPortTest, AClientIsRefusedThere)
{
    const int port = hwtest::closedPort();
    ASSERT_GT(port, 0);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a = hwtest::loopbackAddress(port);
    const int result = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int error = errno;
    close(fd);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, ECONNREFUSED);
}

TEST(ClosedPortTest, NoServerStartedBesideCanTakeIt)
{
    const int port = hwtest::closedPort();
    ASSERT_GT(port, 0);
    // As the fixture servers bind (Python's servers set SO_REUSEADDR).
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int on = 1;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
    sockaddr_in a = hwtest::loopbackAddress(port);
    const int result = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int error = errno;
    close(fd);
    EXPECT_EQ(result, -1) << "a server could listen on port " << port;
    EXPECT_EQ(error, EADDRINUSE);
}
