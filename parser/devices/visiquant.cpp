// Not built yet: answers that the model has no parser.
#include "parsers.hpp"

namespace calvetor {

std::string ParseVisiquantData(clsCalvetor&, const std::string&) {
    return parserNotAvailable("Visiquant");
}

} // namespace calvetor
