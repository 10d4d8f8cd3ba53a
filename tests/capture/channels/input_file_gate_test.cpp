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

// Owns one raw descriptor, opened close-on-exec. A failed open leaves -1, and close() sets -1
// after closing, so the destructor never closes twice.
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

// Runs each test with the gate built both ways, named Lease for true and ProcSearch for false;
// every test starts from a small written document.
class InputFileGateTest : public ::testing::TestWithParam<bool> {
  protected:
    InputFileGateTest() : gate_(GetParam()) { writeFile(path_, "<CalvetorData-XML/>"); }
    // The scan's own question: asked with its descriptor of the document.
    bool mayTake() {
        // The document is opened read-only and non-blocking. If it cannot be opened, it is refused
        // without asking the gate.
        Descriptor document(path_, O_RDONLY | O_NONBLOCK);
        return document.fd() >= 0 && gate_.mayTake(path_, document.fd());
    }
    TempFolder folder_;
    std::string path_ = folder_.file("order.xml");
    SystemInputFileGate gate_;
};

// A descriptor opened for appending counts as a writer, and once it is closed the same document
// may be taken.
TEST_P(InputFileGateTest, AFileHeldOpenForWritingIsRefusedUntilClosed) {
    Descriptor writer(path_, O_WRONLY | O_APPEND);
    ASSERT_GE(writer.fd(), 0);
    EXPECT_FALSE(mayTake());
    writer.close();
    EXPECT_TRUE(mayTake());
}

// A read-only descriptor does not count as a writer for either kind of gate.
TEST_P(InputFileGateTest, AReaderDoesNotHoldTheFile) {
    Descriptor reader(path_, O_RDONLY);
    ASSERT_GE(reader.fd(), 0);
    EXPECT_TRUE(mayTake());
}

INSTANTIATE_TEST_SUITE_P(LeaseOrSearch, InputFileGateTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Lease" : "ProcSearch"; });

// The file is looked up by device and inode: no writer exists after the file is written and
// closed, and this process's own read-write descriptor is found.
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
