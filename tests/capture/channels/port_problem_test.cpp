// What keeps the program from a device, on real pseudo-terminals.
#include "channels/port_problem.hpp"
#include "support/serial_test_support.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calvetor::capture::testing {
namespace {

TEST(PortProblemTest, AFreeDeviceAMissingOneAndOneHeldOpen) {
    PtyPair pty;
    EXPECT_EQ(portAccessOf(pty.slave()).problem, PortProblem::None);
    EXPECT_EQ(portAccessOf(pty.slave(), true).problem, PortProblem::None);
    EXPECT_EQ(portAccessOf("/dev/calvetor-no-such-port").problem, PortProblem::Missing);
    EXPECT_EQ(portAccessOf("").problem, PortProblem::Missing);

    // A program that /proc shows holding it open for writing.
    const int held = open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    EXPECT_EQ(portAccessOf(pty.slave()).problem, PortProblem::Busy);
    close(held);
}

TEST(PortProblemTest, ADeviceThisUserMayNotOpenNamesItsGroup) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens every device";
    TempFolder folder;
    const std::string device = folder.file("ttyFAKE");
    writeFile(device, "");
    ASSERT_EQ(chmod(device.c_str(), 0060), 0);
    const PortAccess access = portAccessOf(device);
    EXPECT_EQ(access.problem, PortProblem::NoPermission);
    EXPECT_FALSE(access.group.empty());
}

} // namespace
} // namespace calvetor::capture::testing
