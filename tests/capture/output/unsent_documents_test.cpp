#include "output/unsent_documents.hpp"

#include "app/error.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace calvetor::capture {
namespace {

using namespace testing;

class UnsentDocumentsTest : public ::testing::Test {
  protected:
    TempFolder home_;
    UnsentDocuments unsent_{home_.path() + "Unsent/"};
};

TEST_F(UnsentDocumentsTest, KeepsEveryDocumentUnderItsNameInTheOrderKept) {
    const KeptDocument first = unsent_.keep("CalvetorCaptureData", 1, "dev-1", "<first/>");
    const KeptDocument second = unsent_.keep("CalvetorCaptureData", 1, "dev-2", "<second/>");
    const KeptDocument third = unsent_.keep("NV-310_20240131142507", 1, "dev-1", "<third/>");

    EXPECT_EQ(first.path, unsent_.folder() + "CalvetorCaptureData.xml");
    EXPECT_EQ(second.path, unsent_.folder() + "CalvetorCaptureData.2.xml");
    EXPECT_EQ(third.path, unsent_.folder() + "NV-310_20240131142507.xml");
    EXPECT_EQ(readFile(second.path), "<second/>");

    const std::vector<KeptDocument> kept = unsent_.kept(1);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].path, first.path);
    EXPECT_EQ(kept[1].uploadName, "CalvetorCaptureData");
    EXPECT_EQ(kept[1].deviceId, "dev-2");
    EXPECT_EQ(kept[2].path, third.path);
    EXPECT_EQ(UnsentDocuments::text(kept[2]), "<third/>");
}

TEST_F(UnsentDocumentsTest, ListsOnlyTheConnectionsDocumentsThatHaveTheirNote) {
    unsent_.keep("A_20240101000000", 1, "d", "<a/>");
    unsent_.keep("B_20240101000000", 0, "d", "<b/>");
    writeFile(unsent_.folder() + "dropped-in.xml", "<c/>");

    const std::vector<KeptDocument> kept = unsent_.kept(1);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].uploadName, "A_20240101000000");
    EXPECT_EQ(kept[0].connectType, 1);
}

TEST_F(UnsentDocumentsTest, RemovingFreesTheNameAndKeepsTheOrderOfTheRest) {
    const KeptDocument first = unsent_.keep("N", 1, "", "<1/>");
    unsent_.keep("N", 1, "", "<2/>");
    UnsentDocuments::remove(first);
    EXPECT_FALSE(fileExists(first.path));
    EXPECT_FALSE(fileExists(unsent_.folder() + "N.upload"));

    const KeptDocument third = unsent_.keep("N", 1, "", "<3/>");
    EXPECT_EQ(third.path, first.path);
    const std::vector<KeptDocument> kept = unsent_.kept(1);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(UnsentDocuments::text(kept[0]), "<2/>");
    EXPECT_EQ(UnsentDocuments::text(kept[1]), "<3/>");
}

TEST_F(UnsentDocumentsTest, StaysInsideItsFolderAndPrivate) {
    const KeptDocument kept = unsent_.keep("../a/b", 1, "", "<x/>");
    EXPECT_EQ(kept.path, unsent_.folder() + ".._a_b.xml");
    EXPECT_EQ(kept.uploadName, "../a/b");

    struct stat status {};
    ASSERT_EQ(stat(unsent_.folder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(kept.path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(UnsentDocumentsTest, FailsWhenTheFolderCannotBeMade) {
    writeFile(home_.file("Unsent"), "a file in the way");
    EXPECT_THROW(unsent_.keep("N", 1, "", "<x/>"), Error);
    EXPECT_TRUE(unsent_.kept(1).empty());
}

} // namespace
} // namespace calvetor::capture
