// The INI reader: any text reads without harm, is written back unchanged,
// and a key set into it reads back; the equipment list is read from it as
// start-up reads it.
#include "settings/equipment.hpp"
#include "settings/ini_file.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace calvetor::capture;

const std::string& iniPath() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("calvetor-fuzz-ini-" + std::to_string(getpid()) + ".ini"))
                                        .string();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    IniText ini(text);
    if (ini.text() != text) std::abort(); // every line kept as it was
    for (const char* section : {"Equipment", "Ports", "1", "\"WebConnection.ECP\""}) {
        const std::vector<IniEntry> entries = ini.entries(section);
        // Every entry can be read by its key (the first few: each read
        // scans the file again).
        for (std::size_t i = 0; i < entries.size() && i < 8; ++i)
            if (!ini.value(section, entries[i].key)) std::abort();
    }
    ini.set("Equipment", "FuzzKey", "fuzz value");
    if (ini.value("Equipment", "FuzzKey") != "fuzz value") std::abort();

    {
        std::ofstream file(iniPath(), std::ios::binary | std::ios::trunc);
        file << text;
    }
    const IniFile file(iniPath());
    for (const IniEntry& entry : file.ReadSection("Equipment"))
        if (entry.value.size() > IniFile::kMaxValueLength) std::abort();
    if (file.GetString("1", "DeviceName").size() > IniFile::kMaxValueLength) std::abort();
    if (const auto entries = ReadEquipmentEntries(file)) {
        FindEquipmentEntry(*entries, "NV-310");
        EquipmentList equipment;
        equipment.Load(file);
        equipment.IsKnownModel("NV-810");
    }
    return 0;
}
