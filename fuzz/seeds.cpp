// calvetor-fuzz-seeds OUT: writes the start corpora of the fuzz targets from
// the recorded messages and the example site: OUT/parse (the model's place
// in the model table, then the message), OUT/framing (the site's model, then
// the message in chunks of 64 with short pauses), OUT/ini and OUT/emr-input.
#include "devices/model_table.hpp"
#include "settings/equipment.hpp"
#include "settings/ini_file.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes through its stream buffer, so message bytes such as CR, LF or
// 0 reach the corpus unchanged.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode keeps every byte as given; the unnamed stream is flushed and closed at the end of
// this statement.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds the chunk format framing_fuzz reads: a length byte, a pause byte in 8 ms steps, then the
// bytes. For example, a 150-byte message becomes chunks of 64, 64 and 22, each preceded by its
// length and a pause of 2.
std::string inChunks(const std::string& message) {
    std::string chunks;
    for (std::size_t at = 0; at < message.size(); at += 64) {
        const std::string chunk = message.substr(at, 64);
        chunks += static_cast<char>(chunk.size());
        chunks += static_cast<char>(2); // 16 ms
        chunks += chunk;
    }
    return chunks;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: calvetor-fuzz-seeds OUT\n";
        return 2;
    }
    const fs::path out = argv[1];
    for (const char* target : {"parse", "framing", "ini", "emr-input"})
        fs::create_directories(out / target);

    const calvetor::capture::IniFile site(CALVETOR_SITE_DIR "/CalvetorCapture.ini");
    calvetor::capture::EquipmentList equipment;
    equipment.Load(site);
    const auto models = calvetor::modelTable();
    // The parse seed's first byte is the model's place in the table, which parse_fuzz reduces
    // modulo the table size to pick the same model back.
    for (std::size_t index = 0; index < models.size(); ++index) {
        const fs::path folder = fs::path(CALVETOR_CORPUS_DIR) / std::string(models[index].id);
        // Models without a folder of recorded messages get no seeds.
        if (!fs::is_directory(folder)) continue;
        for (const auto& file : fs::directory_iterator(folder)) {
            if (file.path().extension() != ".msg") continue;
            const std::string message = readFile(file.path());
            const std::string name =
                std::string(models[index].id) + "-" + file.path().stem().string();
            writeFile(out / "parse" / name, static_cast<char>(index) + message);
            for (std::size_t item = 0; item < equipment.items().size(); ++item)
                if (equipment.items()[item].rfind(models[index].id, 0) == 0) {
                    writeFile(out / "framing" / name, static_cast<char>(item) + inChunks(message));
                    break;
                }
        }
    }
    fs::copy_file(CALVETOR_SITE_DIR "/CalvetorCapture.ini", out / "ini" / "site.ini",
                  fs::copy_options::overwrite_existing);
    for (const auto& file : fs::directory_iterator(CALVETOR_FUZZ_SEED_DIR "/emr-input"))
        fs::copy_file(file.path(), out / "emr-input" / file.path().filename(),
                      fs::copy_options::overwrite_existing);
    return 0;
}
