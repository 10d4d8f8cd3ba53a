// What keeps the program from a device beyond what its own open finds: a
// program that holds it open without locking it.
#include "channels/port_problem.hpp"
#include "support/serial_test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace calvetor::capture::testing {
namespace {

TEST(PortProblemTest, AProcessHoldingTheDeviceOpenForWritingIsSeen) {
    PtyPair pty;
    EXPECT_FALSE(heldOpenForWriting(pty.slave()));
    EXPECT_FALSE(heldOpenForWriting("/dev/calvetor-no-such-port"));

    const int held = open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    EXPECT_TRUE(heldOpenForWriting(pty.slave()));
    close(held);
    EXPECT_FALSE(heldOpenForWriting(pty.slave()));
}

} // namespace
} // namespace calvetor::capture::testing
