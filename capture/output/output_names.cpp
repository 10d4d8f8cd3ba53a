/*
 * Makes the names of the program's output documents and recognises them again. OutputFileName
 * returns either the fixed name or the equipment name with a 14-digit time stamp, without
 * extension. IsNotOutputFileName tells the input scan that a file is none of these. It does so by
 * testing the fixed name and, for each equipment item, the stamped pattern. Letter case is ignored
 * throughout.
 */
#include "output_names.hpp"

#include "app/text.hpp"
#include "settings/model_table.hpp"

#include <algorithm>
#include <cstdio>

namespace calvetor::capture {
namespace {

// Four digits of year, then two each of month, day, hour, minute and second.
constexpr std::size_t kTimeStampDigits = 14;

bool isDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// item + "_" + 14 digits + ".xml", letter case ignored.
bool isTimeStampedName(std::string_view fileName, std::string_view item) {
    // An item of 6 characters needs exactly 6 + 1 + 14 + 4 = 25 characters; any other length is
    // rejected before the slower checks.
    const std::size_t length = item.size() + 1 + kTimeStampDigits + kOutputExtension.size();
    if (fileName.size() != length) return false;
    const std::string_view suffix = fileName.substr(length - kOutputExtension.size());
    return equalsNoCase(fileName.substr(0, item.size()), item) && fileName[item.size()] == '_' &&
           isDigits(fileName.substr(item.size() + 1, kTimeStampDigits)) &&
           equalsNoCase(suffix, kOutputExtension);
}

} // namespace

std::string OutputFileName(const std::string& equipName, bool unique, const LocalDateTime& now) {
    if (!unique) return std::string(kFixedOutputName);
    // Each field is zero-padded to its width; a field wider than its width makes the stamp longer
    // and the name fail isTimeStampedName's length test.
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    // No extension here: writers append kOutputExtension themselves.
    return equipName + "_" + stamp;
}

bool IsNotOutputFileName(std::string_view fileName,
                         const std::vector<std::string>& equipmentItems) {
    // The fixed name plus ".xml", in any letter case, is always an output name.
    if (equalsNoCase(fileName, std::string(kFixedOutputName) + std::string(kOutputExtension)))
        return false;
    return std::none_of(equipmentItems.begin(), equipmentItems.end(),
                        [fileName](const std::string& item) {
                            // Each item is cut to its equipment name before its stamped pattern is
                            // tested.
                            return isTimeStampedName(fileName, EquipNameOf(item));
                        });
}

} // namespace calvetor::capture
