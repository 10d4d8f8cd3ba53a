/*
 * Loads and stores one channel's settings in its numbered INI section, and fills the model's
 * serial parameters from the [Equipment] entries. ReadDeviceParams and setDeviceName both end in
 * ReadFixedDeviceParams, so the serial fields follow the name they set.
 */
#include "comm_params.hpp"

#include "app/text.hpp"
#include "connection_types.hpp"
#include "equipment.hpp"
#include "model_table.hpp"

namespace calvetor::capture {
namespace {

std::string sectionOf(std::int16_t index) {
    // Channel 3 reads and writes section [3]; the same text serves both directions.
    return std::to_string(index);
}

} // namespace

void clsCommParams::setDeviceName(std::string name) {
    deviceName_ = std::move(name);
    equipName_ = EquipNameOf(deviceName_);
    // The result is ignored, so the name is set even when the model has no usable entry.
    ReadFixedDeviceParams(deviceName_);
}

bool clsCommParams::ReadDeviceParams(std::int16_t Index) {
    const std::string section = sectionOf(Index);
    // DeviceActive is read before any check, so it is updated even when the call returns false.
    deviceActive_ = IsYes(ini_.GetString(section, "DeviceActive"));

    // Clearing first leaves both names empty when the key is missing.
    deviceName_.clear();
    equipName_.clear();
    const std::string name = ini_.GetString(section, "DeviceName");
    if (name.empty()) return false;
    deviceName_ = name;
    equipName_ = EquipNameOf(name);

    commPort_ = ini_.GetString(section, "CommPort");
    outputFilePath_ = ini_.GetString(section, "DataPath");
    inputFilePath_.clear();
    // Other models get an empty input folder whatever the file holds.
    if (IsInputCapableModel(deviceName_)) inputFilePath_ = ini_.GetString(section, "InDataPath");
    uniqueXmlFileName_ = IsYes(ini_.GetString(section, "UniqueXMLFileName"));

    emrConnectType_ = kLocalFile;
    // The fallback makes a missing key read as Local File, so only a key present with an empty
    // value reaches the early return, leaving the type at 0. Names match exactly: "ECP" gives 1
    // but "ecp" gives 0.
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
    const auto entries = ReadEquipmentEntries(ini_);
    if (!entries) return false;
    const std::optional<EquipmentEntry> found = FindEquipmentEntry(*entries, DeviceName);
    const EquipmentEntry entry = found.value_or(EquipmentEntry{});
    handshaking_ = entry.handshaking;
    firstChar_ = entry.firstChar;
    lastChar_ = entry.lastChar;
    inTimeOut_ = entry.inTimeOut;
    baudRate_ = entry.baudRate;
    dataBits_ = entry.dataBits;
    parity_ = entry.parity;
    stopBits_ = entry.stopBits;
    responseChar_ = entry.responseChar;
    return found.has_value();
}

} // namespace calvetor::capture
