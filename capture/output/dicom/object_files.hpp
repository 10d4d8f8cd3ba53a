// Objects as DICOM files (Part 10, explicit little endian), named by their
// modality and SOP instance UID.
#pragma once

#include "measurement_objects.hpp"

#include <string>
#include <vector>

namespace calvetor::capture::dicom {

// Writes every object into `folder` (which must exist); the paths written,
// in the objects' order. Throws std::runtime_error naming the file that
// could not be written.
std::vector<std::string> WriteObjectFiles(const std::vector<MeasurementObject>& objects,
                                          const std::string& folder);

} // namespace calvetor::capture::dicom
