// The model ids the library accepts, the records each creates and the parser
// each is sent to.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace calvetor {

class clsCalvetor;

enum Records : unsigned {
    AuPh = 1u << 0,
    LM = 1u << 1,
    AR = 1u << 2,
    KM = 1u << 3,
    KMPeriph = 1u << 4,
    IOP = 1u << 5,
    Pachy = 1u << 6,
    Binoc = 1u << 7,
    Qrx = 1u << 8, // main and subjective digital-refraction records
};

constexpr Records operator|(Records a, Records b) {
    return static_cast<Records>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

using Parser = std::string (*)(clsCalvetor& parser, const std::string& message);

struct ModelEntry {
    std::string_view id;
    Records records;
    Parser parse;
};

// The one list of the model ids the library accepts, in table order.
std::span<const ModelEntry> modelTable();

// The entry of a model id (exact comparison), or null.
const ModelEntry* findModel(std::string_view id);

} // namespace calvetor
