// A channel's watch over its input folder: for models that accept commands,
// it takes one document at a time from the folder, has the channel's steps
// load and translate it, transmits the command text when the instrument is not
// sending, waits up to 20 ticks for the response character and deletes the
// document when it returns to idle. Ticks are 1000 ms while idle, 100 ms
// while a document is in hand.
#pragma once

#include "channels/channel_services.hpp"
#include "channels/input_document_steps.hpp"
#include "channels/receive_state.hpp"
#include "settings/comm_params.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace calvetor::capture {

class InputScanner {
  public:
    enum State : std::int16_t { Idle = 0, Found = 1, Loaded = 2, Ready = 3, AwaitingResponse = 4 };

    InputScanner(int channelIndex, clsCommParams& record, ReceiveState& receive, SerialPort& port,
                 ChannelProgress& progress, InputDocumentSteps& steps,
                 const ChannelServices& services);

    // Returns to idle without a document and starts polling when the channel
    // is active with an input folder and an input-capable model (and
    // `activate` is set); otherwise polling stops.
    void ActivateXMLInput(bool activate);
    // Looks for the next document in the channel's input folder and keeps
    // its path in InputXmlFile. Never takes the program's own output names,
    // nor anything from the program folder or its "Unsent/", "Unsent/Refused/",
    // "Unread/" and "Received/" folders.
    bool GetXmlInputFile();
    void tmrInputScan_Timer();
    void stop() { timer_->stop(); }

    std::int16_t InputScanState() const { return state_; }
    bool InputScanBusy() const { return busy_; }
    const std::string& InputXmlFile() const { return inputXmlFile_; }
    bool polling() const { return timer_->isActive(); }

  private:
    void step(int& location);
    bool isProgramsOwnFolder(const std::string& folder) const;
    void trace(const std::string& message);

    int index_;
    clsCommParams& record_;
    ReceiveState& receive_;
    SerialPort& port_;
    ChannelProgress& progress_;
    InputDocumentSteps& steps_;
    const ChannelServices& services_;
    std::int16_t state_ = Idle;
    bool busy_ = false;
    std::string inputXmlFile_;
    std::string command_; // the translated document, until it is transmitted
    std::unique_ptr<Timer> timer_;
};

} // namespace calvetor::capture
