// Not built yet: answers that the model has no parser.
#include "parsers.hpp"

namespace calvetor {

std::string ParseAutoPhorData(clsCalvetor&, const std::string&, bool isOptavist500) {
    return parserNotAvailable(isOptavist500 ? "Optavist500" : "AutoDioptrixMS");
}

} // namespace calvetor
