/*
 * Drives a channel's input scan, one step per timer tick through the states Idle, Found, Loaded,
 * Ready and AwaitingResponse. A ready document is taken from the input folder, loaded and
 * translated through the channel's InputDocumentSteps, written to the serial port, and then the
 * scan waits for the instrument's response character. The document is opened once and held with
 * its look. Before it is deleted or set aside, both descriptor and name must still match that
 * look, so a new order under the same name is left for the next look. Failed documents go to the
 * failed-orders folder with a reason. Those that cannot be taken are remembered and not offered
 * again while unchanged. Ticks come every second while idle and every 100 ms while a document is
 * in hand.
 */
#include "input_scanner.hpp"

#include "app/text.hpp"
#include "app/trap.hpp"
#include "emrinput/input_document.hpp"
#include "output/output_names.hpp"
#include "output/received_journal.hpp"
#include "output/unread_messages.hpp"
#include "settings/model_table.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kIdleInterval{1000};
constexpr milliseconds kBusyInterval{100};
// Counted in busy ticks: 20 × 100 ms, about two seconds after transmitting.
constexpr std::int16_t kResponseWaitTicks = 20;

bool endsWithXml(std::string_view name) {
    return name.size() >= 4 && equalsNoCase(name.substr(name.size() - 4), ".xml");
}

bool sameFolder(const struct stat& folder, const std::string& other) {
    struct stat status {};
    return ::stat(other.c_str(), &status) == 0 && status.st_dev == folder.st_dev &&
           status.st_ino == folder.st_ino;
}

// Idle looks that span the settle time.
int settleLooks(milliseconds settleTime) {
    // Rounds up: 2500 ms gives (2500 + 999) / 1000 = 3 looks; 0 gives 0, ready at the first look.
    return static_cast<int>((settleTime + kIdleInterval - milliseconds(1)) / kIdleInterval);
}

// lstat, so a link put in the document's place is seen as the link itself.
std::optional<FileLook> lookAt(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return lookOf(status);
}

ErrorInfo fileError(const std::string& path, const std::string& what) {
    return {codes::kPathFileAccessError, kProgramSource,
            "Path/File access error: " + logSafe(path) + " (" + what + ")"};
}

} // namespace

InputScanner::InputScanner(int channelIndex, clsCommParams& record, ReceiveState& receive,
                           SerialPort& port, ChannelProgress& progress, InputDocumentSteps& steps,
                           const ChannelServices& services)
    : index_(channelIndex), record_(record), receive_(receive), port_(port), progress_(progress),
      steps_(steps), services_(services),
      folder_([&equipment = services.equipment](std::string_view name) {
          // Case is ignored, so "ORDER.XML" is taken too, provided IsNotOutputFileName passes it
          // for the configured equipment.
          return endsWithXml(name) && IsNotOutputFileName(name, equipment.items());
      }),
      failed_(services.paths), timer_(services.loop.createTimer([this] { tmrInputScan_Timer(); })) {
}

// From the moment polling starts, so that a document written before the
// first look is seen being written.
void InputScanner::watchFolder(const std::string& folder) {
    // Reopening clears the folder's history, so only a changed path starts over.
    if (folder != folder_.folder())
        folder_.open(folder, settleLooks(services_.inputSettleTime), services_.watchInputFolders);
}

void InputScanner::ActivateXMLInput(bool activate) {
    int location = 1;
    runTrapped(services_.reporter, "ActivateXMLInput=", location, [&] {
        // Whatever is in hand is dropped; the document stays in the input folder and is not
        // remembered.
        state_ = Idle;
        busy_ = false;
        release();
        timer_->stop();
        location = 3;
        // Scanning restarts only with a path set, an input-capable model, activation asked and the
        // device active; otherwise the timer stays stopped.
        if (!record_.InputFilePath().empty() && IsInputCapableModel(record_.DeviceName()) &&
            activate && record_.DeviceActive()) {
            watchFolder(withTrailingSlash(record_.InputFilePath()));
            timer_->start(kIdleInterval);
        }
    });
}

void InputScanner::stop() {
    timer_->stop();
    release();
}

bool InputScanner::GetXmlInputFile() {
    int location = 1;
    return runTrapped(services_.reporter, "GetXmlInputFile=", location, [&] {
        if (record_.InputFilePath().empty()) return false;
        const std::string folder = withTrailingSlash(record_.InputFilePath());
        watchFolder(folder);
        location = 3;
        // The program's own folders are never scanned, even when set as the input path.
        if (isProgramsOwnFolder(folder)) return false;

        location = 5;
        // The first ready document that can be taken wins; the rest wait for a later look.
        for (const InputFolder::Ready& ready : folder_.look()) {
            location = 7;
            if (take(folder, ready)) return true;
        }
        return false;
    });
}

// Opened once, without following a link put in its place since the look;
// checked, asked about and read through that descriptor.
bool InputScanner::take(const std::string& folder, const InputFolder::Ready& ready) {
    const std::string path = folder + ready.name;
    // O_NONBLOCK keeps the open from blocking on a FIFO; O_NOFOLLOW makes a link fail with ELOOP.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        const int reason = errno;
        // Gone, or short of descriptors or memory: the next look tries again.
        if (reason != ELOOP && reason != EACCES && reason != EPERM) return false;
        // The name is remembered with its current look, so the same refusal is not reported at
        // every tick.
        refuse(ready.name, lookAt(path).value_or(ready.look),
               reason == ELOOP ? "a symbolic link; it is not followed" : std::strerror(reason));
        return false;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        refuse(ready.name, lookAt(path).value_or(ready.look), "not a regular file");
        return false;
    }
    if (lookOf(status) != ready.look) { // replaced or written since the look
        // It must settle again before it is offered.
        folder_.forget(ready.name);
        return false;
    }
    // A writer still holds it: nothing is recorded and a later look asks again.
    if (!services_.inputFiles.mayTake(path, file.get())) return false;

    // A read that failed, or saw the document change, is tried again once it
    // has settled.
    std::optional<std::string> bytes = readOpenFile(file.get(), kMaxInputDocumentSize);
    // The look after reading must equal the offered look, which catches a write during the read.
    if (!bytes || ::fstat(file.get(), &status) != 0 || lookOf(status) != ready.look) {
        folder_.forget(ready.name);
        return false;
    }
    // The descriptor stays open with the document, so later checks and the failed-orders copy use
    // the same file.
    document_ = Document{ready.name, std::move(file), ready.look, std::move(*bytes)};
    inputXmlFile_ = path;
    return true;
}

// Templates, the upload test document and documents kept by the program
// live there: none of them is an input document, and taking one would
// delete it.
bool InputScanner::isProgramsOwnFolder(const std::string& folder) const {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return false;
    const std::string& programFolder = services_.paths.folder();
    for (const char* own :
         {"", "Unsent/", "Unsent/Refused/", kUnreadFolder, kReceivedFolder, kFailedOrdersFolder})
        if (sameFolder(status, programFolder + own)) return true;
    return false;
}

void InputScanner::tmrInputScan_Timer() {
    int location = 1;
    // A failure is reported once and the document set aside: the scan goes
    // on at the next tick.
    const auto recover = [this](TrapReport&) {
        // The document that led to the failure is not offered again while unchanged.
        if (document_) folder_.remember(document_->name, document_->look);
        release();
        state_ = Idle;
        progress_.set(0);
        timer_->start(kIdleInterval);
        busy_ = false;
    };
    runTrapped(services_.reporter, channelProcedure("tmrInputScan_Timer", index_), location,
               recover, [&] {
                   // A tick arriving during a step does not run a second step.
                   if (busy_) return;
                   busy_ = true;
                   // Restarted after the step, at the interval its resulting state calls for.
                   timer_->stop();

                   step(location);

                   location = 15;
                   timer_->start(state_ == Idle ? kIdleInterval : kBusyInterval);
                   busy_ = false;
               });
}

void InputScanner::step(int& location) {
    switch (state_) {
    case Idle:
        location = 3;
        if (GetXmlInputFile()) {
            state_ = Found;
            progress_.set(0);
            trace("Found XML file: " + logSafe(inputXmlFile_));
        }
        break;
    case Found:
        location = 5;
        // The bytes read at take time are loaded; the file is not read again.
        if (steps_.LoadInputXMLFile(inputXmlFile_, document_->bytes)) {
            state_ = Loaded;
            progress_.set(20);
        } else {
            fail(steps_.lastFailure());
        }
        break;
    case Loaded:
        location = 7;
        if (std::optional<std::string> command = steps_.ProcessInputXMLFile()) {
            command_ = std::move(*command);
            orderPatient_ = steps_.patient();
            state_ = Ready;
            progress_.set(50);
            trace("Processed/parsed XML input file");
        } else {
            fail(steps_.lastFailure());
        }
        break;
    case Ready:
        location = 9;
        transmit();
        break;
    case AwaitingResponse:
        location = 11;
        awaitResponse();
        break;
    }
}

void InputScanner::transmit() {
    // Not while the instrument is sending, nor while the port is away (the
    // document waits for it to come back).
    if (receive_.RcvCharCount != 0 || !port_.isOpen()) return;
    try {
        port_.write(command_);
    } catch (const Error&) {
        // A port whose instrument holds its output back has no room for it.
        const ErrorInfo refused = Reporter::caughtError();
        services_.reporter.ReportError(procedure() + " Device '" + record_.DeviceName() +
                                           "' did not take the input data",
                                       true, refused);
        fail(refused);
        return;
    }
    // With no response character configured, AwaitingResponseChar stays false and the next tick's
    // awaitResponse finishes at once.
    receive_.AwaitingResponseChar = false;
    receive_.ResponseWaitTicks = 0;
    progress_.set(70);
    trace("Transmitted input data to device");
    if (!record_.ResponseChar().empty()) receive_.AwaitingResponseChar = true;
    state_ = AwaitingResponse;
}

void InputScanner::awaitResponse() {
    // The wait ends as soon as AwaitingResponseChar is found false in the shared ReceiveState.
    ++receive_.ResponseWaitTicks;
    progress_.set(90);
    // Reached on the 20th busy tick after transmitting.
    if (receive_.ResponseWaitTicks >= kResponseWaitTicks) {
        receive_.AwaitingResponseChar = false;
        const std::string timeout = "Device '" + record_.DeviceName() + "' Response Timeout";
        services_.reporter.ReportError(procedure() + " " + timeout, true, ErrorInfo{});
        // Whatever of the order the instrument has not taken must never
        // reach it later.
        port_.discardOutput();
        fail({0, kProgramSource, timeout});
        return;
    }
    if (!receive_.AwaitingResponseChar) {
        state_ = Idle;
        progress_.set(0);
        // Only a document the instrument answered is reported taken, then deleted.
        services_.messages.OrderTaken(index_, orderPatient_);
        finish();
    }
}

bool InputScanner::unchangedInHand() const {
    struct stat status {};
    // The held file is unchanged, and its name still leads to a file of the same look.
    return ::fstat(document_->file.get(), &status) == 0 && lookOf(status) == document_->look &&
           lookAt(inputXmlFile_) == document_->look;
}

void InputScanner::finish() {
    if (!unchangedInHand()) {
        folder_.forget(document_->name); // a new order under the same name
    } else if (::unlink(inputXmlFile_.c_str()) != 0 && errno != ENOENT) {
        refuse(document_->name, document_->look,
               std::string(std::strerror(errno)) +
                   "; the order was sent, and is not sent again while it stays unchanged");
    }
    release();
}

void InputScanner::fail(const ErrorInfo& why) {
    state_ = Idle;
    progress_.set(0);
    if (!unchangedInHand()) { // being written again: the next look decides
        folder_.forget(document_->name);
        release();
        return;
    }
    // Lines end in CRLF: time stamp, document path, then error number and description.
    const std::string reason = services_.reporter.timeStamp() + "\r\nDocument: " + inputXmlFile_ +
                               "\r\nError Num=" + std::to_string(why.number) + "  " +
                               why.description + "\r\n";
    const std::optional<FailedOrders::Kept> kept =
        failed_.keep(inputXmlFile_, document_->name, document_->file.get(), reason);
    // When it cannot be kept, it stays in the input folder, remembered and reported.
    if (!kept) {
        const std::string reason = std::strerror(errno);
        refuse(document_->name, document_->look,
               "not delivered, and it could not be kept in " + failed_.folder() + ": " + reason);
    } else {
        std::string note = "Input document " + logSafe(inputXmlFile_) +
                           " was not delivered; it is kept as " + logSafe(kept->path);
        // Copied but not removed: remembered, so the copy left behind is not sent again.
        if (!kept->sourceRemoved) {
            folder_.remember(document_->name, document_->look);
            note += ", and stays in the input folder, not taken again while it is unchanged";
        }
        services_.reporter.LogError(procedure(), {0, kProgramSource, note});
    }
    release();
}

// Dropping document_ closes its descriptor.
void InputScanner::release() {
    document_.reset();
    inputXmlFile_.clear();
    command_.clear();
    orderPatient_ = {};
}

// Remembering first keeps the refused document out of later looks until it changes.
void InputScanner::refuse(const std::string& name, const FileLook& look, const std::string& why) {
    folder_.remember(name, look);
    services_.reporter.ReportError(procedure() + " Input document not taken", true,
                                   fileError(folder_.folder() + name, why));
}

std::string InputScanner::procedure() const {
    return "tmrInputScan_Timer(" + std::to_string(index_) + ")";
}

void InputScanner::trace(const std::string& message) {
    services_.reporter.WriteTraceLog("tmrInputScan(" + std::to_string(index_) + ")", message);
}

} // namespace calvetor::capture
