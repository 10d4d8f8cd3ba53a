// The instrument's end of a pseudo-terminal: the master, with the slave in
// raw mode and reachable through a symbolic link.
#pragma once

#include <string>

namespace calvetor::sim {

class PseudoTerminal {
  public:
    // Creates the pair and points `linkPath` at the slave, replacing an
    // earlier link (never any other kind of file). Throws std::runtime_error.
    explicit PseudoTerminal(std::string linkPath);
    // Removes the link if it still leads to this slave, then closes the
    // master: the other side sees a hang-up.
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    const std::string& slaveName() const { return slaveName_; }
    // Some program holds the slave open. The slave is opened and closed once
    // at creation, so that the master reports a hang-up until the next open.
    bool slaveOpen() const;

  private:
    std::string linkPath_;
    std::string slaveName_;
    int master_ = -1;
};

} // namespace calvetor::sim
