// The patient of a capture from the clinic's modality worklist: a C-FIND
// for the patient id among the procedure steps scheduled today for this
// station's AE title. Blocking: never on the event loop's thread.
#pragma once

#include "archive_store.hpp"
#include "measurement_objects.hpp"

#include <optional>
#include <string>
#include <vector>

namespace calvetor::capture::dicom {

struct WorklistQuery {
    std::string callingAeTitle; // also the scheduled station's AE title
    Node provider;
    std::string patientId;     // empty: every patient scheduled today
    std::string scheduledDate; // yyyyMMdd
    int timeoutSeconds = 30;
};

struct WorklistAnswer {
    bool reached = false; // false: the provider could not be asked
    std::string failure;  // why not
    std::vector<Patient> patients;
};

WorklistAnswer FindScheduledPatients(const WorklistQuery& query);

// The site's query (its worklist provider must be set) for `patientId` on
// `date`, from this station.
WorklistQuery SiteWorklistQuery(const DicomSettings& site, std::string patientId, std::string date);

} // namespace calvetor::capture::dicom
