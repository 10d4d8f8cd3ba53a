#include "delivery_service.hpp"

#include "app/error.hpp"
#include "app/files.hpp"
#include "app/trap.hpp"
#include "output/output_names.hpp"
#include "settings/connection_types.hpp"
#include "settings/dicom_settings.hpp"

namespace calvetor::capture {

DeliveryService::DeliveryService(OutputStage& stage, DeliveryServices services)
    : stage_(stage), services_(std::move(services)), journal_(services_.programFolder),
      dicom_(services_.programFolder) {
    for (auto& queue : queues_)
        queue = std::make_unique<TaskQueue>();
}

// A journal that cannot be written must not hold the instrument up: the
// message goes on as before, and the user is told at once.
void DeliveryService::JournalMessage(int channelIndex, const std::string& message) {
    const clsCommParams& record = required(at(channels_, channelIndex).record);
    int step = 1;
    std::optional<JournalEntry> entry = runTrapped(
        services_.reporter, [&record] { return "JournalMessage(" + record.DeviceName() + ") x="; },
        step,
        [&]() -> std::optional<JournalEntry> {
            return journal_.write(channelIndex + 1, record.DeviceName(), services_.clock.now(),
                                  message);
        });
    at(journalled_, channelIndex).push_back(std::move(entry));
}

void DeliveryService::ParseDataDevice(int channelIndex, const std::string& message) {
    std::optional<JournalEntry> entry;
    auto& journalled = at(journalled_, channelIndex);
    if (!journalled.empty()) {
        entry = std::move(journalled.front());
        journalled.pop_front();
    }
    deliver(channelIndex, required(at(channels_, channelIndex).record), message, entry, false);
}

void DeliveryService::deliver(int channelIndex, const clsCommParams& record,
                              const std::string& message, const std::optional<JournalEntry>& entry,
                              bool again) {
    const data::Object* parser = required(at(channels_, channelIndex).work).parser();
    std::optional<DeliveryJob> job;
    bool keptUnread = false;
    // The document's exam time is the capture time the journal holds, also
    // when a later start delivers it.
    if (entry) services_.library.setHeaderTime(entry->captured);
    const bool prepared = stage_.PrepareDelivery(
        record, parser, message, static_cast<std::int16_t>(channelIndex + 1), job, &keptUnread);
    if (entry) services_.library.setHeaderTime(std::nullopt);
    const bool sendsDicom =
        prepared && parser != nullptr && stage_.LastDelivery().road != Delivery::Road::HeldBack &&
        (record.EMRConnectType() == kDicom ||
         ReadDicomChannelSettings(services_.ini, static_cast<std::int16_t>(channelIndex + 1))
             .sendObjects);
    if (sendsDicom && !job) {
        queueDicom(channelIndex, record, *parser, entry, std::make_shared<const bool>(true));
        return;
    }
    if (!job) {
        // A message held back by unsaved settings or a connection without
        // settings, or one that failed without being kept, stays in the
        // journal for the next start.
        const Delivery::Road road = stage_.LastDelivery().road;
        const bool safe =
            prepared ? road != Delivery::Road::HeldBack && road != Delivery::Road::NotConfigured
                     : keptUnread;
        if (entry && safe) ReceivedJournal::remove(*entry);
        return;
    }
    if (entry) {
        job->namedAt = entry->captured;
        job->claimFile = ReceivedJournal::claimPathOf(*entry);
        // Delivered just before a crash: the file it claimed holds it.
        const std::optional<std::string> claimed =
            again ? ReceivedJournal::claimedFile(*entry) : std::nullopt;
        if (claimed && !job->upload && readWholeFile(*claimed) == job->document) {
            ReceivedJournal::remove(*entry);
            return;
        }
    }
    auto documentSafe = std::make_shared<bool>(false);
    at(queues_, channelIndex)->push([this, job = std::move(*job), entry, sendsDicom, documentSafe] {
        Delivery delivered;
        const bool done = stage_.RunDelivery(job, delivered);
        *documentSafe = done || delivered.road == Delivery::Road::Unsent;
        if (entry && *documentSafe && !sendsDicom) ReceivedJournal::remove(*entry);
    });
    if (sendsDicom) queueDicom(channelIndex, record, *parser, entry, documentSafe);
}

void DeliveryService::queueDicom(int channelIndex, const clsCommParams& record,
                                 const data::Object& parser,
                                 const std::optional<JournalEntry>& entry,
                                 std::shared_ptr<const bool> delivered) {
    const LibraryParserObject library(parser);
    const LocalDateTime captured = entry ? entry->captured : services_.clock.now();
    dicom::DicomJob job{OutputFileName(record.EquipName(), true, captured),
                        dicom::ReadMessageRecords(library),
                        {},
                        {}};
    const auto channelNumber = static_cast<std::int16_t>(channelIndex + 1);
    at(queues_, channelIndex)
        ->push([this, job = std::move(job), entry, delivered, channelNumber]() mutable {
            int step = 1;
            const std::optional<dicom::DicomOutcome> outcome =
                runTrapped(services_.reporter, "DeliverDicom x=", step,
                           [&]() -> std::optional<dicom::DicomOutcome> {
                               job.site = ReadDicomSettings(services_.ini);
                               job.channel = ReadDicomChannelSettings(services_.ini, channelNumber);
                               step = 2;
                               dicom::DicomOutcome result = dicom_.deliver(job);
                               step = 3;
                               if (result.result == dicom::DicomOutcome::Result::Stored)
                                   dicom_.resendKept(job.site);
                               return result;
                           });
            using Result = dicom::DicomOutcome::Result;
            if (outcome && outcome->result != Result::Stored &&
                outcome->result != Result::NothingToSend)
                services_.reporter.LogError("DeliverDicom(" + job.name + ")",
                                            {0, kProgramSource, outcome->text});
            const bool safe = outcome && outcome->result != Result::NotConfigured;
            if (entry && safe && *delivered) ReceivedJournal::remove(*entry);
        });
}

void DeliveryService::KeepIncompleteMessage(int channelIndex, const std::string& message,
                                            const std::string& why) {
    stage_.KeepIncompleteMessage(required(at(channels_, channelIndex).record), message, why,
                                 static_cast<std::int16_t>(channelIndex + 1));
}

void DeliveryService::DeliverJournal() {
    journal_.removeUnfinished();
    for (const JournalEntry& entry : journal_.entries()) {
        const int index = entry.deviceNumber - 1;
        if (index < 0 || index >= kChannelCount) continue;
        int step = 1;
        runTrapped(services_.reporter, "DeliverJournal x=", step, [&] {
            const std::optional<std::string> message = ReceivedJournal::message(entry);
            if (!message)
                throw Error(codes::kPathFileAccessError, kProgramSource,
                            "Path/File access error: " + entry.path);
            step = 2;
            // The channel's settings of today, for the model it was then.
            clsCommParams record(services_.ini);
            record.ReadDeviceParams(static_cast<std::int16_t>(entry.deviceNumber));
            if (record.DeviceName() != entry.modelId) record.setDeviceName(entry.modelId);
            services_.reporter.WriteTraceLog("DeliverJournal", "Delivering " + entry.path);
            step = 3;
            deliver(index, record, *message, entry, true);
        });
    }
}

void DeliveryService::finish() {
    for (auto& queue : queues_)
        queue->drain();
}

} // namespace calvetor::capture
