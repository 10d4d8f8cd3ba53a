#include "delivery_service.hpp"

#include "app/error.hpp"

namespace calvetor::capture {

DeliveryService::DeliveryService(OutputStage& stage) : stage_(stage) {
    for (auto& queue : queues_)
        queue = std::make_unique<TaskQueue>();
}

void DeliveryService::ParseDataDevice(int channelIndex, const std::string& message) {
    const DeliveryChannel& channel = at(channels_, channelIndex);
    std::optional<DeliveryJob> job;
    stage_.PrepareDelivery(required(channel.record), required(channel.work).parser(), message,
                           static_cast<std::int16_t>(channelIndex + 1), job);
    if (!job) return;
    at(queues_, channelIndex)->push([this, job = std::move(*job)] {
        Delivery delivered;
        stage_.RunDelivery(job, delivered);
    });
}

void DeliveryService::KeepIncompleteMessage(int channelIndex, const std::string& message,
                                            const std::string& why) {
    stage_.KeepIncompleteMessage(required(at(channels_, channelIndex).record), message, why);
}

void DeliveryService::finish() {
    for (auto& queue : queues_)
        queue->drain();
}

} // namespace calvetor::capture
