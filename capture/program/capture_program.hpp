// The capture program without its user interface: what start-up builds from
// the program folder (settings, channel records, web connections, output
// stage, deliveries, the four channels), the first activation that opens
// the ports, and the stop. The window and the headless program are front
// ends over it.
#pragma once

#include "app/clock.hpp"
#include "app/program_folder.hpp"
#include "app/reporter.hpp"
#include "channels/channel_set.hpp"
#include "channels/channel_work.hpp"
#include "channels/input_file_gate.hpp"
#include "output/http_transport.hpp"
#include "output/output_stage.hpp"
#include "output/unsent_documents.hpp"
#include "output/web_upload.hpp"
#include "program/delivery_service.hpp"
#include "program/loop_prompt.hpp"
#include "program/patient_choices.hpp"
#include "program/program_status.hpp"
#include "settings/equipment.hpp"
#include "settings/ini_file.hpp"
#include "settings/parser_library.hpp"
#include "settings/web_connections.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace calvetor::capture {

// What a front end gives the program. Everything is used on the loop's
// thread only; messages from the delivery threads are handed over to it.
struct FrontEnd {
    EventLoop& loop;
    UserPrompt& prompt;
    AppView& app;
    ChannelView& view;
    SerialPortFactory makePort;           // the channels' ports
    const PortDirectory* ports = nullptr; // null: the system's devices and [Ports]
    const Clock* clock = nullptr;         // null: the system's
};

class CaptureProgram {
  public:
    // Start-up up to the first activation: nullopt and `fatal` set to the
    // message of a start that must end (no INI file, a channel that cannot
    // read its settings); nullopt with `fatal` empty when a channel record
    // could not be made (the reason has been reported).
    static std::unique_ptr<CaptureProgram> Load(const ProgramPaths& paths, const FrontEnd& frontEnd,
                                                std::string& fatal);
    ~CaptureProgram();
    CaptureProgram(const CaptureProgram&) = delete;
    CaptureProgram& operator=(const CaptureProgram&) = delete;

    // The first activation: delivers the messages a crash left in the
    // journal, opens the ports of the active channels, starts the input
    // scans and the port watch. True when a port problem must be
    // shown to the user.
    bool Activate();
    // Timers off, ports closed, and every delivery in hand finished.
    void Unload();

    // Tries the documents waiting in Unsent/ now (after a Save).
    void DeliverKeptDocuments() { deliveries_.DeliverKeptDocuments(); }
    DeliveryService& deliveries() { return deliveries_; }
    PatientChoiceSource& patientChoices() { return patientChoices_; }
    const ProgramStatus& status() const { return status_; }
    ProgramStatus& status() { return status_; }

    const ProgramPaths& paths() const { return paths_; }
    IniFile& ini() { return ini_; }
    Reporter& reporter() { return reporter_; }
    const EquipmentList& equipment() const { return equipment_; }
    const EquipmentSwitches& switches() const { return switches_; }
    WebConnections& webConnections() { return webConnections_; }
    clsCommParams& record(int index) { return *records_.at(static_cast<std::size_t>(index)); }
    Uploads& uploads() { return uploads_; }
    ChannelSet& channels() { return *channels_; }
    const PortDirectory& ports() const { return *ports_; }

  private:
    CaptureProgram(const ProgramPaths& paths, const FrontEnd& frontEnd);
    bool loadRecords(std::string& fatal);
    void removeLeftovers() const;

    ProgramPaths paths_;
    LoopPrompt loopPrompt_;
    SystemClock systemClock_;
    const Clock& clock_;
    Reporter reporter_;
    IniFile ini_;
    ParserLibrary library_;
    WebConnections webConnections_;
    EquipmentList equipment_;
    EquipmentSwitches switches_;
    std::array<std::unique_ptr<clsCommParams>, kChannelCount> records_;
    std::array<std::unique_ptr<ChannelWork>, kChannelCount> works_;
    CurlTransport transport_;
    UnsentDocuments outbox_;
    UploadServices uploadServices_;
    Uploads uploads_;
    OutputStage outputStage_;
    std::unique_ptr<PortDirectory> ownPorts_;
    const PortDirectory* ports_;
    SystemInputFileGate inputGate_;
    ProgramStatus status_;
    DeliveryService deliveries_;
    PatientChoiceSource patientChoices_;
    std::unique_ptr<ChannelServices> channelServices_;
    std::unique_ptr<ChannelSet> channels_;
};

// The fatal start messages.
std::string MissingIniText();
std::string DeviceSettingsFailedText(int deviceNumber);

} // namespace calvetor::capture
