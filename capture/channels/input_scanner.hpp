// A channel's watch over its input folder: for models that accept commands,
// it takes one document at a time from the folder, has the channel's steps
// load and translate it, transmits the command text when the instrument is
// not sending and waits up to 20 ticks for the response character. Ticks are
// 1000 ms while idle, 100 ms while a document is in hand.
//
// No order is lost, stale, half-read or taken from outside the folder: a
// document is taken once its writer is done (InputFolder), oldest first; it
// is opened once without following links and read, checked and finally
// deleted through that one descriptor. A document that changed meanwhile is
// left for a later look. One that was not delivered (it failed to load or
// translate, could not be transmitted, or got no response in time) is kept
// in Orders/Failed/ with its reason; on a response time-out the output the
// port still holds is discarded, so that a late XON never releases a stale
// order. A document that cannot be deleted, moved or read is remembered and
// left alone while it stays unchanged: each is reported once, and polling
// never stops by itself.
#pragma once

#include "app/files.hpp"
#include "channels/channel_services.hpp"
#include "channels/failed_orders.hpp"
#include "channels/input_document_steps.hpp"
#include "channels/input_folder.hpp"
#include "channels/receive_state.hpp"
#include "settings/comm_params.hpp"

#include <cstdint>
#include <memory>
#include <optional>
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
    // Takes the next document of the channel's input folder and keeps its
    // path in InputXmlFile. Never takes the program's own output names, nor
    // anything from the program folder or the folders it keeps files in.
    bool GetXmlInputFile();
    void tmrInputScan_Timer();
    void stop();

    std::int16_t InputScanState() const { return state_; }
    bool InputScanBusy() const { return busy_; }
    const std::string& InputXmlFile() const { return inputXmlFile_; }
    bool polling() const { return timer_->isActive(); }

  private:
    // The document in hand: open, read, and as it looked when read.
    struct Document {
        std::string name;
        UniqueFd file;
        FileLook look;
        std::string bytes;
    };

    void step(int& location);
    void transmit();
    void awaitResponse();
    void watchFolder(const std::string& folder);
    bool take(const std::string& folder, const InputFolder::Ready& ready);
    bool isProgramsOwnFolder(const std::string& folder) const;
    // The document is still what was read, at its name.
    bool unchangedInHand() const;
    // Deletes the delivered document.
    void finish();
    // Keeps the undelivered document in Orders/Failed/ with `why`.
    void fail(const ErrorInfo& why);
    // Lets the document go without touching it.
    void release();
    // Leaves the document at `name` alone while it looks as `look`, and says
    // why once.
    void refuse(const std::string& name, const FileLook& look, const std::string& why);
    std::string procedure() const;
    void trace(const std::string& message);

    int index_;
    clsCommParams& record_;
    ReceiveState& receive_;
    SerialPort& port_;
    ChannelProgress& progress_;
    InputDocumentSteps& steps_;
    const ChannelServices& services_;
    InputFolder folder_;
    FailedOrders failed_;
    std::int16_t state_ = Idle;
    bool busy_ = false;
    std::string inputXmlFile_;
    std::optional<Document> document_;
    std::string command_;       // the translated document, until it is transmitted
    OrderPatient orderPatient_; // whom the document in hand is for
    std::unique_ptr<Timer> timer_;
};

} // namespace calvetor::capture
