// Not built yet: answers that the model has no parser.
#include "parsers.hpp"

namespace calvetor {

std::string ParseMX300Data(clsCalvetor&, const std::string&) {
    return parserNotAvailable("MX-300");
}

} // namespace calvetor
