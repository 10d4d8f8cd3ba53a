/*
 * Turns one device message into header fields and record objects. ParseInputDataStream looks the
 * id up in the model table and rejects unknown ids and empty input with a text answer. It then
 * fills the header, with the exam date and time from one clock reading, and recreates only the
 * record objects the model's record flags name, leaving the rest null. Last it hands the object
 * and the input to the model's own parse function, whose text is the answer. The word lists and
 * the model id list are built once, on their first call.
 */
#include "calvetor.hpp"

#include "../devices/model_table.hpp"
#include "environment.hpp"
#include "error_log.hpp"
#include "parse_helpers.hpp"

namespace calvetor {
namespace {

// Splits at colons into at most N parts. Missing parts stay empty and text after the N-th colon is
// dropped: "a:b" with N=3 gives {"a","b",""}.
template <std::size_t N> std::array<std::string, N> splitOnColon(std::string_view text) {
    std::array<std::string, N> parts;
    std::size_t count = 0;
    for (std::size_t from = 0; count < N; ++count) {
        const auto colon = text.find(':', from);
        // When no colon is left, colon - from wraps to a huge length, so substr takes the rest of
        // the text.
        parts[count] = std::string(text.substr(from, colon - from));
        if (colon == std::string_view::npos) break;
        from = colon + 1;
    }
    return parts;
}

} // namespace

// A function-local static, so the split runs once on the first call and every caller gets the same
// array.
const std::array<std::string, 6>& clsCalvetor::leftEyeWords() {
    static const auto words = splitOnColon<6>("Left:Gauche:Links:Izq:Esquerdo:Sinistro");
    return words;
}

const std::array<std::string, 6>& clsCalvetor::rightEyeWords() {
    static const auto words = splitOnColon<6>("Right:Droit:Rechts:Der:Direito:Destro");
    return words;
}

// Copies the model table's ids once, on the first call; the returned list keeps that first copy.
const std::vector<std::string>& clsCalvetor::modelList() {
    static const auto models = [] {
        std::vector<std::string> ids;
        for (const ModelEntry& entry : modelTable())
            ids.emplace_back(entry.id);
        return ids;
    }();
    return models;
}

// Every record member starts non-null, so the Has* queries can run before any parse.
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

// Sets the header for a new message. "AutoDioptrixMS" reports its model as "AutoPhorMS", and any
// other name is kept as given. The patient fields are cleared, because only some messages set them
// again through the setters. A RuntimeError is logged and answered with false; any other exception
// leaves the call.
bool clsCalvetor::InitHeaderData() {
    try {
        model_ = equipName_ == "AutoDioptrixMS" ? "AutoPhorMS" : equipName_;
        companyName_ = "CALVETOR";
        patientName_.clear();
        patientId_.clear();
        // One reading of the clock, so the date and the time come from the same instant. Month 7
        // and day 3 give "07/03/" followed by the year; 9:05:00 with ":" gives "09:05:00".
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

// Drops this object's hold on the previous message's records, so readers that still share them
// keep the old data. It then makes fresh objects only for the flagged kinds. The Qrx flag makes
// both the objective and the subjective object. It always returns true.
bool clsCalvetor::InitDataObjects(const ModelEntry& model) {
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

    const Records records = model.records;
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

// The qualified name is needed, because the member of the same name would otherwise hide the
// namespace function.
bool clsCalvetor::GetVisiquantPrismTokens(const std::string& MsgData, Tokens& Tokens) const {
    return calvetor::GetVisiquantPrismTokens(MsgData, Tokens);
}

// equipName_ is stored before the lookup, because InitHeaderData reads it. An unknown id is
// reported before empty input is.
std::string clsCalvetor::ParseInputDataStream(const std::string& EquipName,
                                              const std::string& InputData) {
    equipName_ = EquipName;
    // Only ids of the model table are valid, so every valid id has its parser.
    const ModelEntry* model = findModel(EquipName);
    if (model == nullptr) return EquipName + "---Invalid device name";
    if (InputData.empty()) return EquipName + "---Input had no data";
    // On either failure the record objects of the previous message stay in place.
    if (!InitHeaderData()) return "Could not parse Heading";
    if (!InitDataObjects(*model)) return "Could not InitDataObjects";
    return model->parse(*this, InputData);
}

} // namespace calvetor
