// Pieces of the serial-port tests: Qt's event loop run for a bounded time, a
// pseudo-terminal pair whose master plays the instrument, and a listener
// that collects what a port reports.
#pragma once

#include "channels/serial_port.hpp"
#include "qt/qt_event_loop.hpp"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace calvetor::capture::testing {

// A QCoreApplication and the channels' loop on it, for one test.
class QtLoop {
  public:
    QtLoop();
    ~QtLoop();
    EventLoop& loop() { return loop_; }
    // Runs the loop until `done` answers true or `limit` has passed; the
    // answer of `done` at the end. The limit only bounds a failure.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(30000));
    // Runs the events already waiting, without waiting for more.
    void runPending();

  private:
    std::unique_ptr<QCoreApplication> application_;
    QtEventLoop loop_;
};

class PtyPair {
  public:
    PtyPair(); // a raw, non-blocking master
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master() const { return master_; }
    const std::string& slave() const { return slave_; }
    void closeMaster();
    void writeAll(const std::string& bytes);
    // Whatever the master has received now.
    std::string readAvailable();

  private:
    int master_ = -1;
    std::string slave_;
};

class RecordingListener : public SerialPortListener {
  public:
    SerialPort* port = nullptr; // read from on every arrival
    std::string received;
    std::vector<int> events;
    int hangUps = 0;
    int connects = 0;
    std::vector<std::string> notices;

    void DevComm_Receive() override { received += port->readAll(); }
    void DevComm_CommEvent(int code) override { events.push_back(code); }
    void DevComm_HangUp() override { ++hangUps; }
    void DevComm_Connected() override { ++connects; }
    void DevComm_Notice(const std::string& text) override { notices.push_back(text); }
};

// A server on 127.0.0.1 that takes one connection at a time, never blocking:
// the device server a network port connects to.
class LoopbackServer {
  public:
    LoopbackServer(); // listening on a port the system chose
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    unsigned short port() const { return port_; }
    // Takes a waiting connection; true while one is held.
    bool accept();
    bool connected() const { return connection_ >= 0; }
    void send(const std::string& bytes);
    // Whatever has arrived now; a closed connection is let go.
    std::string receiveAvailable();
    void closeConnection();

  private:
    int listener_ = -1;
    int connection_ = -1;
    unsigned short port_ = 0;
};

// A TCP port of 127.0.0.1 that nobody listens on now, for a server the
// test starts.
unsigned short freeLoopbackPort();

// Every byte value once, in order.
std::string allByteValues();

} // namespace calvetor::capture::testing
