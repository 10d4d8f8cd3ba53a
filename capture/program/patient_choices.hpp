// What the window offers when the patient of a channel's next captures is
// chosen: the patients scheduled today for this station in the clinic's
// worklist, and the channel's DICOM objects that wait for a patient. The
// worklist is asked beside the loop, since it may take its time-out to
// answer; the choices come back on the loop's thread.
#pragma once

#include "app/clock.hpp"
#include "app/event_loop.hpp"
#include "app/task_queue.hpp"
#include "output/dicom/kept_objects.hpp"
#include "output/dicom/worklist_query.hpp"
#include "settings/ini_file.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace calvetor::capture {

struct PatientChoices {
    bool worklistConfigured = false;
    dicom::WorklistAnswer worklist;
    // The channel's object sets that wait for a patient, oldest first.
    std::vector<dicom::KeptSet> waiting;
};

// A worklist that has not answered within this many seconds is reported
// as not reached; the user is waiting.
inline constexpr int kLongestChoiceWaitSeconds = 10;

class PatientChoiceSource {
  public:
    PatientChoiceSource(EventLoop& loop, const IniFile& ini, const Clock& clock,
                        std::string programFolder);
    PatientChoiceSource(const PatientChoiceSource&) = delete;
    PatientChoiceSource& operator=(const PatientChoiceSource&) = delete;
    // An answer not handed over by then is dropped.
    ~PatientChoiceSource();

    void ask(int channelIndex, std::function<void(PatientChoices)> answer);

  private:
    EventLoop& loop_;
    const IniFile& ini_;
    const Clock& clock_;
    std::string unsentFolder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    TaskQueue asking_;
};

} // namespace calvetor::capture
