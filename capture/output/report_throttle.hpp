// Keeps a noisy line from flooding the error log and the screen. The same
// failure of one channel is written once a minute: what follows within the
// minute is counted, and summed up in one entry when the minute is over
// (written with the channel's next failure, or at the stop). The message
// box of a channel is shown at most once a minute; the log still has the
// entry.
#pragma once

#include "app/clock.hpp"

#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace calvetor::capture {

class ReportThrottle {
  public:
    struct Decision {
        bool write = true;                  // the failure's entry
        bool showBox = true;                // its message box
        std::vector<std::string> summaries; // of minutes that are over
    };

    // `channel` (its number) and `failure` (its text without what differs
    // from message to message) name the failure.
    Decision admit(int channel, const std::string& failure, const LocalDateTime& now);
    // The summaries of every minute still open, with their channels.
    std::vector<std::pair<int, std::string>> flush();

  private:
    struct Counted {
        std::time_t since = 0;
        int more = 0;
    };
    using Key = std::pair<int, std::string>;

    static std::string summaryOf(const std::string& failure, int more);

    std::map<Key, Counted> counted_;
    std::map<int, std::time_t> boxShown_;
};

} // namespace calvetor::capture
