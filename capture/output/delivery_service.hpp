// The program's road for framed messages: the message is parsed and merged
// into its document on the loop's thread (a matter of microseconds), and the
// document is delivered beside the loop, on a thread of the channel's own,
// so that a slow disk or a 15-second upload never stops reception. A
// channel's documents are delivered in the order of their messages.
#pragma once

#include "app/task_queue.hpp"
#include "channels/channel_view.hpp"
#include "channels/message_handler.hpp"
#include "output_stage.hpp"

#include <array>
#include <memory>

namespace calvetor::capture {

class DeliveryService final : public MessageHandler {
  public:
    explicit DeliveryService(OutputStage& stage);
    // The channel records of the indexes 0 to 3.
    void setRecords(const std::array<clsCommParams*, kChannelCount>& records) {
        records_ = records;
    }

    void ParseDataDevice(int channelIndex, const std::string& message) override;

    // Blocks until every delivery queued so far has finished.
    void finish();

  private:
    OutputStage& stage_;
    std::array<clsCommParams*, kChannelCount> records_{};
    std::array<std::unique_ptr<TaskQueue>, kChannelCount> queues_;
};

} // namespace calvetor::capture
