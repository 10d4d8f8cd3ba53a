// Where a channel's documents go: connection type 0 writes local files, 1
// uploads to the EMR web service (the web connection types), 2 sends DICOM
// objects to the archive instead of a document. The INI file and the lists
// hold the names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace calvetor::capture {

inline constexpr std::int32_t kLocalFile = 0;
inline constexpr std::int32_t kEcp = 1;
// The web connection types, each with its settings section.
inline constexpr std::int32_t kConnectionTypeCount = 2;
inline constexpr std::int32_t kLastConnectionType = kConnectionTypeCount - 1;
inline constexpr std::int32_t kDicom = kConnectionTypeCount;

inline bool IsWebConnection(std::int32_t type) {
    return type > kLocalFile && type <= kLastConnectionType;
}

// 1 is "ECP", 2 "DICOM", every other value "Local File".
inline std::string ConnectionTypeName(std::int32_t type) {
    if (type == kDicom) return "DICOM";
    return type == kEcp ? "ECP" : "Local File";
}

// "ECP" is 1, "DICOM" 2, every other text 0.
inline std::int32_t ConnectionTypeFromName(std::string_view name) {
    if (name == "DICOM") return kDicom;
    return name == "ECP" ? kEcp : kLocalFile;
}

} // namespace calvetor::capture
