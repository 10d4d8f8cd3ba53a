// A message's objects on their way to a real archive: the worklist's
// patient, kept objects that go out with the next attempt, objects without
// a patient held until one is given, refused objects set aside.
#include "output/dicom/dicom_delivery.hpp"
#include "settings/parser_library.hpp"
#include "support/dicom_test_servers.hpp"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <gtest/gtest.h>

namespace calvetor::capture::testing {
namespace {

using namespace dicom;
using Result = DicomOutcome::Result;

const std::string kCorpusFolder = CALVETOR_SOURCE_DIR "/tests/corpus/";
// The same calling title goes into the settings, the archive and the worklist entry.
constexpr const char* kCallingAe = "CALVETOR1";

class DicomDeliveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // installedProgram yields no value when the program is absent, so the whole fixture is
        // skipped.
        orthanc_ = installedProgram("Orthanc");
        if (!orthanc_) GTEST_SKIP() << "Orthanc is not installed";
    }

    // A message whose header names `patientId`.
    MessageRecords records(const std::string& model, const std::string& file,
                           const std::string& patientId) {
        // Parses a recorded message with the model's parser, then overwrites the header's
        // PatientID and ExamDate. An empty patientId produces the message without a patient used
        // below.
        data::Object parser = library_.create("CalvetorData.clsCalvetor");
        parser.parse(model, readFile(kCorpusFolder + model + "/" + file));
        LibraryParserObject object(parser);
        MessageRecords read = ReadMessageRecords(object);
        read.setHeader("PatientID", patientId);
        read.setHeader("ExamDate", "07/04/2026");
        return read;
    }

    DicomSettings site(const OrthancArchive& archive) const {
        DicomSettings settings;
        settings.callingAeTitle = kCallingAe;
        // The archive listens on loopback at the port its test server reports, narrowed to the
        // 16-bit field the settings hold.
        settings.archive = DicomPeerSettings{OrthancArchive::kAeTitle, "127.0.0.1",
                                             static_cast<std::uint16_t>(archive.dicomPort())};
        settings.timeoutSeconds = 10;
        return settings;
    }

    std::string patientIdStored(const OrthancArchive& archive, const std::string& id) const {
        DcmFileFormat file;
        // Reads the stored instance file itself, so the test sees the PatientID that actually
        // reached the archive.
        file.loadFile(archive.instanceFile(id).c_str());
        OFString value;
        file.getDataset()->findAndGetOFString(DCM_PatientID, value);
        return value.c_str();
    }

    std::optional<std::string> orthanc_;
    ParserLibrary library_;
    TempFolder home_;
    // Declared after home_ because members are built in declaration order, and delivery_ needs
    // home_'s path.
    DicomDelivery delivery_{home_.path()};
};

TEST_F(DicomDeliveryTest, TheWorklistsPatientGoesWithTheObjectsAndNothingStaysKept) {
    const auto wlmscpfs = installedProgram("wlmscpfs");
    const auto dump2dcm = installedProgram("dump2dcm");
    if (!wlmscpfs || !dump2dcm) GTEST_SKIP() << "wlmscpfs or dump2dcm is not installed";
    WorklistProvider provider(*wlmscpfs, *dump2dcm,
                              {{"Doe^Jane", "P-1001", "19700101", "F", "1.2.826.0.1.3680043.10.9.1",
                                "ACC7", kCallingAe, "20260704"}});
    OrthancArchive archive(*orthanc_, kCallingAe);
    DicomSettings settings = site(archive);
    settings.worklist = DicomPeerSettings{WorklistProvider::kAeTitle, "127.0.0.1",
                                          static_cast<std::uint16_t>(provider.port())};
    const DicomOutcome outcome =
        delivery_.deliver({"TQ410_1",
                           records("TQ-410", "bracket-both-eyes.msg", "P-1001"),
                           settings,
                           {},
                           1,
                           std::nullopt});
    ASSERT_EQ(outcome.result, Result::Stored) << outcome.text;
    const auto stored = archive.instances();
    ASSERT_EQ(stored.size(), 1u);
    // The accession number comes only from the worklist entry, so finding it proves the worklist's
    // patient was used.
    EXPECT_NE(archive.simplifiedTags(stored[0]).find("ACC7"), std::string::npos);
    EXPECT_EQ(fileNamesIn(home_.file("Unsent")), std::vector<std::string>());

    // A patient the worklist does not have today is no known patient.
    const DicomOutcome unknown =
        delivery_.deliver({"TQ410_2",
                           records("TQ-410", "bracket-both-eyes.msg", "P-9"),
                           settings,
                           {},
                           1,
                           std::nullopt});
    // No patient is matched, and the archive still holds only the first instance.
    EXPECT_EQ(unknown.result, Result::NoPatient);
    EXPECT_EQ(archive.instances().size(), 1u);
}

TEST_F(DicomDeliveryTest, ObjectsWithoutAPatientWaitUntilOneIsGiven) {
    OrthancArchive archive(*orthanc_, kCallingAe);
    const DicomOutcome outcome = delivery_.deliver(
        {"NV310_1", records("NV-310", "both-eyes.msg", ""), site(archive), {}, 1, std::nullopt});
    ASSERT_EQ(outcome.result, Result::NoPatient);
    EXPECT_TRUE(archive.instances().empty());
    EXPECT_EQ(fileNamesIn(home_.file("Unsent")),
              (std::vector<std::string>{"NV310_1.dicom", "NV310_1.dicom.note"}));
    // rfind(…, 0) == 0 tests that the note starts with kNoPatientNote.
    EXPECT_EQ(readFile(home_.file("Unsent/NV310_1.dicom.note")).rfind(kNoPatientNote, 0), 0u);

    // A retry of kept objects leaves them alone: they still have no patient.
    delivery_.resendKept(site(archive));
    EXPECT_TRUE(archive.instances().empty());

    // A patient chosen by hand. sendWithPatient stores the kept file under this patient and
    // removes it from Unsent.
    Patient chosen{"Roe^Richard", "P-2002", "19800202", "M", "", "ACC8"};
    const DicomOutcome sent =
        delivery_.sendWithPatient(home_.file("Unsent/NV310_1.dicom"), chosen, site(archive));
    ASSERT_EQ(sent.result, Result::Stored) << sent.text;
    const auto stored = archive.instances();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(patientIdStored(archive, stored[0]), "P-2002");
    EXPECT_EQ(fileNamesIn(home_.file("Unsent")), std::vector<std::string>());
}

TEST_F(DicomDeliveryTest, ObjectsTheArchiveCouldNotTakeAreKeptAndGoWithTheNextAttempt) {
    OrthancArchive archive(*orthanc_, kCallingAe);
    // With the archive down, the objects are kept rather than refused.
    archive.stop();
    const DicomOutcome outcome = delivery_.deliver(
        {"WM810_1", records("WM-810", "both-eyes.msg", "P-1"), site(archive), {}, 1, std::nullopt});
    ASSERT_EQ(outcome.result, Result::Kept);
    EXPECT_EQ(fileNamesIn(home_.file("Unsent")),
              (std::vector<std::string>{"WM810_1.dicom", "WM810_1.dicom.note"}));
    archive.start();
    const DicomOutcome next = delivery_.deliver(
        {"NV310_2", records("NV-310", "both-eyes.msg", "P-2"), site(archive), {}, 1, std::nullopt});
    ASSERT_EQ(next.result, Result::Stored) << next.text;
    // After this, nothing is left in Unsent: the kept objects went out as well.
    delivery_.resendKept(site(archive));
    EXPECT_EQ(archive.instances().size(), 3u);
    EXPECT_EQ(fileNamesIn(home_.file("Unsent")), std::vector<std::string>());
}

TEST_F(DicomDeliveryTest, ObjectsTheArchiveRefusesAreSetAsideWithItsStatus) {
    // Built with true. The test expects this archive to refuse what it is sent.
    OrthancArchive archive(*orthanc_, kCallingAe, true);
    const DicomOutcome outcome = delivery_.deliver(
        {"NV310_3", records("NV-310", "both-eyes.msg", "P-3"), site(archive), {}, 1, std::nullopt});
    ASSERT_EQ(outcome.result, Result::Refused) << outcome.text;
    EXPECT_EQ(fileNamesIn(home_.file("Unsent")), std::vector<std::string>{"Refused"});
    EXPECT_EQ(
        fileNamesIn(home_.file("Unsent/Refused")),
        (std::vector<std::string>{"NV310_3.dicom", "NV310_3.dicom.answer", "NV310_3.dicom.note"}));
    // The .answer file records the archive's reply, including its status in hexadecimal.
    EXPECT_NE(readFile(home_.file("Unsent/Refused/NV310_3.dicom.answer")).find("status 0x"),
              std::string::npos);
}

// A kept set's note names its channel on its second line, whatever the
// reason on its first held.
TEST(KeptObjectsTest, TheNoteKeepsItsReasonOnOneLineAndNamesTheChannel) {
    TempFolder home;
    KeptObjects kept(home.file("Unsent/"));
    // Example: the reason "not stored: refused\r\nchannel 1" is read back as "not stored: refused
    // channel 1". Each of \r and \n becomes one space, so the channel number stays on the second
    // line.
    KeptSet set = kept.keep("TQ410_1", {}, "not stored: refused\r\nchannel 1", 3);
    const KeptSet read = KeptObjects::at(set.folder);
    EXPECT_EQ(read.deviceNumber, 3);
    EXPECT_EQ(read.note, "not stored: refused  channel 1");
    // Replacing the note with kNoPatientNote turns the set into one that waits for a patient,
    // while the device number (3) is kept.
    kept.setNote(set, kNoPatientNote);
    ASSERT_EQ(kept.all().size(), 1u);
    EXPECT_TRUE(kept.all()[0].noPatient());
    EXPECT_EQ(kept.all()[0].deviceNumber, 3);
}

TEST(DicomDeliveryWithoutArchive, IsNotConfiguredAndKeepsNothing) {
    TempFolder home;
    DicomDelivery delivery(home.path());
    // Default settings name no archive, so nothing is sent and no Unsent folder is created.
    const DicomOutcome outcome =
        delivery.deliver({"X", MessageRecords(), DicomSettings(), {}, 1, std::nullopt});
    EXPECT_EQ(outcome.result, Result::NotConfigured);
    EXPECT_FALSE(fileExists(home.file("Unsent")));
}

} // namespace
} // namespace calvetor::capture::testing
