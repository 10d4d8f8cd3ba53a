// The patient of a channel's next captures: today's worklist for this
// station, a patient ID typed by hand, and the channel's DICOM objects that
// wait for a patient, each ticked to go with the one chosen. The worklist's
// answer comes in while the dialog is open.
#pragma once

#include "controllers/patient_choice.hpp"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace calvetor::capture {

class PatientDialog final : public QDialog {
  public:
    PatientDialog(int channelIndex, const std::string& current, QWidget* parent);

    // The worklist's answer and the waiting sets.
    void showChoices(PatientChoices choices);

    enum class Outcome { Cancelled, Cleared, Chosen };
    Outcome outcome() const { return outcome_; }
    // After Chosen: the patient and the sets to send.
    const PatientDecision& decision() const { return decision_; }

    QLabel* lblNotice;
    QTableWidget* tblPatients;
    QLineEdit *txtPatientId, *txtPatientName;
    QListWidget* lstWaiting;
    QPushButton *cmdUse, *cmdClear;

  private:
    void use();

    PatientChoices choices_;
    Outcome outcome_ = Outcome::Cancelled;
    PatientDecision decision_;
};

} // namespace calvetor::capture
