/*
 * Builds the capture program's core from the program folder and runs it. The private constructor
 * wires the members in their declaration order, each receiving references to members built before
 * it. Load checks for the INI file, constructs the program, loads web connections, reads the
 * channel records and switches, then builds the channel services and ChannelSet. Activate clears
 * leftovers, delivers the journal and starts the status, channels and outbox delivery. Unload,
 * which the destructor also calls, stops them.
 */
#include "capture_program.hpp"

#include "app/files.hpp"
#include "channels/system_port_directory.hpp"
#include "output/unread_messages.hpp"

#include <filesystem>

namespace calvetor::capture {
namespace {

constexpr const char* kServiceLine = "Please contact your Calvetor Service representative.";

} // namespace

std::string MissingIniText() {
    return std::string("Can not find CalvetorCapture.ini file.") + kLineBreak + kServiceLine;
}

std::string DeviceSettingsFailedText(int deviceNumber) {
    return "Read of INI file settings for Device" + std::to_string(deviceNumber) + " failed." +
           kLineBreak + kServiceLine;
}

// Members are initialised in the header's declaration order, not the order written here. clock_
// must come after systemClock_, reporter_ after clock_, and uploadServices_ after outbox_, so
// reordering the fields would hand out references to unbuilt objects.
CaptureProgram::CaptureProgram(const ProgramPaths& paths, const FrontEnd& frontEnd)
    : paths_(paths), loopPrompt_(frontEnd.loop, frontEnd.prompt, frontEnd.app),
      clock_(frontEnd.clock != nullptr ? *frontEnd.clock : systemClock_),
      reporter_(paths_, loopPrompt_, loopPrompt_, clock_), ini_(paths_.ini()),
      library_(ParserLibrary::LoggingInto(paths_.folder())),
      outbox_(paths_.folder() + "Unsent/"), uploadServices_{reporter_, transport_, clock_,
                                                            paths_.folder(), outbox_},
      uploads_(uploadServices_),
      outputStage_({paths_, reporter_, loopPrompt_, clock_, webConnections_, uploads_, outbox_}),
      ownPorts_(frontEnd.ports ? nullptr : std::make_unique<SystemPortDirectory>(ini_)),
      ports_(frontEnd.ports ? frontEnd.ports : ownPorts_.get()),
      status_(frontEnd.loop, frontEnd.view, clock_, paths_.folder(),
              [this](int index) {
                  // The status can ask before loadRecords has filled a slot; a null record then
                  // shows an empty view. A bad index throws from at().
                  const clsCommParams* record = records_.at(static_cast<std::size_t>(index)).get();
                  if (record == nullptr) return ChannelSettingsView{};
                  return ChannelSettingsView{record->DeviceName(), record->DeviceActive()};
              }),
      deliveries_(outputStage_, {reporter_, clock_, library_, ini_, paths_.folder(), frontEnd.loop,
                                 loopPrompt_, outbox_, uploads_, webConnections_, status_}),
      patientChoices_(frontEnd.loop, ini_, clock_, paths_.folder()) {
    // Each connected port starts another pass over the documents waiting in Unsent/.
    status_.setOnPortConnected([this](int) { deliveries_.DeliverKeptDocuments(); });
}

CaptureProgram::~CaptureProgram() {
    Unload();
}

std::unique_ptr<CaptureProgram> CaptureProgram::Load(const ProgramPaths& paths,
                                                     const FrontEnd& frontEnd, std::string& fatal) {
    fatal.clear();
    // Checked before construction, so no member reads a missing INI file.
    if (!std::filesystem::is_regular_file(paths.ini())) {
        fatal = MissingIniText();
        return nullptr;
    }
    // Built with new because the constructor is private to make_unique.
    std::unique_ptr<CaptureProgram> program(new CaptureProgram(paths, frontEnd));
    program->webConnections_.LoadAll(program->ini_, program->reporter_);
    // The error that made this return is either already in fatal or already reported.
    if (!program->loadRecords(fatal)) return nullptr;

    program->switches_ = ReadEquipmentSwitches(program->ini_);
    program->reporter_.setWriteReceiveDataLog(program->switches_.writeReceiveDataLog);
    program->equipment_.Load(program->ini_);

    // Non-owning views of the records and works, which the program keeps owning.
    std::array<clsCommParams*, kChannelCount> records{};
    std::array<DeliveryChannel, kChannelCount> deliveryChannels{};
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i] = program->records_[i].get();
        deliveryChannels[i] = {records[i], program->works_[i].get()};
    }
    program->deliveries_.setChannels(deliveryChannels);
    program->channelServices_.reset(new ChannelServices{
        frontEnd.loop, frontEnd.makePort, *program->ports_, program->deliveries_,
        program->reporter_, frontEnd.prompt, frontEnd.app, program->status_, program->paths_,
        program->equipment_, program->inputGate_, program->switches_.showGetFromFileButton,
        std::chrono::seconds(program->switches_.inputSettleSeconds)});
    // The lambda holds a reference to the program object itself. The object's address does not
    // change when the unique_ptr is returned.
    CaptureProgram& self = *program;
    program->channels_ = std::make_unique<ChannelSet>(
        *program->channelServices_, records, [&self](int index, const clsCommParams& record) {
            ChannelWork& work = *at(self.works_, index);
            return std::make_unique<ChannelInputSteps>(record, work.inputParser(), self.equipment_,
                                                       self.reporter_, self.clock_);
        });
    return program;
}

bool CaptureProgram::loadRecords(std::string& fatal) {
    // Stops at the first failing channel. Objects made for earlier channels are destroyed with the
    // unfinished program.
    for (std::size_t i = 0; i < records_.size(); ++i) {
        auto work = std::make_unique<ChannelWork>(library_, reporter_);
        // A channel without its library object has reported why; the
        // program ends without a further message.
        if (!work->IsValid()) return false;
        works_[i] = std::move(work);
        auto record = std::make_unique<clsCommParams>(ini_);
        // Channels are numbered from 1 in the INI file: index 0 reads Device1.
        const int deviceNumber = static_cast<int>(i) + 1;
        if (!record->ReadDeviceParams(static_cast<std::int16_t>(deviceNumber))) {
            fatal = DeviceSettingsFailedText(deviceNumber);
            return false;
        }
        records_[i] = std::move(record);
    }
    return true;
}

// What a save killed midway left: its temporary files, in the folders the
// program writes to.
void CaptureProgram::removeLeftovers() const {
    // The program folder, Unsent/, Unsent/Refused/ and the unread-messages folder, followed by
    // each channel's output folder that is set.
    std::vector<std::string> folders{paths_.folder(), outbox_.folder(), outbox_.refusedFolder(),
                                     paths_.folder() + kUnreadFolder};
    for (const auto& record : records_)
        if (record && !record->OutputFilePath().empty())
            folders.push_back(record->OutputFilePath());
    for (const std::string& folder : folders)
        removeLeftoverTemporaryFiles(folder);
}

bool CaptureProgram::Activate() {
    // Leftovers go before anything writes again, so no new temporary file is mistaken for one.
    removeLeftovers();
    deliveries_.DeliverJournal();
    status_.start();
    const bool portProblem = channels_->start();
    // Sent after the ports start, so the documents in Unsent/ do not hold up the opening of the
    // channels.
    deliveries_.DeliverKeptDocuments();
    return portProblem;
}

// A stop must end in seconds whatever the web service does: uploads are
// given up (their documents are in Unsent/), files are still written.
void CaptureProgram::Unload() {
    // Channels stop first so no new message arrives. Abandoning the transport lets waiting uploads
    // end, so deliveries can finish. Reports are then flushed, and the status stops last.
    if (channels_) channels_->stop();
    transport_.abandon();
    deliveries_.finish();
    outputStage_.FlushReports();
    status_.stop();
}

} // namespace calvetor::capture
