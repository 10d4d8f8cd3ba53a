// What a parsed message holds for its DICOM objects: the header texts and
// the recordsets of the record kinds that have a DICOM home.
#pragma once

#include "output/parser_object.hpp"

#include <map>
#include <string>

namespace calvetor::capture::dicom {

// The kinds, named as the templates name them.
namespace kinds {
inline constexpr const char* kLensmeter = "LM";
inline constexpr const char* kAutoPhoropter = "AuPh";
inline constexpr const char* kAutorefraction = "AR";
inline constexpr const char* kKeratometry = "KM";
inline constexpr const char* kTonometry = "IOP";
inline constexpr const char* kPachymetry = "Pachy";
inline constexpr const char* kObjectiveRefraction = "Qrx";
inline constexpr const char* kSubjectiveRefraction = "Subj";
} // namespace kinds

class MessageRecords {
  public:
    // The header text (CompanyName, Model, ExamDate, ExamTime, PatientName,
    // PatientID), empty when the library has none.
    std::string header(const std::string& property) const;
    void setHeader(const std::string& property, std::string text);

    bool has(const std::string& kind) const { return kinds_.count(kind) != 0; }
    // A field of a kind's record; empty when the kind or field is missing.
    std::string field(const std::string& kind, const std::string& name) const;
    void setRecord(const std::string& kind, const Recordset& fields);

    bool empty() const { return kinds_.empty(); }

  private:
    std::map<std::string, std::string> header_;
    std::map<std::string, std::map<std::string, std::string>> kinds_;
};

// The records of the parser's last message that have data. A member or
// recordset the library lacks, or could not build, leaves its kind out.
MessageRecords ReadMessageRecords(const ParserObject& parser);

} // namespace calvetor::capture::dicom
