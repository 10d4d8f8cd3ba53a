// clsCommParams: one device channel. Its settings (model, port, folders,
// output naming, connection type, web device id) as stored in the channel's
// INI section, the model's serial parameters from its [Equipment] entry, and
// the working objects of the channel's data path: its own parsing-library
// object, its input-document parser, the recordsets of the last parsed
// message, the output document and the command text for the instrument.
#pragma once

#include "app/reporter.hpp"
#include "emrinput/xml_document.hpp"
#include "ini_file.hpp"
#include "parser_library.hpp"

#include <calvetor/calvetor_data.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace calvetor::capture {

// The record kinds whose recordsets a parsed message may give.
enum class RecordKind { AR, AuPh, IOP, KM, KM_Periph, LM, Pachy, Qrx, QrxSubj, Binoc };
inline constexpr std::size_t kRecordKindCount = 10;

using Recordset = std::vector<data::Field>;

class clsCommParams {
  public:
    // Keeps a reference to `ini`. Creates the channel's parsing-library
    // object and input-document parser. A failure is reported (with the message box) and leaves the
    // record without them: IsValid is then false.
    clsCommParams(IniFile& ini, Reporter& reporter, ParserLibrary& library);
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

    bool IsValid() const { return parser_.has_value() && inputDocument_ != nullptr; }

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
    const std::string& MsgToDevice() const { return msgToDevice_; }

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

    // The working objects of the data path.
    const data::Object* parser() const { return parser_ ? &*parser_ : nullptr; }
    XmlDocument* inputDocument() { return inputDocument_.get(); }
    std::optional<Recordset>& recordset(RecordKind kind) {
        return recordsets_[static_cast<std::size_t>(kind)];
    }
    void ReleaseRecordsets();
    std::string& outputDocument() { return outputDocument_; }
    void setMsgToDevice(std::string text) { msgToDevice_ = std::move(text); }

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
    std::string msgToDevice_;

    std::optional<data::Object> parser_;
    std::unique_ptr<XmlDocument> inputDocument_;
    std::array<std::optional<Recordset>, kRecordKindCount> recordsets_;
    std::string outputDocument_;
};

} // namespace calvetor::capture
