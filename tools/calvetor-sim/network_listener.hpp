// The instrument behind a network port: it listens on HOST:PORT and serves
// one connection at a time, raw ("tcp://") or as a Telnet server with the
// COM-PORT option ("rfc2217://"), which agrees to the options a client asks
// for, confirms every line setting and escapes its data.
#pragma once

#include "instrument_port.hpp"

#include "calvetor/telnet_stream.hpp"

#include <string>

namespace calvetor::sim {

class NetworkListener final : public InstrumentPort {
  public:
    // Listens on `url`, "rfc2217://HOST:PORT" or "tcp://HOST:PORT" with a
    // numeric host. Throws std::invalid_argument for another text and
    // std::runtime_error when the port cannot be listened on.
    explicit NetworkListener(const std::string& url);
    ~NetworkListener() override;
    NetworkListener(const NetworkListener&) = delete;
    NetworkListener& operator=(const NetworkListener&) = delete;

    // Whether `url` is a network port for --listen (its scheme only).
    static bool isNetworkUrl(const std::string& url);

    std::string name() const override { return url_; }
    bool programPresent() override;
    int waitDescriptor() override;
    std::string receive() override;
    std::size_t send(std::string_view bytes) override;

  private:
    void dropConnection();
    // Telnet commands taken out of `wire`; answers sent back.
    std::string decode(std::string_view wire);
    void answerOption(unsigned char verb, unsigned char option);
    void confirm(std::string_view payload);

    std::string url_;
    bool telnet_ = false;
    int listener_ = -1;
    int connection_ = -1;
    telnet::StreamDecoder decoder_;
};

} // namespace calvetor::sim
