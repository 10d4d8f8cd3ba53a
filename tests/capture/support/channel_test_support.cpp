/*
 * Builds the channel-test fixture: a program folder holding a copy of the example INI file, the
 * equipment list loaded from it, one settings record per channel, and a ChannelSet wired to the
 * fakes through ChannelServices. It also reads the trace log back as procedure and message pairs
 * and lists the texts the prompt showed.
 */
#include "channel_test_support.hpp"

#include <filesystem>

namespace calvetor::capture::testing {

// services_ holds references to the fakes and the view, and its factory captures ports_. The
// input-steps factory passed to ChannelSet adds each FakeInputSteps it makes to steps_, in the
// order ChannelSet asks for them, which inputSteps(index) relies on.
ChannelTest::ChannelTest()
    : ProgramFolderWith({2025, 3, 4, 5, 6, 7}), services_{.loop = loop_,
                                                          .makePort = ports_.factory(),
                                                          .ports = directory_,
                                                          .messages = messages_,
                                                          .reporter = reporter_,
                                                          .prompt = prompt_,
                                                          .app = view_,
                                                          .view = view_,
                                                          .paths = paths_,
                                                          .equipment = equipment_,
                                                          .inputFiles = inputFiles_,
                                                          .showGetFromFileButton = true} {
    // copy_file with default options throws if the INI file already exists, so the program folder
    // must start without one.
    std::filesystem::copy_file(CALVETOR_SOURCE_DIR "/site/CalvetorCapture.ini", paths_.ini());
    equipment_.Load(ini_);
    reporter_.setWriteReceiveDataLog(true);
    // The array hands ChannelSet raw pointers, while records_ keeps ownership. records_ is
    // declared before channels_, so the records outlive the channel set.
    std::array<clsCommParams*, kChannelCount> records{};
    for (int index = 0; index < kChannelCount; ++index) {
        records_.push_back(std::make_unique<clsCommParams>(ini_));
        records[static_cast<std::size_t>(index)] = records_.back().get();
    }
    channels_ = std::make_unique<ChannelSet>(services_, records, [this](int, const clsCommParams&) {
        auto steps = std::make_unique<FakeInputSteps>();
        steps_.push_back(steps.get());
        return steps;
    });
}

void ChannelTest::configure(int index, const std::string& model, const std::string& port,
                            bool active) {
    clsCommParams& configured = record(index);
    configured.setDeviceName(model);
    configured.setCommPort(port);
    configured.setDeviceActive(active);
}

// Entries are: CR LF, time stamp, "--Sub:", procedure, CR LF, "-----",
// message, CR LF; time stamps hold no line break.
std::vector<TraceEntry> ChannelTest::traceEntries() const {
    // Each piece runs from just after one marker to the next marker. The procedure is the text
    // before "\r\n-----", and the message starts 7 characters later, past the line break and the
    // five dashes. Every message but the last is cut at its last "\r\n\r\n", which drops the next
    // entry's leading line break and time stamp; the last message loses only its closing CR LF.
    // For example, "--Sub:Open\r\n-----hi\r\n" gives {"Open", "hi"}.
    const std::string text = readFile(paths_.traceLog());
    std::vector<TraceEntry> entries;
    const std::string marker = "--Sub:";
    std::size_t at = text.find(marker);
    while (at != std::string::npos) {
        const std::size_t next = text.find(marker, at + marker.size());
        std::string piece =
            text.substr(at + marker.size(),
                        next == std::string::npos ? std::string::npos : next - at - marker.size());
        const std::size_t procedureEnd = piece.find("\r\n-----");
        std::string message = piece.substr(procedureEnd + 7);
        message.erase(next == std::string::npos ? message.size() - 2 : message.rfind("\r\n\r\n"));
        entries.push_back({piece.substr(0, procedureEnd), message});
        at = next;
    }
    return entries;
}

// The texts come in the order they were shown.
std::vector<std::string> ChannelTest::shownTexts() const {
    std::vector<std::string> texts;
    for (const auto& shown : prompt_.shown)
        texts.push_back(shown.text);
    return texts;
}

} // namespace calvetor::capture::testing
