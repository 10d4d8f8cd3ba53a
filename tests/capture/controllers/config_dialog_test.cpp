/*
 * Checks the logic behind the web configuration dialog without any widgets. Setup fills the boxes
 * and labels from the stored values. OK or Cancel then closes the dialog with a ConfigResult,
 * which Values() and Result() report afterwards. OK compares each typed box, trimmed, with the
 * stored value and takes the boxes only when one differs; Cancel keeps the stored values.
 */
#include "controllers/config_dialog.hpp"

#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

// Compares all five fields so a whole value set can be checked in one expectation; it sits in the
// anonymous namespace, so only these tests see it.
bool operator==(const WebConfigValues& a, const WebConfigValues& b) {
    return a.UserName == b.UserName && a.Password == b.Password && a.WebDeviceID == b.WebDeviceID &&
           a.Parameter1 == b.Parameter1 && a.Parameter2 == b.Parameter2;
}

TEST(ConfigDialog, SetupForEcpRelabelsAndHidesTheSecondParameter) {
    frmConfigLogic dialog;
    // With 1 as the first argument the dialog takes the ECP layout the test name gives, so the
    // sixth argument "unused" is dropped and comes back as an empty Parameter2.
    dialog.Setup(1, "station", "secret", "MAC-1", "CLINIC", "unused");
    EXPECT_EQ(dialog.webDeviceIdLabel(), "Machine ID");
    EXPECT_EQ(dialog.parameter1Label(), "Qualifier");
    EXPECT_FALSE(dialog.parameter2Visible());
    // boxes() is what the dialog shows, Values() what it holds; right after Setup both carry the
    // same five values.
    EXPECT_TRUE((dialog.boxes() == WebConfigValues{"station", "secret", "MAC-1", "CLINIC", ""}));
    EXPECT_TRUE((dialog.Values() == WebConfigValues{"station", "secret", "MAC-1", "CLINIC", ""}));
    EXPECT_EQ(dialog.Result(), ConfigResult::Unchanged);
}

TEST(ConfigDialog, OkReportsAChangeOnlyWhenATrimmedBoxDiffers) {
    const WebConfigValues stored{"station", "secret", "MAC-1", "CLINIC", ""};
    struct Case {
        WebConfigValues typed;
        ConfigResult result;
        const char* why;
    };
    // Trimming applies to every box, the password included, so a trailing blank alone is no
    // change; letter case is compared exactly, and clearing a box counts as a change.
    const Case cases[] = {
        {stored, ConfigResult::Unchanged, "nothing typed"},
        {{"station", "secret ", "MAC-1", "CLINIC", ""},
         ConfigResult::Unchanged,
         "same password with a trailing blank"},
        {{" station", "secret", "MAC-1 ", "CLINIC", ""},
         ConfigResult::Unchanged,
         "blanks around other boxes"},
        {{"station", "Secret", "MAC-1", "CLINIC", ""}, ConfigResult::Changed, "letter case"},
        {{"station", "secret", "MAC-2 ", "CLINIC", ""}, ConfigResult::Changed, "device id"},
        {{"station", "secret", "MAC-1", "", ""}, ConfigResult::Changed, "qualifier cleared"},
    };
    for (const Case& item : cases) {
        frmConfigLogic dialog;
        // Parameter2 "x" is dropped by the ECP layout, so the stored Parameter2 stays "" and
        // matches the empty fifth box of every case.
        dialog.Setup(1, stored.UserName, stored.Password, stored.WebDeviceID, stored.Parameter1,
                     "x");
        // OK returns the result and Result() must repeat it, so the window can read the outcome
        // after the dialog closes.
        EXPECT_EQ(dialog.OK(item.typed), item.result) << item.why;
        EXPECT_EQ(dialog.Result(), item.result) << item.why;
        // A change takes the boxes as typed, blanks included.
        const WebConfigValues& expected =
            item.result == ConfigResult::Changed ? item.typed : stored;
        // For the "device id" case Values() keeps "MAC-2 " with its blank, while an unchanged case
        // keeps the stored values even when the typed boxes carried blanks.
        EXPECT_TRUE(dialog.Values() == expected) << item.why;
    }
}

TEST(ConfigDialog, CancelChangesNothing) {
    frmConfigLogic dialog;
    dialog.Setup(1, "station", "secret", "MAC-1", "CLINIC", "");
    EXPECT_EQ(dialog.Cancel(), ConfigResult::Unchanged);
    EXPECT_TRUE((dialog.Values() == WebConfigValues{"station", "secret", "MAC-1", "CLINIC", ""}));
}

} // namespace
} // namespace calvetor::capture
