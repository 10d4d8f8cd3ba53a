// The instrument models the program knows: model id (what the INI file and
// DeviceName hold), display name (what the model list shows) and whether
// the channel also takes input documents from the EMR for that model.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace calvetor::capture {

struct ModelInfo {
    std::string_view id;
    std::string_view displayName;
    bool inputCapable;
};

inline constexpr std::array<ModelInfo, 21> kModelTable = {{
    {"FocimexPro", "Focimex Pro", false},
    {"FocimexPlus", "Focimex Plus", false},
    {"NV-310", "NV310", false},
    {"NV-610", "NV610", false},
    {"NV-810(USB)", "NV810(USB)", false},
    {"NV-810(RS232)", "NV810(RS232)", false},
    {"TQ-410", "TQ410", false},
    {"TQ-415", "TQ415", false},
    {"Calvetor4", "Calvetor 4", false},
    {"Calvetor4HX", "Calvetor 4HX", false},
    {"CBA-K2", "CBA K2", false},
    {"MX-300", "MX300", false},
    {"RefraxPlus", "Refrax Plus", false},
    {"WM-610", "WM610", false},
    {"WM-810(USB)", "WM810(USB)", false},
    {"WM-810(RS232)", "WM810(RS232)", false},
    {"DioptrixQrx", "Dioptrix Qrx", true},
    {"Visiquant", "Visiquant", true},
    {"AutoDioptrixMS", "Auto Dioptrix MS", true},
    {"Optavist500", "Optavist 500+", true},
    {"uDex", "uDex", false},
}};

// The answer of the lookups for a text that is in neither list.
inline constexpr std::string_view kUnknownModel = "???";

// Exact, case-sensitive lookups, first match from the start.
std::string ModelIdToDisplay(std::string_view modelId);
std::string DisplayToModelId(std::string_view displayName);

// The full model id equals one of the input-capable ids (case-sensitive).
bool IsInputCapableModel(std::string_view modelId);

// The model name the parsing library and the output file names use: the
// model id cut before its "(" (unless the id begins with it), without
// trailing blanks. "NV-810(USB)" gives "NV-810".
std::string EquipNameOf(std::string_view deviceName);

} // namespace calvetor::capture
