// Not built yet: answers that the model has no parser.
#include "parsers.hpp"

namespace calvetor {

std::string ParseRefraxData(clsCalvetor&, const std::string&) {
    return parserNotAvailable("RefraxPlus");
}

} // namespace calvetor
