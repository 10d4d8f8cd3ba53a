/*
 * Builds the context in which a message's DICOM objects are made. Station fields are copied from
 * the site's settings, and the instrument comes from the channel's settings. Manufacturer and
 * model fall back to the message's headers, then to "unknown". The patient is the message's
 * trimmed name and id.
 */
#include "site_context.hpp"

#include "calvetor/single_byte_text.hpp"

namespace calvetor::capture::dicom {
namespace {

constexpr const char* kUnknown = "unknown";

// The channel's setting wins, then the fallback, then "unknown". Serial number and software
// version pass "" as the fallback, so they become "unknown" whenever the channel leaves them
// empty.
std::string firstOf(const std::string& chosen, const std::string& fallback) {
    if (!chosen.empty()) return chosen;
    return fallback.empty() ? kUnknown : fallback;
}

} // namespace

Patient MessagePatient(const MessageRecords& records) {
    Patient patient;
    patient.name = trim(records.header("PatientName"));
    patient.id = trim(records.header("PatientID"));
    return patient;
}

ObjectContext SiteContext(const MessageRecords& records, const DicomSettings& site,
                          const DicomChannelSettings& channel) {
    // The braces fill ObjectContext positionally, so their order must follow its members:
    // institution, station, UID root, instrument, patient.
    return {site.institution,
            site.stationName,
            site.uidRoot,
            {firstOf(channel.manufacturer, records.header("CompanyName")),
             firstOf(channel.modelName, records.header("Model")), firstOf(channel.serialNumber, ""),
             firstOf(channel.softwareVersion, "")},
            MessagePatient(records)};
}

} // namespace calvetor::capture::dicom
