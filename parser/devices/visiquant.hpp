// The pieces of the Visiquant parser: the checksum and the walk through one
// block of record lines.
#pragma once

#include <string>
#include <string_view>

namespace calvetor {

class clsCalvetor;

// The blocks of a Visiquant message, in the order they are looked for.
enum VisiquantDevice { kRefraction = 1, kLensmeter = 2, kAutorefractor = 3, kKeratometer = 4 };

// True when the message starts with "*" and the character codes from there
// through the first "@" add up to the hexadecimal number after that "@".
// Checksum digits that are not hexadecimal are a run-time error.
bool VerifyVisiquantChecksum(std::string_view message);

// Stores the record lines of one block, from `startPos` up to its "$" line.
std::string ParseVisiquantDeviceData(clsCalvetor& parser, int deviceIndex,
                                     const std::string& message, long startPos);

} // namespace calvetor
