/*
 * Translates an EMR input document into the command text a channel of a given model would send,
 * but nothing is sent to a device. runInputDocument first checks the INI file, the model and the
 * document, and returns status 2 when one of them fails. It then builds the equipment list, a
 * reporter whose boxes go to standard error and a site input channel, and lets InputDocument load
 * and process the file. readableCommandText makes the resulting command printable.
 */
#include "input_doc.hpp"

#include "app/clock.hpp"
#include "app/program_folder.hpp"
#include "app/reporter.hpp"
#include "emrinput/input_document.hpp"
#include "emrinput/site_input_channel.hpp"
#include "settings/equipment.hpp"
#include "settings/ini_file.hpp"
#include "settings/model_table.hpp"

#include <array>
#include <exception>
#include <filesystem>
#include <iostream>

namespace calvetor::convert {
namespace {

using namespace calvetor::capture;

// "DioptrixQrx, Visiquant, ...": the models of the table that take input
// documents.
std::string inputCapableModels() {
    // A separator goes only between entries: models A and B give "A, B", and a table with no
    // capable model gives an empty list.
    std::string list;
    for (const ModelInfo& info : kModelTable)
        if (info.inputCapable) list += (list.empty() ? "" : ", ") + std::string(info.id);
    return list;
}

// Indexed by character code 0 to 31, so code 2 gives "STX" and code 13 gives "CR".
constexpr std::array<const char*, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Message boxes become lines on standard error.
class StandardErrorPrompt final : public UserPrompt {
  public:
    MessageAnswer showMessage(const std::string& text, const std::string&, MessageIcon,
                              MessageButtons) override {
        std::cerr << text << '\n';
        return MessageAnswer::Ok;
    }
};

// Returns 2, the value main's kExitUsage has, after one prefixed line.
int usageError(const std::string& text) {
    std::cerr << "calvetor-convert: " << text << '\n';
    return 2;
}

} // namespace

// Example: bytes 0x02, 'A', 0x0D, 0x0A give "<STX>A<CR><LF>" followed by a real line break. Bytes
// from 0x80 up pass through unchanged, because the cast to unsigned char keeps them out of the
// table.
std::string readableCommandText(const std::string& text) {
    std::string readable;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < kControlNames.size()) {
            readable += std::string("<") + kControlNames[code] + ">";
            if (c == '\n') readable += '\n';
        } else if (code == 0x7F) {
            readable += "<DEL>";
        } else {
            readable += c;
        }
    }
    return readable;
}

int runInputDocument(const std::string& home, const std::string& model, const std::string& file,
                     bool raw) {
    const ProgramPaths paths(home);
    std::error_code unknown;
    // The error_code form makes a path that cannot be examined count as missing instead of
    // throwing.
    if (!std::filesystem::is_regular_file(paths.ini(), unknown))
        return usageError("no INI file " + paths.ini());
    if (!IsInputCapableModel(model))
        return usageError("model " + model + " takes no input documents (" + inputCapableModels() +
                          " do)");
    if (!std::filesystem::is_regular_file(file, unknown))
        return usageError("no input document " + file);

    // Everything after the checks runs inside the try, so a set-up exception gives exit 1, not 2.
    try {
        const IniFile ini(paths.ini());
        EquipmentList equipment;
        equipment.Load(ini);
        StandardErrorPrompt prompt;
        NoAppWindow window;
        const SystemClock clock;
        Reporter reporter(paths, prompt, window, clock);
        reporter.setWriteReceiveDataLog(ReadEquipmentSwitches(ini).writeReceiveDataLog);
        SiteInputChannel channel(model, equipment, reporter, clock);
        InputDocument document(channel);
        // If either step fails, the run exits 1 and prints no command.
        if (!document.LoadInputXMLFile(file) || !document.ProcessInputXMLFile()) return 1;
        const std::string& command = document.MsgToDevice();
        // No newline is added, so raw output is the command byte for byte.
        std::cout << (raw ? command : readableCommandText(command));
        std::cout.flush();
        return 0;
    } catch (const std::exception& failure) {
        // The document's own failures are reported; only the set-up's get here.
        std::cerr << "calvetor-convert: " << failure.what() << '\n';
        return 1;
    }
}

} // namespace calvetor::convert
