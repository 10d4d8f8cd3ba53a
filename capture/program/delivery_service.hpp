// The program's road for framed messages: the message is parsed and merged
// into its document on the loop's thread (a matter of microseconds), and the
// document is delivered beside the loop, on a thread of the channel's own,
// so that a slow disk or a 15-second upload never stops reception. A
// channel's documents are delivered in the order of their messages.
#pragma once

#include "app/task_queue.hpp"
#include "channels/channel_view.hpp"
#include "channels/channel_work.hpp"
#include "channels/message_handler.hpp"
#include "output/output_stage.hpp"

#include <array>
#include <memory>

namespace calvetor::capture {

// What the deliveries need of one channel.
struct DeliveryChannel {
    const clsCommParams* record = nullptr;
    const ChannelWork* work = nullptr;
};

class DeliveryService final : public MessageHandler {
  public:
    explicit DeliveryService(OutputStage& stage);
    // The channels of the indexes 0 to 3.
    void setChannels(const std::array<DeliveryChannel, kChannelCount>& channels) {
        channels_ = channels;
    }

    void ParseDataDevice(int channelIndex, const std::string& message) override;
    void KeepIncompleteMessage(int channelIndex, const std::string& message,
                               const std::string& why) override;

    // Blocks until every delivery queued so far has finished.
    void finish();

  private:
    OutputStage& stage_;
    std::array<DeliveryChannel, kChannelCount> channels_{};
    std::array<std::unique_ptr<TaskQueue>, kChannelCount> queues_;
};

} // namespace calvetor::capture
