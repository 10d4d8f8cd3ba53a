/*
 * Builds the client's Telnet negotiation and COM-PORT commands and decodes what the server sends.
 * offers() marks each option it requests, so that receive(), through onOption, can tell an answer
 * from a new request. lineCommands() encodes the line as COM-PORT subnegotiations, and the
 * server's line-state notifications become line-error event codes. ours_ and theirs_ hold the
 * state of each option for this side and for the server, indexed by the option byte.
 */
#include "telnet_com_port.hpp"

#include <utility>

namespace calvetor::capture {
namespace {

using namespace telnet;

// COM-PORT commands of the client; the server answers each with its code
// plus 100.
constexpr unsigned char kSetBaudRate = 1;
constexpr unsigned char kSetDataSize = 2;
constexpr unsigned char kSetParity = 3;
constexpr unsigned char kSetStopSize = 4;
constexpr unsigned char kSetControl = 5;
constexpr unsigned char kSetLineStateMask = 10;
constexpr unsigned char kServerOffset = 100;
constexpr unsigned char kNotifyLineState = 6;

// Line-state bits.
constexpr unsigned char kFramingErrorBit = 0x08;
constexpr unsigned char kParityErrorBit = 0x04;
constexpr unsigned char kOverrunErrorBit = 0x02;

// Wraps a COM-PORT command code and its value in a subnegotiation of the COM-PORT option.
std::string comPortCommand(unsigned char code, std::string_view value) {
    return subnegotiation(kComPortOption, code, value);
}

std::string byteValue(unsigned value) {
    return std::string(1, static_cast<char>(value));
}

// Anything other than CS5, CS6 or CS7 is sent as 8 data bits.
unsigned dataSize(tcflag_t characterSize) {
    switch (characterSize) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

// Odd is 2 and Even is 3 here, unlike the order of the Parity enum. The return after the switch
// covers a value outside the enum.
unsigned parityValue(Parity parity) {
    switch (parity) {
    case Parity::None:
        return 1;
    case Parity::Odd:
        return 2;
    case Parity::Even:
        return 3;
    case Parity::Mark:
        return 4;
    case Parity::Space:
        return 5;
    }
    return 1;
}

// Outbound flow control: 1 none, 2 XON/XOFF, 3 hardware.
unsigned controlValue(Handshake handshaking) {
    switch (handshaking) {
    case Handshake::None:
        return 1;
    case Handshake::XonXoff:
        return 2;
    case Handshake::Hardware:
        return 3;
    }
    return 1;
}

} // namespace

bool TelnetComPortClient::supportedHere(unsigned char option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

bool TelnetComPortClient::supportedThere(unsigned char option) {
    return option == kBinary || option == kSuppressGoAhead;
}

std::string TelnetComPortClient::offers() {
    std::string text;
    // Each offer marks its option as asked, so the server's agreeing WILL or DO is taken as the
    // answer and is not answered again.
    for (const unsigned char option : {kBinary, kSuppressGoAhead, kComPortOption}) {
        ours_[option].asked = true;
        text += command(kWill, option);
    }
    for (const unsigned char option : {kBinary, kSuppressGoAhead}) {
        theirs_[option].asked = true;
        text += command(kDo, option);
    }
    return text;
}

std::string TelnetComPortClient::lineCommands(const LineParameters& line, Handshake handshaking) {
    const unsigned long baud = line.baudRate;
    // The rate goes as four bytes, most significant first: 9600 (0x2580) becomes 00 00 25 80.
    const std::string baudValue{
        static_cast<char>((baud >> 24) & 0xFF), static_cast<char>((baud >> 16) & 0xFF),
        static_cast<char>((baud >> 8) & 0xFF), static_cast<char>(baud & 0xFF)};
    return comPortCommand(kSetBaudRate, baudValue) +
           comPortCommand(kSetDataSize, byteValue(dataSize(line.characterSize))) +
           comPortCommand(kSetParity, byteValue(parityValue(line.parity))) +
           comPortCommand(kSetStopSize, byteValue(line.twoStopBits ? 2 : 1)) +
           comPortCommand(kSetControl, byteValue(controlValue(handshaking))) +
           comPortCommand(kSetLineStateMask,
                          byteValue(kFramingErrorBit | kParityErrorBit | kOverrunErrorBit));
}

TelnetComPortClient::Received TelnetComPortClient::receive(std::string_view bytes,
                                                           std::string& answers) {
    Received received;
    // decoder_ persists between calls, so a command split across two receives is finished by the
    // next one. The callbacks run as the decoder meets each command, and data is collected around
    // them.
    received.data = decoder_.decode(
        bytes, [&](unsigned char verb, unsigned char option) { onOption(verb, option, answers); },
        [&](std::string_view payload) { onSubnegotiation(payload, received); });
    return received;
}

// Each side answers a request that would change an option's state, and
// never one that confirms it, so that two sides cannot loop.
void TelnetComPortClient::onOption(unsigned char verb, unsigned char option, std::string& answers) {
    // DO and DONT concern options this side performs (ours_); WILL and WONT concern the server's
    // options (theirs_).
    const bool aboutUs = verb == kDo || verb == kDont;
    const bool wanted = verb == kDo || verb == kWill;
    OptionState& state = aboutUs ? ours_[option] : theirs_[option];
    const bool supported = aboutUs ? supportedHere(option) : supportedThere(option);
    // The pending-request flag is used up by any reply to the option, whatever its verb.
    const bool asked = std::exchange(state.asked, false);

    if (wanted && supported) {
        // After offers() has sent WILL BINARY, the server's DO BINARY finds asked set and enables
        // the option without a reply. An unrequested DO BINARY gets WILL BINARY back.
        if (!state.enabled && !asked) answers += command(aboutUs ? kWill : kDo, option);
        state.enabled = true;
    } else if (wanted) {
        // An unsupported option is refused every time it is requested, enabled or not.
        answers += command(aboutUs ? kWont : kDont, option);
    } else {
        // A DONT or WONT is acknowledged only when it turns an enabled option off and does not
        // answer our own request.
        if (state.enabled && !asked) answers += command(aboutUs ? kWont : kDont, option);
        state.enabled = false;
    }
    // Only this side's COM-PORT state sets the flag, and a later DO clears it again.
    if (aboutUs && option == kComPortOption) comPortRefused_ = !state.enabled;
}

void TelnetComPortClient::onSubnegotiation(std::string_view payload, Received& received) {
    // Only the server's NOTIFY-LINESTATE (6 + 100 = 106) with at least one value byte is used.
    // Other COM-PORT answers and other options' subnegotiations are dropped.
    if (payload.size() < 3 || static_cast<unsigned char>(payload[0]) != kComPortOption ||
        static_cast<unsigned char>(payload[1]) != kServerOffset + kNotifyLineState)
        return;
    const auto lineState = static_cast<unsigned char>(payload[2]);
    // Events come in framing, overrun, parity order whatever the bit positions; 0x0A gives
    // framing, then overrun.
    if (lineState & kFramingErrorBit) received.lineErrors.push_back(comm_events::kFramingError);
    if (lineState & kOverrunErrorBit) received.lineErrors.push_back(comm_events::kOverrun);
    if (lineState & kParityErrorBit) received.lineErrors.push_back(comm_events::kParityError);
}

} // namespace calvetor::capture
