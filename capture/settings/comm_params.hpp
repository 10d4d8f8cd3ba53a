// clsCommParams: one device channel's settings (model, port, folders,
// output naming, connection type, web device id) as stored in the channel's
// INI section, and the model's serial parameters from its [Equipment] entry.
// What the channel works with (its parsing-library object, its EMR document
// parser) is the channel's own, beside the record: see channels/channel_work.
#pragma once

#include "ini_file.hpp"

#include <cstdint>
#include <string>

namespace calvetor::capture {

class clsCommParams {
  public:
    // Keeps a reference to `ini`.
    explicit clsCommParams(IniFile& ini) : ini_(ini) {}
    clsCommParams(const clsCommParams&) = delete;
    clsCommParams& operator=(const clsCommParams&) = delete;

    // The model's serial parameters, from its equipment entry.
    const std::string& BaudRate() const { return baudRate_; }
    const std::string& DataBits() const { return dataBits_; }
    const std::string& FirstChar() const { return firstChar_; }
    const std::string& Handshaking() const { return handshaking_; }
    const std::string& InTimeOut() const { return inTimeOut_; }
    const std::string& LastChar() const { return lastChar_; }
    const std::string& Parity() const { return parity_; }
    const std::string& ResponseChar() const { return responseChar_; }
    const std::string& StopBits() const { return stopBits_; }

    bool ChangesPending() const { return changesPending_; }
    void setChangesPending(bool pending) { changesPending_ = pending; }
    const std::string& CommPort() const { return commPort_; }
    void setCommPort(std::string port) { commPort_ = std::move(port); }
    std::int32_t CommPortState() const { return commPortState_; }
    void setCommPortState(std::int32_t state) { commPortState_ = state; }
    std::int32_t EMRConnectType() const { return emrConnectType_; }
    void setEMRConnectType(std::int32_t type) { emrConnectType_ = type; }
    const std::string& DeviceName() const { return deviceName_; }
    // Also sets EquipName and loads the new model's serial parameters (a
    // model without an equipment entry leaves them empty).
    void setDeviceName(std::string name);
    const std::string& InputFilePath() const { return inputFilePath_; }
    void setInputFilePath(std::string folder) { inputFilePath_ = std::move(folder); }
    const std::string& OutputFilePath() const { return outputFilePath_; }
    void setOutputFilePath(std::string folder) { outputFilePath_ = std::move(folder); }
    const std::string& WebDeviceID() const { return webDeviceId_; }
    void setWebDeviceID(std::string id) { webDeviceId_ = std::move(id); }
    bool UniqueXMLFileName() const { return uniqueXmlFileName_; }
    void setUniqueXMLFileName(bool unique) { uniqueXmlFileName_ = unique; }
    bool DeviceActive() const { return deviceActive_; }
    void setDeviceActive(bool active) { deviceActive_ = active; }

    // The model name for the parsing library and the output file names.
    const std::string& EquipName() const { return equipName_; }

    // Loads the record from the INI section [Index]; false when DeviceName is
    // missing, Connection is present but empty, or the model has no usable
    // equipment entry.
    bool ReadDeviceParams(std::int16_t Index);
    // Stores the record into the INI section [Index]; every key is written,
    // false when any write failed.
    bool WriteDeviceParams(std::int16_t Index);
    // Loads the serial parameters from the first equipment entry of 10 or 11
    // fields whose model id equals `DeviceName` (case ignored); false when
    // [Equipment] Number is missing (the parameters are then kept) or no entry
    // matches (they are then empty).
    bool ReadFixedDeviceParams(const std::string& DeviceName);

  private:
    IniFile& ini_;

    std::string baudRate_, dataBits_, firstChar_, handshaking_, inTimeOut_, lastChar_, parity_,
        responseChar_, stopBits_;
    bool changesPending_ = false;
    std::string commPort_;
    std::int32_t commPortState_ = 0;
    std::int32_t emrConnectType_ = 0;
    std::string deviceName_, equipName_;
    std::string inputFilePath_, outputFilePath_, webDeviceId_;
    bool uniqueXmlFileName_ = false;
    bool deviceActive_ = false;
};

} // namespace calvetor::capture
