/*
 * Holds the fixed table of accepted model ids, pairing each id with the record kinds it fills and
 * the parser it is sent to. findModel scans this table in order for an exact id. Where two models
 * share one parser that takes a bool, variantOf binds the flag into a two-argument function that
 * fits the Parser pointer type.
 */
#include "model_table.hpp"

#include "parsers.hpp"

#include <array>

namespace calvetor {
namespace {

// Each pair of Shared and Variant gives its own function. For example, variantOf<ParseNV610Data,
// true> calls ParseNV610Data(parser, message, true) for the NV-810 entry.
template <std::string (*Shared)(clsCalvetor&, const std::string&, bool), bool Variant>
std::string variantOf(clsCalvetor& parser, const std::string& message) {
    return Shared(parser, message, Variant);
}

// These record sets are unions of the bit flags, built with the constexpr operator| so they can be
// used in the constant table.
constexpr Records kAutoPhorRecords = AuPh | LM | AR | KM;
constexpr Records kKeratometerRecords = AR | KM | KMPeriph;

constexpr std::array kModels{
    ModelEntry{"NV-310", LM, ParseNV310Data},
    ModelEntry{"NV-610", LM, variantOf<ParseNV610Data, false>},
    ModelEntry{"NV-810", LM, variantOf<ParseNV610Data, true>},
    ModelEntry{"TQ-410", IOP, ParseTQ410Data},
    ModelEntry{"TQ-415", IOP, ParseTQ415Data},
    ModelEntry{"MX-300", IOP, ParseMX300Data},
    ModelEntry{"Calvetor4", IOP, ParseCalvetor4Data},
    ModelEntry{"Calvetor4HX", IOP, ParseCalvetor4HXData},
    ModelEntry{"CBA-K2", IOP, ParseCBAK2Data},
    ModelEntry{"uDex", Pachy, ParseUDexData},
    ModelEntry{"FocimexPro", LM, variantOf<ParseFocimexData, true>},
    ModelEntry{"FocimexPlus", LM, variantOf<ParseFocimexData, false>},
    ModelEntry{"WM-610", kKeratometerRecords, variantOf<ParseWM610Data, false>},
    ModelEntry{"WM-810", kKeratometerRecords, variantOf<ParseWM610Data, true>},
    ModelEntry{"RefraxPlus", kKeratometerRecords, ParseRefraxData},
    ModelEntry{"AutoDioptrixMS", kAutoPhorRecords, variantOf<ParseAutoPhorData, false>},
    ModelEntry{"Optavist500", AuPh, variantOf<ParseAutoPhorData, true>},
    ModelEntry{"DioptrixQrx", kAutoPhorRecords | Binoc | Qrx, ParsePhorQrxData},
    ModelEntry{"Visiquant", kAutoPhorRecords | Binoc, ParseVisiquantData},
};

} // namespace

std::span<const ModelEntry> modelTable() {
    return kModels;
}

// The scan is linear and the comparison is case-sensitive, so "nv-310" answers null; with
// duplicate ids the first entry in table order wins.
const ModelEntry* findModel(std::string_view id) {
    for (const ModelEntry& entry : modelTable())
        if (entry.id == id) return &entry;
    return nullptr;
}

} // namespace calvetor
