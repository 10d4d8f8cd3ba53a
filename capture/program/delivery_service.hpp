// The program's road for framed messages: a complete message is first made
// durable in the journal (Received/), then parsed and merged into its
// document on the loop's thread (a matter of microseconds), and the document
// is delivered beside the loop, on a thread of the channel's own, so that a
// slow disk or a 15-second upload never stops reception. A channel's
// documents are delivered in the order of their messages. A journal entry
// goes once its message is safe: delivered, kept in Unsent/ or in Unread/;
// what is left at a start is delivered before the ports open.
#pragma once

#include "app/clock.hpp"
#include "app/reporter.hpp"
#include "app/task_queue.hpp"
#include "channels/channel_view.hpp"
#include "channels/channel_work.hpp"
#include "channels/message_handler.hpp"
#include "output/dicom/dicom_delivery.hpp"
#include "output/output_stage.hpp"
#include "output/received_journal.hpp"
#include "settings/ini_file.hpp"
#include "settings/parser_library.hpp"

#include <array>
#include <deque>
#include <memory>
#include <optional>

namespace calvetor::capture {

// What the deliveries need of one channel.
struct DeliveryChannel {
    const clsCommParams* record = nullptr;
    const ChannelWork* work = nullptr;
};

// What the deliveries use besides the output stage.
struct DeliveryServices {
    Reporter& reporter;
    const Clock& clock;        // the capture time of a message
    ParserLibrary& library;    // the exam time of a message received before
    IniFile& ini;              // the channels' settings for those messages
    std::string programFolder; // its Received/
};

class DeliveryService final : public MessageHandler {
  public:
    DeliveryService(OutputStage& stage, DeliveryServices services);
    // The channels of the indexes 0 to 3.
    void setChannels(const std::array<DeliveryChannel, kChannelCount>& channels) {
        channels_ = channels;
    }

    void JournalMessage(int channelIndex, const std::string& message) override;
    void ParseDataDevice(int channelIndex, const std::string& message) override;
    void KeepIncompleteMessage(int channelIndex, const std::string& message,
                               const std::string& why) override;

    // Delivers the messages the journal holds from before, oldest first,
    // each with its capture time as exam date and time.
    void DeliverJournal();

    // Blocks until every delivery queued so far has finished.
    void finish();

  private:
    // `again`: a message left by a crash, perhaps delivered already.
    void deliver(int channelIndex, const clsCommParams& record, const std::string& message,
                 const std::optional<JournalEntry>& entry, bool again);
    // The message's DICOM objects, when the channel sends them, as the next
    // task of its queue: its records are read now, while the parser holds
    // them. The journal entry goes once the objects are stored or kept, and
    // the document (if any) was `delivered`.
    void queueDicom(int channelIndex, const clsCommParams& record, const data::Object& parser,
                    const std::optional<JournalEntry>& entry,
                    std::shared_ptr<const bool> delivered);

    OutputStage& stage_;
    DeliveryServices services_;
    ReceivedJournal journal_;
    std::array<DeliveryChannel, kChannelCount> channels_{};
    // The entries of messages journalled and not yet parsed, per channel.
    std::array<std::deque<std::optional<JournalEntry>>, kChannelCount> journalled_;
    std::array<std::unique_ptr<TaskQueue>, kChannelCount> queues_;
    dicom::DicomDelivery dicom_;
};

} // namespace calvetor::capture
