// Choosing the patient of a channel's next captures in the window: the
// panel's patient line, the patient dialog's rows from today's worklist, and
// what the user's answer decides.
#pragma once

#include "output/dicom/dicom_delivery.hpp"
#include "program/patient_choices.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace calvetor::capture {

// "Patient: Doe, Jane (P-1001)"; while none is chosen, where the patient
// comes from.
std::string PatientLineText(const std::optional<dicom::ChannelPatient>& patient);

struct PatientDialogState {
    std::string notice; // what the worklist said, when it lists nobody
    // Name, ID, birth date, sex and accession number of each scheduled step.
    std::vector<std::array<std::string, 5>> rows;
    // The channel's object sets that wait for a patient, as listed.
    std::vector<std::string> waiting;
};

PatientDialogState PatientDialogOf(const PatientChoices& choices);

struct PatientAnswer {
    int row = -1; // the worklist row chosen; -1 for none
    std::string typedId, typedName;
    std::vector<bool> ticked; // per waiting set: send it with the patient
};

struct PatientDecision {
    std::optional<dicom::ChannelPatient> patient;
    std::vector<std::string> send; // the folders of the ticked sets
    std::string problem;           // why the answer cannot be taken
};

// A worklist row is taken as the worklist gave it; a typed ID is looked up
// in the worklist at delivery (taken as typed where there is none).
PatientDecision DecidePatient(const PatientChoices& choices, const PatientAnswer& answer);

} // namespace calvetor::capture
