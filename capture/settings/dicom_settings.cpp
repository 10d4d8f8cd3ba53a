/*
 * Reads the [DICOM] section into DicomSettings and a channel's DICOM keys into
 * DicomChannelSettings. Every text is trimmed, and the struct defaults stay wherever a value is
 * missing or invalid.
 */
#include "dicom_settings.hpp"

#include "equipment.hpp"

#include "calvetor/single_byte_text.hpp"

#include <charconv>

namespace calvetor::capture {
namespace {

// The longest AE title DICOM allows; longer titles are cut, not rejected.
constexpr std::size_t kAeTitleLength = 16;

std::optional<int> numberOf(const std::string& text) {
    int value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a decimal int: "104" gives 104, while "", "8080x", "+104" and
    // out-of-range values give nullopt.
    if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A peer needs all three keys, and a port of 1 to 65535.
std::optional<DicomPeerSettings> peerOf(const IniFile& ini, const std::string& prefix) {
    DicomPeerSettings peer;
    peer.aeTitle = trim(ini.GetString(kDicomSection, prefix + "AETitle")).substr(0, kAeTitleLength);
    peer.host = trim(ini.GetString(kDicomSection, prefix + "Host"));
    const std::optional<int> port = numberOf(trim(ini.GetString(kDicomSection, prefix + "Port")));
    // A bad port, or a title or host that is blank after trimming, drops the whole peer; for
    // example, Port=0 or Port=70000.
    if (peer.aeTitle.empty() || peer.host.empty() || !port || *port < 1 || *port > 65535)
        return std::nullopt;
    peer.port = static_cast<std::uint16_t>(*port);
    return peer;
}

} // namespace

DicomSettings ReadDicomSettings(const IniFile& ini) {
    DicomSettings settings;
    const std::string calling = trim(ini.GetString(kDicomSection, "CallingAETitle"));
    // A blank CallingAETitle keeps the default.
    if (!calling.empty()) settings.callingAeTitle = calling.substr(0, kAeTitleLength);
    settings.archive = peerOf(ini, "Archive");
    settings.worklist = peerOf(ini, "Worklist");
    settings.institution = trim(ini.GetString(kDicomSection, "Institution"));
    settings.stationName = trim(ini.GetString(kDicomSection, "StationName"));
    settings.uidRoot = trim(ini.GetString(kDicomSection, "UIDRoot"));
    // A missing, non-numeric, zero or negative value keeps 30 seconds.
    if (const auto timeout = numberOf(trim(ini.GetString(kDicomSection, "TimeoutSeconds")));
        timeout && *timeout > 0)
        settings.timeoutSeconds = *timeout;
    return settings;
}

DicomChannelSettings ReadDicomChannelSettings(const IniFile& ini, std::int16_t channelNumber) {
    const std::string section = std::to_string(channelNumber);
    return {IsYes(ini.GetString(section, "DICOMOutput")),
            trim(ini.GetString(section, "DICOMManufacturer")),
            trim(ini.GetString(section, "DICOMModelName")),
            trim(ini.GetString(section, "DICOMSerialNumber")),
            trim(ini.GetString(section, "DICOMSoftwareVersion"))};
}

} // namespace calvetor::capture
