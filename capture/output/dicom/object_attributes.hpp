// The pieces every object of a message shares: its patient, study, series,
// equipment and SOP attributes, and the writing of bounded values into a
// dataset.
#pragma once

#include "measurement_objects.hpp"

#include <dcmtk/dcmdata/dcitem.h>

#include <optional>
#include <string>

namespace calvetor::capture::dicom {

// Writes values into one dataset or sequence item; a value that did not
// fit its attribute throws, so that no incomplete object is ever sent.
class AttributeWriter {
  public:
    explicit AttributeWriter(DcmItem& item) : item_(item) {}

    // Text bounded to the attribute's largest length.
    void text(const DcmTagKey& tag, const std::string& value, std::size_t maxLength = 64);
    void decimal(const DcmTagKey& tag, double value);
    void axis(const DcmTagKey& tag, double value); // a single-precision angle
    // A new item appended to the sequence `tag`.
    DcmItem& newItem(const DcmTagKey& tag);
    // An empty sequence (a type 2 sequence with nothing to say).
    void emptySequence(const DcmTagKey& tag);
    // A code: value, scheme, meaning.
    void code(const DcmTagKey& sequence, const char* value, const char* scheme,
              const char* meaning);

    DcmItem& item() { return item_; }

  private:
    DcmItem& item_;
};

// What the objects of one message share.
struct MessageIdentity {
    std::string studyInstanceUid;
    std::string examDate; // yyyyMMdd
    std::string examTime; // HHmmss
};

std::string NewUid(const ObjectContext& context);

// Patient, study, series (with `modality`), equipment and SOP common
// attributes of a measurements object.
void WriteCommonAttributes(DcmItem& dataset, const ObjectContext& context,
                           const MessageIdentity& identity, const char* sopClassUid,
                           const std::string& sopInstanceUid, const char* modality);

// A new object with its file meta information prepared on writing.
MeasurementObject NewObject(const char* sopClassUid, const char* modality,
                            const ObjectContext& context);

// The comprehensive SR of tonometry and pachymetry; none when neither has a
// value.
std::optional<MeasurementObject> BuildPressureAndThicknessReport(const MessageRecords& records,
                                                                 const ObjectContext& context,
                                                                 const MessageIdentity& identity);

} // namespace calvetor::capture::dicom
