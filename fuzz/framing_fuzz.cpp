// The framing of a channel: arbitrary chunks arrive at arbitrary times on
// the fake clock. The first byte chooses the model of the example site's
// equipment list; then each chunk is a length byte, a pause byte (in 8 ms
// steps) and the chunk's characters. Every message handed on must begin
// with the model's first character.
#include "support/channel_fakes.hpp"

#include "app/program_folder.hpp"
#include "app/reporter.hpp"
#include "channels/device_channel.hpp"
#include "settings/equipment.hpp"
#include "settings/ini_file.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace calvetor;
using namespace calvetor::capture;
using namespace calvetor::capture::testing;

// A program folder with the example site's INI file, made once.
struct Site {
    Site() : paths(makeFolder()), ini(paths.ini()), reporter(paths, prompt, view, clock, "C") {
        equipment.Load(ini);
    }
    static std::string makeFolder() {
        const auto folder = std::filesystem::temp_directory_path() /
                            ("calvetor-fuzz-framing-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(CALVETOR_SITE_DIR "/CalvetorCapture.ini",
                                   folder / "CalvetorCapture.ini",
                                   std::filesystem::copy_options::overwrite_existing);
        return folder.string() + "/";
    }

    NoPrompt prompt;
    RecordingChannelView view;
    FixedClock clock{{2026, 7, 4, 14, 5, 9}};
    ProgramPaths paths;
    IniFile ini;
    Reporter reporter;
    EquipmentList equipment;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static Site site;
    if (size == 0 || site.equipment.items().empty()) return 0;

    FakeEventLoop loop;
    FakePorts ports;
    FakePortDirectory directory;
    directory.plugIn("/dev/ttyS0");
    RecordingMessageHandler messages;
    FakeInputFileGate inputFiles;
    const ChannelServices services{.loop = loop,
                                   .makePort = ports.factory(),
                                   .ports = directory,
                                   .messages = messages,
                                   .reporter = site.reporter,
                                   .prompt = site.prompt,
                                   .app = site.view,
                                   .view = site.view,
                                   .paths = site.paths,
                                   .equipment = site.equipment,
                                   .inputFiles = inputFiles};
    clsCommParams record(site.ini);
    const auto& models = site.equipment.items();
    record.setDeviceName(models[data[0] % models.size()]);
    record.setCommPort("1");
    record.setDeviceActive(true);
    DeviceChannel channel(0, record, services, std::make_unique<FakeInputSteps>());
    channel.OpenCommPort();

    for (size_t at = 1; at + 2 <= size;) {
        const size_t length = data[at];
        const long pause = 8L * data[at + 1];
        at += 2;
        const size_t taken = std::min(length, size - at);
        ports[0].receive(std::string(reinterpret_cast<const char*>(data + at), taken));
        at += taken;
        loop.advance(pause);
    }
    loop.advance(10000);

    const std::string& first = record.FirstChar();
    if (!first.empty() && first.find_first_not_of("0123456789") == std::string::npos &&
        first.size() < 4)
        for (const auto& [index, message] : messages.messages)
            if (message.empty() || static_cast<unsigned char>(message.front()) != std::stoi(first))
                std::abort();
    channel.stop();
    return 0;
}
