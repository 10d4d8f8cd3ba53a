// The instrument's end of a pseudo-terminal: the master, with the slave in
// raw mode and reachable through a symbolic link.
#pragma once

#include "instrument_port.hpp"

#include <string>

namespace calvetor::sim {

class PseudoTerminal final : public InstrumentPort {
  public:
    // Creates the pair and points `linkPath` at the slave, replacing an
    // earlier link (never any other kind of file). Throws std::runtime_error.
    explicit PseudoTerminal(std::string linkPath);
    // Removes the link if it still leads to this slave, then closes the
    // master: the other side sees a hang-up.
    ~PseudoTerminal() override;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    const std::string& slaveName() const { return slaveName_; }
    // Some program holds the slave open. The slave is opened and closed once
    // at creation, so that the master reports a hang-up until the next open.
    bool slaveOpen() const;

    std::string name() const override { return slaveName_; }
    bool programPresent() override { return slaveOpen(); }
    // While no one holds the slave the master reports a hang-up without end:
    // it is then looked at every few milliseconds instead of watched.
    int waitDescriptor() override { return slaveOpen() ? master_ : -1; }
    std::string receive() override;
    std::size_t send(std::string_view bytes) override;

  private:
    std::string linkPath_;
    std::string slaveName_;
    int master_ = -1;
};

} // namespace calvetor::sim
