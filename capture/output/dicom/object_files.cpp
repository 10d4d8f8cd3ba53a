/*
 * Saves each built object as a Part 10 file in explicit little endian, named by modality and SOP
 * instance UID, and returns the paths in order.
 */
#include "object_files.hpp"

#include "app/program_folder.hpp"

#include <dcmtk/dcmdata/dcxfer.h>

#include <stdexcept>

namespace calvetor::capture::dicom {

std::vector<std::string> WriteObjectFiles(const std::vector<MeasurementObject>& objects,
                                          const std::string& folder) {
    std::vector<std::string> paths;
    for (const MeasurementObject& object : objects) {
        const std::string path =
            withTrailingSlash(folder) + object.modality + "_" + object.sopInstanceUid + ".dcm";
        const OFCondition written = object.file->saveFile(path.c_str(), EXS_LittleEndianExplicit);
        // The first failed save throws; files already written stay on disk, and their paths are
        // not returned.
        if (written.bad())
            throw std::runtime_error("Can not write " + path + ": " + written.text());
        paths.push_back(path);
    }
    return paths;
}

} // namespace calvetor::capture::dicom
