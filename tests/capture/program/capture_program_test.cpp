// The program as its front ends start it: settings from the program folder,
// the four channels, and a message from a port becoming a document, with
// fake ports on a fake clock.
#include "support/capture_program_fixture.hpp"
#include "support/dicom_test_servers.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace calvetor::capture::testing {
namespace {

TEST_F(CaptureProgramTest, AProgramFolderWithoutSettingsEndsTheStart) {
    EXPECT_EQ(load(), nullptr);
    EXPECT_EQ(fatal_, "Can not find CalvetorCapture.ini file.\r\n"
                      "Please contact your Calvetor Service representative.");
}

TEST_F(CaptureProgramTest, AChannelWithoutItsSettingsEndsTheStartNamingIt) {
    writeIni(channelSection(1, "NV-310", false, output_.path()) + "[2]\nDeviceActive=N\n");
    EXPECT_EQ(load(), nullptr);
    EXPECT_EQ(fatal_, "Read of INI file settings for Device2 failed.\r\n"
                      "Please contact your Calvetor Service representative.");
}

TEST_F(CaptureProgramTest, AMessageOnAPortBecomesADocumentAndTheInstrumentIsAnswered) {
    writeIni(channelSection(1, "NV-310", false, output_.path()) +
             channelSection(2, "TQ-410", true, output_.path()) +
             channelSection(3, "NV-310", false, output_.path()) +
             channelSection(4, "NV-310", false, output_.path()));
    directory_.plugIn("/dev/ttyS1");
    auto program = load();
    ASSERT_NE(program, nullptr) << fatal_;
    EXPECT_FALSE(program->Activate()); // the active port is connected: nothing to show
    EXPECT_EQ(view_.lastLabel(1)->text, "Connected: COM2");
    EXPECT_EQ(view_.lastLabel(0)->text, "Disabled");

    ports_[1].receive("noise" + corpus("TQ-410/plain-both-eyes.msg"));
    loop_.advance(100);
    program->Unload(); // the delivery in hand finishes
    const std::string document = readFile(output_.file("CalvetorCaptureData.xml"));
    EXPECT_NE(document.find("<Tonometer_Data>"), std::string::npos) << document;
    EXPECT_TRUE(prompt_.shown.empty());
}

// A channel that sends DICOM objects beside its document, and one that sends
// only objects: the first names its patient and reaches the archive, the
// second names none and its objects wait in Unsent/.
TEST_F(CaptureProgramTest, MessagesBecomeDicomObjectsInTheArchiveOrWaitForTheirPatient) {
    const auto orthanc = installedProgram("Orthanc");
    if (!orthanc) GTEST_SKIP() << "Orthanc is not installed";
    OrthancArchive archive(*orthanc, "CALVETOR");
    std::string both = channelSection(1, "DioptrixQrx", true, output_.path());
    both.replace(both.find("Connection=Local File"), 21, "Connection=Local File\nDICOMOutput=Y");
    std::string dicomOnly = channelSection(2, "TQ-410", true, output_.path());
    dicomOnly.replace(dicomOnly.find("Connection=Local File"), 21, "Connection=DICOM");
    writeIni("[DICOM]\nArchiveAETitle=ARCHIVE\nArchiveHost=127.0.0.1\nArchivePort=" +
             std::to_string(archive.dicomPort()) + "\n" + both + dicomOnly +
             channelSection(3, "NV-310", false, output_.path()) +
             channelSection(4, "NV-310", false, output_.path()));
    directory_.plugIn("/dev/ttyS0");
    directory_.plugIn("/dev/ttyS1");
    auto program = load();
    ASSERT_NE(program, nullptr) << fatal_;
    program->Activate();
    ports_[0].receive(corpus("DioptrixQrx/all-blocks.msg"));
    ports_[1].receive(corpus("TQ-410/plain-both-eyes.msg"));
    loop_.advance(100);
    program->Unload();

    EXPECT_EQ(fileNamesIn(output_.path()), std::vector<std::string>{"CalvetorCaptureData.xml"});
    EXPECT_EQ(archive.instances().size(), 13u); // every object of the refractor head's message
    const std::vector<std::string> kept = fileNamesIn(home_.file("Unsent"));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(readFile(home_.file("Unsent/" + kept[1])).rfind("no patient", 0), 0u);
    EXPECT_EQ(fileNamesIn(home_.file("Received")), std::vector<std::string>());
    // The status says what the objects wait for, apart from delivery errors.
    loop_.runPending();
    const auto& waiting = program->status().channel(1);
    EXPECT_EQ(waiting.awaitingPatient, 1);
    EXPECT_EQ(waiting.objectsWaiting, 0);
    EXPECT_FALSE(waiting.lastError);
    EXPECT_EQ(program->status().channel(0).awaitingPatient, 0);
}

// The patient of the EMR order the instrument took, or the one chosen in the
// window, goes with the next captures whose message names none; an order
// without a patient ends it, and objects that waited for a patient go once
// one is chosen.
TEST_F(CaptureProgramTest, TheOrdersOrTheChosenPatientGoesWithTheNextCaptures) {
    const auto orthanc = installedProgram("Orthanc");
    if (!orthanc) GTEST_SKIP() << "Orthanc is not installed";
    OrthancArchive archive(*orthanc, "CALVETOR");
    std::string dicomOnly = channelSection(2, "TQ-410", true, output_.path());
    dicomOnly.replace(dicomOnly.find("Connection=Local File"), 21, "Connection=DICOM");
    writeIni("[DICOM]\nArchiveAETitle=ARCHIVE\nArchiveHost=127.0.0.1\nArchivePort=" +
             std::to_string(archive.dicomPort()) + "\n" +
             channelSection(1, "NV-310", false, output_.path()) + dicomOnly +
             channelSection(3, "NV-310", false, output_.path()) +
             channelSection(4, "NV-310", false, output_.path()));
    directory_.plugIn("/dev/ttyS1");
    auto program = load();
    ASSERT_NE(program, nullptr) << fatal_;
    program->Activate();
    const auto patientsStored = [&] {
        std::vector<std::string> ids;
        for (const std::string& id : archive.instances()) {
            const std::string tags = archive.simplifiedTags(id);
            const std::size_t at = tags.find("\"PatientID\" : \"");
            ids.push_back(at == std::string::npos ? "?" : tags.substr(at + 15, 6));
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const auto capture = [&] {
        ports_[1].receive(corpus("TQ-410/plain-both-eyes.msg"));
        loop_.advance(100);
    };

    program->deliveries().OrderTaken(1, {"P-2002", "Roe^Richard"});
    capture();
    ASSERT_TRUE(settle([&] { return archive.instances().size() == 1; }));
    EXPECT_EQ(patientsStored(), std::vector<std::string>{"P-2002"});

    program->deliveries().OrderTaken(1, {}); // the next patient is not known
    capture();
    ASSERT_TRUE(settle([&] { return program->status().channel(1).awaitingPatient == 1; }));
    EXPECT_EQ(archive.instances().size(), 1u);

    program->deliveries().setChannelPatient(
        1, dicom::ChannelPatient{{"Poe^Ann", "P-3003", "19900303", "F", "", "ACC9"}, true});
    std::optional<PatientChoices> choices;
    program->patientChoices().ask(1, [&](PatientChoices given) { choices = std::move(given); });
    ASSERT_TRUE(settle([&] { return choices.has_value(); }));
    EXPECT_FALSE(choices->worklistConfigured);
    ASSERT_EQ(choices->waiting.size(), 1u);
    program->deliveries().SendWithPatient(1, {choices->waiting[0].folder});
    ASSERT_TRUE(settle([&] { return program->status().channel(1).awaitingPatient == 0; }));
    EXPECT_EQ(patientsStored(), (std::vector<std::string>{"P-2002", "P-3003"}));
    ASSERT_EQ(prompt_.shown.size(), 1u);
    EXPECT_EQ(prompt_.shown[0].text, "1 kept DICOM object sets were stored for patient P-3003.");

    capture(); // the chosen patient's too
    ASSERT_TRUE(settle([&] { return archive.instances().size() == 3; }));
    EXPECT_EQ(patientsStored(), (std::vector<std::string>{"P-2002", "P-3003", "P-3003"}));
    program->Unload();
}

// Yesterday's patient is not today's: a channel's patient lapses at
// midnight, and a capture after it waits for its own.
TEST_F(CaptureProgramTest, TheChannelsPatientLapsesAtTheEndOfItsDay) {
    std::string dicomOnly = channelSection(2, "TQ-410", true, output_.path());
    dicomOnly.replace(dicomOnly.find("Connection=Local File"), 21, "Connection=DICOM");
    // An archive nobody answers at: the objects are kept before they go.
    writeIni("[DICOM]\nArchiveAETitle=ARCHIVE\nArchiveHost=127.0.0.1\nArchivePort=9\n" +
             channelSection(1, "NV-310", false, output_.path()) + dicomOnly +
             channelSection(3, "NV-310", false, output_.path()) +
             channelSection(4, "NV-310", false, output_.path()));
    directory_.plugIn("/dev/ttyS1");
    SettableClock clock({2026, 12, 13, 23, 59, 0});
    frontEnd_.clock = &clock;
    auto program = load();
    ASSERT_NE(program, nullptr) << fatal_;
    program->Activate();
    program->deliveries().OrderTaken(1, {"P-2002", "Roe^Richard"});
    ASSERT_TRUE(program->deliveries().channelPatient(1));

    clock.set({2026, 12, 14, 0, 0, 30});
    EXPECT_FALSE(program->deliveries().channelPatient(1));
    ports_[1].receive(corpus("TQ-410/plain-both-eyes.msg"));
    loop_.advance(100);
    ASSERT_TRUE(settle([&] { return program->status().channel(1).awaitingPatient == 1; }));
    program->Unload();
}

TEST_F(CaptureProgramTest, AMessageIsInTheJournalBeforeTheInstrumentIsAnsweredUntilDelivered) {
    writeIni(channelSection(1, "DioptrixQrx", true, output_.path()) +
             channelSection(2, "NV-310", false, output_.path()) +
             channelSection(3, "NV-310", false, output_.path()) +
             channelSection(4, "NV-310", false, output_.path()));
    directory_.plugIn("/dev/ttyS0");
    auto program = load();
    ASSERT_NE(program, nullptr) << fatal_;
    program->Activate();
    const std::string message = corpus("DioptrixQrx/all-blocks.msg");
    std::vector<std::string> journalAtAnswer;
    ports_[0].onWrite = [&](std::string_view) {
        journalAtAnswer = fileNamesIn(home_.file("Received"));
        ASSERT_EQ(journalAtAnswer.size(), 1u);
        EXPECT_EQ(readFile(home_.file("Received/" + journalAtAnswer[0])), message);
    };
    ports_[0].receive(message);
    loop_.advance(100);
    ASSERT_EQ(ports_[0].written, std::vector<std::string>{"\x06"});
    EXPECT_THAT(journalAtAnswer, ::testing::ElementsAre(::testing::MatchesRegex(
                                     "DioptrixQrx_[0-9]{14}-000001-d1\\.msg")));
    program->Unload();
    EXPECT_TRUE(fileExists(output_.file("CalvetorCaptureData.xml")));
    EXPECT_TRUE(fileNamesIn(home_.file("Received")).empty());
}

TEST_F(CaptureProgramTest, AJournalThatCannotBeWrittenIsShownAndTheMessageStillGoesOn) {
    writeIni(channelSection(1, "DioptrixQrx", true, output_.path()) +
             channelSection(2, "NV-310", false, output_.path()) +
             channelSection(3, "NV-310", false, output_.path()) +
             channelSection(4, "NV-310", false, output_.path()));
    writeFile(home_.file("Received"), "a file where the folder should be");
    directory_.plugIn("/dev/ttyS0");
    auto program = load();
    ASSERT_NE(program, nullptr) << fatal_;
    program->Activate();
    ports_[0].receive(corpus("DioptrixQrx/all-blocks.msg"));
    loop_.advance(100);
    program->Unload();
    EXPECT_EQ(ports_[0].written, std::vector<std::string>{"\x06"});
    EXPECT_TRUE(fileExists(output_.file("CalvetorCaptureData.xml")));
    ASSERT_EQ(prompt_.shown.size(), 1u);
    EXPECT_NE(prompt_.shown[0].text.find("JournalMessage(DioptrixQrx) x=1"), std::string::npos)
        << prompt_.shown[0].text;
}

// A crash between the answer and the delivery: the next start delivers the
// message, with the time it was captured. A crash between the delivery and
// the entry's removal: the next start finds the file the entry claimed and
// delivers nothing twice; two equal readings of one second stay two.
TEST_F(CaptureProgramTest, WhatACrashLeftInTheJournalIsDeliveredOnceAtTheNextStart) {
    writeIni(channelSection(1, "NV-310", false, output_.path()) +
             channelSection(2, "TQ-410", false, output_.path(), true) +
             channelSection(3, "NV-310", false, output_.path()) +
             channelSection(4, "NV-310", false, output_.path()));
    const std::string entry = home_.file("Received/TQ-410_20240131142507-000003-d2.msg");
    std::filesystem::create_directory(home_.file("Received"));
    writeFile(entry, corpus("TQ-410/plain-both-eyes.msg"));
    writeFile(entry + ".target", output_.file("TQ-410_20240131142507.xml")); // not written yet
    writeFile(home_.file("Received/notes.txt"), "not an entry");
    const auto start = [this] {
        auto program = load();
        ASSERT_NE(program, nullptr) << fatal_;
        program->Activate();
        program->Unload();
        EXPECT_EQ(fileNamesIn(home_.file("Received")), std::vector<std::string>{"notes.txt"});
    };
    start();
    ASSERT_EQ(fileNamesIn(output_.path()), std::vector<std::string>{"TQ-410_20240131142507.xml"});

    writeFile(entry, corpus("TQ-410/plain-both-eyes.msg")); // its removal never happened
    writeFile(entry + ".target", output_.file("TQ-410_20240131142507.xml"));
    const std::string same = home_.file("Received/TQ-410_20240131142507-000004-d2.msg");
    writeFile(same, corpus("TQ-410/plain-both-eyes.msg")); // an equal reading, not delivered
    start();
    ASSERT_EQ(fileNamesIn(output_.path()),
              (std::vector<std::string>{"TQ-410_20240131142507.xml", "TQ-410_20240131142508.xml"}));
    const std::string document = readFile(output_.file("TQ-410_20240131142507.xml"));
    EXPECT_NE(document.find("<ExamDate>01/31/2024</ExamDate>"), std::string::npos) << document;
    EXPECT_NE(document.find("<ExamTime>14:25:07</ExamTime>"), std::string::npos) << document;
    EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(CaptureProgramTest, AnActiveChannelWithoutItsPortAsksForTheWindow) {
    writeIni(channelSection(1, "NV-310", true, output_.path()) +
             channelSection(2, "NV-310", false, output_.path()) +
             channelSection(3, "NV-310", false, output_.path()) +
             channelSection(4, "NV-310", false, output_.path()));
    auto program = load();
    ASSERT_NE(program, nullptr) << fatal_;
    EXPECT_TRUE(program->Activate());
    EXPECT_EQ(view_.lastLabel(0)->text, "Port NOT Found");
}

} // namespace
} // namespace calvetor::capture::testing
