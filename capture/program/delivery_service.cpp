/*
 * Turns each framed message into a delivered document while a journal keeps it durable until it is
 * safe. JournalMessage writes the message to the journal before it is parsed, and ParseDataDevice
 * pairs it with that entry in arrival order. deliver then prepares the document on the loop's
 * thread and hands the job to the task queue of its destination, and any DICOM objects to the
 * archive's queue. An EntryRelease shared by those parts removes the journal entry once all of
 * them have ended safely. Failed documents wait in the outbox; DeliverKeptDocuments scans it
 * beside the loop, and workOff and sendNextKept send each destination's backlog one document per
 * task, with results posted back through onLoop and a doubling retry timer.
 */
#include "delivery_service.hpp"

#include "app/error.hpp"
#include "app/files.hpp"
#include "app/text.hpp"
#include "app/trap.hpp"
#include "output/dicom/dicom_values.hpp"
#include "output/output_names.hpp"
#include "output/web_security.hpp"
#include "settings/connection_types.hpp"
#include "settings/dicom_settings.hpp"
#include "settings/web_params.hpp"

#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <utility>

namespace calvetor::capture {
namespace {

// The title of the prompts about kept documents and kept DICOM object sets.
constexpr const char* kOutboxTitle = "Calvetor Capture";

// When a kept document was kept: its file's time.
LocalDateTime keptTimeOf(const KeptDocument& document, const Clock& clock) {
    struct stat status {};
    // A file that is gone or cannot be read counts as kept just now.
    if (stat(document.path.c_str(), &status) != 0) return clock.now();
    return localDateTimeOf(status.st_mtime);
}

// Where a delivered document went: the folder of a file, the service of an
// upload.
std::string destinationOf(const Delivery& delivered) {
    if (delivered.road != Delivery::Road::File) return delivered.target;
    // The folder keeps its trailing slash: "out/a.xml" gives "out/". With no slash, rfind gives
    // npos, npos + 1 wraps to 0, and the result is empty.
    return delivered.target.substr(0, delivered.target.rfind('/') + 1);
}

} // namespace

// A journal entry goes once every part of its message is safe: the document
// and, for a channel that sends them, its DICOM objects, each delivered on
// the thread of its destination.
class DeliveryService::EntryRelease {
  public:
    // `parts` is 2 for a document with DICOM objects and 1 for a document or the objects alone;
    // the parts may end on two different threads.
    EntryRelease(std::optional<JournalEntry> entry, int parts)
        : entry_(std::move(entry)), remaining_(parts) {}
    const std::optional<JournalEntry>& entry() const { return entry_; }
    // One unsafe part keeps the entry for the next start; only the last part to finish removes it,
    // so the atomics let two threads end their parts in any order.
    void partDone(bool safe) {
        if (!safe) safe_ = false;
        if (--remaining_ == 0 && safe_ && entry_) ReceivedJournal::remove(*entry_);
    }

  private:
    std::optional<JournalEntry> entry_;
    std::atomic<int> remaining_;
    std::atomic<bool> safe_ = true;
};

// The new documents and the backlog of one destination, and the outage it
// may be in. `inOutage` and `delivered` belong to the queue's own thread.
struct DeliveryService::DestinationQueue {
    // New documents come in by push and backlog steps by pushBackground; finish drops only the
    // latter.
    TaskQueue tasks;
    std::atomic<bool> workingOff = false; // a backlog is being worked off
    bool inOutage = false;                // failures since the last success are logged only
    int delivered = 0;                    // kept documents delivered in this working-off
};

DeliveryService::DeliveryService(OutputStage& stage, DeliveryServices services)
    : stage_(stage), services_(std::move(services)), journal_(services_.programFolder),
      dicom_(services_.programFolder), retryTimer_(services_.loop.createTimer([this] {
          // Stopped first so that it fires once per failure round; afterFailure starts it again.
          retryTimer_->stop();
          // The wait doubles before this try, so a further failure waits longer: 30 s, 60, 120,
          // 240, then 300 s, where it stays until afterBacklogDone resets it.
          retryWait_ = std::min(retryWait_ * 2, std::chrono::milliseconds(kLongestRetry));
          DeliverKeptDocuments();
      })),
      scanner_(std::make_unique<TaskQueue>()) {}

DeliveryService::~DeliveryService() {
    // New documents already queued are still delivered or kept before the queues go.
    finish();
    // The threads end before the state they use; what they handed to the
    // loop and has not run yet is dropped.
    queues_.clear();
    scanner_.reset();
    alive_.reset();
}

// A journal that cannot be written must not hold the instrument up: the
// message goes on as before, and the user is told at once.
void DeliveryService::JournalMessage(int channelIndex, const std::string& message) {
    // The channel needs a record from setChannels.
    const clsCommParams& record = required(at(channels_, channelIndex).record);
    int step = 1;
    // The device number is one more than the index: channel 0 is device 1.
    std::optional<JournalEntry> entry = runTrapped(
        services_.reporter, [&record] { return "JournalMessage(" + record.DeviceName() + ") x="; },
        step,
        [&]() -> std::optional<JournalEntry> {
            return journal_.write(channelIndex + 1, record.DeviceName(), services_.clock.now(),
                                  message);
        });
    // The entry is pushed even when the write failed and it is empty, so the deque stays in step
    // with the messages and each ParseDataDevice takes the entry of its own message.
    at(journalled_, channelIndex).push_back(std::move(entry));
}

void DeliveryService::ParseDataDevice(int channelIndex, const std::string& message) {
    std::optional<JournalEntry> entry;
    auto& journalled = at(journalled_, channelIndex);
    // A message that was never journalled is delivered without an entry.
    if (!journalled.empty()) {
        entry = std::move(journalled.front());
        journalled.pop_front();
    }
    deliver(channelIndex, required(at(channels_, channelIndex).record), message, entry, false);
}

void DeliveryService::deliver(int channelIndex, const clsCommParams& record,
                              const std::string& message, const std::optional<JournalEntry>& entry,
                              bool again) {
    // The parser may be null; no DICOM objects are sent then.
    const data::Object* parser = required(at(channels_, channelIndex).work).parser();
    std::optional<DeliveryJob> job;
    bool keptUnread = false;
    // The document's exam time is the capture time the journal holds, also
    // when a later start delivers it.
    if (entry) services_.library.setHeaderTime(entry->captured);
    const bool prepared = stage_.PrepareDelivery(
        record, parser, message, static_cast<std::int16_t>(channelIndex + 1), job, &keptUnread);
    // Cleared at once so that the next message gets the current time.
    if (entry) services_.library.setHeaderTime(std::nullopt);
    const bool sendsDicom =
        prepared && parser != nullptr && stage_.LastDelivery().road != Delivery::Road::HeldBack &&
        ReadDicomChannelSettings(services_.ini, static_cast<std::int16_t>(channelIndex + 1))
            .sendsObjectsWith(record.EMRConnectType());
    // Only DICOM objects and no document job: the release has that one part.
    if (sendsDicom && !job) {
        queueDicom(channelIndex, record, *parser, std::make_shared<EntryRelease>(entry, 1));
        return;
    }
    if (!job) {
        // A message held back by unsaved settings that could not be kept,
        // or one that failed without being kept, stays in the journal for
        // the next start.
        const Delivery& last = stage_.LastDelivery();
        // Without a job, the entry goes when the document was prepared and not held back or
        // unconfigured; when preparing failed, only when the message was kept in Unread/.
        const bool safe = prepared ? last.road != Delivery::Road::HeldBack &&
                                         last.road != Delivery::Road::NotConfigured
                                   : keptUnread;
        // A document kept in Unsent/ is safe for the journal but is still shown as not delivered.
        if (last.road == Delivery::Road::Unsent)
            services_.status.notDelivered(channelIndex + 1, services_.clock.now(), last.failure,
                                          last.target);
        if (entry && safe) ReceivedJournal::remove(*entry);
        return;
    }
    if (entry) {
        // The document's name and claim file follow the capture time and the journal entry.
        job->namedAt = entry->captured;
        job->claimFile = ReceivedJournal::claimPathOf(*entry);
        // Delivered or kept in Unsent/ just before a crash: the file it
        // claimed holds it.
        const std::optional<std::string> claimed =
            again ? ReceivedJournal::claimedFile(*entry) : std::nullopt;
        // A matching claim file means the earlier run finished this one; its DICOM part is not
        // sent again either.
        if (claimed && readWholeFile(*claimed) == job->document) {
            ReceivedJournal::remove(*entry);
            return;
        }
    }
    const auto release = std::make_shared<EntryRelease>(entry, sendsDicom ? 2 : 1);
    // The same key gives the same queue and thread, so one destination's documents go in order.
    // The reference stays valid while queues_ grows, as each queue lives in its own heap object.
    DestinationQueue& queue = queueOf(job->queueKey());
    queue.tasks.push([this, &queue, job = std::move(*job), release]() mutable {
        // Only the first failure of an outage is shown to the user.
        job.showFailure = !queue.inOutage;
        Delivery delivered;
        const bool done = stage_.RunDelivery(job, delivered);
        const bool kept = delivered.road == Delivery::Road::Unsent;
        // Kept in Unsent/ counts as safe for the journal as much as delivered does.
        release->partDone(done || kept);
        const int device = job.deviceNumber;
        const LocalDateTime when = services_.clock.now();
        if (done) {
            const bool endsOutage = queue.inOutage;
            queue.inOutage = false;
            onLoop([this, device, when, delivered, endsOutage] {
                services_.status.delivered(device, when, delivered.name, destinationOf(delivered),
                                           false);
                // The destination is back: its backlog goes now.
                if (endsOutage) DeliverKeptDocuments();
            });
            return;
        }
        // The failure starts the retry timer on the loop's thread.
        queue.inOutage = true;
        onLoop([this, device, when, delivered] {
            services_.status.notDelivered(device, when, delivered.failure, delivered.target);
            afterFailure();
        });
    });
    // Queued after the document, sharing its release, so the entry waits for both parts.
    if (sendsDicom) queueDicom(channelIndex, record, *parser, release);
}

void DeliveryService::queueDicom(int channelIndex, const clsCommParams& record,
                                 const data::Object& parser,
                                 std::shared_ptr<EntryRelease> release) {
    // The records are copied out now, while the parser still holds this message.
    const LibraryParserObject library(parser);
    const std::optional<JournalEntry>& entry = release->entry();
    // A journalled message keeps its capture time, which names the file and picks the day's
    // patient.
    const LocalDateTime captured = entry ? entry->captured : services_.clock.now();
    const auto channelNumber = static_cast<std::int16_t>(channelIndex + 1);
    // The settings are read here, where they live.
    dicom::DicomJob job{OutputFileName(record.EquipName(), true, captured),
                        dicom::ReadMessageRecords(library),
                        ReadDicomSettings(services_.ini),
                        ReadDicomChannelSettings(services_.ini, channelNumber),
                        channelNumber,
                        channelPatientOn(channelIndex, captured)};
    // The archive's queue runs one task at a time, so new objects and resends never overlap.
    queueOf(kDicomQueue).tasks.push([this, job = std::move(job), release, channelNumber]() mutable {
        int step = 1;
        const std::optional<dicom::DicomOutcome> outcome =
            runTrapped(services_.reporter, "DeliverDicom x=", step,
                       [&]() -> std::optional<dicom::DicomOutcome> {
                           // The step tells the trap report whether the failure came in storing or
                           // in resending.
                           step = 2;
                           dicom::DicomOutcome result = dicom_.deliver(job);
                           step = 3;
                           // A store that succeeded shows the archive is back, so the objects kept
                           // before go too.
                           if (result.result == dicom::DicomOutcome::Result::Stored)
                               dicom_.resendKept(job.site);
                           return result;
                       });
        using Result = dicom::DicomOutcome::Result;
        // Stored and NothingToSend are successes; every other result is logged.
        if (outcome && outcome->result != Result::Stored &&
            outcome->result != Result::NothingToSend) {
            services_.reporter.LogError("DeliverDicom(" + job.name + ")",
                                        {0, kProgramSource, outcome->text});
            // Objects waiting for their patient have a notice of their own;
            // a failure shows until a success.
            if (outcome->result != Result::NoPatient)
                onLoop([this, channelNumber, text = "DICOM objects not stored: " + outcome->text] {
                    services_.status.notDelivered(channelNumber, services_.clock.now(), text, "");
                    afterFailure();
                });
        }
        // Any outcome but NotConfigured, failures included, counts as safe; a trap, which gives no
        // outcome, leaves the entry in the journal.
        release->partDone(outcome && outcome->result != Result::NotConfigured);
        if (outcome && outcome->result != Result::NotConfigured) reportKeptObjects();
    });
}

void DeliveryService::reportKeptObjects() {
    std::vector<KeptObjectSet> sets;
    // The list is built on the archive's thread and handed to the status on the loop's thread.
    for (const dicom::KeptSet& set : dicom_.keptSets())
        sets.push_back({set.deviceNumber, set.noPatient()});
    onLoop([this, sets = std::move(sets)] { services_.status.keptObjects(sets); });
}

void DeliveryService::OrderTaken(int channelIndex, const OrderPatient& patient) {
    // An order that names no patient clears the channel's patient.
    if (patient.id.empty()) {
        setChannelPatient(channelIndex, std::nullopt);
        return;
    }
    // Only the id and name are taken from the order.
    dicom::ChannelPatient named;
    named.patient.id = patient.id;
    named.patient.name = patient.name;
    setChannelPatient(channelIndex, named);
}

void DeliveryService::setChannelPatient(int channelIndex,
                                        std::optional<dicom::ChannelPatient> patient) {
    // The time set is kept so the patient lapses at the end of that day.
    std::optional<DayPatient>& day = at(patients_, channelIndex);
    if (patient)
        day = DayPatient{std::move(*patient), services_.clock.now()};
    else
        day.reset();
    services_.status.patientChanged(channelIndex + 1);
}

std::optional<dicom::ChannelPatient> DeliveryService::channelPatient(int channelIndex) const {
    return channelPatientOn(channelIndex, services_.clock.now());
}

std::optional<dicom::ChannelPatient>
DeliveryService::channelPatientOn(int channelIndex, const LocalDateTime& day) const {
    const std::optional<DayPatient>& chosen = at(patients_, channelIndex);
    // Yesterday's patient is not today's.
    if (!chosen || !sameDay(chosen->setAt, day)) return std::nullopt;
    return chosen->patient;
}

void DeliveryService::SendWithPatient(int channelIndex, std::vector<std::string> folders) {
    const std::optional<dicom::ChannelPatient> chosen = channelPatient(channelIndex);
    // Nothing is queued without a current patient or without folders.
    if (!chosen || folders.empty()) return;
    queueOf(kDicomQueue)
        .tasks.push([this, chosen = *chosen, folders = std::move(folders),
                     site = ReadDicomSettings(services_.ini),
                     date = dicom::DicomDate(services_.clock.now()),
                     channelNumber = channelIndex + 1] {
            int step = 1;
            runTrapped(services_.reporter, "SendWithPatient x=", step,
                       [&] { storeWithPatient(chosen, folders, site, date, channelNumber); });
            // The kept sets are reported also after a trap, so the status matches what is left.
            reportKeptObjects();
        });
}

void DeliveryService::storeWithPatient(const dicom::ChannelPatient& chosen,
                                       const std::vector<std::string>& folders,
                                       const DicomSettings& site, const std::string& date,
                                       int channelNumber) {
    std::string failure;
    const std::optional<dicom::Patient> patient =
        chosen.fromWorklist ? chosen.patient
                            : dicom::ResolvePatient(chosen.patient, date, site, failure);
    int stored = 0;
    for (const std::string& folder : folders) {
        // An unresolved patient stores nothing; the message then gives 0 and the failure.
        if (!patient) break;
        const dicom::DicomOutcome outcome = dicom_.sendWithPatient(folder, *patient, site);
        // Only the last failure text is kept. Three folders with one failure give "2 of 3 kept
        // DICOM object sets were stored for patient" followed by the id and that text.
        if (outcome.result == dicom::DicomOutcome::Result::Stored)
            ++stored;
        else
            failure = outcome.text;
    }
    const bool all = failure.empty();
    services_.prompt.showMessage(
        std::to_string(stored) + (all ? "" : " of " + std::to_string(folders.size())) +
            " kept DICOM object sets were stored for patient " + logSafe(chosen.patient.id) +
            (all ? "." : ": " + logSafe(failure)),
        kOutboxTitle, all ? MessageIcon::Information : MessageIcon::Exclamation,
        MessageButtons::Ok);
    if (!all)
        services_.reporter.LogError("SendWithPatient(" + std::to_string(channelNumber) + ")",
                                    {0, kProgramSource, failure});
}

void DeliveryService::onLoop(std::function<void()> task) {
    services_.loop.post([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
        // Once the destructor has reset alive_, the lock fails and the task does nothing.
        if (alive.lock()) task();
    });
}

DeliveryService::DestinationQueue& DeliveryService::queueOf(const std::string& key) {
    std::unique_ptr<DestinationQueue>& queue = queues_[key];
    // A queue is made on first use of its key and lives until the service is destroyed.
    if (!queue) queue = std::make_unique<DestinationQueue>();
    return *queue;
}

void DeliveryService::KeepIncompleteMessage(int channelIndex, const std::string& message,
                                            const std::string& why) {
    stage_.KeepIncompleteMessage(required(at(channels_, channelIndex).record), message, why,
                                 static_cast<std::int16_t>(channelIndex + 1));
}

void DeliveryService::DeliverJournal() {
    // Unfinished entries are removed first, so only complete messages are delivered again.
    journal_.removeUnfinished();
    for (const JournalEntry& entry : journal_.entries()) {
        const int index = entry.deviceNumber - 1;
        // An entry whose device number lies outside 1 to kChannelCount is skipped and stays in the
        // journal.
        if (index < 0 || index >= kChannelCount) continue;
        int step = 1;
        runTrapped(services_.reporter, "DeliverJournal x=", step, [&] {
            const std::optional<std::string> message = ReceivedJournal::message(entry);
            // The throw is caught by runTrapped and reported; the entry stays and the next one
            // goes on.
            if (!message)
                throw Error(codes::kPathFileAccessError, kProgramSource,
                            "Path/File access error: " + entry.path);
            step = 2;
            // The channel's settings of today, for the model it was then.
            clsCommParams record(services_.ini);
            record.ReadDeviceParams(static_cast<std::int16_t>(entry.deviceNumber));
            // The model journalled wins over the one set today, so the parser of the model it was
            // then is used.
            if (record.DeviceName() != entry.modelId) record.setDeviceName(entry.modelId);
            services_.reporter.WriteTraceLog("DeliverJournal", "Delivering " + entry.path);
            step = 3;
            // `again` lets deliver skip a message that its claim file shows was already delivered.
            deliver(index, record, *message, entry, true);
        });
    }
}

void DeliveryService::DeliverKeptDocuments() {
    // Kept DICOM objects go again on the archive's queue, behind new ones.
    DicomSettings site = ReadDicomSettings(services_.ini);
    // Resends go only to an archive that is set up.
    if (site.archive)
        queueOf(kDicomQueue).tasks.pushBackground([this, site = std::move(site)] {
            dicom_.resendKept(site);
            reportKeptObjects();
        });
    if (scanning_) {
        // Requests during a scan run together as one more scan: three calls meanwhile give one
        // further scan.
        scanAgain_ = true;
        return;
    }
    scanning_ = true;
    scanner_->push([this] {
        // The outbox is read on the scanner's thread, so the loop never waits on the disk.
        std::vector<KeptDocument> kept = services_.outbox.all();
        onLoop([this, kept = std::move(kept)]() mutable {
            // Both flags are set and cleared only on the loop's thread.
            scanning_ = false;
            workOff(std::move(kept));
            if (scanAgain_) {
                scanAgain_ = false;
                DeliverKeptDocuments();
            }
        });
    });
}

void DeliveryService::workOff(std::vector<KeptDocument> kept) {
    std::vector<WaitingDocument> waiting;
    std::map<std::string, std::shared_ptr<Backlog>> backlogs;
    for (KeptDocument& document : kept) {
        // Every kept document is reported as waiting, also those left aside below.
        waiting.push_back({document.deviceNumber, keptTimeOf(document, services_.clock)});
        if (document.destination.kind == Destination::Kind::SavedDestination) {
            const std::optional<Destination> saved = savedDestinationOf(document);
            // While the channel's settings are unsaved, the document waits for a later scan.
            if (!saved) continue;
            int step = 1;
            const bool redirected =
                runTrapped(services_.reporter, "DeliverKeptDocuments x=", step, [&] {
                    services_.outbox.redirect(document, *saved);
                    return true;
                });
            // A failed redirect leaves the document where it is until the next scan.
            if (!redirected) continue;
        }
        auto& backlog = backlogs[document.queueKey()];
        if (!backlog) {
            backlog = std::make_shared<Backlog>();
            if (document.destination.kind == Destination::Kind::Upload) {
                // The account is read here, where the settings live; a
                // connection without settings keeps its documents.
                const std::int32_t type = document.destination.connectType;
                // An upload without an account keeps its documents for a later scan.
                backlog->account = accountOf(type);
                if (!backlog->account) continue;
                backlog->tls = ReadTlsSettings(services_.ini, type, services_.programFolder);
            }
        } else if (document.destination.kind == Destination::Kind::Upload && !backlog->account) {
            continue;
        }
        backlog->documents.push_back(std::move(document));
    }
    services_.status.waiting(waiting);
    for (auto& [key, backlog] : backlogs) {
        DestinationQueue& queue = queueOf(key);
        // A backlog already being worked off takes in the new documents
        // when it looks again at its end.
        if (queue.workingOff.exchange(true)) continue;
        // As a background task the backlog goes behind the new documents of this destination.
        queue.tasks.pushBackground(
            [this, &queue, backlog = std::move(backlog)] { sendNextKept(queue, backlog); });
    }
}

std::optional<Destination> DeliveryService::savedDestinationOf(const KeptDocument& document) const {
    const int index = document.deviceNumber - 1;
    if (index < 0 || index >= kChannelCount) return std::nullopt;
    const clsCommParams* record = at(channels_, index).record;
    // An unset or unsaved channel has no saved destination yet.
    if (record == nullptr || record->ChangesPending()) return std::nullopt;
    const Destination& kept = document.destination;
    const std::int32_t type = record->EMRConnectType();
    // A local file goes to the channel's folder, keeping the equipment name and naming time kept
    // with the document.
    if (type == kLocalFile)
        return Destination::inFolder(record->OutputFilePath(), kept.equipName,
                                     record->UniqueXMLFileName(), kept.namedAt);
    const clsWebParams* settings =
        type < 0 ? nullptr : services_.webConnections.Item(static_cast<std::size_t>(type) + 1);
    if (settings == nullptr || settings->ChangesPending() || settings->URL().empty() ||
        record->WebDeviceID().empty())
        return std::nullopt;
    // A document without a naming time is named with the current time.
    return Destination::upload(OutputFileName(kept.equipName, record->UniqueXMLFileName(),
                                              kept.namedAt.value_or(services_.clock.now())),
                               type, record->WebDeviceID());
}

void DeliveryService::sendNextKept(DestinationQueue& queue, std::shared_ptr<Backlog> backlog) {
    // The end of the backlog ends the outage and shows the count: 4 sent gives "4 kept documents
    // were delivered."
    if (backlog->documents.empty()) {
        const int delivered = std::exchange(queue.delivered, 0);
        queue.inOutage = false;
        queue.workingOff = false;
        if (delivered > 0)
            services_.prompt.showMessage(
                std::to_string(delivered) + " kept documents were delivered.", kOutboxTitle,
                MessageIcon::Information, MessageButtons::Ok);
        onLoop([this] { afterBacklogDone(); });
        return;
    }
    // A copy is taken, as the front is popped next.
    const KeptDocument document = backlog->documents.front();
    backlog->documents.pop_front();
    // One failure stops the backlog; the rest stay in Unsent/ for the timer's next scan.
    if (!sendKept(document, *backlog, queue)) {
        queue.inOutage = true;
        queue.workingOff = false;
        onLoop([this] { afterFailure(); });
        return;
    }
    // One document per task, so new documents queued meanwhile go before the next kept one.
    queue.tasks.pushBackground([this, &queue, backlog] { sendNextKept(queue, backlog); });
}

std::optional<UploadAccount> DeliveryService::accountOf(std::int32_t connectType) const {
    const clsWebParams* settings =
        connectType < 0 ? nullptr
                        : services_.webConnections.Item(static_cast<std::size_t>(connectType) + 1);
    // The same rule as savedDestinationOf: an unsaved or URL-less connection gives no account.
    if (settings == nullptr || settings->ChangesPending() || settings->URL().empty())
        return std::nullopt;
    return UploadAccount{settings->URL(), settings->UserName(), settings->Password(),
                         settings->Parameter1(), ""};
}

// True when the document is out of the way: delivered, or refused and set
// aside.
bool DeliveryService::sendKept(const KeptDocument& document, const Backlog& backlog,
                               DestinationQueue& queue) {
    const std::optional<UploadAccount>& account = backlog.account;
    const bool showFailure = !queue.inOutage;
    Delivery delivered;
    bool done = false;
    // A folder document is written by the stage; any other is sent only with an account, else it
    // counts as not delivered.
    if (document.destination.kind == Destination::Kind::Folder) {
        done = stage_.WriteKeptDocument(document, showFailure, delivered);
    } else if (account) {
        const UploadOutcome outcome =
            WebUploader(services_.uploads.services())
                .SendKeptDocument(document, *account, backlog.tls, showFailure);
        // A refused document is set aside: it is neither counted nor reported.
        if (outcome == UploadOutcome::Refused) return true;
        done = outcome == UploadOutcome::Accepted;
        // The shown target drops any query: "host/up?k=1" gives "host/up".
        delivered = {Delivery::Road::Upload, account->url.substr(0, account->url.find('?')),
                     document.destination.uploadName, ""};
    }
    const int device = document.deviceNumber;
    const LocalDateTime when = services_.clock.now();
    if (!done) {
        onLoop([this, device, when, path = document.path] {
            services_.status.notDelivered(device, when, "Still not delivered: " + path, "");
        });
        return false;
    }
    // Counted for the message at the end of the backlog.
    ++queue.delivered;
    onLoop([this, device, when, delivered] {
        services_.status.delivered(device, when, delivered.name, destinationOf(delivered), true);
    });
    return true;
}

void DeliveryService::afterFailure() {
    // Failures during a wait do not restart it; the running wait stands.
    if (!retryTimer_->isActive()) retryTimer_->start(retryWait_);
}

void DeliveryService::afterBacklogDone() {
    // A finished backlog brings the next wait back to 30 s.
    retryWait_ = kFirstRetry;
}

void DeliveryService::finish() {
    for (auto& [key, queue] : queues_) {
        // Background steps go and workingOff is cleared on every queue first, so no backlog step
        // starts while the new documents drain.
        queue->tasks.dropBackground();
        queue->workingOff = false;
    }
    for (auto& [key, queue] : queues_)
        queue->tasks.drain();
    // The scanner goes last; its result is posted to the loop and may never run.
    scanner_->drain();
}

} // namespace calvetor::capture
