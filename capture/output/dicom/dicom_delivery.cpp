/*
 * Takes a message's objects to the archive: it resolves the patient, builds the objects, keeps
 * them in Unsent/ and then stores them. By the outcome, the kept set is removed, given a note, or
 * set aside. resendKept and sendWithPatient take sets already on disk through the same store. Each
 * of the three holds turn_ from keeping or reading a set until its store is done, so no two of
 * them run at once.
 */
#include "dicom_delivery.hpp"

#include "app/program_folder.hpp"
#include "association.hpp"
#include "dicom_values.hpp"
#include "site_context.hpp"
#include "worklist_query.hpp"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <stdexcept>

namespace calvetor::capture::dicom {
namespace {

using Result = DicomOutcome::Result;

// Rewrites the patient and study of a kept object file.
void givePatient(const std::string& path, const Patient& patient) {
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) throw std::runtime_error("Can not read " + path);
    DcmDataset& dataset = *file.getDataset();
    // Each value is bounded in length, for example 8 for a yyyyMMdd birth date; a study UID
    // replaces the built one only when the patient has one.
    dataset.putAndInsertString(DCM_PatientName, PersonName(patient.name).c_str());
    dataset.putAndInsertString(DCM_PatientID, BoundedText(patient.id, 64).c_str());
    dataset.putAndInsertString(DCM_PatientBirthDate, BoundedText(patient.birthDate, 8).c_str());
    dataset.putAndInsertString(DCM_PatientSex, BoundedText(patient.sex, 16).c_str());
    dataset.putAndInsertString(DCM_AccessionNumber,
                               BoundedText(patient.accessionNumber, 16).c_str());
    if (!patient.studyInstanceUid.empty())
        dataset.putAndInsertString(DCM_StudyInstanceUID, patient.studyInstanceUid.c_str());
    // The file is saved back in place as explicit little endian; a failure throws.
    if (file.saveFile(path.c_str(), EXS_LittleEndianExplicit).bad())
        throw std::runtime_error("Can not write " + path);
}

// The message's own patient, else the channel's.
std::optional<Patient> PatientOf(const DicomJob& job, std::string& why) {
    const Patient named = MessagePatient(job.records);
    const std::string date = DicomDate(job.records.header("ExamDate"));
    // An id named by the message wins. With no id and no channel patient, ResolvePatient answers
    // none with "no patient id". A channel patient from the worklist is already a scheduled step
    // and is not queried again.
    if (!named.id.empty() || !job.channelPatient) return ResolvePatient(named, date, job.site, why);
    if (job.channelPatient->fromWorklist) return job.channelPatient->patient;
    return ResolvePatient(job.channelPatient->patient, date, job.site, why);
}

} // namespace

std::optional<Patient> ResolvePatient(const Patient& named, const std::string& date,
                                      const DicomSettings& site, std::string& why) {
    if (named.id.empty()) {
        why = "no patient id";
        return std::nullopt;
    }
    if (!site.worklist) return named;
    const WorklistAnswer answer = FindScheduledPatients(SiteWorklistQuery(site, named.id, date));
    if (!answer.reached) {
        why = answer.failure;
        return std::nullopt;
    }
    // Exactly one scheduled step is needed. With two, `why` reads "the worklist has 2 scheduled
    // steps of patient 123 for this station today". The worklist's patient is returned, not the
    // named one.
    if (answer.patients.size() != 1) {
        why = "the worklist has " + std::to_string(answer.patients.size()) +
              " scheduled steps of patient " + named.id + " for this station today";
        return std::nullopt;
    }
    return answer.patients.front();
}

DicomDelivery::DicomDelivery(const std::string& programFolder)
    : kept_(withTrailingSlash(programFolder) + "Unsent/") {
    PrepareToolkit();
}

DicomOutcome DicomDelivery::deliver(const DicomJob& job) {
    if (!job.site.archive) return {Result::NotConfigured, "[DICOM] names no archive"};
    ObjectContext context = SiteContext(job.records, job.site, job.channel);
    std::string why;
    const std::optional<Patient> patient = PatientOf(job, why);
    // Objects are built even without a patient, so they can be kept and sent later through
    // sendWithPatient, which rewrites the patient into them.
    if (patient) context.patient = *patient;
    const std::vector<MeasurementObject> objects = BuildMeasurementObjects(job.records, context);
    if (objects.empty()) return {Result::NothingToSend, ""};

    // The lock is taken after building, so only the work on Unsent/ and the archive takes turns.
    const std::lock_guard<std::mutex> turn(turn_);
    // Kept first: what the archive has not taken yet survives a crash.
    KeptSet set = kept_.keep(job.name, objects,
                             patient ? "sending" : std::string(kNoPatientNote) + ": " + why,
                             job.deviceNumber);
    if (!patient) return {Result::NoPatient, set.folder + ": " + set.note};
    return store(set, job.site);
}

DicomOutcome DicomDelivery::store(KeptSet& set, const DicomSettings& site) {
    const StoreOutcome outcome = StoreObjectFiles(
        {site.callingAeTitle, NodeOf(*site.archive), set.files, site.timeoutSeconds});
    switch (outcome.kind) {
    case StoreOutcome::Kind::Stored:
        // A note such as "not stored: ..." does not begin with "no patient", so resendKept tries
        // that set again.
        kept_.remove(set);
        return {Result::Stored, ""};
    case StoreOutcome::Kind::Failed:
        kept_.setNote(set, "not stored: " + outcome.text);
        return {Result::Kept, set.folder + ": " + outcome.text};
    case StoreOutcome::Kind::Refused:
        kept_.setAsideRefused(set, outcome.text);
        return {Result::Refused, outcome.text};
    }
    return {Result::Kept, outcome.text};
}

void DicomDelivery::resendKept(const DicomSettings& site) {
    if (!site.archive) return;
    const std::lock_guard<std::mutex> turn(turn_);
    for (KeptSet& set : kept_.all()) {
        if (set.noPatient()) continue;
        // Refused sets do not stop the round. The first set that is kept again does, leaving the
        // later ones for the next call.
        if (store(set, site).result == Result::Kept) return;
    }
}

DicomOutcome DicomDelivery::sendWithPatient(const std::string& folder, const Patient& patient,
                                            const DicomSettings& site) {
    if (!site.archive) return {Result::NotConfigured, "[DICOM] names no archive"};
    const std::lock_guard<std::mutex> turn(turn_);
    KeptSet set = KeptObjects::at(folder);
    if (set.files.empty()) return {Result::NothingToSend, "no objects in " + folder};
    for (const std::string& path : set.files)
        givePatient(path, patient);
    // The note turns from "no patient" to "sending" before the store, so resendKept retries a set
    // that was interrupted here.
    kept_.setNote(set, "sending");
    return store(set, site);
}

} // namespace calvetor::capture::dicom
