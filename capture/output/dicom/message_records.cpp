/*
 * Collects what a parsed message holds for its DICOM objects into a MessageRecords: six header
 * texts, and for each record kind the parser flags as present, its fields as a name-to-value map.
 * ReadMessageRecords walks the fixed header list first, then the kSources table, asking each row's
 * flag before fetching that row's member and recordset. The header and field lookups return an
 * empty string for anything absent, so a missing value and an empty one look the same to callers.
 */
#include "message_records.hpp"

#include <array>

namespace calvetor::capture::dicom {
namespace {

// One table row gives the parser flag that says a kind has data, the member and recordset names to
// fetch, and the kind its fields are stored under.
struct RecordSource {
    const char* condition;
    const char* member;
    const char* recordset;
    const char* kind;
};

// The last two rows read the same recordset name from different members and store it under
// different kinds (Qrx and Subj), so objective and subjective data stay apart.
constexpr std::array<RecordSource, 8> kSources{{
    {"HasLMData", "mobjLMDataObject", "LMDataRecordset", kinds::kLensmeter},
    {"HasAuPhData", "mobjAuPhDataObject", "AuPhDataRecordset", kinds::kAutoPhoropter},
    {"HasARData", "mobjARDataObject", "ARDataRecordset", kinds::kAutorefraction},
    {"HasKMData", "mobjKMDataObject", "KMDataRecordset", kinds::kKeratometry},
    {"HasIOPData", "mobjIOPDataObject", "IOPDataRecordset", kinds::kTonometry},
    {"HasPachyData", "mobjPachyDataObject", "PachyDataRecordset", kinds::kPachymetry},
    {"HasQrxData", "mobjQrxDataObject", "QrxDataRecordset", kinds::kObjectiveRefraction},
    {"HasQrxSubjData", "mobjQrxSubjDataObject", "QrxDataRecordset", kinds::kSubjectiveRefraction},
}};

constexpr std::array<const char*, 6> kHeaderProperties{"CompanyName", "Model",       "ExamDate",
                                                       "ExamTime",    "PatientName", "PatientID"};

} // namespace

std::string MessageRecords::header(const std::string& property) const {
    const auto found = header_.find(property);
    return found == header_.end() ? std::string() : found->second;
}

void MessageRecords::setHeader(const std::string& property, std::string text) {
    header_[property] = std::move(text);
}

std::string MessageRecords::field(const std::string& kind, const std::string& name) const {
    const auto record = kinds_.find(kind);
    if (record == kinds_.end()) return "";
    const auto value = record->second.find(name);
    return value == record->second.end() ? std::string() : value->second;
}

void MessageRecords::setRecord(const std::string& kind, const Recordset& fields) {
    // operator[] creates the kind even when fields is empty, so has(kind) is then true with no
    // fields; a second call for one kind merges, and later values replace same-named fields.
    auto& record = kinds_[kind];
    for (const data::Field& field : fields)
        record[field.name] = field.value;
}

MessageRecords ReadMessageRecords(const ParserObject& parser) {
    MessageRecords records;
    for (const char* property : kHeaderProperties)
        records.setHeader(property, parser.Text(property).value_or(""));
    for (const RecordSource& source : kSources) {
        // A flag that is false or has no value skips the kind without asking for its recordset.
        if (!parser.Flag(source.condition).value_or(false)) continue;
        const auto recordset = parser.RecordsetOf(source.member, source.recordset);
        // Both the returned value and what it holds must test true; either failing leaves the kind
        // out.
        if (recordset && *recordset) records.setRecord(source.kind, **recordset);
    }
    return records;
}

} // namespace calvetor::capture::dicom
