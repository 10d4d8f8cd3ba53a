/*
 * Turns a channel's chosen patient and today's worklist into text for the window, and turns the
 * patient dialog's answer into a decision. PatientDialogOf lists the worklist rows and the waiting
 * sets in the order of PatientChoices. DecidePatient reads the answer's row index and tick list
 * against those same orders, so both functions must be given the same PatientChoices.
 */
#include "patient_choice.hpp"

#include "calvetor/single_byte_text.hpp"

namespace calvetor::capture {
namespace {

// A DICOM person name "Family^Given^Middle" as people write it.
std::string displayName(const std::string& personName) {
    // "Doe^Jane^Q" gives "Doe, Jane Q" and "Doe^" gives "Doe"; a name without '^' comes back
    // unchanged.
    const std::size_t family = personName.find('^');
    if (family == std::string::npos) return personName;
    std::string given = personName.substr(family + 1);
    for (char& separator : given)
        if (separator == '^') separator = ' ';
    given = trim(given);
    const std::string surname = personName.substr(0, family);
    return given.empty() ? surname : surname + ", " + given;
}

std::string birthDateText(const std::string& date) {
    // Only an eight-character date is reformatted, so "20261213" becomes "2026-12-13"; any other
    // text passes through as it is.
    if (date.size() != 8) return date;
    return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
}

// "NV310_20261213091502.dicom/" as "NV310_20261213091502".
std::string setLabel(const std::string& folder) {
    std::string name = folder;
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    // When there is no '/', rfind returns npos and npos + 1 wraps to 0, so the whole name is kept.
    name = name.substr(name.rfind('/') + 1);
    const std::string extension = ".dicom";
    // A name that is exactly ".dicom" is kept as it is, because the extension is removed only when
    // something comes before it.
    if (name.size() > extension.size() && name.ends_with(extension))
        name.resize(name.size() - extension.size());
    return name;
}

} // namespace

std::string PatientLineText(const std::optional<dicom::ChannelPatient>& patient) {
    if (!patient) return "Patient: as the instrument or the EMR order names it";
    const dicom::Patient& chosen = patient->patient;
    const std::string name = displayName(chosen.name);
    return "Patient: " + (name.empty() ? chosen.id : name + " (" + chosen.id + ")");
}

PatientDialogState PatientDialogOf(const PatientChoices& choices) {
    PatientDialogState state;
    // Only one notice is set: a missing worklist setup comes first, then an unreachable worklist,
    // then an empty one.
    if (!choices.worklistConfigured)
        state.notice = "No worklist is set up ([DICOM] WorklistHost): type the patient ID.";
    else if (!choices.worklist.reached)
        state.notice = "The worklist could not be asked: " + choices.worklist.failure;
    else if (choices.worklist.patients.empty())
        state.notice = "The worklist has no patient scheduled today for this station.";
    for (const dicom::Patient& patient : choices.worklist.patients)
        state.rows.push_back({displayName(patient.name), patient.id,
                              birthDateText(patient.birthDate), patient.sex,
                              patient.accessionNumber});
    for (const dicom::KeptSet& set : choices.waiting)
        state.waiting.push_back(setLabel(set.folder));
    return state;
}

PatientDecision DecidePatient(const PatientChoices& choices, const PatientAnswer& answer) {
    PatientDecision decision;
    const std::string typedId = trim(answer.typedId);
    const auto& scheduled = choices.worklist.patients;
    // A row outside the list counts as no row at all, so an out-of-range index with a typed ID
    // takes the typed ID.
    const bool rowChosen =
        answer.row >= 0 && static_cast<std::size_t>(answer.row) < scheduled.size();
    if (rowChosen && !typedId.empty()) {
        decision.problem = "Choose a patient from the list or type an ID, not both.";
        return decision;
    }
    if (rowChosen) {
        // A worklist row is taken whole with the second field set to true; a typed patient keeps
        // that field's default and gets only an ID and a trimmed name.
        decision.patient =
            dicom::ChannelPatient{scheduled.at(static_cast<std::size_t>(answer.row)), true};
    } else if (!typedId.empty()) {
        dicom::ChannelPatient typed;
        typed.patient.id = typedId;
        typed.patient.name = trim(answer.typedName);
        decision.patient = typed;
    } else {
        // When a problem is returned, no patient is set and no sets are listed to send.
        decision.problem = "Choose a patient from the list or type the patient ID.";
        return decision;
    }
    // Only sets that have a true tick are sent. Ticks beyond the waiting list, and sets beyond the
    // tick list, are ignored.
    for (std::size_t set = 0; set < choices.waiting.size() && set < answer.ticked.size(); ++set)
        if (answer.ticked.at(set)) decision.send.push_back(choices.waiting.at(set).folder);
    return decision;
}

} // namespace calvetor::capture
