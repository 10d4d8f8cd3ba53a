// Not built yet: answers that the model has no parser.
#include "parsers.hpp"

namespace calvetor {

std::string ParseCBAK2Data(clsCalvetor&, const std::string&) {
    return parserNotAvailable("CBA-K2");
}

} // namespace calvetor
