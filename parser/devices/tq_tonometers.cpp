// Not built yet: answers that the model has no parser.
#include "parsers.hpp"

namespace calvetor {

std::string ParseTQ410Data(clsCalvetor&, const std::string&) { return parserNotAvailable("TQ-410"); }

std::string ParseTQ415Data(clsCalvetor&, const std::string&) {
    return parserNotAvailable("TQ-415");
}

} // namespace calvetor
