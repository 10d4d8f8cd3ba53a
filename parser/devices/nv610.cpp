// Not built yet: answers that the model has no parser.
#include "parsers.hpp"

namespace calvetor {

std::string ParseNV610Data(clsCalvetor&, const std::string&, bool isNV810) {
    return parserNotAvailable(isNV810 ? "NV-810" : "NV-610");
}

} // namespace calvetor
