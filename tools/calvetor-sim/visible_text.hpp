// Received bytes as one printable line: STX, ETX, CR and LF by name, every
// other byte outside printable ASCII, and "<" itself, as <0xNN>, so that no
// received text can make a line or a name of its own.
#pragma once

#include <string>
#include <string_view>

namespace calvetor::sim {

std::string visibleText(std::string_view bytes);

} // namespace calvetor::sim
