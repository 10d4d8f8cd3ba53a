#include "calvetor.hpp"

#include "../devices/model_table.hpp"
#include "environment.hpp"
#include "error_log.hpp"
#include "parse_helpers.hpp"

#include <algorithm>

namespace calvetor {
namespace {

template <std::size_t N> std::array<std::string, N> splitOnColon(std::string_view text) {
    std::array<std::string, N> parts;
    std::size_t count = 0;
    for (std::size_t from = 0; count < N; ++count) {
        const auto colon = text.find(':', from);
        parts[count] = std::string(text.substr(from, colon - from));
        if (colon == std::string_view::npos) break;
        from = colon + 1;
    }
    return parts;
}

} // namespace

const std::array<std::string, 6>& clsCalvetor::leftEyeWords() {
    static const auto words = splitOnColon<6>("Left:Gauche:Links:Izq:Esquerdo:Sinistro");
    return words;
}

const std::array<std::string, 6>& clsCalvetor::rightEyeWords() {
    static const auto words = splitOnColon<6>("Right:Droit:Rechts:Der:Direito:Destro");
    return words;
}

const std::array<std::string, 19>& clsCalvetor::modelList() {
    static const auto models = splitOnColon<19>(
        std::string("NV-310:NV-610:NV-810:TQ-410:TQ-415:Calvetor4:Calvetor4HX:CBA-K2:") +
        "MX-300:WM-610:WM-810:DioptrixQrx:AutoDioptrixMS:Optavist500:uDex:" +
        "FocimexPro:FocimexPlus:RefraxPlus:Visiquant");
    return models;
}

clsCalvetor::clsCalvetor()
    : mobjAuPhDataObject(std::make_shared<clsAuPhData>()),
      mobjARDataObject(std::make_shared<clsARData>()),
      mobjIOPDataObject(std::make_shared<clsIOPData>()),
      mobjKMDataObject(std::make_shared<clsKMData>()),
      mobjKMPeriphDataObject(std::make_shared<clsKMPeriphData>()),
      mobjLMDataObject(std::make_shared<clsLMData>()),
      mobjPachyDataObject(std::make_shared<clsPachyData>()),
      mobjQrxDataObject(std::make_shared<clsQrxData>()),
      mobjQrxSubjDataObject(std::make_shared<clsQrxData>()),
      mobjQrxBinocDataObject(std::make_shared<clsBinocData>()) {}

bool clsCalvetor::IsValidDeviceName(const std::string& name) const {
    const auto& models = modelList();
    return std::find(models.begin(), models.end(), name) != models.end();
}

bool clsCalvetor::InitHeaderData() {
    try {
        model_ = equipName_ == "AutoDioptrixMS" ? "AutoPhorMS" : equipName_;
        companyName_ = "CALVETOR";
        patientName_.clear();
        patientId_.clear();
        const LocalDateTime now = Environment::instance().now();
        examDate_ =
            twoDigits(now.month) + "/" + twoDigits(now.day) + "/" + std::to_string(now.year);
        const std::string separator = Environment::instance().timeSeparator();
        examTime_ = twoDigits(now.hour) + separator + twoDigits(now.minute) + separator +
                    twoDigits(now.second);
        return true;
    } catch (const RuntimeError& error) {
        WriteErrorLog("InitHeaderData", error);
        return false;
    }
}

bool clsCalvetor::InitDataObjects(const std::string& name) {
    mobjAuPhDataObject.reset();
    mobjARDataObject.reset();
    mobjIOPDataObject.reset();
    mobjKMDataObject.reset();
    mobjKMPeriphDataObject.reset();
    mobjLMDataObject.reset();
    mobjPachyDataObject.reset();
    mobjQrxDataObject.reset();
    mobjQrxSubjDataObject.reset();
    mobjQrxBinocDataObject.reset();

    const ModelEntry* entry = findModel(name);
    if (entry == nullptr) return true;
    const Records records = entry->records;
    if (records & Records::AuPh) mobjAuPhDataObject = std::make_shared<clsAuPhData>();
    if (records & Records::LM) mobjLMDataObject = std::make_shared<clsLMData>();
    if (records & Records::AR) mobjARDataObject = std::make_shared<clsARData>();
    if (records & Records::KM) mobjKMDataObject = std::make_shared<clsKMData>();
    if (records & Records::KMPeriph) mobjKMPeriphDataObject = std::make_shared<clsKMPeriphData>();
    if (records & Records::IOP) mobjIOPDataObject = std::make_shared<clsIOPData>();
    if (records & Records::Pachy) mobjPachyDataObject = std::make_shared<clsPachyData>();
    if (records & Records::Binoc) mobjQrxBinocDataObject = std::make_shared<clsBinocData>();
    if (records & Records::Qrx) {
        mobjQrxDataObject = std::make_shared<clsQrxData>();
        mobjQrxSubjDataObject = std::make_shared<clsQrxData>();
    }
    return true;
}

bool clsCalvetor::GetVisiquantPrismTokens(const std::string& MsgData, Tokens& Tokens) const {
    return calvetor::GetVisiquantPrismTokens(MsgData, Tokens);
}

std::string clsCalvetor::ParseInputDataStream(const std::string& EquipName,
                                              const std::string& InputData) {
    equipName_ = EquipName;
    if (!IsValidDeviceName(EquipName)) return EquipName + "---Invalid device name";
    if (InputData.empty()) return EquipName + "---Input had no data";
    if (!InitHeaderData()) return "Could not parse Heading";
    if (!InitDataObjects(EquipName)) return "Could not InitDataObjects";
    return findModel(EquipName)->parse(*this, InputData);
}

} // namespace calvetor
