// Not built yet: answers that the model has no parser.
#include "parsers.hpp"

namespace calvetor {

std::string ParseFocimexData(clsCalvetor&, const std::string&, bool isPro) {
    return parserNotAvailable(isPro ? "FocimexPro" : "FocimexPlus");
}

} // namespace calvetor
