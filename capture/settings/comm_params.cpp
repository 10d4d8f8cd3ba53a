#include "comm_params.hpp"

#include "app/text.hpp"
#include "connection_types.hpp"
#include "equipment.hpp"
#include "model_table.hpp"

namespace calvetor::capture {
namespace {

// The field counts of a usable equipment entry: without and with the
// response character.
constexpr std::size_t kShortEntryFields = 10;
constexpr std::size_t kLongEntryFields = 11;

std::string sectionOf(std::int16_t index) {
    return std::to_string(index);
}

} // namespace

clsCommParams::clsCommParams(IniFile& ini, Reporter& reporter, ParserLibrary& library) : ini_(ini) {
    int step = 1;
    try {
        parser_.emplace(library.create(kParserProgId));
        step = 2;
        inputDocument_ = std::make_unique<XmlDocument>();
        step = 3;
        ReleaseRecordsets();
    } catch (...) {
        reporter.ReportError("Class_Initialize(clsCommParams) x=" + std::to_string(step), true);
    }
}

void clsCommParams::setDeviceName(std::string name) {
    deviceName_ = std::move(name);
    equipName_ = EquipNameOf(deviceName_);
    ReadFixedDeviceParams(deviceName_);
}

bool clsCommParams::ReadDeviceParams(std::int16_t Index) {
    const std::string section = sectionOf(Index);
    deviceActive_ = IsYes(ini_.GetString(section, "DeviceActive"));

    deviceName_.clear();
    equipName_.clear();
    const std::string name = ini_.GetString(section, "DeviceName");
    if (name.empty()) return false;
    deviceName_ = name;
    equipName_ = EquipNameOf(name);

    commPort_ = ini_.GetString(section, "CommPort");
    outputFilePath_ = ini_.GetString(section, "DataPath");
    inputFilePath_.clear();
    if (IsInputCapableModel(deviceName_)) inputFilePath_ = ini_.GetString(section, "InDataPath");
    uniqueXmlFileName_ = IsYes(ini_.GetString(section, "UniqueXMLFileName"));

    emrConnectType_ = kLocalFile;
    const std::string connection =
        ini_.GetString(section, "Connection", ConnectionTypeName(kLocalFile));
    if (connection.empty()) return false;
    emrConnectType_ = ConnectionTypeFromName(connection);

    webDeviceId_ = ini_.GetString(section, "WebDeviceID");
    return ReadFixedDeviceParams(deviceName_);
}

bool clsCommParams::WriteDeviceParams(std::int16_t Index) {
    return ini_.WriteEntries(sectionOf(Index), {{"DeviceActive", YesNo(deviceActive_)},
                                                {"DeviceName", deviceName_},
                                                {"CommPort", commPort_},
                                                {"DataPath", outputFilePath_},
                                                {"InDataPath", inputFilePath_},
                                                {"UniqueXMLFileName", YesNo(uniqueXmlFileName_)},
                                                {"Connection", ConnectionTypeName(emrConnectType_)},
                                                {"WebDeviceID", webDeviceId_}});
}

bool clsCommParams::ReadFixedDeviceParams(const std::string& DeviceName) {
    // Field 1 of an entry is not used by the program.
    static constexpr std::pair<std::size_t, std::string clsCommParams::*> kSerialFields[] = {
        {2, &clsCommParams::handshaking_},  {3, &clsCommParams::firstChar_},
        {4, &clsCommParams::lastChar_},     {5, &clsCommParams::inTimeOut_},
        {6, &clsCommParams::baudRate_},     {7, &clsCommParams::dataBits_},
        {8, &clsCommParams::parity_},       {9, &clsCommParams::stopBits_},
        {10, &clsCommParams::responseChar_}};

    const auto entries = ReadEquipmentEntries(ini_);
    if (!entries) return false;
    for (const auto& [field, member] : kSerialFields)
        (this->*member).clear();

    for (const std::string& entry : *entries) {
        const std::vector<std::string> fields = split(entry, ':');
        if (fields.size() != kShortEntryFields && fields.size() != kLongEntryFields) continue;
        if (!equalsNoCase(fields.front(), DeviceName)) continue;
        for (const auto& [field, member] : kSerialFields)
            if (field < fields.size()) this->*member = fields[field];
        return true;
    }
    return false;
}

void clsCommParams::ReleaseRecordsets() {
    for (auto& recordset : recordsets_)
        recordset.reset();
}

} // namespace calvetor::capture
