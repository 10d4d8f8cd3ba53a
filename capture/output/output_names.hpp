// The names of the program's output documents, and the test by which the
// input-folder scan keeps its hands off them.
#pragma once

#include "app/clock.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace calvetor::capture {

// The one name of a channel without unique names; every message replaces it.
inline constexpr std::string_view kFixedOutputName = "CalvetorCaptureData";
inline constexpr std::string_view kOutputExtension = ".xml";

// The document's name without folder and extension: the fixed name, or
// `equipName` + "_" + the time as yyyymmddhhmmss (NV-310_20240131142507).
std::string OutputFileName(const std::string& equipName, bool unique, const LocalDateTime& now);

// True when `fileName` (without folder) is not one of the program's output
// names: neither the fixed name with ".xml" nor, for some equipment-list
// item cut as EquipName is cut, item + "_" + 14 digits + ".xml"; letter case
// is ignored and the item is taken literally.
bool IsNotOutputFileName(std::string_view fileName, const std::vector<std::string>& equipmentItems);

} // namespace calvetor::capture
