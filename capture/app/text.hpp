// Text helpers of the capture program. Texts are single-byte strings; letter
// case and trimming are the ones the library uses too.
#pragma once

#include "calvetor/single_byte_text.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace calvetor::capture {

// The pieces between the separators; one empty piece for an empty text.
std::vector<std::string> split(std::string_view text, char separator);
// The leading whole number of a text (blanks skipped, optional sign); 0 when
// there is none, clamped to the range of long.
long leadingInteger(std::string_view text);

// The program's texts are single-byte Windows-1252 text. UTF-8 text from
// outside becomes single-byte text, a character it lacks becoming "?"; and
// back, for whatever must leave the program as UTF-8.
std::string singleByteFromUtf8(std::string_view utf8);
std::string utf8FromSingleByte(std::string_view text);

// A text from outside (a file name, a document's text) as the logs show it:
// control characters, CR and LF included, become "<0xNN>", so that it stays
// within its line and can never forge an entry.
std::string logSafe(std::string_view text);

} // namespace calvetor::capture
