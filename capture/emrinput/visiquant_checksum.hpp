// The checksum that ends a Visiquant command text.
#pragma once

#include <string>
#include <string_view>

namespace calvetor::capture {

// The single-byte codes of `text` added up in a 16-bit signed sum, in
// upper-case hexadecimal without leading zeros. A sum above 32767 does not
// fit the 16-bit sum: an overflow (RuntimeError).
std::string VisiquantChecksum(std::string_view text);

} // namespace calvetor::capture
