// DICOM objects from the records of one message: a measurements object of
// the standard's eye-care storage classes for each record kind that has one
// (lensometry, autorefraction, keratometry, subjective refraction, visual
// acuity), and a Comprehensive SR document for tonometry and pachymetry.
// Values without a DICOM home stay in the XML document only.
#pragma once

#include "message_records.hpp"

#include <dcmtk/dcmdata/dcfilefo.h>

#include <memory>
#include <string>
#include <vector>

namespace calvetor::capture::dicom {

// Whom the measurements are of; from the worklist, or from the message.
struct Patient {
    std::string name; // as a person name: "Family^Given"
    std::string id;
    std::string birthDate;        // yyyyMMdd
    std::string sex;              // M, F, O
    std::string studyInstanceUid; // empty: a new study
    std::string accessionNumber;
};

// The instrument, as the site describes it.
struct Equipment {
    std::string manufacturer;
    std::string modelName;
    std::string serialNumber;
    std::string softwareVersion;
};

// Everything an object needs beside the records.
struct ObjectContext {
    std::string institution;
    std::string stationName;
    std::string uidRoot; // empty: DCMTK's
    Equipment equipment;
    Patient patient;
};

struct MeasurementObject {
    std::string sopClassUid;
    std::string sopInstanceUid;
    std::string modality;
    std::shared_ptr<DcmFileFormat> file;
};

namespace sop_classes {
inline constexpr const char* kLensometry = "1.2.840.10008.5.1.4.1.1.78.1";
inline constexpr const char* kAutorefraction = "1.2.840.10008.5.1.4.1.1.78.2";
inline constexpr const char* kKeratometry = "1.2.840.10008.5.1.4.1.1.78.3";
inline constexpr const char* kSubjectiveRefraction = "1.2.840.10008.5.1.4.1.1.78.4";
inline constexpr const char* kVisualAcuity = "1.2.840.10008.5.1.4.1.1.78.5";
inline constexpr const char* kComprehensiveSR = "1.2.840.10008.5.1.4.1.1.88.33";
} // namespace sop_classes

// The objects of one message, all of one study; none when no record has a
// DICOM home.
std::vector<MeasurementObject> BuildMeasurementObjects(const MessageRecords& records,
                                                       const ObjectContext& context);

} // namespace calvetor::capture::dicom
