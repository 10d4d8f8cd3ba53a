// The EMR input documents: any file is loaded and, when its checks pass,
// translated into the command text, for each model that takes documents.
#include "app/clock.hpp"
#include "app/program_folder.hpp"
#include "app/reporter.hpp"
#include "emrinput/input_channel.hpp"
#include "emrinput/input_document.hpp"
#include "settings/equipment.hpp"
#include "settings/ini_file.hpp"
#include "settings/model_table.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace calvetor;
using namespace calvetor::capture;

class NoPrompt final : public UserPrompt {
  public:
    MessageAnswer showMessage(const std::string&, const std::string&, MessageIcon,
                              MessageButtons) override {
        return MessageAnswer::Ok;
    }
};

class NoWindow final : public AppView {
  public:
    void ShowAppWindow() override {}
};

class FuzzChannel final : public InputDocumentChannel {
  public:
    FuzzChannel(std::string model, const EquipmentList& equipment, Reporter& reporter)
        : model_(std::move(model)), equipment_(equipment), reporter_(reporter) {}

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
    LocalDateTime Now() const override { return {2026, 7, 4, 14, 5, 9}; }
    void SetMsgToDevice(const std::string& text) override { msgToDevice = text; }

    std::string msgToDevice;

  private:
    std::string model_;
    const EquipmentList& equipment_;
    Reporter& reporter_;
    XmlDocument parser_;
};

// The example site's equipment; the error log goes to a temporary folder
// and is emptied now and then, so that a long run does not fill the disk.
struct Site {
    Site() : paths(makeFolder()), reporter(paths, prompt, view, clock, "C") {
        equipment.Load(IniFile(CALVETOR_SITE_DIR "/CalvetorCapture.ini"));
    }
    static std::string makeFolder() {
        const auto folder = std::filesystem::temp_directory_path() /
                            ("calvetor-fuzz-emr-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        return folder.string() + "/";
    }
    void keepErrorLogSmall() {
        if (++runs % 4096 == 0) std::filesystem::remove(paths.errorLog());
    }
    unsigned runs = 0;
    NoPrompt prompt;
    NoWindow view;
    FixedClock clock{{2026, 7, 4, 14, 5, 9}};
    ProgramPaths paths;
    Reporter reporter;
    EquipmentList equipment;
};

const std::string& documentPath() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("calvetor-fuzz-emr-" + std::to_string(getpid()) + ".xml"))
                                        .string();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static Site site;
    site.keepErrorLogSmall();
    {
        std::ofstream file(documentPath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const ModelInfo& model : kModelTable) {
        if (!model.inputCapable) continue;
        FuzzChannel channel(std::string(model.id), site.equipment, site.reporter);
        InputDocument document(channel);
        if (document.LoadInputXMLFile(documentPath())) document.ProcessInputXMLFile();
    }
    return 0;
}
