// What every device channel is given: the event loop, its ports, where
// messages go, the program's reporting and user interface, the program
// folder and the site's equipment list.
#pragma once

#include "app/event_loop.hpp"
#include "app/program_folder.hpp"
#include "app/reporter.hpp"
#include "app/user_prompt.hpp"
#include "channels/channel_view.hpp"
#include "channels/input_file_gate.hpp"
#include "channels/message_handler.hpp"
#include "channels/port_directory.hpp"
#include "channels/serial_port.hpp"
#include "settings/equipment.hpp"

#include <chrono>
#include <string>

namespace calvetor::capture {

// The name a channel's trapped procedure reports before its step, as in
// "DevComm_Receive(2) location = 5"; built only on failure.
inline auto channelProcedure(const char* name, int index) {
    return
        [name, index] { return std::string(name) + "(" + std::to_string(index) + ") location = "; };
}

struct ChannelServices {
    EventLoop& loop;
    SerialPortFactory makePort;
    const PortDirectory& ports;
    MessageHandler& messages;
    Reporter& reporter;
    UserPrompt& prompt;
    AppView& app;
    ChannelView& view;
    const ProgramPaths& paths;
    const EquipmentList& equipment;
    InputFileGate& inputFiles;
    bool showGetFromFileButton = false; // [Equipment] ShowGetFromFileButton
    // How long a document no writer is seen for must stay unchanged before
    // it is taken ([Equipment] InputSettleSeconds).
    std::chrono::milliseconds inputSettleTime{2000};
    bool watchInputFolders = true; // false: always list them (for tests)
};

} // namespace calvetor::capture
