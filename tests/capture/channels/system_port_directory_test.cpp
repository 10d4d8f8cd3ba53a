/*
 * Tests how SystemPortDirectory turns a CommPort value into a device path, how it judges whether
 * that device exists, and when two values name the same device. It also covers network address
 * parsing, the "Connected:" label, and the listing of serial ports found under device and sysfs
 * folders. A bare number comes from the [Ports] section of the INI file when that section has a
 * usable entry, and otherwise from /dev/ttyS with one less. The directory keeps the IniFile rather
 * than a copy of its contents, so rewriting the file between calls changes the next answer.
 */
#include "channels/system_port_directory.hpp"

#include "channels/network_address.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace calvetor::capture {
namespace {

using testing::TempFolder;
using testing::writeFile;

class SystemPortDirectoryTest : public ::testing::Test {
  protected:
    // An INI file with `ports` as its [Ports] section ("" for none).
    void useIni(const std::string& ports) {
        // Every INI written here starts with a [1] section holding CommPort=3, and the given
        // [Ports] text follows it, using the same CRLF line ends.
        writeFile(ini.path(), "[1]\r\nCommPort=3\r\n" + ports);
    }

    // Members are built in declaration order: the folder first, then the INI inside it, then the
    // directory that reads the INI.
    TempFolder folder;
    IniFile ini{folder.file("CalvetorCapture.ini")};
    SystemPortDirectory ports{ini};
};

TEST_F(SystemPortDirectoryTest, NumbersLeadToTheirPortsEntryOrToTheMatchingTtyS) {
    // COM5's value has spaces around it and COM6's value is empty, so trimming and the fallback
    // for empty entries are both exercised.
    useIni("[Ports]\r\nCOM3=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0\r\n"
           "COM5=  /dev/ttyUSB1  \r\nCOM6=\r\n");
    // A number n without an entry maps to ttyS(n-1), so "1" gives ttyS0 and "40" gives ttyS39.
    // "03" still finds COM3. "0" and a number too large for any integer give "", as does any
    // relative name, including "COM3" itself.
    const std::pair<const char*, const char*> cases[] = {
        {"3", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"},
        {" 3 ", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"},
        {"03", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"},
        {"5", "/dev/ttyUSB1"},
        {"6", "/dev/ttyS5"}, // an empty entry maps nothing
        {"1", "/dev/ttyS0"},
        {"40", "/dev/ttyS39"},
        {"/dev/ttyACM0", "/dev/ttyACM0"},
        {" /dev/ttyACM0 ", "/dev/ttyACM0"},
        {"", ""},
        {"0", ""},
        {"99999999999999999999", ""},
        {"ttyUSB0", ""}, // relative: nothing may depend on the working folder
        {"COM3", ""},
    };
    // The streamed input names the failing case in the test output.
    for (const auto& [commPort, path] : cases)
        EXPECT_EQ(ports.devicePath(commPort), path) << "'" << commPort << "'";
}

// Network ports are their own devices; a COM number may lead to one.
TEST_F(SystemPortDirectoryTest, NetworkPortsExistWhenValidAndConflictByHostAndPort) {
    // COM8's port part is not a number, so that entry is not a valid address and maps to nothing.
    useIni("[Ports]\r\nCOM7=rfc2217://Server.Clinic:4001\r\nCOM8=tcp://server:notaport\r\n");
    EXPECT_EQ(ports.devicePath(" tcp://10.1.2.3:4001 "), "tcp://10.1.2.3:4001");
    EXPECT_EQ(ports.devicePath("7"), "rfc2217://Server.Clinic:4001");
    EXPECT_TRUE(ports.exists("7"));
    EXPECT_FALSE(ports.exists("8"));
    EXPECT_EQ(ports.devicePath("8"), "");
    EXPECT_FALSE(ports.exists("tcp://10.1.2.3"));

    // Host names compare without regard to case, and the scheme is ignored: the rfc2217 and tcp
    // spellings of server.clinic:4001 are one device.
    EXPECT_TRUE(ports.sameDevice("7", "tcp://server.clinic:4001"));
    EXPECT_FALSE(ports.sameDevice("7", "rfc2217://server.clinic:4002"));
    EXPECT_FALSE(ports.sameDevice("7", "rfc2217://other:4001"));
    EXPECT_FALSE(ports.sameDevice("tcp://dev:1", "/dev/null"));
    EXPECT_EQ(connectedLabel("7"), "Connected: COM7");
    // The label drops the scheme but keeps the brackets around an IPv6 host.
    EXPECT_EQ(connectedLabel("rfc2217://[fe80::1]:4001"), "Connected: [fe80::1]:4001");
}

TEST(NetworkAddress, ParsesSchemeHostAndPort) {
    struct Case {
        const char* text;
        std::optional<NetworkAddress> address;
    };
    // Valid addresses have a known scheme in any case, optional surrounding spaces, a non-empty
    // host and a port from 1 to 65535. The host is stored without brackets. Anything with a user
    // part, a path, spaces or a bare IPv6 host is refused.
    const Case cases[] = {
        {"rfc2217://127.0.0.1:7000", NetworkAddress{NetworkProtocol::Rfc2217, "127.0.0.1", 7000}},
        {" RFC2217://srv:1 ", NetworkAddress{NetworkProtocol::Rfc2217, "srv", 1}},
        {"tcp://[::1]:65535", NetworkAddress{NetworkProtocol::RawTcp, "::1", 65535}},
        {"tcp://srv:0", std::nullopt},
        {"tcp://srv:65536", std::nullopt},
        {"tcp://srv:", std::nullopt},
        {"tcp://:80", std::nullopt},
        {"tcp://srv:80/path", std::nullopt},
        {"tcp://user@srv:80", std::nullopt},
        {"tcp://::1:80", std::nullopt}, // IPv6 wants brackets
        {"tcp://[srv]:80", std::nullopt},
        {"tcp://s rv:80", std::nullopt},
        {"telnet://srv:23", std::nullopt},
        {"/dev/ttyS0", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parseNetworkAddress(c.text);
        // Stopping on a mismatch keeps the lines below from reading an empty optional.
        ASSERT_EQ(parsed.has_value(), c.address.has_value()) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->protocol, c.address->protocol) << c.text;
        EXPECT_EQ(parsed->host, c.address->host) << c.text;
        EXPECT_EQ(parsed->port, c.address->port) << c.text;
    }
}

TEST_F(SystemPortDirectoryTest, WithoutAPortsSectionNumbersAreTtyS) {
    useIni("");
    EXPECT_EQ(ports.devicePath("3"), "/dev/ttyS2");
    // The rewritten file has no [1] section; only [Ports] matters to the lookup.
    writeFile(ini.path(), "[Ports]\r\nCOM3=/dev/ttyUSB0\r\n"); // read at every lookup
    EXPECT_EQ(ports.devicePath("3"), "/dev/ttyUSB0");
}

// A link to a character device counts, but a regular file counts even when an entry points to it.
// Dangling links, folders and the empty string do not count.
TEST_F(SystemPortDirectoryTest, ExistsOnlyForCharacterDevices) {
    const std::string link = folder.file("null-link");
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    const std::string dangling = folder.file("dangling");
    ASSERT_EQ(symlink(folder.file("missing").c_str(), dangling.c_str()), 0);
    writeFile(folder.file("regular"), "x");
    useIni("[Ports]\r\nCOM3=" + link + "\r\nCOM4=" + folder.file("regular") + "\r\n");

    EXPECT_TRUE(ports.exists("/dev/null"));
    EXPECT_TRUE(ports.exists(link));
    EXPECT_TRUE(ports.exists("3"));
    EXPECT_FALSE(ports.exists("4"));
    EXPECT_FALSE(ports.exists(folder.file("regular")));
    EXPECT_FALSE(ports.exists(folder.file("missing")));
    EXPECT_FALSE(ports.exists(dangling));
    EXPECT_FALSE(ports.exists(folder.path())); // a folder
    EXPECT_FALSE(ports.exists(""));
}

TEST_F(SystemPortDirectoryTest, SameDeviceFollowsNumbersAndLinks) {
    const std::string link = folder.file("null-link");
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    useIni("[Ports]\r\nCOM3=" + link + "\r\nCOM4=" + folder.file("gone") + "\r\n");

    EXPECT_TRUE(ports.sameDevice("3", link));
    EXPECT_TRUE(ports.sameDevice("3", "/dev/null"));
    EXPECT_TRUE(ports.sameDevice(" 3", "3 "));
    EXPECT_FALSE(ports.sameDevice("3", "/dev/zero"));
    EXPECT_FALSE(ports.sameDevice("3", "4"));
    // Missing devices: the same path once resolved.
    EXPECT_TRUE(ports.sameDevice("4", folder.path() + "./gone"));
    EXPECT_FALSE(ports.sameDevice("4", folder.file("other")));
    // Values that map to no device never match, not even an identical value.
    EXPECT_FALSE(ports.sameDevice("", ""));
    EXPECT_FALSE(ports.sameDevice("0", "0"));
}

TEST(SystemPortDirectory, TheSiteExampleMapsItsPortsAsItsCommentsSay) {
    // Ties the test to the example INI shipped in the source tree, so editing that file's mappings
    // means editing these expectations.
    const IniFile example(CALVETOR_SOURCE_DIR "/site/CalvetorCapture.ini");
    const SystemPortDirectory ports(example);
    EXPECT_EQ(ports.devicePath("1"),
              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    EXPECT_EQ(ports.devicePath("3"), "/dev/ttyS2");
}

TEST(ConnectedLabel, ShowsACommNumberOrThePath) {
    EXPECT_EQ(connectedLabel("3"), "Connected: COM3");
    EXPECT_EQ(connectedLabel(" 12 "), "Connected: COM12");
    EXPECT_EQ(connectedLabel("/dev/ttyUSB0"), "Connected: /dev/ttyUSB0");
}

TEST(ListSerialPorts, ListsStableNamesFirstThenTheNodesInNaturalOrder) {
    namespace fs = std::filesystem;
    // The dev and sys roots are temporary folders, so the listing reads a tree built here instead
    // of the real /dev and /sys.
    TempFolder dev, sys;
    fs::create_directories(dev.path() + "serial/by-id");
    const auto node = [&](const std::string& name) {
        fs::create_symlink("/dev/null", dev.path() + name); // stands in for a tty
    };
    const auto uart = [&](const std::string& name, const std::string& type) {
        fs::create_directories(sys.path() + name);
        writeFile(sys.path() + name + "/type", type + "\n");
    };
    node("serial/by-id/usb-FTDI_B-if00-port0");
    node("serial/by-id/usb-FTDI_A-if00-port0");
    fs::create_symlink(dev.path() + "missing", dev.path() + "serial/by-id/usb-gone");
    for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttyUSB1", "ttyUSB0", "ttyACM0"})
        node(name);
    writeFile(dev.path() + "ttyUSB2", ""); // not a device
    node("ttySC0");                        // another driver's names are not listed
    // A ttyS node is listed only when its sysfs type is non-zero, which drops ttyS1.
    uart("ttyS0", "4");
    uart("ttyS1", "0"); // no UART behind it
    uart("ttyS10", "4");
    uart("ttyS2", "1");

    std::vector<std::string> listed;
    for (const SerialPortEntry& port : listSerialPorts(dev.path(), sys.path()))
        listed.push_back(port.path.substr(dev.path().size()) + " " + port.device);
    // Links under by-id come first, sorted by name and shown with their resolved target, and the
    // dangling one is left out. ttyS nodes follow in numeric order (ttyS2 before ttyS10), then
    // ttyUSB, then ttyACM.
    const std::vector<std::string> expected = {
        "serial/by-id/usb-FTDI_A-if00-port0 /dev/null",
        "serial/by-id/usb-FTDI_B-if00-port0 /dev/null",
        "ttyS0 " + dev.path() + "ttyS0",
        "ttyS2 " + dev.path() + "ttyS2",
        "ttyS10 " + dev.path() + "ttyS10",
        "ttyUSB0 " + dev.path() + "ttyUSB0",
        "ttyUSB1 " + dev.path() + "ttyUSB1",
        "ttyACM0 " + dev.path() + "ttyACM0",
    };
    EXPECT_EQ(listed, expected);

    // The arrow appears only when a listed path differs from its device.
    EXPECT_EQ(portListText({{"/dev/serial/by-id/x", "/dev/ttyUSB0"}, {"/dev/ttyS0", "/dev/ttyS0"}}),
              "/dev/serial/by-id/x -> /dev/ttyUSB0\n/dev/ttyS0\n");
}

} // namespace
} // namespace calvetor::capture
