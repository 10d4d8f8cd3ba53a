#include "input_doc.hpp"

#include "app/clock.hpp"
#include "app/program_folder.hpp"
#include "app/reporter.hpp"
#include "emrinput/input_channel.hpp"
#include "emrinput/input_document.hpp"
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

class NoWindow final : public AppView {
  public:
    void ShowAppWindow() override {}
};

// A channel of one model with the site's equipment list and nothing else.
class ConvertChannel final : public InputDocumentChannel {
  public:
    ConvertChannel(std::string model, const EquipmentList& equipment, Reporter& reporter,
                   const Clock& clock)
        : model_(std::move(model)), equipment_(equipment), reporter_(reporter), clock_(clock) {}

    std::string DeviceName() const override { return model_; }
    std::string EquipName() const override { return EquipNameOf(model_); }
    bool IsInputCapableModel(std::string_view modelId) const override {
        return capture::IsInputCapableModel(modelId);
    }
    bool IsKnownModel(std::string_view model) const override {
        return equipment_.IsKnownModel(model);
    }
    XmlDocument& InputDocumentParser() override { return parser_; }
    Reporter& ErrorReporter() override { return reporter_; }
    LocalDateTime Now() const override { return clock_.now(); }
    void SetMsgToDevice(const std::string& text) override { msgToDevice_ = text; }

    const std::string& MsgToDevice() const { return msgToDevice_; }

  private:
    std::string model_;
    const EquipmentList& equipment_;
    Reporter& reporter_;
    const Clock& clock_;
    XmlDocument parser_;
    std::string msgToDevice_;
};

int usageError(const std::string& text) {
    std::cerr << "calvetor-convert: " << text << '\n';
    return 2;
}

} // namespace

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
    if (!std::filesystem::is_regular_file(paths.ini(), unknown))
        return usageError("no INI file " + paths.ini());
    if (!IsInputCapableModel(model))
        return usageError("model " + model +
                          " takes no input documents (DioptrixQrx, Visiquant, AutoDioptrixMS "
                          "and Optavist500 do)");
    if (!std::filesystem::is_regular_file(file, unknown))
        return usageError("no input document " + file);

    try {
        const IniFile ini(paths.ini());
        EquipmentList equipment;
        equipment.Load(ini);
        StandardErrorPrompt prompt;
        NoWindow window;
        const SystemClock clock;
        Reporter reporter(paths, prompt, window, clock);
        reporter.setWriteReceiveDataLog(ReadEquipmentSwitches(ini).writeReceiveDataLog);
        ConvertChannel channel(model, equipment, reporter, clock);
        InputDocument document(channel);
        if (!document.LoadInputXMLFile(file) || !document.ProcessInputXMLFile()) return 1;
        std::cout << (raw ? channel.MsgToDevice() : readableCommandText(channel.MsgToDevice()));
        std::cout.flush();
        return 0;
    } catch (const std::exception& failure) {
        // The document's own failures are reported; only the set-up's get here.
        std::cerr << "calvetor-convert: " << failure.what() << '\n';
        return 1;
    }
}

} // namespace calvetor::convert
