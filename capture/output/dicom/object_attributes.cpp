/*
 * Writes the attributes every object of a message shares into a DCMTK dataset. AttributeWriter
 * wraps one dataset or sequence item and turns any failed DCMTK call into a std::runtime_error
 * naming the tag, so a partly written object stops the build. NewObject makes an object's SOP
 * instance UID and an empty file; WriteCommonAttributes must then be given that same UID so the
 * dataset agrees with the object.
 */
#include "object_attributes.hpp"

#include "dicom_values.hpp"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <stdexcept>

namespace calvetor::capture::dicom {
namespace {

// The bound passed for short attributes such as codes, modality, station name and accession
// number.
constexpr std::size_t kShortStringLength = 16;
constexpr const char* kCharacterSet = "ISO_IR 100"; // Latin-1: the program's single-byte text

// The message carries the tag's printed form and DCMTK's condition text.
void check(const OFCondition& condition, const DcmTagKey& tag) {
    if (condition.bad())
        throw std::runtime_error("DICOM attribute " + std::string(tag.toString().c_str()) + ": " +
                                 condition.text());
}

} // namespace

void AttributeWriter::text(const DcmTagKey& tag, const std::string& value, std::size_t maxLength) {
    check(item_.putAndInsertString(tag, BoundedText(value, maxLength).c_str()), tag);
}

void AttributeWriter::decimal(const DcmTagKey& tag, double value) {
    check(item_.putAndInsertFloat64(tag, value), tag);
}

// Stored as a 32-bit float, so the double loses precision here.
void AttributeWriter::axis(const DcmTagKey& tag, double value) {
    check(item_.putAndInsertFloat32(tag, static_cast<Float32>(value)), tag);
}

DcmItem& AttributeWriter::newItem(const DcmTagKey& tag) {
    DcmItem* item = nullptr;
    // Item number -2 makes DCMTK create a new item and append it to the sequence; the item stays
    // owned by the dataset.
    check(item_.findOrCreateSequenceItem(tag, item, -2), tag);
    return *item;
}

void AttributeWriter::emptySequence(const DcmTagKey& tag) {
    check(item_.insertEmptyElement(tag), tag);
}

void AttributeWriter::code(const DcmTagKey& sequence, const char* value, const char* scheme,
                           const char* meaning) {
    // A writer on the new item: code value and scheme are bounded to 16, the meaning to the
    // default 64.
    AttributeWriter code(newItem(sequence));
    code.text(DCM_CodeValue, value, kShortStringLength);
    code.text(DCM_CodingSchemeDesignator, scheme, kShortStringLength);
    code.text(DCM_CodeMeaning, meaning);
}

std::string NewUid(const ObjectContext& context) {
    char uid[100];
    // An empty uidRoot falls back to DCMTK's site root.
    const char* root = context.uidRoot.empty() ? SITE_INSTANCE_UID_ROOT : context.uidRoot.c_str();
    // DCMTK fills the buffer and returns it; the std::string copies the UID before the buffer goes
    // out of scope.
    return dcmGenerateUniqueIdentifier(uid, root);
}

void WriteCommonAttributes(DcmItem& dataset, const ObjectContext& context,
                           const MessageIdentity& identity, const char* sopClassUid,
                           const std::string& sopInstanceUid, const char* modality) {
    AttributeWriter write(dataset);
    // Latin-1 is declared so single-byte non-ASCII text in names is read as written.
    write.text(DCM_SpecificCharacterSet, kCharacterSet);
    write.text(DCM_SOPClassUID, sopClassUid);
    write.text(DCM_SOPInstanceUID, sopInstanceUid);
    // Patient
    write.text(DCM_PatientName, PersonName(context.patient.name));
    write.text(DCM_PatientID, context.patient.id);
    write.text(DCM_PatientBirthDate, context.patient.birthDate, 8);
    write.text(DCM_PatientSex, context.patient.sex, kShortStringLength);
    // General Study
    write.text(DCM_StudyInstanceUID, identity.studyInstanceUid);
    write.text(DCM_StudyDate, identity.examDate, 8);
    write.text(DCM_StudyTime, identity.examTime, kShortStringLength);
    // Referring physician and study ID are type 2 attributes: they must be present even with no
    // value.
    write.text(DCM_ReferringPhysicianName, "");
    write.text(DCM_StudyID, "", kShortStringLength);
    write.text(DCM_AccessionNumber, context.patient.accessionNumber, kShortStringLength);
    // Series
    write.text(DCM_Modality, modality, kShortStringLength);
    // A new UID on every call, so each object gets a series of its own.
    write.text(DCM_SeriesInstanceUID, NewUid(context));
    // 12 is the length bound of an Integer String.
    write.text(DCM_SeriesNumber, "1", 12);
    // Equipment, general and enhanced
    write.text(DCM_Manufacturer, context.equipment.manufacturer);
    write.text(DCM_InstitutionName, context.institution);
    write.text(DCM_StationName, context.stationName, kShortStringLength);
    write.text(DCM_ManufacturerModelName, context.equipment.modelName);
    write.text(DCM_DeviceSerialNumber, context.equipment.serialNumber);
    write.text(DCM_SoftwareVersions, context.equipment.softwareVersion);
    // Content
    write.text(DCM_InstanceNumber, "1", 12);
    write.text(DCM_ContentDate, identity.examDate, 8);
    write.text(DCM_ContentTime, identity.examTime, kShortStringLength);
}

MeasurementObject NewObject(const char* sopClassUid, const char* modality,
                            const ObjectContext& context) {
    // The file starts empty; the caller fills its dataset afterwards.
    return {sopClassUid, NewUid(context), modality, std::make_shared<DcmFileFormat>()};
}

} // namespace calvetor::capture::dicom
