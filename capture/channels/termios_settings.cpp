/*
 * Parses the settings text through fixed lookup tables and turns the result into raw termios
 * attributes. applyLine then installs them, falling back to the device's own framing when the
 * kernel refuses it. A field missing from its table throws through invalidSettings, so
 * parseLineSettings either returns a complete LineParameters or throws.
 */
#include "termios_settings.hpp"

#include "app/error.hpp"
#include "app/text.hpp"

#include <array>
#include <cerrno>
#include <utility>

namespace calvetor::capture {
namespace {

// Only the rates listed here are accepted; "14400" has no entry and throws even though it is all
// digits.
constexpr std::array<std::pair<std::string_view, speed_t>, 26> kSpeeds = {{
    {"50", B50},           {"75", B75},           {"110", B110},         {"134", B134},
    {"150", B150},         {"200", B200},         {"300", B300},         {"600", B600},
    {"1200", B1200},       {"1800", B1800},       {"2400", B2400},       {"4800", B4800},
    {"9600", B9600},       {"19200", B19200},     {"38400", B38400},     {"57600", B57600},
    {"115200", B115200},   {"230400", B230400},   {"460800", B460800},   {"500000", B500000},
    {"576000", B576000},   {"921600", B921600},   {"1000000", B1000000}, {"1152000", B1152000},
    {"1500000", B1500000}, {"2000000", B2000000},
}};

constexpr std::array<std::pair<std::string_view, Parity>, 5> kParities = {{
    {"N", Parity::None},
    {"E", Parity::Even},
    {"O", Parity::Odd},
    {"M", Parity::Mark},
    {"S", Parity::Space},
}};

constexpr std::array<std::pair<std::string_view, tcflag_t>, 4> kCharacterSizes = {{
    {"5", CS5},
    {"6", CS6},
    {"7", CS7},
    {"8", CS8},
}};

// Whether two stop bits are sent; 1.5 is as near as a termios line comes.
constexpr std::array<std::pair<std::string_view, bool>, 3> kStopBits = {{
    {"1", false},
    {"1.5", true},
    {"2", true},
}};

// The c_cflag bits that applyLine may take from the device instead of from the wanted attributes.
constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR;

// Compares only the flag words, both speeds and VMIN/VTIME; the other c_cc entries are ignored.
bool sameAttributes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME];
}

[[noreturn]] void invalidSettings(std::string_view settings) {
    throw Error(codes::kInvalidPropertyValue, kProgramSource,
                "Invalid property value: line settings '" + std::string(settings) + "'");
}

template <typename Value, std::size_t Size>
Value lookUp(const std::array<std::pair<std::string_view, Value>, Size>& table,
             const std::string& text, std::string_view settings) {
    // The match is exact, so " 8" fails here; callers trim each field, and upper-case the parity,
    // before the lookup.
    for (const auto& [name, value] : table)
        if (name == text) return value;
    invalidSettings(settings);
}

} // namespace

LineParameters parseLineSettings(std::string_view settings) {
    const std::vector<std::string> fields = split(settings, ',');
    // Exactly four fields are required; "9600,N,8" has three and throws.
    if (fields.size() != 4) invalidSettings(settings);
    LineParameters line;
    const std::string baudRate = trimBlanks(fields[0]);
    line.speed = lookUp(kSpeeds, baudRate, settings);
    line.baudRate = std::stoul(baudRate); // digits only, as the table holds
    // Parity is matched after upper-casing, so "e" is accepted as even.
    line.parity = lookUp(kParities, upperCase(trimBlanks(fields[1])), settings);
    line.characterSize = lookUp(kCharacterSizes, trimBlanks(fields[2]), settings);
    line.twoStopBits = lookUp(kStopBits, trimBlanks(fields[3]), settings);
    return line;
}

void configureRawLine(termios& attributes, const LineParameters& line, Handshake handshaking) {
    cfmakeraw(&attributes);
    attributes.c_cc[VMIN] = 1; // with VMIN 0 a read of nothing would look like a hang-up
    attributes.c_cc[VTIME] = 0;
    cfsetispeed(&attributes, line.speed);
    cfsetospeed(&attributes, line.speed);

    // All framing and hardware-flow bits are cleared first, so bits left from the device's
    // previous setup cannot mix with the new ones.
    attributes.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    attributes.c_cflag |= line.characterSize | CREAD | CLOCAL;
    switch (line.parity) {
    case Parity::None:
        break;
    case Parity::Even:
        attributes.c_cflag |= PARENB;
        break;
    case Parity::Odd:
        attributes.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Mark:
        // Mark parity sets PARENB with CMSPAR and PARODD; space parity leaves PARODD clear.
        attributes.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        attributes.c_cflag |= PARENB | CMSPAR;
        break;
    }
    if (line.twoStopBits) attributes.c_cflag |= CSTOPB;

    // Software flow control stays off unless XON/XOFF is chosen; hardware handshaking uses CRTSCTS
    // instead.
    attributes.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (handshaking == Handshake::XonXoff) attributes.c_iflag |= IXON | IXOFF;
    if (handshaking == Handshake::Hardware) attributes.c_cflag |= CRTSCTS;
}

bool applyLine(int fd, const termios& wanted) {
    if (tcsetattr(fd, TCSANOW, &wanted) == 0) return true;
    termios held{};
    // Only EINVAL leads to the retry; any other error fails at once.
    if (errno != EINVAL || tcgetattr(fd, &held) != 0) return false;
    termios rest = wanted;
    // The retry keeps the device's current framing bits and everything else that was wanted, such
    // as the speed and raw mode.
    rest.c_cflag = (wanted.c_cflag & ~kFraming) | (held.c_cflag & kFraming);
    if (tcsetattr(fd, TCSANOW, &rest) == 0) return true;
    // A second EINVAL still counts as success when reading the attributes back shows that the rest
    // is already in place.
    return errno == EINVAL && tcgetattr(fd, &held) == 0 && sameAttributes(held, rest);
}

} // namespace calvetor::capture
