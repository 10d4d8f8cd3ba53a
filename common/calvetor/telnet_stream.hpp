// A Telnet byte stream (RFC 854/855): data with every 255 (IAC) doubled,
// option requests and subnegotiations between it. Shared by the capture
// program's device-server client and the simulated instrument's server.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace calvetor::telnet {

inline constexpr unsigned char kIac = 255;
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kSb = 250;
inline constexpr unsigned char kSe = 240;
inline constexpr unsigned char kBinary = 0;
inline constexpr unsigned char kSuppressGoAhead = 3;
inline constexpr unsigned char kComPortOption = 44;

// Every 255 doubled.
inline std::string escaped(std::string_view data) {
    std::string wire;
    wire.reserve(data.size());
    for (const char c : data) {
        wire += c;
        if (static_cast<unsigned char>(c) == kIac) wire += c;
    }
    return wire;
}

// IAC `verb` `option`.
inline std::string command(unsigned char verb, unsigned char option) {
    return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// IAC SB `option` `code` `value` (escaped) IAC SE.
inline std::string subnegotiation(unsigned char option, unsigned char code,
                                  std::string_view value) {
    std::string text{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(option),
                     static_cast<char>(code)};
    text += escaped(value);
    text += static_cast<char>(kIac);
    text += static_cast<char>(kSe);
    return text;
}

// Takes the data out of a stream that arrives in pieces, which may end
// anywhere, even inside a command.
class StreamDecoder {
  public:
    // A subnegotiation longer than this is cut, so that a peer cannot make it
    // grow.
    static constexpr std::size_t kMaxSubnegotiation = 64;

    // The data of `bytes`; `onOption(verb, option)` for every WILL, WONT, DO
    // and DONT, `onSubnegotiation(payload)` for every IAC SB payload IAC SE
    // (payload unescaped), in stream order.
    template <typename OnOption, typename OnSubnegotiation>
    std::string decode(std::string_view bytes, OnOption onOption,
                       OnSubnegotiation onSubnegotiation) {
        std::string data;
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            switch (phase_) {
            case Phase::Data:
                if (byte == kIac)
                    phase_ = Phase::Iac;
                else
                    data += c;
                break;
            case Phase::Iac:
                phase_ = Phase::Data;
                if (byte == kIac) {
                    data += c;
                } else if (byte >= kWill && byte <= kDont) {
                    verb_ = byte;
                    phase_ = Phase::Option;
                } else if (byte == kSb) {
                    payload_.clear();
                    phase_ = Phase::Subnegotiation;
                } // any other command (NOP, GA, ...) carries nothing
                break;
            case Phase::Option:
                phase_ = Phase::Data;
                onOption(verb_, byte);
                break;
            case Phase::Subnegotiation:
                if (byte == kIac)
                    phase_ = Phase::SubnegotiationIac;
                else
                    keep(c);
                break;
            case Phase::SubnegotiationIac:
                if (byte == kIac) {
                    keep(c);
                    phase_ = Phase::Subnegotiation;
                } else {
                    phase_ = Phase::Data;
                    if (byte == kSe) onSubnegotiation(std::string_view(payload_));
                }
                break;
            }
        }
        return data;
    }

  private:
    enum class Phase { Data, Iac, Option, Subnegotiation, SubnegotiationIac };
    void keep(char c) {
        if (payload_.size() < kMaxSubnegotiation) payload_ += c;
    }

    Phase phase_ = Phase::Data;
    unsigned char verb_ = 0;
    std::string payload_;
};

} // namespace calvetor::telnet
