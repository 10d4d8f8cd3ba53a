/*
 * Plays a serial instrument on one thread: Instrument::run loops, each pass handling the unplug
 * and replug timers, reading what the program sent, closing a command text that has gone quiet and
 * moving the send state machine on, then sleeping in ppoll until the next deadline or incoming
 * bytes. Each message passes WaitingToSend, Sending, AwaitingAck (only when the model has a
 * response character) and Gap, after which the next message starts or the phase becomes Finished.
 * Bytes leave at the model's character rate, timed from the message's start, and the port can
 * vanish and return in any phase. SIGINT and SIGTERM only set a flag, and are let through only
 * while ppoll sleeps.
 */
#include "instrument.hpp"

#include "network_listener.hpp"
#include "pseudo_terminal.hpp"
#include "visible_text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <memory>
#include <poll.h>
#include <random>
#include <unistd.h>

namespace calvetor::sim {
namespace {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Nanoseconds = std::chrono::nanoseconds;

// How often the instrument looks whether the other side has opened the port.
constexpr Milliseconds kOpenCheckInterval{10};
// How long a write the port does not take waits before it is tried again.
constexpr Milliseconds kRetryInterval{5};
// How long the program may take to acknowledge beyond the model's input
// time-out (its message timer runs after the last character).
constexpr Milliseconds kAckAllowance{1000};
// A command text that never pauses is printed in pieces of this size.
constexpr std::size_t kMaxCommandText = 64 * 1024;
// Largest random write with --chunks; each chunk is 1 to 32 bytes.
constexpr unsigned kMaxChunk = 32;

// Set by the signal handler and read once per pass of run's loop.
volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

class Instrument {
  public:
    Instrument(const ModelLine& model, const InstrumentOptions& options, std::ostream& events)
        : model_(model), options_(options), events_(events), random_(options.seed),
          characterTime_(Nanoseconds(10'000'000'000LL / std::max(model.baudRate, 1L))) {}

    int run(const sigset_t& waitMask);

  private:
    enum class Phase { WaitingToSend, Sending, AwaitingAck, Gap, Finished };

    void event(const std::string& line) { events_ << line << '\n' << std::flush; }
    void plugIn();
    void unplug(TimePoint now);
    void receive(TimePoint now);
    void finishCommandText();
    void advance(TimePoint now);
    void startMessage(TimePoint now);
    void sendDue(TimePoint now);
    void enterGap(TimePoint now);
    std::string noise();
    std::size_t writeToDevice(std::string_view bytes);
    // Byte n of outgoing_ is due n character times after sendStart_, so byte 0 goes out at once.
    TimePoint dueTime(std::size_t byteIndex) const {
        return sendStart_ + characterTime_ * byteIndex;
    }
    bool finished() const;
    bool stuck() const;
    void wait(TimePoint now, const sigset_t& waitMask);

    const ModelLine& model_;
    const InstrumentOptions& options_;
    std::ostream& events_;
    std::mt19937 random_;
    // Ten bit times per character: at 9600 baud, 10,000,000,000 / 9600 gives about 1,041,666 ns;
    // the max in the constructor keeps a zero or negative rate from dividing by zero.
    Nanoseconds characterTime_;

    std::unique_ptr<InstrumentPort> port_;
    std::optional<TimePoint> unplugAt_, replugAt_;

    Phase phase_ = Phase::WaitingToSend;
    std::size_t messageIndex_ = 0;
    std::string outgoing_;
    std::size_t sentCount_ = 0, chunkEnd_ = 0;
    TimePoint sendStart_, ackDeadline_, gapEnd_;

    std::string commandText_;
    TimePoint lastReceived_;
};

int Instrument::run(const sigset_t& waitMask) {
    const TimePoint start = Clock::now();
    plugIn();
    if (options_.unplugAfter) unplugAt_ = start + *options_.unplugAfter;
    // With no files there is nothing to send, so run ends at once unless stay, an unplug or a
    // pending command text keeps it going.
    if (options_.messages.empty()) phase_ = Phase::Finished;

    while (!stopRequested) {
        const TimePoint now = Clock::now();
        if (unplugAt_ && now >= *unplugAt_) unplug(now);
        if (replugAt_ && now >= *replugAt_) {
            replugAt_.reset();
            plugIn();
        }
        receive(now);
        if (!commandText_.empty() && now - lastReceived_ >= kCommandQuietPeriod)
            finishCommandText();
        advance(now);
        if (finished() || stuck()) break;
        wait(now, waitMask);
    }
    port_.reset();
    for (std::size_t index = messageIndex_; index < options_.messages.size(); ++index)
        event("unsent " + options_.messages[index].file);
    // Messages from messageIndex_ on are reported unsent above, and any of them makes the status
    // 1.
    return messageIndex_ < options_.messages.size() ? 1 : 0;
}

void Instrument::plugIn() {
    if (!options_.listenUrl.empty())
        port_ = std::make_unique<NetworkListener>(options_.listenUrl);
    else
        port_ = std::make_unique<PseudoTerminal>(options_.linkPath);
    event("plugged " + port_->name());
}

void Instrument::unplug(TimePoint now) {
    unplugAt_.reset();
    port_.reset();
    event("unplugged");
    // An instrument whose cable was pulled mid-message sends it again, whole.
    if (phase_ == Phase::Sending) phase_ = Phase::WaitingToSend;
    if (options_.replugAfter) replugAt_ = now + *options_.replugAfter;
}

void Instrument::receive(TimePoint now) {
    if (!port_) return;
    for (const char c : port_->receive()) {
        // The response character counts as an acknowledgement only while one is awaited; at other
        // times, and after it, it joins the command text. An absent responseChar never equals c.
        if (phase_ == Phase::AwaitingAck && c == model_.responseChar) {
            event("ack ok");
            enterGap(now);
            continue;
        }
        commandText_ += c;
        lastReceived_ = now;
        // Past 64 KiB the text is flushed without waiting for the quiet period.
        if (commandText_.size() >= kMaxCommandText) finishCommandText();
    }
}

void Instrument::finishCommandText() {
    event("received " + visibleText(commandText_));
    // A text of nothing but acknowledgements (one that came too late) is not
    // answered: two instruments would otherwise ping-pong.
    const bool onlyAcks = std::all_of(commandText_.begin(), commandText_.end(),
                                      [this](char c) { return c == model_.responseChar; });
    // The answer is logged only when the port took its one byte.
    if (model_.responseChar && !onlyAcks &&
        writeToDevice(std::string(1, *model_.responseChar)) == 1)
        event("answered " + visibleText(std::string(1, *model_.responseChar)));
    commandText_.clear();
}

void Instrument::advance(TimePoint now) {
    // Without --wait-open a message starts as soon as a port exists, and the same pass already
    // sends its first byte.
    if (phase_ == Phase::WaitingToSend && port_ && (!options_.waitOpen || port_->programPresent()))
        startMessage(now);
    if (phase_ == Phase::Sending) {
        sendDue(now);
        if (sentCount_ == outgoing_.size()) {
            event("sent " + options_.messages[messageIndex_].file);
            if (model_.responseChar) {
                phase_ = Phase::AwaitingAck;
                // The ack deadline counts from the last byte: with the default 1000 ms input
                // time-out, it falls 2 s after it.
                ackDeadline_ = now + model_.inputTimeout + kAckAllowance;
            } else {
                enterGap(now);
            }
        }
    }
    if (phase_ == Phase::AwaitingAck && now >= ackDeadline_) {
        event("ack missing");
        enterGap(now);
    }
    if (phase_ == Phase::Gap && now >= gapEnd_) {
        ++messageIndex_;
        phase_ = messageIndex_ < options_.messages.size() ? Phase::WaitingToSend : Phase::Finished;
    }
}

void Instrument::startMessage(TimePoint now) {
    // Fresh noise is drawn each time, so a message resent after an unplug gets new garbage before
    // it.
    outgoing_ = noise() + options_.messages[messageIndex_].bytes;
    sentCount_ = 0;
    chunkEnd_ = 0;
    sendStart_ = now;
    phase_ = Phase::Sending;
}

std::string Instrument::noise() {
    // Garbage never holds the model's framing characters, so the message
    // still starts where the file starts.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string garbage;
    while (garbage.size() < options_.noise) {
        const char c = static_cast<char>(byte(random_));
        // An absent framing character never compares equal, so then every byte value may appear.
        if (c != model_.firstChar && c != model_.lastChar) garbage += c;
    }
    return garbage;
}

void Instrument::sendDue(TimePoint now) {
    if (!port_) return;
    const auto elapsed = std::chrono::duration_cast<Nanoseconds>(now - sendStart_);
    // Bytes due so far: at 9600 baud, 5 ms after the start gives 5,000,000 / 1,041,666 = 4, plus 1
    // for byte 0, so 5 bytes.
    const std::size_t due =
        std::min(outgoing_.size(), static_cast<std::size_t>(elapsed / characterTime_) + 1);
    while (sentCount_ < due) {
        if (chunkEnd_ <= sentCount_) {
            // A new chunk size is drawn only after the previous chunk went out whole; without
            // --chunks it is 1.
            const unsigned size =
                options_.chunks ? std::uniform_int_distribution<unsigned>(1, kMaxChunk)(random_)
                                : 1;
            chunkEnd_ = std::min(outgoing_.size(), sentCount_ + size);
        }
        // A chunk goes out when its last character is due.
        if (chunkEnd_ > due) return;
        const std::size_t end = options_.chunks ? chunkEnd_ : due;
        const std::size_t written =
            writeToDevice(std::string_view(outgoing_).substr(sentCount_, end - sentCount_));
        sentCount_ += written;
        // A partial write moves sentCount_ and loops to try the rest; nothing taken returns, and
        // wait then retries after kRetryInterval.
        if (written == 0) return;
    }
}

void Instrument::enterGap(TimePoint now) {
    const bool last = messageIndex_ + 1 >= options_.messages.size();
    // No gap follows the last message, so advance reaches Finished in the same call that entered
    // the gap.
    gapEnd_ = now + (last ? Milliseconds(0) : options_.gap);
    phase_ = Phase::Gap;
}

std::size_t Instrument::writeToDevice(std::string_view bytes) {
    return port_ ? port_->send(bytes) : 0;
}

bool Instrument::finished() const {
    // A pending command text keeps the run alive until it has been logged and answered.
    return phase_ == Phase::Finished && !options_.stay && !unplugAt_ && !replugAt_ &&
           commandText_.empty();
}

bool Instrument::stuck() const {
    // Unplugged for good with a message still waiting: nothing more can be sent, so run stops and
    // reports it unsent.
    return phase_ == Phase::WaitingToSend && !port_ && !replugAt_ && !unplugAt_ && !options_.stay;
}

void Instrument::wait(TimePoint now, const sigset_t& waitMask) {
    // Sleep at most 1 s, cut short by the earliest timer that applies.
    TimePoint wake = now + Milliseconds(1000);
    const auto earlier = [&wake](TimePoint time) { wake = std::min(wake, time); };
    if (unplugAt_) earlier(*unplugAt_);
    if (replugAt_) earlier(*replugAt_);
    if (!commandText_.empty()) earlier(lastReceived_ + kCommandQuietPeriod);
    switch (phase_) {
    case Phase::WaitingToSend:
        earlier(now + kOpenCheckInterval);
        break;
    case Phase::Sending: {
        // With --chunks the whole chunk must be due, so the wake-up is the due time of its last
        // byte; before a chunk is drawn, sentCount_ + 1 is used. A time already past means the
        // port refused bytes, and the write is retried after kRetryInterval.
        const std::size_t needed =
            options_.chunks ? std::max(chunkEnd_, sentCount_ + 1) : sentCount_ + 1;
        const TimePoint due = dueTime(needed - 1);
        earlier(due > now ? due : now + kRetryInterval);
        break;
    }
    case Phase::AwaitingAck:
        earlier(ackDeadline_);
        break;
    case Phase::Gap:
        earlier(gapEnd_);
        break;
    case Phase::Finished:
        break;
    }

    const int descriptor = port_ ? port_->waitDescriptor() : -1;
    // ppoll ignores a negative descriptor, so with no port or none to wait on the loop looks again
    // every 10 ms.
    if (descriptor < 0) earlier(now + kOpenCheckInterval);
    pollfd watch{descriptor, POLLIN, 0};
    const auto remaining = std::max(Nanoseconds(0), wake - now);
    const timespec timeout{static_cast<time_t>(remaining.count() / 1'000'000'000),
                           static_cast<long>(remaining.count() % 1'000'000'000)};
    // waitMask lets SIGINT and SIGTERM through only for this call; a signal sent while they were
    // blocked is delivered here and ends the sleep, so it cannot slip in between the flag check
    // and the sleep.
    ppoll(&watch, 1, &timeout, &waitMask);
}

} // namespace

int runInstrument(const ModelLine& model, const InstrumentOptions& options, std::ostream& events) {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // The signals wait, blocked, for the one place that sleeps.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The old mask is kept in waitMask, with the two stop signals then removed from it for ppoll.
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);

    Instrument instrument(model, options, events);
    return instrument.run(waitMask);
}

} // namespace calvetor::sim
