// What one parse produced, read back through the library's interface, and
// its two printed forms.
#pragma once

#include "calvetor/calvetor_data.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct RecordOutcome {
    std::string kind;
    bool has = false;
    std::vector<std::pair<std::string, bool>> extraFlags; // e.g. {"hasSubj", true}
    std::optional<std::vector<calvetor::data::Field>> fields;
};

struct ParseOutcome {
    std::string result;
    bool ok = false;
    std::vector<std::pair<std::string, std::string>> header;
    std::vector<RecordOutcome> records;
};

ParseOutcome readOutcome(const calvetor::data::Object& parser, std::string result);
void printJson(std::ostream& out, const ParseOutcome& outcome);
void printText(std::ostream& out, const ParseOutcome& outcome);
