/*
 * Builds the patient dialog, fills it when showChoices hands in the worklist's answer, and turns
 * the user's choices into a PatientDecision through DecidePatient. The buttons leave outcome as
 * Cancelled, Cleared or Chosen. Only use() sets decision, and it sets Chosen only when
 * DecidePatient reports no problem.
 */
#include "patient_dialog.hpp"

#include "device_panel.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace calvetor::capture {

PatientDialog::PatientDialog(int channelIndex, const std::string& current, QWidget* parent)
    : QDialog(parent) {
    // The channel index is zero-based, so channel 0 shows as Device 1.
    setWindowTitle(QString("Patient of Device %1").arg(channelIndex + 1));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(screenText(current)));
    // This notice stays until showChoices replaces it, and it is hidden when the answer carries no
    // notice.
    lblNotice = new QLabel("Asking the worklist for today's patients...");
    lblNotice->setWordWrap(true);
    layout->addWidget(lblNotice);
    // Five columns, matching the five fields of each row that showChoices reads.
    tblPatients = new QTableWidget(0, 5);
    tblPatients->setHorizontalHeaderLabels({"Name", "ID", "Birth date", "Sex", "Accession"});
    tblPatients->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblPatients->setSelectionMode(QAbstractItemView::SingleSelection);
    tblPatients->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblPatients->horizontalHeader()->setStretchLastSection(true);
    tblPatients->verticalHeader()->setVisible(false);
    layout->addWidget(tblPatients, 1);

    auto* typed = new QFormLayout;
    txtPatientId = new QLineEdit;
    txtPatientId->setMaxLength(64);
    txtPatientName = new QLineEdit;
    txtPatientName->setMaxLength(64);
    txtPatientName->setPlaceholderText("Family^Given");
    typed->addRow("Or type the patient ID", txtPatientId);
    typed->addRow("and name (optional)", txtPatientName);
    layout->addLayout(typed);

    layout->addWidget(
        new QLabel("Objects of this device waiting for a patient: tick those of this patient"));
    lstWaiting = new QListWidget;
    lstWaiting->setMaximumHeight(lstWaiting->fontMetrics().height() * 6);
    layout->addWidget(lstWaiting);

    auto* buttons = new QDialogButtonBox;
    cmdUse = buttons->addButton("Use for the next captures", QDialogButtonBox::AcceptRole);
    cmdClear = buttons->addButton("No patient", QDialogButtonBox::ResetRole);
    cmdClear->setToolTip("The patient comes from the instrument or the EMR order again");
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(cmdUse, &QPushButton::clicked, this, [this] { use(); });
    connect(cmdClear, &QPushButton::clicked, this, [this] {
        // "No patient" accepts without calling DecidePatient, so decision keeps its initial value.
        outcome_ = Outcome::Cleared;
        QDialog::accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(640, 480);
}

void PatientDialog::showChoices(PatientChoices choices) {
    // The choices are kept because use() passes them, together with the answer, to DecidePatient.
    choices_ = std::move(choices);
    const PatientDialogState state = PatientDialogOf(choices_);
    lblNotice->setText(screenText(state.notice));
    lblNotice->setVisible(!state.notice.empty());
    // setRowCount drops the old rows when a later answer has fewer; the table owns each new item.
    tblPatients->setRowCount(static_cast<int>(state.rows.size()));
    for (int row = 0; row < static_cast<int>(state.rows.size()); ++row)
        for (int column = 0; column < 5; ++column)
            tblPatients->setItem(
                row, column,
                new QTableWidgetItem(screenText(state.rows.at(static_cast<std::size_t>(row))
                                                    .at(static_cast<std::size_t>(column)))));
    tblPatients->resizeColumnsToContents();
    lstWaiting->clear();
    for (const std::string& set : state.waiting) {
        auto* item = new QListWidgetItem(screenText(set), lstWaiting);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked); // never another patient's by default
    }
}

void PatientDialog::use() {
    PatientAnswer answer;
    const QList<QTableWidgetItem*> selected = tblPatients->selectedItems();
    // With no selection, row is -1; otherwise it is the table row, the same index as in state.rows
    // because the table is not sorted.
    answer.row = selected.isEmpty() ? -1 : selected.first()->row();
    answer.typedId = programText(txtPatientId->text());
    answer.typedName = programText(txtPatientName->text());
    for (int item = 0; item < lstWaiting->count(); ++item)
        answer.ticked.push_back(lstWaiting->item(item)->checkState() == Qt::Checked);
    decision_ = DecidePatient(choices_, answer);
    // On a problem the dialog stays open with its entries intact, so the user can correct them.
    if (!decision_.problem.empty()) {
        QMessageBox::warning(this, windowTitle(), screenText(decision_.problem));
        return;
    }
    outcome_ = Outcome::Chosen;
    QDialog::accept();
}

} // namespace calvetor::capture
