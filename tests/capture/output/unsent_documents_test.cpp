/*
 * Tests UnsentDocuments, which keeps documents that could not be delivered in a private folder.
 * Each document is an XML file with a note file beside it that records its destination and
 * channel. keep writes both files. all reads back the documents that have a note, in the order
 * kept. remove and redirect change the set, and queueKey groups documents that must be sent in
 * turn. The fixture gives every test its own temporary home with the folder under Unsent.
 */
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
    // Every upload kept through this helper uses device number 2.
    KeptDocument keepUpload(const std::string& uploadName, std::int32_t connectType,
                            const std::string& deviceId, const std::string& document) {
        return unsent_.keep(Destination::upload(uploadName, connectType, deviceId), 2, document);
    }
    // all returns every kind of destination, so this keeps only uploads for the given connection
    // type.
    std::vector<KeptDocument> uploadsOf(std::int32_t connectType) const {
        std::vector<KeptDocument> documents = unsent_.all();
        std::erase_if(documents, [connectType](const KeptDocument& document) {
            return document.destination.kind != Destination::Kind::Upload ||
                   document.destination.connectType != connectType;
        });
        return documents;
    }

    TempFolder home_;
    UnsentDocuments unsent_{home_.path() + "Unsent/"};
};

// A second document with a name already in use gets .2 before .xml. all returns the documents in
// the order they were kept, not sorted by name.
TEST_F(UnsentDocumentsTest, KeepsEveryDocumentUnderItsNameInTheOrderKept) {
    const KeptDocument first = keepUpload("CalvetorCaptureData", 1, "dev-1", "<first/>");
    const KeptDocument second = keepUpload("CalvetorCaptureData", 1, "dev-2", "<second/>");
    const KeptDocument third = keepUpload("NV-310_20240131142507", 1, "dev-1", "<third/>");

    EXPECT_EQ(first.path, unsent_.folder() + "CalvetorCaptureData.xml");
    EXPECT_EQ(second.path, unsent_.folder() + "CalvetorCaptureData.2.xml");
    EXPECT_EQ(third.path, unsent_.folder() + "NV-310_20240131142507.xml");
    EXPECT_EQ(readFile(second.path), "<second/>");

    const std::vector<KeptDocument> kept = uploadsOf(1);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].path, first.path);
    EXPECT_EQ(kept[1].destination.uploadName, "CalvetorCaptureData");
    EXPECT_EQ(kept[1].destination.deviceId, "dev-2");
    EXPECT_EQ(kept[2].path, third.path);
    EXPECT_EQ(UnsentDocuments::text(kept[2]), "<third/>");
}

// The XML file written directly into the folder has no note, so all ignores it. The connection
// type 0 upload is dropped by the helper's filter.
TEST_F(UnsentDocumentsTest, ListsOnlyTheConnectionsDocumentsThatHaveTheirNote) {
    keepUpload("A_20240101000000", 1, "d", "<a/>");
    keepUpload("B_20240101000000", 0, "d", "<b/>");
    writeFile(unsent_.folder() + "dropped-in.xml", "<c/>");

    const std::vector<KeptDocument> kept = uploadsOf(1);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].destination.uploadName, "A_20240101000000");
    EXPECT_EQ(kept[0].destination.connectType, 1);
}

TEST_F(UnsentDocumentsTest, RemovingFreesTheNameAndKeepsTheOrderOfTheRest) {
    const KeptDocument first = keepUpload("N", 1, "", "<1/>");
    keepUpload("N", 1, "", "<2/>");
    // Removing a document deletes both its XML file and its .upload note.
    UnsentDocuments::remove(first);
    EXPECT_FALSE(fileExists(first.path));
    EXPECT_FALSE(fileExists(unsent_.folder() + "N.upload"));

    // The freed name N.xml is reused, yet the new document comes after the one kept earlier.
    const KeptDocument third = keepUpload("N", 1, "", "<3/>");
    EXPECT_EQ(third.path, first.path);
    const std::vector<KeptDocument> kept = uploadsOf(1);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(UnsentDocuments::text(kept[0]), "<2/>");
    EXPECT_EQ(UnsentDocuments::text(kept[1]), "<3/>");
}

TEST_F(UnsentDocumentsTest, StaysInsideItsFolderAndPrivate) {
    // Slashes in the name become underscores, so the file stays in the folder. The destination
    // still records the name as given.
    const KeptDocument kept = keepUpload("../a/b", 1, "", "<x/>");
    EXPECT_EQ(kept.path, unsent_.folder() + ".._a_b.xml");
    EXPECT_EQ(kept.destination.uploadName, "../a/b");

    struct stat status {};
    ASSERT_EQ(stat(unsent_.folder().c_str(), &status), 0);
    // Only the owner may enter the folder, and only the owner may read and write the kept file.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(kept.path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(UnsentDocumentsTest, FailsWhenTheFolderCannotBeMade) {
    // A plain file where the folder should be makes keep throw, and leaves nothing listed.
    writeFile(home_.file("Unsent"), "a file in the way");
    EXPECT_THROW(keepUpload("N", 1, "", "<x/>"), Error);
    EXPECT_TRUE(uploadsOf(1).empty());
}

TEST_F(UnsentDocumentsTest, KeepsEachKindOfDestinationWithItsChannelAndReadsItBack) {
    const LocalDateTime captured{2024, 1, 31, 14, 25, 7};
    // A folder destination with a unique name takes the equipment name and capture time as its
    // file name. Its note ends in .folder, while a saved destination's note ends in .saved.
    const KeptDocument inFolder = unsent_.keep(
        Destination::inFolder("/srv/emr/in/", "NV-310", true, captured), 3, "<folder/>");
    const KeptDocument saved =
        unsent_.keep(Destination::savedNext("TQ-410", captured), 4, "<saved/>");
    const KeptDocument uploaded = keepUpload("AR_20240131142507", 1, "dev-9", "<upload/>");

    EXPECT_EQ(inFolder.path, unsent_.folder() + "NV-310_20240131142507.xml");
    EXPECT_TRUE(fileExists(unsent_.folder() + "NV-310_20240131142507.folder"));
    EXPECT_TRUE(fileExists(unsent_.folder() + "TQ-410_20240131142507.saved"));

    const std::vector<KeptDocument> all = unsent_.all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].destination.kind, Destination::Kind::Folder);
    EXPECT_EQ(all[0].destination.folder, "/srv/emr/in/");
    EXPECT_EQ(all[0].destination.equipName, "NV-310");
    EXPECT_TRUE(all[0].destination.uniqueName);
    // The capture time survives the round trip through the note to the second.
    EXPECT_EQ(isoDateTimeText(all[0].destination.namedAt.value()), "2024-01-31T14:25:07");
    EXPECT_EQ(all[0].deviceNumber, 3);
    EXPECT_EQ(all[1].destination.kind, Destination::Kind::SavedDestination);
    EXPECT_EQ(all[1].deviceNumber, 4);
    EXPECT_EQ(all[2].path, uploaded.path);
    // One queue per folder, per connection and device id, per waiting channel.
    EXPECT_EQ(all[0].queueKey(), inFolder.queueKey());
    EXPECT_NE(all[1].queueKey(), all[2].queueKey());
    // The saved document was kept for channel 4, so its key differs from the key of the same
    // destination for channel 1.
    EXPECT_NE(saved.queueKey(), Destination::savedNext("TQ-410", captured).queueKey(1));
}

TEST_F(UnsentDocumentsTest, ARedirectedDocumentKeepsItsPlaceUnderItsNewNote) {
    // Without a capture time, the saved destination is named just LM.
    KeptDocument kept = unsent_.keep(Destination::savedNext("LM", std::nullopt), 1, "<lm/>");
    keepUpload("later", 1, "d", "<later/>");
    // Redirecting replaces the .saved note with a folder note. The XML file, the device number and
    // the place before the later document all stay the same.
    unsent_.redirect(kept, Destination::inFolder("/out/", "LM", false, std::nullopt));

    EXPECT_FALSE(fileExists(unsent_.folder() + "LM.saved"));
    const std::vector<KeptDocument> all = unsent_.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].path, kept.path);
    EXPECT_EQ(all[0].destination.kind, Destination::Kind::Folder);
    EXPECT_EQ(all[0].destination.folder, "/out/");
    EXPECT_EQ(all[0].deviceNumber, 1);
}

} // namespace
} // namespace calvetor::capture
