/*
 * Tests the readers of the [Equipment] section. ReadEquipmentEntries lists the non-empty values of
 * keys 1 to Number, and EquipmentList keeps them and matches model names. ReadEquipmentSwitches
 * reads the on/off switches and the input settle time. Each test rewrites the file before it
 * reads.
 */
#include "settings/equipment.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

using namespace testing;

class EquipmentTest : public ::testing::Test {
  protected:
    EquipmentTest() : ini_(folder_.file("CalvetorCapture.ini")) {}
    void useFile(const std::string& text) { writeFile(ini_.path(), text); }

    TempFolder folder_;
    IniFile ini_;
};

TEST_F(EquipmentTest, EntriesAreTheKeysOneToNumberInKeyOrder) {
    // Number is found even when it comes last. Keys 1 to 4 are read in number order: the first "1"
    // is taken, the empty "2" and the absent "4" are skipped, and "01" and "5" are never asked
    // for.
    useFile("[Equipment]\n"
            "3=third\n"
            "1=first\n"
            "2=\n"        // empty: left out
            "01=padded\n" // not a key the loop reads
            "1=duplicate\n"
            "5=beyond Number\n"
            "Number=4\n");
    EXPECT_EQ(ReadEquipmentEntries(ini_), (std::vector<std::string>{"first", "third"}));

    useFile("[Equipment]\n1=first\n");
    // A missing or empty Number gives nullopt, not an empty list.
    EXPECT_EQ(ReadEquipmentEntries(ini_), std::nullopt);
    useFile("[Equipment]\nNumber=\n1=first\n");
    EXPECT_EQ(ReadEquipmentEntries(ini_), std::nullopt);
    // The largest int is accepted as Number and still yields key 2.
    useFile("[Equipment]\nNumber=2147483647\n2=second\n");
    EXPECT_EQ(ReadEquipmentEntries(ini_), (std::vector<std::string>{"second"}));
}

TEST_F(EquipmentTest, KnownModelsCompareTheCutNameWithoutCase) {
    useFile("[Equipment]\nNumber=3\n1=NV-810(USB):x\n2=TQ-410:x:NONE\n3=uDex\n");
    EquipmentList list;
    list.Load(ini_);
    // items() keeps each entry up to its first colon.
    EXPECT_EQ(list.items(), (std::vector<std::string>{"NV-810(USB)", "TQ-410", "uDex"}));
    // A name matches when it equals an entry cut before "(", ignoring case. So "NV-810(USB)"
    // itself does not match.
    EXPECT_TRUE(list.IsKnownModel("nv-810"));
    EXPECT_TRUE(list.IsKnownModel("UDEX"));
    EXPECT_FALSE(list.IsKnownModel("NV-810(USB)"));
    EXPECT_FALSE(list.IsKnownModel("NV-310"));
}

TEST_F(EquipmentTest, SwitchesAreOnForYInAnyCaseOnly) {
    // Only Y in either case turns a switch on. "Yes" is off, and so is a missing key.
    useFile("[Equipment]\nWriteReceiveDataLog=y\nShowGetFromFileButton=Yes\n");
    EquipmentSwitches switches = ReadEquipmentSwitches(ini_);
    EXPECT_TRUE(switches.writeReceiveDataLog);
    EXPECT_FALSE(switches.showGetFromFileButton);

    useFile("[Equipment]\nShowGetFromFileButton=Y\n");
    switches = ReadEquipmentSwitches(ini_);
    EXPECT_FALSE(switches.writeReceiveDataLog);
    EXPECT_TRUE(switches.showGetFromFileButton);
}

TEST_F(EquipmentTest, TheInputSettleTimeMayOnlyBeLengthened) {
    // The default is 2 seconds. Values below 2, negative or unparseable fall back to 2. Values
    // above 600, even ones too large for an int, become 600.
    const std::pair<const char*, int> cases[] = {
        {"", 2},
        {"InputSettleSeconds=10\n", 10},
        {"InputSettleSeconds=1\n", 2},
        {"InputSettleSeconds=-5\n", 2},
        {"InputSettleSeconds=99999999999\n", 600},
        {"InputSettleSeconds=soon\n", 2},
    };
    for (const auto& [line, seconds] : cases) {
        useFile(std::string("[Equipment]\n") + line);
        EXPECT_EQ(ReadEquipmentSwitches(ini_).inputSettleSeconds, seconds) << line;
    }
}

} // namespace
} // namespace calvetor::capture
