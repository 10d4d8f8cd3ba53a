// Tonometry and pachymetry have no measurements object of their own: they
// go in a Comprehensive SR document, one numeric item per eye and value,
// with its laterality and, for the corrected pressures, its method.
#include "dicom_values.hpp"
#include "object_attributes.hpp"

#include <dcmtk/dcmsr/dsrdoc.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace calvetor::capture::dicom {
namespace {

// Units are UCUM codes and concepts SNOMED CT codes; the 99CALVETOR codes use a private scheme, as
// a 99 prefix marks in DICOM.
const DSRCodedEntryValue kMillimetresOfMercury("mm[Hg]", "UCUM", "mm[Hg]");
const DSRCodedEntryValue kMicrometres("um", "UCUM", "um");
const DSRCodedEntryValue kIntraocularPressure("41633001", "SCT", "Intraocular pressure");
const DSRCodedEntryValue kLaterality("272741003", "SCT", "Laterality");
const DSRCodedEntryValue kMeasurementMethod("370129005", "SCT", "Measurement Method");
const DSRCodedEntryValue kRightEye("24028007", "SCT", "Right");
const DSRCodedEntryValue kLeftEye("7771000", "SCT", "Left");
const DSRCodedEntryValue kReportTitle("TONO-PACHY", "99CALVETOR",
                                      "Tonometry and pachymetry measurements");
const DSRCodedEntryValue kCornealThickness("CCT", "99CALVETOR", "Central corneal thickness");
const DSRCodedEntryValue
    kThicknessCorrection("IOPCORR", "99CALVETOR",
                         "Intraocular pressure correction for corneal thickness");

// One kind of value to report; the eye's ending is appended to field, so "IOPG_" and "OD" read the
// field "IOPG_OD".
struct ReportedValue {
    const char* kind;
    const char* field; // without the eye's ending
    // These references bind to the namespace-scope constants above, which live for the whole
    // program.
    const DSRCodedEntryValue& name;
    const DSRCodedEntryValue& units;
    const char* method; // none: the instrument's own reading
};

// Table order is the order of items within each eye; every right-eye item comes before every
// left-eye item.
const std::array<ReportedValue, 5> kValues{{
    {kinds::kTonometry, "IOP_", kIntraocularPressure, kMillimetresOfMercury, nullptr},
    {kinds::kTonometry, "IOPG_", kIntraocularPressure, kMillimetresOfMercury,
     "Goldmann-correlated"},
    {kinds::kTonometry, "IOPCC_", kIntraocularPressure, kMillimetresOfMercury,
     "Corneal-compensated"},
    {kinds::kPachymetry, "CORTHICK_", kCornealThickness, kMicrometres, nullptr},
    {kinds::kPachymetry, "IOPCORR_", kThicknessCorrection, kMillimetresOfMercury, nullptr},
}};

void check(const OFCondition& condition, const char* what) {
    if (condition.bad())
        throw std::runtime_error(std::string("DICOM report ") + what + ": " + condition.text());
}

// Six significant digits: 15.25 gives "15.25", and 1234567 gives "1.23457e+06".
std::string decimalString(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

} // namespace

std::optional<MeasurementObject> BuildPressureAndThicknessReport(const MessageRecords& records,
                                                                 const ObjectContext& context,
                                                                 const MessageIdentity& identity) {
    DSRDocument report(DSRTypes::DT_ComprehensiveSR);
    DSRDocumentTree& tree = report.getTree();
    // The root container, whose concept name is the report title.
    tree.addContentItem(DSRTypes::RT_isRoot, DSRTypes::VT_Container);
    check(tree.getCurrentContentItem().setConceptName(kReportTitle), "title");
    // Stays true until a numeric item is added: the first goes below the root, each later one
    // after the current item as its sibling.
    bool first = true;
    for (const auto& [eye, side] : {std::pair{"OD", &kRightEye}, std::pair{"OS", &kLeftEye}}) {
        for (const ReportedValue& reported : kValues) {
            const auto value =
                MeasuredValue(records.field(reported.kind, reported.field + std::string(eye)));
            // A field that gives no value adds no item.
            if (!value) continue;
            tree.addContentItem(DSRTypes::RT_contains, DSRTypes::VT_Num,
                                first ? DSRTypes::AM_belowCurrent : DSRTypes::AM_afterCurrent);
            first = false;
            DSRContentItem& item = tree.getCurrentContentItem();
            check(item.setConceptName(reported.name), reported.field);
            check(item.setNumericValue(
                      DSRNumericMeasurementValue(decimalString(*value).c_str(), reported.units)),
                  reported.field);
            // Laterality goes below the numeric item as a concept modifier; a method, when there
            // is one, is added after it as a sibling.
            tree.addContentItem(DSRTypes::RT_hasConceptMod, DSRTypes::VT_Code,
                                DSRTypes::AM_belowCurrent);
            check(tree.getCurrentContentItem().setConceptName(kLaterality), "laterality");
            check(tree.getCurrentContentItem().setCodeValue(*side), "laterality");
            if (reported.method != nullptr) {
                tree.addContentItem(DSRTypes::RT_hasConceptMod, DSRTypes::VT_Text,
                                    DSRTypes::AM_afterCurrent);
                check(tree.getCurrentContentItem().setConceptName(kMeasurementMethod), "method");
                check(tree.getCurrentContentItem().setStringValue(reported.method), "method");
            }
            // Back up to the numeric item, so the next value is added as its sibling under the
            // root rather than among the modifiers.
            tree.goUp();
        }
    }
    // Still true means neither kind had a value, so no object is made.
    if (first) return std::nullopt;

    MeasurementObject object = NewObject(sop_classes::kComprehensiveSR, "SR", context);
    DcmDataset& dataset = *object.file->getDataset();
    // The report is written first, so that for any tag it also writes, WriteCommonAttributes
    // replaces it and the dataset's SOP instance UID matches object.sopInstanceUid, which names
    // the file.
    check(report.write(dataset), "writing");
    WriteCommonAttributes(dataset, context, identity, sop_classes::kComprehensiveSR,
                          object.sopInstanceUid, "SR");
    return object;
}

} // namespace calvetor::capture::dicom
