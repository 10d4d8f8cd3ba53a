// Not built yet: answers that the model has no parser.
#include "parsers.hpp"

namespace calvetor {

std::string ParseUDexData(clsCalvetor&, const std::string&) {
    return parserNotAvailable("uDex");
}

} // namespace calvetor
