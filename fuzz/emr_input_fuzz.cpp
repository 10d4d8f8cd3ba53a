// The EMR input documents: any file is loaded and, when its checks pass,
// translated into the command text, for each model that takes documents.
#include "app/clock.hpp"
#include "app/program_folder.hpp"
#include "app/reporter.hpp"
#include "emrinput/input_document.hpp"
#include "emrinput/site_input_channel.hpp"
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
    NoAppWindow view;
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
        SiteInputChannel channel(std::string(model.id), site.equipment, site.reporter, site.clock);
        InputDocument document(channel);
        if (document.LoadInputXMLFile(documentPath())) document.ProcessInputXMLFile();
    }
    return 0;
}
