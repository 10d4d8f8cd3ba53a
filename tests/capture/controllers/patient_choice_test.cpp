// The patient of a channel's next captures as the window chooses it: what
// the panel says, what the dialog lists, and what an answer decides.
#include "controllers/patient_choice.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

using ::testing::ElementsAre;

// Choices with a reachable worklist of two patients and two DICOM sets waiting in Unsent/ without
// a patient.
PatientChoices todaysChoices() {
    PatientChoices choices;
    choices.worklistConfigured = true;
    choices.worklist.reached = true;
    // Only the first patient has a birth date, a study UID and an accession number, so the tests
    // can tell which fields a row carries.
    choices.worklist.patients = {{"Doe^Jane^M", "P-1001", "19700101", "F", "1.2.3", "ACC7"},
                                 {"Roe", "P-2002", "", "M", "", ""}};
    // Each waiting set is a folder ending in ".dicom/"; the dialog shows it by its stem.
    choices.waiting = {{"/home/Unsent/TQ410_20261213091502.dicom/", {}, "no patient", 2, {}},
                       {"/home/Unsent/TQ410_20261213093000.2.dicom/", {}, "no patient", 2, {}}};
    return choices;
}

TEST(PatientChoiceTest, ThePanelNamesTheChosenPatientOrWhereItComesFrom) {
    // No chosen patient: the panel says where the patient will come from instead.
    EXPECT_EQ(PatientLineText(std::nullopt),
              "Patient: as the instrument or the EMR order names it");
    // A "^"-separated name is shown as "Last, First" with the ID in brackets; an empty name leaves
    // only the ID.
    EXPECT_EQ(PatientLineText(dicom::ChannelPatient{{"Doe^Jane", "P-1001", "", "", "", ""}, true}),
              "Patient: Doe, Jane (P-1001)");
    EXPECT_EQ(PatientLineText(dicom::ChannelPatient{{"", "P-9", "", "", "", ""}, false}),
              "Patient: P-9");
}

TEST(PatientChoiceTest, TheDialogListsTodaysPatientsAndTheWaitingSets) {
    const PatientDialogState state = PatientDialogOf(todaysChoices());
    EXPECT_EQ(state.notice, "");
    // Rows hold name, ID, birth date, sex and accession, in that order; the study UID is not
    // shown, "Doe^Jane^M" becomes "Doe, Jane M", and 19700101 becomes 1970-01-01.
    EXPECT_THAT(state.rows, ElementsAre(std::array<std::string, 5>{"Doe, Jane M", "P-1001",
                                                                   "1970-01-01", "F", "ACC7"},
                                        std::array<std::string, 5>{"Roe", "P-2002", "", "M", ""}));
    // The folder path and the ".dicom/" suffix are dropped, so "TQ410_20261213093000.2.dicom/"
    // lists as "TQ410_20261213093000.2".
    EXPECT_THAT(state.waiting, ElementsAre("TQ410_20261213091502", "TQ410_20261213093000.2"));

    struct Case {
        const char* what;
        bool configured, reached;
        const char* notice;
    } cases[] = {
        {"no worklist", false, false,
         "No worklist is set up ([DICOM] WorklistHost): type the patient ID."},
        {"not reached", true, false, "The worklist could not be asked: refused"},
        {"nobody today", true, true,
         "The worklist has no patient scheduled today for this station."},
    };
    // Every case sets the failure "refused", but only the unreached worklist quotes it in the
    // notice.
    for (const Case& c : cases) {
        PatientChoices choices;
        choices.worklistConfigured = c.configured;
        choices.worklist.reached = c.reached;
        choices.worklist.failure = "refused";
        EXPECT_EQ(PatientDialogOf(choices).notice, c.notice) << c.what;
    }
}

TEST(PatientChoiceTest, AnAnswerChoosesOnePatientAndTheTickedSets) {
    const PatientChoices choices = todaysChoices();
    // An answer is a row index (-1 for none), a typed ID, a typed name and one tick per waiting
    // set. The typed ID is trimmed and a blank one counts as none. A row past the list is treated
    // like no choice. Ticks send sets only when a patient is decided, and then by their full
    // folder path.
    struct Case {
        const char* what;
        PatientAnswer answer;
        std::optional<std::string> id; // none: no patient decided
        bool fromWorklist;
        std::vector<std::string> send;
        std::string problem;
    } cases[] = {
        {"a worklist row",
         {1, "", "", {false, true}},
         "P-2002",
         true,
         {"/home/Unsent/TQ410_20261213093000.2.dicom/"},
         ""},
        {"a typed id", {-1, "  P-77 ", "Poe^Ann", {}}, "P-77", false, {}, ""},
        {"nothing",
         {-1, " ", "", {true, true}},
         std::nullopt,
         false,
         {},
         "Choose a patient from the list or type the patient ID."},
        {"both",
         {0, "P-77", "", {}},
         std::nullopt,
         false,
         {},
         "Choose a patient from the list or type an ID, not both."},
        {"a row that is gone",
         {5, "", "", {true}},
         std::nullopt,
         false,
         {},
         "Choose a patient from the list or type the patient ID."},
    };
    for (const Case& c : cases) {
        // The whole decision comes from the choices and the answer, with nothing else to call
        // first.
        const PatientDecision decision = DecidePatient(choices, c.answer);
        EXPECT_EQ(decision.problem, c.problem) << c.what;
        // ASSERT keeps the dereference of decision.patient below to the cases that expect a
        // patient.
        ASSERT_EQ(decision.patient.has_value(), c.id.has_value()) << c.what;
        if (c.id) {
            EXPECT_EQ(decision.patient->patient.id, *c.id) << c.what;
            EXPECT_EQ(decision.patient->fromWorklist, c.fromWorklist) << c.what;
        }
        EXPECT_EQ(decision.send, c.send) << c.what;
    }
    // A worklist row goes whole: study and accession too.
    const PatientDecision row = DecidePatient(choices, {0, "", "", {}});
    // Row 0 carries its study UID and accession number along with the name and ID.
    EXPECT_EQ(row.patient->patient.studyInstanceUid, "1.2.3");
    EXPECT_EQ(row.patient->patient.accessionNumber, "ACC7");
}

} // namespace
} // namespace calvetor::capture
