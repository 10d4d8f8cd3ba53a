/*
 * Counts repeated failures per channel and text, writing the first of each minute and summing up
 * the rest, with a separate per-channel clock for the message box.
 */
#include "report_throttle.hpp"

namespace calvetor::capture {
namespace {

constexpr std::time_t kMinute = 60;

} // namespace

std::string ReportThrottle::summaryOf(const std::string& failure, int more) {
    // "\x85" is the ellipsis of the program's single-byte text.
    return "\x85 " + std::to_string(more) + " more like it: " + failure;
}

ReportThrottle::Decision ReportThrottle::admit(int channel, const std::string& failure,
                                               const LocalDateTime& now) {
    const std::time_t at = calendarSeconds(now);
    Decision decision;
    for (auto it = counted_.begin(); it != counted_.end();) {
        // Only this channel's counts are closed here, once their minute is over; a count with
        // nothing extra closes without a summary.
        if (it->first.first == channel && at - it->second.since >= kMinute) {
            if (it->second.more > 0)
                decision.summaries.push_back(summaryOf(it->first.second, it->second.more));
            it = counted_.erase(it);
        } else {
            ++it;
        }
    }
    // A failure at 0 s is written; the same at 30 s only counts (more 1); the same at 65 s closes
    // the first minute with a summary of 1 and is written afresh.
    const auto [entry, first] = counted_.try_emplace({channel, failure}, Counted{at, 0});
    if (!first) {
        ++entry->second.more;
        decision.write = false;
        decision.showBox = false;
        return decision;
    }
    const auto shown = boxShown_.find(channel);
    decision.showBox = shown == boxShown_.end() || at - shown->second >= kMinute;
    if (decision.showBox) boxShown_[channel] = at;
    return decision;
}

std::vector<std::pair<int, std::string>> ReportThrottle::flush() {
    std::vector<std::pair<int, std::string>> summaries;
    for (const auto& [key, counted] : counted_)
        if (counted.more > 0)
            summaries.emplace_back(key.first, summaryOf(key.second, counted.more));
    counted_.clear();
    return summaries;
}

} // namespace calvetor::capture
