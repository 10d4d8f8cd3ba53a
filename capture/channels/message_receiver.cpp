#include "message_receiver.hpp"

#include "app/files.hpp"
#include "app/text.hpp"
#include "app/trap.hpp"
#include "channels/code_text.hpp"

#include <algorithm>
#include <sys/stat.h>

namespace calvetor::capture {
namespace {

using std::chrono::milliseconds;

// More counted characters than this end the message under way as incomplete.
constexpr std::int32_t kMaxMessageChars = 4096;
// How much of such a message is kept.
constexpr std::size_t kMostKeptChars = 64 * 1024;
// The quiet time that closes a message after its last character.
constexpr std::int16_t kAfterLastCharMs = 50;
// Trailing characters do not hold a message open for longer than this.
constexpr milliseconds kLastCharLimit{1000};
// The replay file's length is a 16-bit count.
constexpr std::size_t kMaxReplayChars = 32767;

std::int32_t checkedAdd(std::int32_t count, std::size_t more) {
    if (more > static_cast<std::size_t>(INT32_MAX - count)) raiseOverflow();
    return count + static_cast<std::int32_t>(more);
}

} // namespace

MessageReceiver::MessageReceiver(int channelIndex, clsCommParams& record, ReceiveState& state,
                                 SerialPort& port, ChannelProgress& progress,
                                 const ChannelServices& services)
    : index_(channelIndex), record_(record), state_(state), port_(port), progress_(progress),
      services_(services), timeout_(services.loop.createTimer([this] { tmrTimeout_Timer(); })),
      lastCharLimit_(services.loop.createTimer([this] { tmrTimeout_Timer(); })) {}

void MessageReceiver::DevComm_Receive() {
    int location = 1;
    runTrapped(services_.reporter, channelProcedure("DevComm_Receive", index_), location, [&] {
        location = 3;
        std::string text = port_.readAll();
        location = 5;
        ProcessReceivedData(std::move(text));
    });
}

void MessageReceiver::ProcessReceivedData(std::string Data) {
    const std::string procedure = "ProcessReceivedData(" + std::to_string(index_) + ")";
    const auto trapName = [&] { return procedure + " location = "; };
    int location = 1;
    runTrapped(services_.reporter, trapName, location, [&] {
        timeout_->stop();

        location = 2;
        if (state_.RcvCharCount > kMaxMessageChars) {
            if (state_.LastCharFound)
                completeMessage(location);
            else
                keepIncomplete("it grew beyond " + std::to_string(kMaxMessageChars) +
                               " characters");
        }

        location = 3;
        if (state_.AwaitingResponseChar) {
            const char response = CharacterOfCode(record_.ResponseChar());
            const std::size_t at = Data.find(response);
            if (at == std::string::npos) {
                Data.clear();
            } else {
                Data.erase(0, at + 1);
                state_.AwaitingResponseChar = false;
                trace(procedure, "Message Response Char: " + std::to_string(CodeOf(response)));
            }
            // A message under way goes on waiting for its end.
            if (Data.empty()) {
                if (!state_.MsgBuffer.empty()) armTimer();
                return;
            }
        }

        // Each turn frames one message's part of the chunk; a message that
        // begins behind a finished one takes another turn.
        for (;;) {
            location = 4;
            const char first = CharacterOfCode(record_.FirstChar());
            if (!state_.FirstCharFound) {
                progress_.set(0);
                state_.RcvCharCount = 0;
                const std::size_t at = Data.find(first);
                if (at == std::string::npos) {
                    trace(procedure, "Failed First Char Test: Character expected = " +
                                         std::to_string(CodeOf(first)));
                    return;
                }
                Data.erase(0, at);
                state_.FirstCharFound = true;
                trace(procedure, "First Char Found: " + std::to_string(CodeOf(first)));
            }

            location = 5;
            std::string next; // the beginning of the next message, if any
            if (state_.LastCharFound) {
                const std::size_t at = Data.find(first);
                if (at != std::string::npos) {
                    next = Data.substr(at);
                    Data.resize(at);
                }
                if (!Data.empty()) trace(procedure, "Chars received after LastChar: " + Data);
            } else if (hasLastChar()) {
                const char last = CharacterOfCode(record_.LastChar());
                const std::size_t at = findNoCase(Data, std::string_view(&last, 1));
                if (at != std::string::npos) {
                    state_.LastCharFound = true;
                    trace(procedure,
                          "Last Char Found: EndChars2Look4=" + std::to_string(CodeOf(last)));
                    // What trails the last character in its chunk is dropped,
                    // unless a next message begins there.
                    const std::size_t begins = Data.find(first, at + 1);
                    if (begins != std::string::npos) next = Data.substr(begins);
                    Data.resize(at + 1);
                    lastCharLimit_->start(kLastCharLimit);
                }
            }

            location = 6;
            state_.MsgBuffer += Data;
            state_.RcvCharCount = checkedAdd(state_.RcvCharCount, Data.size());

            location = 7;
            progress_.set(static_cast<int>(std::min<std::size_t>(state_.MsgBuffer.size() / 4, 80)));

            location = 8;
            if (next.empty()) {
                armTimer();
                return;
            }
            trace(procedure, "Next message begins");
            completeMessage(location);
            Data = std::move(next);
        }
    });
}

void MessageReceiver::armTimer() {
    const std::int16_t interval = state_.LastCharFound ? kAfterLastCharMs : inputTimeout_;
    timeout_->start(milliseconds(std::max(interval, kAfterLastCharMs)));
}

void MessageReceiver::stop() {
    timeout_->stop();
    lastCharLimit_->stop();
}

void MessageReceiver::resetMessage() {
    stop();
    state_.MsgBuffer.clear();
    state_.RcvCharCount = 0;
    state_.FirstCharFound = false;
    state_.LastCharFound = false;
}

void MessageReceiver::tmrTimeout_Timer() {
    const auto trapName = [this] { return timerProcedure() + " location = "; };
    int location = 1;
    runTrapped(services_.reporter, trapName, location, [&] {
        stop();
        if (state_.MsgBuffer.empty()) return;
        // A timer that comes late (a busy machine) finds the message's next
        // bytes already waiting: the line was not quiet, and they are framed
        // first.
        if (port_.isOpen()) {
            std::string waiting = port_.readAll();
            if (!waiting.empty()) return ProcessReceivedData(std::move(waiting));
        }
        if (hasLastChar() && !state_.LastCharFound)
            keepIncomplete("its last character did not come within the input timeout");
        else
            completeMessage(location);
    });
}

void MessageReceiver::endMessage(const std::string& why) {
    int location = 1;
    runTrapped(services_.reporter, channelProcedure("EndMessage", index_), location, [&] {
        stop();
        if (state_.MsgBuffer.empty()) return;
        location = 2;
        if (!state_.LastCharFound)
            keepIncomplete(why);
        else
            completeMessage(location);
    });
}

// The message leaves the receive state before it is handed on, so that
// whatever the handler does (a message box that runs the event loop
// included) neither completes it twice nor mixes newly arriving characters
// into it. Unread input is kept: a message sent right behind this one is
// already on its way. The instrument is answered only once the message is
// durable: it may delete what it has sent.
// The message timer's name, under which every message is traced as it ends.
std::string MessageReceiver::timerProcedure() const {
    return "tmrTimeout_Timer(" + std::to_string(index_) + ")";
}

void MessageReceiver::completeMessage(int& location) {
    location = 5;
    const std::string message = std::move(state_.MsgBuffer);
    resetMessage();
    services_.messages.JournalMessage(index_, message);
    location = 2;
    if (!record_.ResponseChar().empty() && port_.isOpen())
        port_.write(std::string(1, CharacterOfCode(record_.ResponseChar())));
    location = 3;
    trace(timerProcedure(), "MsgLen=" + std::to_string(message.size()) + "  MsgData=" + message);
    location = 4;
    progress_.raise(10);
    location = 5;
    services_.messages.ParseDataDevice(index_, message);
    location = 6;
    progress_.raise(5);
    location = 8;
    progress_.set(0);
    location = 9;
    if (services_.showGetFromFileButton) services_.view.enableGetData(index_, true);
}

// Neither answered nor parsed: the instrument may send it again, and a
// partial reading must not reach a patient's chart.
void MessageReceiver::keepIncomplete(const std::string& why) {
    std::string message = std::move(state_.MsgBuffer);
    resetMessage();
    progress_.set(0);
    if (message.size() > kMostKeptChars) message.resize(kMostKeptChars);
    trace(timerProcedure(), "Incomplete message kept: " + why);
    services_.messages.KeepIncompleteMessage(index_, message, why);
}

void MessageReceiver::cmdGetData_Click() {
    int location = 1;
    // A failed replay leaves the button on for the next try.
    const auto enableAgain = [this](TrapReport&) {
        progress_.set(0);
        services_.view.enableGetData(index_, true);
    };
    const auto trapName = channelProcedure("cmdGetData_Click", index_);
    runTrapped(services_.reporter, trapName, location, enableAgain, [&] {
        services_.view.enableGetData(index_, false);

        location = 2;
        const std::string& model = record_.DeviceName();
        const std::string path = services_.paths.folder() + model + "Data.dat";

        location = 3;
        struct stat status {};
        if (model.find('/') != std::string::npos || ::stat(path.c_str(), &status) != 0) {
            progress_.set(0);
            services_.view.enableGetData(index_, true);
            services_.prompt.showMessage("File " + path + " not found.", titles::kError,
                                         MessageIcon::Exclamation, MessageButtons::Ok);
            return;
        }

        location = 4;
        if (static_cast<std::size_t>(status.st_size) > kMaxReplayChars) raiseOverflow();
        progress_.set(30);

        location = 5;
        progress_.set(40);
        int errorNumber = 0;
        const std::optional<std::string> text = readWholeFile(path, &errorNumber, kMaxReplayChars);
        if (!text)
            throw Error(codes::kPathFileAccessError, kProgramSource, "Path/File access error");
        if (text->size() > kMaxReplayChars) raiseOverflow();
        progress_.set(85);

        location = 6;
        trace("cmdGetData-" + model, *text);

        location = 7;
        MessageReceiver::ProcessReceivedData(*text);
        if (state_.MsgBuffer.empty()) services_.view.enableGetData(index_, true);
    });
}

void MessageReceiver::trace(const std::string& procedure, const std::string& message) {
    services_.reporter.WriteTraceLog(procedure, message);
}

} // namespace calvetor::capture
