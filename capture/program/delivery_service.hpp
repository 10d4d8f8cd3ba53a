// The program's road for framed messages: a complete message is first made
// durable in the journal (Received/), then parsed and merged into its
// document on the loop's thread (a matter of microseconds), and the document
// is delivered beside the loop, on the thread of its destination, so that a
// slow disk or a 15-second upload never stops reception and never holds up
// another destination. A journal entry goes once its message is safe:
// delivered, kept in Unsent/ or in Unread/; what is left at a start is
// delivered before the ports open.
//
// Documents that could not be delivered wait in Unsent/ (the outbox) and are
// sent again by themselves: at start, after a Save, when a port comes back,
// and on a timer after a failure (30 s, doubling up to 5 minutes). Each
// destination works off its own backlog, oldest first, one document at a
// time and always after the new documents waiting for it. The first failure
// of an outage is shown, the rest are logged; its end is shown with the
// number of kept documents delivered.
#pragma once

#include "app/clock.hpp"
#include "app/event_loop.hpp"
#include "app/reporter.hpp"
#include "app/task_queue.hpp"
#include "app/user_prompt.hpp"
#include "channels/channel_view.hpp"
#include "channels/channel_work.hpp"
#include "channels/message_handler.hpp"
#include "output/dicom/dicom_delivery.hpp"
#include "output/output_stage.hpp"
#include "output/received_journal.hpp"
#include "output/unsent_documents.hpp"
#include "program/delivery_status.hpp"
#include "settings/ini_file.hpp"
#include "settings/parser_library.hpp"
#include "settings/web_connections.hpp"

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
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
    EventLoop& loop;           // the retry timer; results of the delivery threads
    UserPrompt& prompt;        // safe on any thread
    UnsentDocuments& outbox;
    Uploads& uploads;
    const WebConnections& webConnections; // the accounts of kept uploads
    DeliveryStatus& status;
};

// The waits between tries of the outbox after a failure.
inline constexpr std::chrono::milliseconds kFirstRetry = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kLongestRetry = std::chrono::minutes(5);
// The queue of the DICOM archive.
inline constexpr const char* kDicomQueue = "dicom";

class DeliveryService final : public MessageHandler {
  public:
    DeliveryService(OutputStage& stage, DeliveryServices services);
    ~DeliveryService() override;
    // The channels of the indexes 0 to 3.
    void setChannels(const std::array<DeliveryChannel, kChannelCount>& channels) {
        channels_ = channels;
    }

    void JournalMessage(int channelIndex, const std::string& message) override;
    void ParseDataDevice(int channelIndex, const std::string& message) override;
    void KeepIncompleteMessage(int channelIndex, const std::string& message,
                               const std::string& why) override;
    // The order's patient becomes the channel's (none when it names none).
    void OrderTaken(int channelIndex, const OrderPatient& patient) override;

    // The patient of the channel's next captures whose message names none,
    // until changed; it lapses at the end of the day it was set.
    void setChannelPatient(int channelIndex, std::optional<dicom::ChannelPatient> patient);
    std::optional<dicom::ChannelPatient> channelPatient(int channelIndex) const;
    // Gives the kept object sets in `folders`, which waited for a patient,
    // the channel's patient and stores them, on the archive's queue.
    void SendWithPatient(int channelIndex, std::vector<std::string> folders);

    // Delivers the messages the journal holds from before, oldest first,
    // each with its capture time as exam date and time.
    void DeliverJournal();

    // Tries the outbox now: every destination with kept documents starts
    // working them off. Documents kept for a channel's saved destination go
    // to it when the channel's settings are saved.
    void DeliverKeptDocuments();

    // Blocks until every new document queued so far has been delivered or
    // kept; backlogs not yet worked off stay in Unsent/.
    void finish();

  private:
    struct DestinationQueue;
    class EntryRelease;
    // Kept documents of one destination, oldest first, with the account of
    // an upload destination.
    struct Backlog {
        std::deque<KeptDocument> documents;
        std::optional<UploadAccount> account;
        TlsSettings tls;
    };

    // `again`: a message left by a crash, perhaps delivered already.
    void deliver(int channelIndex, const clsCommParams& record, const std::string& message,
                 const std::optional<JournalEntry>& entry, bool again);
    DestinationQueue& queueOf(const std::string& key);
    // Hands `task` to the loop's thread from any thread; it is dropped when
    // the service is gone by the time the loop gets to it.
    void onLoop(std::function<void()> task);
    // On the loop's thread: the outbox as the scan found it.
    void workOff(std::vector<KeptDocument> kept);
    // A channel's saved destination for its kept documents; none while its
    // settings are not saved or its web connection lacks settings.
    std::optional<Destination> savedDestinationOf(const KeptDocument& document) const;
    // On the destination's thread: sends the first of `backlog`, then queues
    // the rest.
    void sendNextKept(DestinationQueue& queue, std::shared_ptr<Backlog> backlog);
    bool sendKept(const KeptDocument& document, const Backlog& backlog, DestinationQueue& queue);
    // The account of a web connection's kept uploads; none while its
    // settings are not saved.
    std::optional<UploadAccount> accountOf(std::int32_t connectType) const;
    // On the loop's thread: the results of the destination threads.
    void afterFailure();
    void afterBacklogDone();
    // The message's DICOM objects, when the channel sends them, as the next
    // task of the archive's queue: its records are read now, while the
    // parser holds them.
    void queueDicom(int channelIndex, const clsCommParams& record, const data::Object& parser,
                    std::shared_ptr<EntryRelease> release);
    // On the archive's thread: gives the kept sets in `folders` the patient,
    // stores them and says how many were stored.
    void storeWithPatient(const dicom::ChannelPatient& chosen,
                          const std::vector<std::string>& folders, const DicomSettings& site,
                          const std::string& date, int channelNumber);
    // On the archive's thread: tells the status which object sets are kept.
    void reportKeptObjects();
    std::optional<dicom::ChannelPatient> channelPatientOn(int channelIndex,
                                                          const LocalDateTime& day) const;

    struct DayPatient {
        dicom::ChannelPatient patient;
        LocalDateTime setAt;
    };

    OutputStage& stage_;
    DeliveryServices services_;
    ReceivedJournal journal_;
    dicom::DicomDelivery dicom_;
    std::array<DeliveryChannel, kChannelCount> channels_{};
    std::array<std::optional<DayPatient>, kChannelCount> patients_;
    // The entries of messages journalled and not yet parsed, per channel.
    std::array<std::deque<std::optional<JournalEntry>>, kChannelCount> journalled_;
    std::unique_ptr<Timer> retryTimer_;
    std::chrono::milliseconds retryWait_ = kFirstRetry;
    bool scanning_ = false;  // a look at the outbox is under way
    bool scanAgain_ = false; // and another was asked for meanwhile
    std::map<std::string, std::unique_ptr<DestinationQueue>> queues_;
    std::unique_ptr<TaskQueue> scanner_; // looks at the outbox beside the loop
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace calvetor::capture
