// calvetor-convert --dicom: a message's objects as files, described as the
// site's [DICOM] section says.
#include "calvetor-convert/conversion.hpp"
#include "output/dicom/dicom_delivery.hpp"
#include "settings/parser_library.hpp"
#include "support/dicom_test_servers.hpp"
#include "support/test_support.hpp"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <gtest/gtest.h>

namespace calvetor::capture::testing {
namespace {

// Folder of sample messages, one subfolder per model.
const std::string kCorpusFolder = CALVETOR_SOURCE_DIR "/tests/corpus/";

TEST(ConvertDicom, WritesTheObjectsOfAMessageWithTheSitesNames) {
    TempFolder home;
    TempFolder out;
    // Only [DICOM] settings; each object must carry its Institution and StationName values.
    writeFile(home.file("CalvetorCapture.ini"),
              "[DICOM]\r\nInstitution=North Eye Clinic\r\nStationName=LANE2\r\n");
    // The fixed time given here becomes each object's content date, which is expected below in
    // DICOM's eight-digit form.
    const convert::Setting setting{home.path(), "2026-07-04T14:05:09",
                                   readFile(kCorpusFolder + "WM-810/both-eyes.msg")};
    ASSERT_EQ(convert::writeDicomObjects(setting, "WM-810", out.path()), convert::kExitOk);
    const std::vector<std::string> files = fileNamesIn(out.path());
    ASSERT_EQ(files.size(), 2u); // autorefraction and keratometry
    for (const std::string& name : files) {
        const std::string path = out.file(name);
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path.c_str()).good()) << path;
        OFString value;
        file.getDataset()->findAndGetOFString(DCM_InstitutionName, value);
        EXPECT_EQ(value, "North Eye Clinic");
        file.getDataset()->findAndGetOFString(DCM_StationName, value);
        EXPECT_EQ(value, "LANE2");
        file.getDataset()->findAndGetOFString(DCM_ContentDate, value);
        EXPECT_EQ(value, "20260704");
    }
}

TEST(ConvertDicom, AMessageWithoutMeasurementsOfADicomKindWritesNothing) {
    TempFolder home;
    TempFolder out;
    writeFile(home.file("CalvetorCapture.ini"), "");
    const convert::Setting setting{home.path(), std::nullopt,
                                   readFile(kCorpusFolder + "Calvetor4/no-readings.msg")};
    // A message with no measurements of a DICOM kind is a failure exit, and nothing is written to
    // the output folder.
    EXPECT_EQ(convert::writeDicomObjects(setting, "Calvetor4", out.path()), convert::kExitFailed);
    EXPECT_TRUE(fileNamesIn(out.path()).empty());
}

TEST(ConvertDicom, ADicomChannelStoresTheMessagesObjectsInTheArchive) {
    const auto orthanc = installedProgram("Orthanc");
    // The archive tests need an Orthanc program; without one they are skipped rather than failed.
    if (!orthanc) GTEST_SKIP() << "Orthanc is not installed";
    OrthancArchive archive(*orthanc, "CALVETOR");
    TempFolder home;
    // The message is read as for every channel, templates and all.
    for (const std::string& name : fileNamesIn(CALVETOR_SOURCE_DIR "/site/"))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".xml")
            writeFile(home.file(name), readFile(CALVETOR_SOURCE_DIR "/site/" + name));
    // The site INI supplies everything from its [Equipment] section on: find gives the newline
    // before it, and + 1 starts at the bracket. Were the section absent, npos + 1 would wrap to 0
    // and the whole file would be appended.
    const std::string site = readFile(CALVETOR_SOURCE_DIR "/site/CalvetorCapture.ini");
    // Channel 1 is a DICOM connection to the archive started above, on the port that archive
    // reported.
    writeFile(home.file("CalvetorCapture.ini"),
              "[1]\r\nDeviceActive=N\r\nDeviceName=DioptrixQrx\r\nCommPort=1\r\nDataPath=\r\n"
              "Connection=DICOM\r\n[DICOM]\r\nArchiveAETitle=ARCHIVE\r\nArchiveHost=127.0.0.1\r\n"
              "ArchivePort=" +
                  std::to_string(archive.dicomPort()) + "\r\n" +
                  site.substr(site.find("\n[Equipment]") + 1));
    const convert::Setting setting{home.path(), "2026-07-04T14:05:09",
                                   readFile(kCorpusFolder + "DioptrixQrx/all-blocks.msg")};
    // The message goes out as channel 1 would deliver it.
    EXPECT_EQ(convert::deliverAsChannel(setting, 1), convert::kExitOk);
    EXPECT_EQ(archive.instances().size(), 13u); // the message names its patient
    // An empty Unsent folder means no object was kept for a later attempt.
    EXPECT_TRUE(fileNamesIn(home.file("Unsent")).empty());
}

TEST(ConvertDicom, ObjectsKeptWithoutAPatientGoOutWithTheOneGiven) {
    const auto orthanc = installedProgram("Orthanc");
    if (!orthanc) GTEST_SKIP() << "Orthanc is not installed";
    OrthancArchive archive(*orthanc, "CALVETOR");
    TempFolder home;
    writeFile(home.file("CalvetorCapture.ini"),
              "[DICOM]\r\nArchiveAETitle=ARCHIVE\r\nArchiveHost=127.0.0.1\r\nArchivePort=" +
                  std::to_string(archive.dicomPort()) + "\r\n");
    // The message is parsed directly here, not through the tool, so that the delivery below can
    // keep its objects.
    ParserLibrary library;
    data::Object parser = library.create("CalvetorData.clsCalvetor");
    parser.parse("NV-310", readFile(kCorpusFolder + "NV-310/both-eyes.msg"));
    const LibraryParserObject object(parser);
    dicom::DicomDelivery delivery(home.path());
    const dicom::DicomJob job{"NV310_1",
                              dicom::ReadMessageRecords(object),
                              ReadDicomSettings(IniFile(home.file("CalvetorCapture.ini"))),
                              {},
                              1,
                              std::nullopt};
    // With no patient in the NV-310 message, the delivery stops with NoPatient and keeps the
    // objects under Unsent, in the file named after the job's first field.
    ASSERT_EQ(delivery.deliver(job).result, dicom::DicomOutcome::Result::NoPatient);

    // The kept file is sent with the patient id given, and it is gone once stored, as the empty
    // Unsent folder shows.
    EXPECT_EQ(convert::sendKeptObjects(home.path(), "P-7", home.file("Unsent/NV310_1.dicom")),
              convert::kExitOk);
    const std::vector<std::string> stored = archive.instances();
    ASSERT_EQ(stored.size(), 1u);
    // The quotes make the match the whole value P-7 in the archive's tag listing.
    EXPECT_NE(archive.simplifiedTags(stored[0]).find("\"P-7\""), std::string::npos);
    EXPECT_TRUE(fileNamesIn(home.file("Unsent")).empty());
}

} // namespace
} // namespace calvetor::capture::testing
