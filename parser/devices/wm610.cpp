// Not built yet: answers that the model has no parser.
#include "parsers.hpp"

namespace calvetor {

std::string ParseWM610Data(clsCalvetor&, const std::string&, bool isWM810) {
    return parserNotAvailable(isWM810 ? "WM-810" : "WM-610");
}

} // namespace calvetor
