#include "input_scanner.hpp"

#include "app/text.hpp"
#include "app/trap.hpp"
#include "output/output_names.hpp"
#include "output/received_journal.hpp"
#include "output/unread_messages.hpp"
#include "settings/model_table.hpp"

#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

namespace calvetor::capture {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kIdleInterval{1000};
constexpr milliseconds kBusyInterval{100};
constexpr std::int16_t kResponseWaitTicks = 20;

bool endsWithXml(std::string_view name) {
    return name.size() >= 4 && equalsNoCase(name.substr(name.size() - 4), ".xml");
}

bool sameFolder(const struct stat& folder, const std::string& other) {
    struct stat status {};
    return ::stat(other.c_str(), &status) == 0 && status.st_dev == folder.st_dev &&
           status.st_ino == folder.st_ino;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

InputScanner::InputScanner(int channelIndex, clsCommParams& record, ReceiveState& receive,
                           SerialPort& port, ChannelProgress& progress, InputDocumentSteps& steps,
                           const ChannelServices& services)
    : index_(channelIndex), record_(record), receive_(receive), port_(port), progress_(progress),
      steps_(steps), services_(services),
      timer_(services.loop.createTimer([this] { tmrInputScan_Timer(); })) {}

void InputScanner::ActivateXMLInput(bool activate) {
    int location = 1;
    runTrapped(services_.reporter, "ActivateXMLInput=", location, [&] {
        state_ = Idle;
        busy_ = false;
        inputXmlFile_.clear();
        timer_->stop();
        location = 3;
        if (!record_.InputFilePath().empty() && IsInputCapableModel(record_.DeviceName()) &&
            activate && record_.DeviceActive())
            timer_->start(kIdleInterval);
    });
}

bool InputScanner::GetXmlInputFile() {
    int location = 1;
    return runTrapped(services_.reporter, "GetXmlInputFile=", location, [&] {
        if (record_.InputFilePath().empty()) return false;
        const std::string folder = withTrailingSlash(record_.InputFilePath());
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;

        location = 3;
        if (isProgramsOwnFolder(folder)) return false;

        location = 5;
        const std::unique_ptr<DIR, DirCloser> listing(::opendir(folder.c_str()));
        if (!listing) return false;
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string name = entry->d_name;
            location = 7;
            if (!endsWithXml(name) || !IsNotOutputFileName(name, services_.equipment.items()))
                continue;
            const std::string path = folder + name;
            struct stat file {};
            if (::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue;
            location = 9;
            if (services_.inputFiles.mayTake(path)) {
                inputXmlFile_ = path;
                return true;
            }
        }
        return false;
    });
}

// Templates, the upload test document and documents waiting for upload live
// there: none of them is an input document, and taking one would delete it.
bool InputScanner::isProgramsOwnFolder(const std::string& folder) const {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return false;
    const std::string& programFolder = services_.paths.folder();
    for (const char* own : {"", "Unsent/", "Unsent/Refused/", kUnreadFolder, kReceivedFolder})
        if (sameFolder(status, programFolder + own)) return true;
    return false;
}

void InputScanner::tmrInputScan_Timer() {
    int location = 1;
    runTrapped(services_.reporter, channelProcedure("tmrInputScan_Timer", index_), location, [&] {
        if (busy_) return;
        busy_ = true;
        timer_->stop();

        step(location);

        location = 13;
        milliseconds interval = kBusyInterval;
        if (state_ == Idle) {
            if (!inputXmlFile_.empty()) {
                location = 14;
                std::filesystem::remove(inputXmlFile_);
                inputXmlFile_.clear();
            }
            interval = kIdleInterval;
        }

        location = 15;
        timer_->start(interval);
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
            trace("Found XML file: " + inputXmlFile_);
        }
        break;
    case Found:
        location = 5;
        if (steps_.LoadInputXMLFile(inputXmlFile_)) {
            state_ = Loaded;
            progress_.set(20);
        } else {
            state_ = Idle;
            progress_.set(0);
        }
        break;
    case Loaded:
        location = 7;
        if (std::optional<std::string> command = steps_.ProcessInputXMLFile()) {
            command_ = std::move(*command);
            state_ = Ready;
            progress_.set(50);
            trace("Processed/parsed XML input file");
        } else {
            state_ = Idle;
            progress_.set(0);
        }
        break;
    case Ready:
        location = 9;
        // Not while the instrument is sending, nor while the port is away
        // (the document waits for it to come back).
        if (receive_.RcvCharCount != 0 || !port_.isOpen()) break;
        port_.write(command_);
        receive_.AwaitingResponseChar = false;
        receive_.ResponseWaitTicks = 0;
        progress_.set(70);
        trace("Transmitted input data to device");
        if (!record_.ResponseChar().empty()) receive_.AwaitingResponseChar = true;
        state_ = AwaitingResponse;
        break;
    case AwaitingResponse:
        location = 11;
        ++receive_.ResponseWaitTicks;
        progress_.set(90);
        if (receive_.ResponseWaitTicks >= kResponseWaitTicks) {
            receive_.AwaitingResponseChar = false;
            services_.reporter.ReportError("tmrInputScan_Timer(" + std::to_string(index_) +
                                               ") Device '" + record_.DeviceName() +
                                               "' Response Timeout",
                                           true, ErrorInfo{});
        }
        if (!receive_.AwaitingResponseChar) {
            state_ = Idle;
            progress_.set(0);
        }
        break;
    }
}

void InputScanner::trace(const std::string& message) {
    services_.reporter.WriteTraceLog("tmrInputScan(" + std::to_string(index_) + ")", message);
}

} // namespace calvetor::capture
