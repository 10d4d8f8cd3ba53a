// The site's DICOM settings: the INI file's [DICOM] section (this station's
// AE title, the archive, the worklist provider, the institution, the
// station's name, the UID root) and, in each channel's section, what the
// DICOM objects say of its instrument and whether the channel sends them.
#pragma once

#include "connection_types.hpp"
#include "ini_file.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace calvetor::capture {

inline constexpr const char* kDicomSection = "DICOM";

struct DicomPeerSettings {
    std::string aeTitle;
    std::string host;
    std::uint16_t port = 0;
};

struct DicomSettings {
    std::string callingAeTitle = "CALVETOR";
    std::optional<DicomPeerSettings> archive;  // none: not configured
    std::optional<DicomPeerSettings> worklist; // none: patients from the messages only
    std::string institution;
    std::string stationName;
    std::string uidRoot; // empty: the toolkit's
    int timeoutSeconds = 30;
};

// What the objects of a channel say of its instrument; an empty text takes
// the message's own (manufacturer, model) or "unknown".
struct DicomChannelSettings {
    bool sendObjects = false; // DICOMOutput=Y: objects beside the XML document
    std::string manufacturer;
    std::string modelName;
    std::string serialNumber;
    std::string softwareVersion;

    // A channel of `connectType` sends objects: to the archive as its
    // destination, or beside its XML document.
    bool sendsObjectsWith(std::int32_t connectType) const {
        return connectType == kDicom || sendObjects;
    }
};

DicomSettings ReadDicomSettings(const IniFile& ini);
DicomChannelSettings ReadDicomChannelSettings(const IniFile& ini, std::int16_t channelNumber);

} // namespace calvetor::capture
