// calvetor-convert --home DIR --model MODEL --input-doc FILE [--raw]: an EMR
// input document translated as a channel of that model would translate it,
// with DIR's equipment list; the command text is printed, not sent.
#pragma once

#include <string>

namespace calvetor::convert {

// Prints the command text on standard output, control characters written
// readably ("<STX>", "<CR><LF>" and a line break) unless `raw`. The messages
// the program would show in a box go to standard error. Exit status: 0
// printed, 1 the document failed to load or translate, 2 usage or file error.
int runInputDocument(const std::string& home, const std::string& model, const std::string& file,
                     bool raw);

// The command text with every control character written as its name in
// angle brackets; a line feed also ends the printed line.
std::string readableCommandText(const std::string& text);

} // namespace calvetor::convert
