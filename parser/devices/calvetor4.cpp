// Not built yet: answers that the model has no parser.
#include "parsers.hpp"

namespace calvetor {

std::string ParseCalvetor4Data(clsCalvetor&, const std::string&) { return parserNotAvailable("Calvetor4"); }

std::string ParseCalvetor4HXData(clsCalvetor&, const std::string&) {
    return parserNotAvailable("Calvetor4HX");
}

} // namespace calvetor
