/*
 * Tests clsCommParams, the record of one channel held in a numbered section of the settings file.
 * ReadDeviceParams reads the channel's section, then looks up its DeviceName among the [Equipment]
 * entries to fill the serial fields. ReadFixedDeviceParams and setDeviceName do only that lookup,
 * and WriteDeviceParams writes the channel's keys back through IniFile. Each test writes the file
 * through the fixture before it builds a record, so every read sees the text the test set up.
 */
#include "settings/comm_params.hpp"

#include "support/test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

using namespace testing;

// Each entry is colon-separated: the name, one field that no serial getter reports, then
// handshaking, first char, last char, timeout, baud rate, data bits, parity, stop bits and an
// optional response char. Entries 3 and 4 have 12 and 9 fields so that they can be rejected. Entry
// 6 repeats entry 1's name to show which duplicate wins.
const std::string kEquipment = "[Equipment]\r\n"
                               "Number=7\r\n"
                               "1=NV-310:a:NONE:2:4:500:9600:8:N:1\r\n"
                               "2=NV-810(USB):b:HARDWARE:1:4:800:19200:8:E:1:6\r\n"
                               "3=TQ-410:c:NONE:2:3:500:9600:7:E:2:6:extra\r\n"
                               "4=TQ-415:d:NONE:2:3:500:9600:7:E\r\n"
                               "5=NV-810:e:XONXOFF:2:3:500:4800:7:O:2\r\n"
                               "6=NV-310:f:XONXOFF:1:1:1:1:1:1:1:1\r\n"
                               "7=Visiquant:g:NONE:1:4:1000:9600:8:N:1:6\r\n";

// The serial getters are copied into one value so that a whole record can be compared at once.
// SerialFields{}, with every field empty, is what a failed lookup leaves behind.
struct SerialFields {
    std::string handshaking, firstChar, lastChar, inTimeOut, baudRate, dataBits, parity, stopBits,
        responseChar;
    bool operator==(const SerialFields&) const = default;
};

SerialFields serialFieldsOf(const clsCommParams& record) {
    return {record.Handshaking(), record.FirstChar(), record.LastChar(),
            record.InTimeOut(),   record.BaudRate(),  record.DataBits(),
            record.Parity(),      record.StopBits(),  record.ResponseChar()};
}

const SerialFields kNv310{"NONE", "2", "4", "500", "9600", "8", "N", "1", ""};
const SerialFields kNv810Usb{"HARDWARE", "1", "4", "800", "19200", "8", "E", "1", "6"};

class CommParamsTest : public ::testing::Test {
  protected:
    CommParamsTest() : ini_(folder_.file("CalvetorCapture.ini")) {}

    void useFile(const std::string& text) { writeFile(ini_.path(), text); }
    std::string fileText() const { return readFile(ini_.path()); }

    TempFolder folder_;
    IniFile ini_;
};

// Before any read the record holds zeros, false and empty strings, whatever the file contains.
TEST_F(CommParamsTest, ANewRecordHasTheInitialValues) {
    const clsCommParams record(ini_);
    EXPECT_EQ(record.CommPortState(), 0);
    EXPECT_EQ(record.EMRConnectType(), 0);
    EXPECT_FALSE(record.DeviceActive());
    EXPECT_FALSE(record.UniqueXMLFileName());
    EXPECT_EQ(record.DeviceName(), "");
}

// In [1], "y" counts as active but "Yes" does not turn UniqueXMLFileName on. The lowercase
// "nv-810(usb)" still finds the uppercase entry, and EquipName drops the "(usb)" suffix.
TEST_F(CommParamsTest, ReadsAChannelSection) {
    useFile(kEquipment + "[1]\r\n"
                         "DeviceActive=y\r\n"
                         "DeviceName=nv-810(usb)\r\n"
                         "CommPort=3\r\n"
                         "DataPath=/data/out/\r\n"
                         "InDataPath=/data/in/\r\n"
                         "UniqueXMLFileName=Yes\r\n"
                         "WebDeviceID=W-1\r\n"
                         "[2]\r\n"
                         "DeviceActive=Y\r\n"
                         "DeviceName=Visiquant\r\n"
                         "InDataPath=/data/in/\r\n"
                         "UniqueXMLFileName=Y\r\n"
                         "Connection=ECP\r\n");
    clsCommParams record(ini_);
    ASSERT_TRUE(record.ReadDeviceParams(1));
    EXPECT_TRUE(record.DeviceActive());
    EXPECT_EQ(record.DeviceName(), "nv-810(usb)");
    EXPECT_EQ(record.EquipName(), "nv-810");
    EXPECT_EQ(record.CommPort(), "3");
    EXPECT_EQ(record.OutputFilePath(), "/data/out/");
    EXPECT_EQ(record.InputFilePath(), ""); // not an input-capable model
    EXPECT_FALSE(record.UniqueXMLFileName());
    EXPECT_EQ(record.EMRConnectType(), 0); // missing Connection reads as "Local File"
    EXPECT_EQ(record.WebDeviceID(), "W-1");
    EXPECT_EQ(serialFieldsOf(record), kNv810Usb);

    // Reading a second channel into the same record replaces every field. CommPort and WebDeviceID
    // are absent in [2], so they become empty instead of keeping [1]'s values. Connection=ECP
    // reads as 1.
    ASSERT_TRUE(record.ReadDeviceParams(2));
    EXPECT_EQ(record.InputFilePath(), "/data/in/");
    EXPECT_TRUE(record.UniqueXMLFileName());
    EXPECT_EQ(record.EMRConnectType(), 1);
    EXPECT_EQ(record.CommPort(), "");
    EXPECT_EQ(record.WebDeviceID(), "");
}

// Each case must fail and must also leave the serial fields empty. A missing DeviceName fails even
// when the other keys are present. An empty Connection fails, unlike a missing one. Entries with
// 12 or 9 fields fail as if the name were unknown.
TEST_F(CommParamsTest, ReadFailures) {
    struct Case {
        const char* section;
        const char* why;
    };
    const Case cases[] = {
        {"[1]\r\nDeviceActive=Y\r\nCommPort=1\r\nDataPath=/o/\r\nConnection=ECP\r\n",
         "no DeviceName"},
        {"[1]\r\nDeviceName=NV-310\r\nConnection=\r\n", "empty Connection"},
        {"[1]\r\nDeviceName=TQ-410\r\n", "equipment entry of 12 fields"},
        {"[1]\r\nDeviceName=TQ-415\r\n", "equipment entry of 9 fields"},
        {"[1]\r\nDeviceName=RefraxPlus\r\n", "no equipment entry"},
    };
    for (const Case& item : cases) {
        useFile(kEquipment + item.section);
        clsCommParams record(ini_);
        EXPECT_FALSE(record.ReadDeviceParams(1)) << item.why;
        EXPECT_EQ(serialFieldsOf(record), SerialFields{}) << item.why;
    }
}

TEST_F(CommParamsTest, EquipmentEntryMatching) {
    useFile(kEquipment);
    clsCommParams record(ini_);

    // Entries 1 and 6 share this name ignoring case, and entry 1's values are the ones loaded.
    EXPECT_TRUE(record.ReadFixedDeviceParams("nv-310"));
    EXPECT_EQ(serialFieldsOf(record), kNv310) << "the lower key number wins";

    // The full id decides: NV-810(USB) is not the entry NV-810.
    EXPECT_TRUE(record.ReadFixedDeviceParams("NV-810"));
    EXPECT_EQ(record.BaudRate(), "4800");

    // An unknown name clears the serial fields left by the earlier lookup.
    EXPECT_FALSE(record.ReadFixedDeviceParams("NV-810(RS232)"));
    EXPECT_EQ(serialFieldsOf(record), SerialFields{});

    // Without Number the fields keep their values.
    ASSERT_TRUE(record.ReadFixedDeviceParams("NV-310"));
    useFile("[Equipment]\r\n1=NV-810(USB):b:HARDWARE:1:4:800:19200:8:E:1:6\r\n");
    EXPECT_FALSE(record.ReadFixedDeviceParams("NV-810(USB)"));
    // Unlike the unknown name above, a lookup that fails for want of Number keeps the earlier
    // entry's values.
    EXPECT_EQ(serialFieldsOf(record), kNv310);
}

TEST_F(CommParamsTest, SettingTheDeviceNameLoadsItsSerialParameters) {
    useFile(kEquipment);
    clsCommParams record(ini_);
    // setDeviceName runs the lookup itself, so the serial fields follow the name. An unknown name
    // clears them.
    record.setDeviceName("NV-810(USB)");
    EXPECT_EQ(record.EquipName(), "NV-810");
    EXPECT_EQ(serialFieldsOf(record), kNv810Usb);
    record.setDeviceName("RefraxPlus");
    EXPECT_EQ(serialFieldsOf(record), SerialFields{});
}

// The file holds a comment, a partial [1] section followed by a blank line, and a foreign section,
// so the test can show what is left alone.
TEST_F(CommParamsTest, WritesEveryKeyAndKeepsTheRestOfTheFile) {
    useFile("; site file\r\n" + kEquipment +
            "[1]\r\n"
            "; lensmeter at the front desk\r\n"
            "DeviceActive=N\r\n"
            "DeviceName=NV-310\r\n"
            "InDataPath=/stale/\r\n"
            "Connection=Local File\r\n"
            "\r\n"
            "[Other]\r\n"
            "Key=Value\r\n");
    clsCommParams record(ini_);
    ASSERT_TRUE(record.ReadDeviceParams(1));
    record.setDeviceActive(true);
    record.setCommPort("5");
    record.setOutputFilePath("/data/out/");
    record.setUniqueXMLFileName(true);
    record.setEMRConnectType(1);
    record.setWebDeviceID("MAC-7");
    // Writing [1] updates existing lines in place and keeps the comment. Keys the section lacked
    // are added after its last key but before the blank line. InDataPath is written empty because
    // this model's read gave no input path.
    ASSERT_TRUE(record.WriteDeviceParams(1));
    ASSERT_TRUE(record.WriteDeviceParams(3));

    // The keys are written in this fixed order. Booleans become Y, and connect type 1 becomes ECP.
    const std::string written = "DeviceActive=Y\r\n"
                                "DeviceName=NV-310\r\n"
                                "CommPort=5\r\n"
                                "DataPath=/data/out/\r\n"
                                "InDataPath=\r\n"
                                "UniqueXMLFileName=Y\r\n"
                                "Connection=ECP\r\n"
                                "WebDeviceID=MAC-7\r\n";
    // [3] does not exist, so it is appended at the end of the file with all eight keys.
    EXPECT_EQ(fileText(), "; site file\r\n" + kEquipment +
                              "[1]\r\n"
                              "; lensmeter at the front desk\r\n"
                              "DeviceActive=Y\r\n"
                              "DeviceName=NV-310\r\n"
                              "InDataPath=\r\n"
                              "Connection=ECP\r\n"
                              "CommPort=5\r\n"
                              "DataPath=/data/out/\r\n"
                              "UniqueXMLFileName=Y\r\n"
                              "WebDeviceID=MAC-7\r\n"
                              "\r\n"
                              "[Other]\r\n"
                              "Key=Value\r\n"
                              "[3]\r\n" +
                              written);

    // A fresh record reading [3] gets back the values that were written, including the ECP
    // connection type.
    clsCommParams reread(ini_);
    ASSERT_TRUE(reread.ReadDeviceParams(3));
    EXPECT_EQ(reread.WebDeviceID(), "MAC-7");
    EXPECT_EQ(reread.EMRConnectType(), 1);
    EXPECT_TRUE(reread.UniqueXMLFileName());
}

// The folder of this path does not exist, so the write reports failure.
TEST_F(CommParamsTest, AWriteThatFailsGivesFalse) {
    IniFile unwritable(folder_.file("missing-folder/CalvetorCapture.ini"));
    clsCommParams record(unwritable);
    EXPECT_FALSE(record.WriteDeviceParams(1));

    useFile(kEquipment);
    clsCommParams other(ini_);
    // A value holding a line break is refused.
    other.setWebDeviceID("A\r\nDeviceActive=Y");
    other.setCommPort("2");
    EXPECT_FALSE(other.WriteDeviceParams(1));
    // Keys are written one by one, so CommPort, written before the refused WebDeviceID, stays in
    // the file even though the call returns false.
    EXPECT_EQ(ini_.GetString("1", "CommPort"), "2");
    EXPECT_EQ(ini_.GetString("1", "WebDeviceID", "none"), "none");
}

} // namespace
} // namespace calvetor::capture
