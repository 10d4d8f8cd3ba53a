// The test that keeps the input scan off documents still being written.
#include "channels/input_file_gate.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

using namespace testing;

class Descriptor {
  public:
    Descriptor(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {}
    ~Descriptor() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }

  private:
    int fd_;
};

class InputFileGateTest : public ::testing::TestWithParam<bool> {
  protected:
    InputFileGateTest() : gate_(GetParam()) { writeFile(path_, "<CalvetorData-XML/>"); }
    TempFolder folder_;
    std::string path_ = folder_.file("order.xml");
    SystemInputFileGate gate_;
};

TEST_P(InputFileGateTest, AFileHeldOpenForWritingIsRefusedUntilClosed) {
    Descriptor writer(path_, O_WRONLY | O_APPEND);
    ASSERT_GE(writer.fd(), 0);
    EXPECT_FALSE(gate_.mayTake(path_));
    EXPECT_FALSE(gate_.mayTake(path_));
    writer.close();
    // Without leases the file must also be seen unchanged at two looks.
    EXPECT_TRUE(gate_.mayTake(path_) || gate_.mayTake(path_));
}

TEST_P(InputFileGateTest, AReaderDoesNotHoldTheFile) {
    Descriptor reader(path_, O_RDONLY);
    ASSERT_GE(reader.fd(), 0);
    EXPECT_TRUE(gate_.mayTake(path_) || gate_.mayTake(path_));
}

TEST_P(InputFileGateTest, AMissingFileIsRefused) {
    EXPECT_FALSE(gate_.mayTake(folder_.file("gone.xml")));
}

INSTANTIATE_TEST_SUITE_P(LeaseOrSearch, InputFileGateTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Lease" : "ProcSearch"; });

TEST(InputFileGateSearch, AFileThatGrowsBetweenLooksIsRefused) {
    TempFolder folder;
    const std::string path = folder.file("order.xml");
    writeFile(path, "<a/>");
    SystemInputFileGate gate(false);
    EXPECT_FALSE(gate.mayTake(path)) << "first look";
    writeFile(path, "<a></a>");
    EXPECT_FALSE(gate.mayTake(path)) << "changed";
    EXPECT_TRUE(gate.mayTake(path));
}

TEST(InputFileGateSearch, FindsThisProcesssWriter) {
    TempFolder folder;
    const std::string path = folder.file("order.xml");
    writeFile(path, "<a/>");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_FALSE(OpenForWritingByAnyProcess(status.st_dev, status.st_ino));
    Descriptor writer(path, O_RDWR);
    EXPECT_TRUE(OpenForWritingByAnyProcess(status.st_dev, status.st_ino));
}

} // namespace
} // namespace calvetor::capture
