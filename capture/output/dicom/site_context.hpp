// The context of a message's objects from the site's settings: the station,
// the instrument of the channel (else what the message says of it) and the
// patient the message names.
#pragma once

#include "measurement_objects.hpp"
#include "settings/dicom_settings.hpp"

namespace calvetor::capture::dicom {

ObjectContext SiteContext(const MessageRecords& records, const DicomSettings& site,
                          const DicomChannelSettings& channel);

// The patient as the message names it (no study, no accession).
Patient MessagePatient(const MessageRecords& records);

} // namespace calvetor::capture::dicom
