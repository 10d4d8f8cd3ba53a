/*
 * Asks a worklist provider, by DICOM C-FIND, which patients are scheduled for this station on a
 * date. SiteWorklistQuery turns the site's settings into a WorklistQuery. FindScheduledPatients
 * opens an Association with the FIND worklist model and sends keys built by queryKeys. It then
 * turns each returned dataset into a Patient through textOf. A failure to open or to find returns
 * at once with reached still false and the Association's failure text.
 */
#include "worklist_query.hpp"

#include "association.hpp"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

namespace calvetor::capture::dicom {
namespace {

// The status of the lookup is ignored, so an attribute the match lacks comes back as "".
std::string textOf(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    item.findAndGetOFString(tag, value);
    return value.c_str();
}

// Attributes given as "" are return keys that the provider fills in each match. Patient ID,
// scheduled station AE title and start date are the matching values. An empty patient id matches
// every patient.
void queryKeys(DcmDataset& keys, const WorklistQuery& query) {
    keys.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
    keys.putAndInsertString(DCM_PatientName, "");
    keys.putAndInsertString(DCM_PatientID, query.patientId.c_str());
    keys.putAndInsertString(DCM_PatientBirthDate, "");
    keys.putAndInsertString(DCM_PatientSex, "");
    keys.putAndInsertString(DCM_StudyInstanceUID, "");
    keys.putAndInsertString(DCM_AccessionNumber, "");
    DcmItem* step = nullptr;
    // Creates the scheduled step sequence and its first item inside `keys`, which owns it. The
    // station and date keys go into that item, not the top level.
    keys.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step);
    step->putAndInsertString(DCM_ScheduledStationAETitle, query.callingAeTitle.c_str());
    step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, query.scheduledDate.c_str());
    step->putAndInsertString(DCM_Modality, "");
}

} // namespace

// The site's worklist provider must be set, since it is read through value().
WorklistQuery SiteWorklistQuery(const DicomSettings& site, std::string patientId,
                                std::string date) {
    return {site.callingAeTitle, NodeOf(site.worklist.value()), std::move(patientId),
            std::move(date), site.timeoutSeconds};
}

WorklistAnswer FindScheduledPatients(const WorklistQuery& query) {
    WorklistAnswer answer;
    Association association(query.callingAeTitle, query.provider, query.timeoutSeconds);
    // An empty failure string means the association opened.
    if (std::string failure = association.open({UID_FINDModalityWorklistInformationModel});
        !failure.empty()) {
        answer.failure = std::move(failure);
        return answer;
    }
    DcmDataset keys;
    queryKeys(keys, query);
    std::list<std::unique_ptr<DcmDataset>> matches;
    if (std::string failure = association.findWorklist(keys, matches); !failure.empty()) {
        answer.failure = std::move(failure);
        return answer;
    }
    // The association is released only after a successful find. `reached` then means the provider
    // answered, even with zero matches.
    association.release();
    answer.reached = true;
    for (const auto& match : matches)
        answer.patients.push_back(
            {textOf(*match, DCM_PatientName), textOf(*match, DCM_PatientID),
             textOf(*match, DCM_PatientBirthDate), textOf(*match, DCM_PatientSex),
             textOf(*match, DCM_StudyInstanceUID), textOf(*match, DCM_AccessionNumber)});
    return answer;
}

} // namespace calvetor::capture::dicom
