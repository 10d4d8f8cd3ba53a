// The patient of a channel's next captures, chosen in the real window on
// Qt's offscreen platform: a channel that sends DICOM objects shows its
// patient and the button, the dialog lists the objects waiting for a
// patient, and a typed ID becomes the channel's patient.
#include "capture_window.hpp"
#include "patient_dialog.hpp"
#include "window_test_folder.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

namespace calvetor::capture {
namespace {

constexpr int kWaitMilliseconds = 5000;

std::string iniWithADicomChannel() {
    std::string text = "[Equipment]\r\nNumber=1\r\n1=TQ-410:c:NONE:2:3:500:9600:7:E:2\r\n"
                       "[DICOM]\r\nArchiveAETitle=ARCHIVE\r\nArchiveHost=127.0.0.1\r\n"
                       "ArchivePort=9\r\n";
    for (int device = 1; device <= 4; ++device)
        text += "[" + std::to_string(device) +
                "]\r\nDeviceActive=N\r\nDeviceName=TQ-410\r\nCommPort=\r\nDataPath=/tmp/\r\n" +
                (device == 2 ? "Connection=DICOM\r\n" : "");
    return text;
}

TEST(PatientDialogTest, ATypedPatientBecomesTheChannelsAndTheWaitingObjectsAreListed) {
    WindowTestFolder folder;
    folder.writeIni(iniWithADicomChannel());
    // Objects of device 2 that waited for a patient.
    std::filesystem::create_directories(folder.file("Unsent/TQ410_20261213091502.dicom"));
    std::ofstream(folder.file("Unsent/TQ410_20261213091502.dicom.note"))
        << "no patient: no patient id\nchannel 2\n";
    CaptureWindow window(ProgramPaths(folder.path()), WindowOptions{"", {}, {}});
    std::string fatal;
    ASSERT_TRUE(window.load(fatal)) << fatal;
    window.activate();
    window.show();
    EXPECT_FALSE(window.panel(0).cmdPatient->isVisible());
    DevicePanel& panel = window.panel(1);
    ASSERT_TRUE(panel.cmdPatient->isVisible());
    EXPECT_EQ(panel.lblPatient->fullText(), "Patient: as the instrument or the EMR order names it");

    QStringList listed;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<PatientDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        // The choices come from beside the loop.
        if (!QTest::qWaitFor([&] { return dialog->lstWaiting->count() == 1; }, kWaitMilliseconds))
            ADD_FAILURE() << "no choices";
        for (int item = 0; item < dialog->lstWaiting->count(); ++item)
            listed << dialog->lstWaiting->item(item)->text() +
                          (dialog->lstWaiting->item(item)->checkState() == Qt::Checked ? " ticked"
                                                                                       : "");
        dialog->txtPatientId->setText("P-5");
        QTest::mouseClick(dialog->cmdUse, Qt::LeftButton);
    });
    QTest::mouseClick(panel.cmdPatient, Qt::LeftButton);
    EXPECT_EQ(listed, QStringList{"TQ410_20261213091502"}); // never ticked for the user
    EXPECT_EQ(panel.lblPatient->fullText(), "Patient: P-5");
    ASSERT_TRUE(window.program().deliveries().channelPatient(1));
    EXPECT_FALSE(window.program().deliveries().channelPatient(1)->fromWorklist);
    EXPECT_FALSE(window.program().deliveries().channelPatient(0));
    window.program().Unload();
}

} // namespace
} // namespace calvetor::capture
