// A site with four channel records over the fake loop, ports and view: the
// fixture of the channel tests.
#pragma once

#include "channel_fakes.hpp"
#include "channels/channel_set.hpp"
#include "program_fixture.hpp"
#include "settings/equipment.hpp"
#include "settings/parser_library.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace calvetor::capture::testing {

class ShownMessages final : public UserPrompt {
  public:
    MessageAnswer showMessage(const std::string& text, const std::string& title, MessageIcon icon,
                              MessageButtons) override {
        shown.push_back({text, title, icon});
        return MessageAnswer::Ok;
    }
    struct Shown {
        std::string text, title;
        MessageIcon icon;
    };
    std::vector<Shown> shown;
};

struct TraceEntry {
    std::string procedure, message;
    bool operator==(const TraceEntry&) const = default;
};

class ChannelTest : public ProgramFolderWith<ShownMessages, RecordingChannelView> {
  protected:
    // The site's equipment list of the example INI file; trace switch on.
    ChannelTest();

    // Gives channel `index` a model, a port and the active switch.
    void configure(int index, const std::string& model, const std::string& port, bool active);
    clsCommParams& record(int index) { return *records_.at(static_cast<std::size_t>(index)); }
    DeviceChannel& channel(int index) { return channels_->channel(index); }
    FakeInputSteps& inputSteps(int index) { return *steps_.at(static_cast<std::size_t>(index)); }

    std::vector<TraceEntry> traceEntries() const;
    std::string errorLog() const { return readFile(paths_.errorLog()); }
    std::vector<std::string> shownTexts() const;

    EquipmentList equipment_;
    std::vector<std::unique_ptr<clsCommParams>> records_;
    std::vector<FakeInputSteps*> steps_;
    FakeEventLoop loop_;
    FakePorts ports_;
    FakePortDirectory directory_;
    RecordingMessageHandler messages_;
    FakeInputFileGate inputFiles_;
    ChannelServices services_;
    std::unique_ptr<ChannelSet> channels_;
};

} // namespace calvetor::capture::testing
