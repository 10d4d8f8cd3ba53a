// What the window offers when a patient is chosen, from a real worklist
// provider: today's steps for this station only, and the channel's objects
// that wait for a patient.
#include "program/patient_choices.hpp"

#include "support/channel_fakes.hpp"
#include "support/dicom_test_servers.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace calvetor::capture::testing {
namespace {

// Used both as this station's calling AE title and in the worklist items; only items naming it are
// offered.
constexpr const char* kStation = "CALVETOR1";

TEST(PatientChoicesTest, TodaysPatientsOfThisStationAndTheChannelsWaitingObjects) {
    const auto wlmscpfs = installedProgram("wlmscpfs");
    const auto dump2dcm = installedProgram("dump2dcm");
    if (!wlmscpfs || !dump2dcm) GTEST_SKIP() << "wlmscpfs or dump2dcm is not installed";
    // Four items: two for this station today, one for another station, and one for this station on
    // the next day. Only P-1001 and P-2002 should be offered.
    WorklistProvider provider(
        *wlmscpfs, *dump2dcm,
        {{"Doe^Jane", "P-1001", "19700101", "F", "1.2.3.1", "ACC1", kStation, "20261213"},
         {"Roe^Rick", "P-2002", "19800202", "M", "1.2.3.2", "ACC2", kStation, "20261213"},
         {"Poe^Ann", "P-3003", "19900303", "F", "1.2.3.3", "ACC3", "OTHER", "20261213"},
         {"Moe^Tom", "P-4004", "19600404", "M", "1.2.3.4", "ACC4", kStation, "20261214"}});
    // Port 0 means the worklist provider could not be started.
    ASSERT_NE(provider.port(), 0);
    TempFolder home;
    writeFile(home.file("CalvetorCapture.ini"),
              std::string("[DICOM]\nCallingAETitle=") + kStation +
                  "\nWorklistAETitle=WORKLIST\nWorklistHost=127.0.0.1\nWorklistPort=" +
                  std::to_string(provider.port()) + "\n");
    // Kept sets of channels 2 and 3: only channel 2's that wait for a
    // patient are offered for channel 2.
    const std::pair<const char*, const char*> kept[] = {
        {"TQ410_1", "no patient: no patient id\nchannel 2\n"},
        {"TQ410_2", "not stored: refused\nchannel 2\n"},
        {"NV310_1", "no patient: no patient id\nchannel 3\n"},
    };
    // A kept set is a .dicom folder with a .note beside it. The note's first line gives why the
    // set was kept and its second line the channel.
    for (const auto& [name, note] : kept) {
        std::filesystem::create_directories(home.file("Unsent/") + name + ".dicom");
        writeFile(home.file("Unsent/") + name + ".dicom.note", note);
    }
    const IniFile ini(home.file("CalvetorCapture.ini"));
    FakeEventLoop loop;
    // The fixed clock makes 2026-12-13 "today" for the worklist query.
    FixedClock clock({2026, 12, 13, 9, 0, 0});
    PatientChoiceSource source(loop, ini, clock, home.path());

    std::optional<PatientChoices> choices;
    // Index 1 is channel 2. The answer arrives through a task posted to the loop, not during ask.
    source.ask(1, [&](PatientChoices given) { choices = std::move(given); });
    // Runs the posted tasks until the callback has fired, waiting at most 30 s for each new one.
    while (!choices && loop.waitForPosted(std::chrono::seconds(30)))
        loop.runPending();
    ASSERT_TRUE(choices);
    EXPECT_TRUE(choices->worklistConfigured);
    ASSERT_TRUE(choices->worklist.reached) << choices->worklist.failure;
    std::vector<std::string> ids;
    for (const dicom::Patient& patient : choices->worklist.patients)
        ids.push_back(patient.id + " " + patient.accessionNumber);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"P-1001 ACC1", "P-2002 ACC2"}));
    ASSERT_EQ(choices->waiting.size(), 1u);
    EXPECT_EQ(choices->waiting[0].folder, home.file("Unsent/TQ410_1.dicom/"));
}

} // namespace
} // namespace calvetor::capture::testing
