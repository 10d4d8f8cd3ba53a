/*
 * Collects a channel's patient choices beside the loop. `ask` reads the settings and date on the
 * calling thread, then a background task queries the worklist and picks the kept sets that wait
 * for a patient. The task then posts the result to the loop. A weak pointer to alive_ lets both
 * the task and the posted call skip their work once the source is gone.
 */
#include "patient_choices.hpp"

#include "app/program_folder.hpp"
#include "output/dicom/dicom_values.hpp"
#include "settings/dicom_settings.hpp"

#include <algorithm>

namespace calvetor::capture {

PatientChoiceSource::PatientChoiceSource(EventLoop& loop, const IniFile& ini, const Clock& clock,
                                         std::string programFolder)
    : loop_(loop), ini_(ini), clock_(clock),
      unsentFolder_(withTrailingSlash(programFolder) + "Unsent/") {}

PatientChoiceSource::~PatientChoiceSource() {
    // Expired before asking_ is destroyed, so a task still running skips its post and an answer
    // already posted is dropped.
    alive_.reset();
}

void PatientChoiceSource::ask(int channelIndex, std::function<void(PatientChoices)> answer) {
    // The settings and the day are read here, on the loop's thread.
    const DicomSettings site = ReadDicomSettings(ini_);
    const std::string date = dicom::DicomDate(clock_.now());
    // Asked in the background: a stop does not wait for a worklist.
    asking_.pushBackground([this, site, date, deviceNumber = channelIndex + 1,
                            alive = std::weak_ptr<bool>(alive_), answer = std::move(answer)] {
        PatientChoices choices;
        choices.worklistConfigured = site.worklist.has_value();
        if (site.worklist) {
            dicom::WorklistQuery everyone = dicom::SiteWorklistQuery(site, "", date);
            // For example, a site time-out of 30 seconds is asked with 10.
            everyone.timeoutSeconds = std::min(everyone.timeoutSeconds, kLongestChoiceWaitSeconds);
            choices.worklist = dicom::FindScheduledPatients(everyone);
        }
        for (dicom::KeptSet& set : dicom::KeptObjects(unsentFolder_).all())
            if (set.noPatient() && (set.deviceNumber == deviceNumber || set.deviceNumber == 0))
                choices.waiting.push_back(std::move(set));
        if (!alive.lock()) return;
        loop_.post([alive, answer, choices = std::move(choices)]() mutable {
            if (alive.lock()) answer(std::move(choices));
        });
    });
}

} // namespace calvetor::capture
