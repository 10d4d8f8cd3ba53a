// Not built yet: answers that the model has no parser.
#include "parsers.hpp"

namespace calvetor {

std::string ParsePhorQrxData(clsCalvetor&, const std::string&) {
    return parserNotAvailable("DioptrixQrx");
}

} // namespace calvetor
