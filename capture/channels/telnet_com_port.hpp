// The client's side of Telnet with the COM-PORT option (RFC 2217): data with
// its IAC bytes escaped on the way out and unescaped on the way in, the
// option negotiation, the commands that set the device server's line, and
// the server's line-state notifications as line-error events.
#pragma once

#include "serial_port.hpp"
#include "termios_settings.hpp"

#include "calvetor/telnet_stream.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace calvetor::capture {

class TelnetComPortClient {
  public:
    // What a piece of the stream held: the device's data, and the events of
    // the line errors the server reported, in code order per notification.
    struct Received {
        std::string data;
        std::vector<int> lineErrors;
    };

    // What the client asks for as soon as it is connected: binary transfer
    // both ways, no go-aheads, and the COM-PORT option.
    std::string offers();
    // The commands that give the server's port `line` and `handshaking`, and
    // ask for notifications of framing, parity and overrun errors.
    static std::string lineCommands(const LineParameters& line, Handshake handshaking);

    // Decodes `bytes`, which may end anywhere, even inside a command; the
    // answers the negotiation calls for are appended to `answers`.
    Received receive(std::string_view bytes, std::string& answers);

    // The server agreed to the COM-PORT option.
    bool comPortAccepted() const { return ours_[telnet::kComPortOption].enabled; }
    // The server refused it (a raw Telnet server).
    bool comPortRefused() const { return comPortRefused_; }

  private:
    struct OptionState {
        bool enabled = false;
        bool asked = false; // our request awaits its answer
    };
    // Options this side may do (WILL) and may ask the server to do (DO).
    static bool supportedHere(unsigned char option);
    static bool supportedThere(unsigned char option);

    void onOption(unsigned char verb, unsigned char option, std::string& answers);
    static void onSubnegotiation(std::string_view payload, Received& received);

    telnet::StreamDecoder decoder_;
    std::array<OptionState, 256> ours_{}, theirs_{};
    bool comPortRefused_ = false;
};

} // namespace calvetor::capture
