/*
 * Turns the state a parser object holds after a parse into a ParseOutcome, and prints that as JSON
 * or as text for people. readOutcome copies the result text, the six header texts and, for each
 * kind in kKinds, the record object's HasData flag, an optional second flag and its recordset;
 * kinds whose object is absent are left out. printJson and printText only read the outcome, so one
 * outcome can be printed either way. Message bytes are treated as Latin-1 and turned into UTF-8 on
 * output.
 */
#include "outcome.hpp"

#include "calvetor/json_text.hpp"
#include "calvetor/single_byte_text.hpp"

#include <array>
#include <cstdio>

namespace {

// One row of kKinds: the kind's printed name, the parser member holding its data object, and the
// recordset read from that object; extraKey and extraFlag are both null or both set.
struct RecordKind {
    const char* kind;
    const char* member;
    const char* recordset;
    const char* extraKey;  // JSON key of a second flag, or null
    const char* extraFlag; // the record's member behind it
};

// Qrx and Subj read the same recordset name and the same HasSubjData flag, each from its own
// member object.
constexpr std::array<RecordKind, 10> kKinds{{
    {"LM", "mobjLMDataObject", "LMDataRecordset", nullptr, nullptr},
    {"AuPh", "mobjAuPhDataObject", "AuPhDataRecordset", "hasNearPrs", "HasNearPrsData"},
    {"AR", "mobjARDataObject", "ARDataRecordset", nullptr, nullptr},
    {"KM", "mobjKMDataObject", "KMDataRecordset", nullptr, nullptr},
    {"KM_Periph", "mobjKMPeriphDataObject", "KMPeriphDataRecordset", nullptr, nullptr},
    {"IOP", "mobjIOPDataObject", "IOPDataRecordset", nullptr, nullptr},
    {"Pachy", "mobjPachyDataObject", "PachyDataRecordset", nullptr, nullptr},
    {"Qrx", "mobjQrxDataObject", "QrxDataRecordset", "hasSubj", "HasSubjData"},
    {"Subj", "mobjQrxSubjDataObject", "QrxDataRecordset", "hasSubj", "HasSubjData"},
    {"Binoc", "mobjQrxBinocDataObject", "QrxBinocDataRecordset", nullptr, nullptr},
}};

constexpr std::array<const char*, 6> kHeader{"CompanyName", "Model",     "ExamDate",
                                             "ExamTime",    "PatientID", "PatientName"};

// Bytes are Latin-1 code points: printed as UTF-8, control characters escaped.
std::string jsonString(const std::string& bytes) {
    std::string utf8;
    for (const unsigned char c : bytes) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            // Two-byte UTF-8 for 0x80 to 0xFF: 0xE9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return calvetor::jsonQuoted(utf8);
}

// For people: Latin-1 as UTF-8, control characters in angle brackets.
std::string readable(const std::string& bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        if (c < 0x20 || c == 0x7F) {
            // Room for "<XX>" and its terminator: 0x1B prints as <1B>, 0x7F as <7F>.
            char shown[8];
            std::snprintf(shown, sizeof shown, "<%02X>", c);
            out += shown;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

ParseOutcome readOutcome(const calvetor::data::Object& parser, std::string result) {
    ParseOutcome outcome;
    // ok rests only on the result text containing "Was OK", as containsNoCase judges it.
    outcome.ok = calvetor::containsNoCase(result, "Was OK");
    outcome.result = std::move(result);
    for (const char* name : kHeader)
        outcome.header.emplace_back(name, parser.text(name).value_or(""));
    for (const RecordKind& kind : kKinds) {
        const auto member = parser.object(kind.member);
        // An absent member, or one holding no object, drops the kind from records altogether; a
        // missing HasData flag reads as false.
        if (!member || !member->has_value()) continue;
        const calvetor::data::Object& record = **member;
        RecordOutcome recordOutcome{kind.kind, record.flag("HasData").value_or(false), {}, {}};
        if (kind.extraKey != nullptr)
            recordOutcome.extraFlags.emplace_back(kind.extraKey,
                                                  record.flag(kind.extraFlag).value_or(false));
        // fields stays nullopt when the recordset cannot be read, which printJson shows as null.
        if (auto fields = record.recordset(kind.recordset))
            recordOutcome.fields = std::move(*fields);
        outcome.records.push_back(std::move(recordOutcome));
    }
    return outcome;
}

void printJson(std::ostream& out, const ParseOutcome& outcome) {
    out << "{\n  \"result\": " << jsonString(outcome.result)
        << ",\n  \"ok\": " << (outcome.ok ? "true" : "false") << ",\n  \"header\": {";
    // Each entry is preceded by the separator, a bare newline for the first and a comma with
    // newline after, so no trailing comma is written.
    const char* separator = "\n";
    for (const auto& [name, value] : outcome.header) {
        out << separator << "    " << jsonString(name) << ": " << jsonString(value);
        separator = ",\n";
    }
    out << "\n  },\n  \"records\": {";
    separator = "\n";
    for (const RecordOutcome& record : outcome.records) {
        out << separator << "    " << jsonString(record.kind)
            << ": {\n      \"has\": " << (record.has ? "true" : "false");
        for (const auto& [key, value] : record.extraFlags)
            out << ",\n      " << jsonString(key) << ": " << (value ? "true" : "false");
        out << ",\n      \"fields\": ";
        if (!record.fields) {
            out << "null";
        } else {
            out << "{";
            const char* fieldSeparator = "\n";
            for (const auto& field : *record.fields) {
                out << fieldSeparator << "        " << jsonString(field.name) << ": "
                    << jsonString(field.value);
                fieldSeparator = ",\n";
            }
            out << "\n      }";
        }
        out << "\n    }";
        separator = ",\n";
    }
    // With no records the object closes on the same line, as "records": {}.
    out << (outcome.records.empty() ? "}\n}\n" : "\n  }\n}\n");
}

void printText(std::ostream& out, const ParseOutcome& outcome) {
    out << "Result: " << readable(outcome.result) << "\n";
    for (const auto& [name, value] : outcome.header)
        if (!value.empty()) out << name << ": " << readable(value) << "\n";
    for (const RecordOutcome& record : outcome.records) {
        out << "\n[" << record.kind << "] " << (record.has ? "has data" : "no data");
        for (const auto& [key, value] : record.extraFlags)
            if (value) out << ", " << key;
        out << "\n";
        if (!record.fields) {
            out << "  (the recordset could not be built)\n";
            continue;
        }
        // Fields with empty values are left out of the text form but kept in the JSON form.
        for (const auto& field : *record.fields)
            if (!field.value.empty())
                out << "  " << field.name << " = " << readable(field.value) << "\n";
    }
}
