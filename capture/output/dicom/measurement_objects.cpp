/*
 * Turns a message's records into DICOM measurement objects. One ObjectBuilder per message shares
 * the records, the context and the identity (study UID, exam date and time), so all objects of a
 * message belong to one study. Each builder returns none, or no objects, when its record kind is
 * absent or gives no values, so no empty object is sent. A refraction is built before the acuity
 * of the same record, which refers to it by its UIDs. The result lists lensometry, autorefraction
 * and keratometry, then each refractor kind's refraction followed by its acuity, and the pressure
 * and thickness report last.
 */
#include "measurement_objects.hpp"

#include "dicom_values.hpp"
#include "object_attributes.hpp"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <array>
#include <optional>

namespace calvetor::capture::dicom {
namespace {

// Right eye first: the record fields end in OD and OS.
constexpr std::array<const char*, 2> kEyes{"OD", "OS"};

// The field names of one eye's refraction in a record.
struct RefractionFields {
    // An empty add2 means the record has no intermediate add.
    std::string sphere, cylinder, axis, add, add2, vertPrism, vertBase, horzPrism, horzBase;
};

RefractionFields lensmeterFields(const std::string& eye) {
    // For example, "OD" gives "SPSphereOD" and so on, with the two adds "adddiopter1OD" (near) and
    // "adddiopter2OD" (intermediate).
    return {"SPSphere" + eye,    "SPCylinder" + eye,  "SPAxis" + eye,
            "adddiopter1" + eye, "adddiopter2" + eye, "vertprism" + eye,
            "vertbase" + eye,    "horzprism" + eye,   "horzbase" + eye};
}

// The refractor heads' records (AuPh, Qrx) and the autorefractor's.
RefractionFields refractionFields(const std::string& eye) {
    // Refractor heads and the autorefractor share these names; they have a single add, so add2 is
    // empty.
    return {"Sphere" + eye,    "Cylinder" + eye, "Axis" + eye,      "AddDiopter" + eye, "",
            "VertPrism" + eye, "VertBase" + eye, "HorzPrism" + eye, "HorzBase" + eye};
}

// Holds references only, so the records, context and identity must outlive it, as they do in
// BuildMeasurementObjects.
class ObjectBuilder {
  public:
    ObjectBuilder(const MessageRecords& records, const ObjectContext& context,
                  const MessageIdentity& identity)
        : records_(records), context_(context), identity_(identity) {}

    std::optional<MeasurementObject> lensometry();
    // An autorefraction, or with `subjective` a subjective refraction.
    std::optional<MeasurementObject> refractionObject(const char* kind, bool subjective);
    std::optional<MeasurementObject> keratometry();
    // One object per distance and correction that the record has values of,
    // referring to the refraction object made of the same record.
    std::vector<MeasurementObject> visualAcuity(const char* kind,
                                                const std::optional<MeasurementObject>& refraction);

  private:
    std::string field(const char* kind, const std::string& name) const {
        return records_.field(kind, name);
    }
    MeasurementObject start(const char* sopClass, const char* modality) const {
        // Every object starts from NewObject, then gets the common attributes and an empty
        // Laterality.
        MeasurementObject object = NewObject(sopClass, modality, context_);
        DcmDataset& dataset = *object.file->getDataset();
        WriteCommonAttributes(dataset, context_, identity_, sopClass, object.sopInstanceUid,
                              modality);
        AttributeWriter(dataset).text(DCM_Laterality, "", 16);
        return object;
    }
    // Sphere, cylinder, prism and adds of one eye into its sequence; false
    // (and nothing written) when the eye has no sphere.
    bool refraction(AttributeWriter& module, const DcmTagKey& eyeSequence, const char* kind,
                    const RefractionFields& names, bool withPrismAndAdds) const;
    void pupillaryDistance(AttributeWriter& module, const char* kind) const {
        // Written only when the field parses; "Plano" gives 0.
        if (const auto distance = MeasuredValue(field(kind, "PupilDist")))
            module.decimal(DCM_DistancePupillaryDistance, *distance);
    }

    const MessageRecords& records_;
    const ObjectContext& context_;
    const MessageIdentity& identity_;
};

bool ObjectBuilder::refraction(AttributeWriter& module, const DcmTagKey& eyeSequence,
                               const char* kind, const RefractionFields& names,
                               bool withPrismAndAdds) const {
    const std::optional<double> sphere = MeasuredValue(field(kind, names.sphere));
    // The eye's item is made after this check, so an eye without a sphere leaves no empty item.
    if (!sphere) return false;
    AttributeWriter eye(module.newItem(eyeSequence));
    eye.decimal(DCM_SpherePower, *sphere);
    // For example, cylinder "-0.50" with axis "" gives power -0.5 at axis 0; "Sphere", "0" or an
    // empty field gives no cylinder item.
    if (const auto cylinder = CylinderPower(field(kind, names.cylinder))) {
        AttributeWriter item(eye.newItem(DCM_CylinderSequence));
        item.decimal(DCM_CylinderPower, *cylinder);
        item.axis(DCM_CylinderAxis, MeasuredValue(field(kind, names.axis)).value_or(0.0));
    }
    // The autorefraction stops here; prism and adds are written for lensometry and the subjective
    // refraction only.
    if (!withPrismAndAdds) return true;
    const auto vertical = MeasuredValue(field(kind, names.vertPrism));
    const auto horizontal = MeasuredValue(field(kind, names.horzPrism));
    // Only a positive power makes a prism. Vertical "2" with horizontal empty gives horizontal 0,
    // base IN, and vertical 2 with its base, or UP when the base is unknown.
    if (vertical.value_or(0.0) > 0.0 || horizontal.value_or(0.0) > 0.0) {
        // Both halves are required; a missing one is no prism, base in or up.
        AttributeWriter prism(eye.newItem(DCM_PrismSequence));
        prism.decimal(DCM_HorizontalPrismPower, horizontal.value_or(0.0));
        prism.text(DCM_HorizontalPrismBase, PrismBase(field(kind, names.horzBase)).value_or("IN"),
                   16);
        prism.decimal(DCM_VerticalPrismPower, vertical.value_or(0.0));
        prism.text(DCM_VerticalPrismBase, PrismBase(field(kind, names.vertBase)).value_or("UP"),
                   16);
    }
    // A zero add is no add and is left out.
    if (const auto add = MeasuredValue(field(kind, names.add)); add && *add != 0.0)
        AttributeWriter(eye.newItem(DCM_AddNearSequence)).decimal(DCM_AddPower, *add);
    // Only the lensmeter's fields name a second add.
    if (names.add2.empty()) return true;
    if (const auto add = MeasuredValue(field(kind, names.add2)); add && *add != 0.0)
        AttributeWriter(eye.newItem(DCM_AddIntermediateSequence)).decimal(DCM_AddPower, *add);
    return true;
}

std::optional<MeasurementObject> ObjectBuilder::lensometry() {
    // With no lensmeter record there is no object; each builder checks its record kind before
    // making anything.
    if (!records_.has(kinds::kLensmeter)) return std::nullopt;
    MeasurementObject object = start(sop_classes::kLensometry, "LEN");
    AttributeWriter module(*object.file->getDataset());
    module.text(DCM_LensDescription, field(kinds::kLensmeter, "LensType"));
    const bool right =
        refraction(module, DCM_RightLensSequence, kinds::kLensmeter, lensmeterFields("OD"), true);
    const bool left =
        refraction(module, DCM_LeftLensSequence, kinds::kLensmeter, lensmeterFields("OS"), true);
    // An object with neither lens is dropped, though it has already been started.
    if (!right && !left) return std::nullopt;
    return object;
}

std::optional<MeasurementObject> ObjectBuilder::refractionObject(const char* kind,
                                                                 bool subjective) {
    if (!records_.has(kind)) return std::nullopt;
    // The modality goes with the class: SRF for a subjective refraction, AR for an autorefraction.
    MeasurementObject object = subjective ? start(sop_classes::kSubjectiveRefraction, "SRF")
                                          : start(sop_classes::kAutorefraction, "AR");
    AttributeWriter module(*object.file->getDataset());
    pupillaryDistance(module, kind);
    // Prisms and adds have a place in the subjective refraction only.
    const bool right = refraction(module,
                                  subjective ? DCM_SubjectiveRefractionRightEyeSequence
                                             : DCM_AutorefractionRightEyeSequence,
                                  kind, refractionFields("OD"), subjective);
    const bool left = refraction(module,
                                 subjective ? DCM_SubjectiveRefractionLeftEyeSequence
                                            : DCM_AutorefractionLeftEyeSequence,
                                 kind, refractionFields("OS"), subjective);
    if (!right && !left) return std::nullopt;
    return object;
}

std::optional<MeasurementObject> ObjectBuilder::keratometry() {
    const char* kind = kinds::kKeratometry;
    if (!records_.has(kind)) return std::nullopt;
    MeasurementObject object = start(sop_classes::kKeratometry, "KER");
    AttributeWriter module(*object.file->getDataset());
    // Indexed like kEyes: right eye, then left.
    const std::array<DcmTagKey, 2> eyeSequences{DCM_KeratometryRightEyeSequence,
                                                DCM_KeratometryLeftEyeSequence};
    bool any = false;
    for (std::size_t eye = 0; eye < kEyes.size(); ++eye) {
        const std::string side = kEyes[eye];
        // R1 is the flat meridian, R2 the steep one.
        const auto flatRadius = MeasuredValue(field(kind, "R1_mm_" + side));
        const auto flatPower = MeasuredValue(field(kind, "R1_D_" + side));
        const auto flatAxis = MeasuredValue(field(kind, "AXIS_Flat_" + side));
        const auto steepRadius = MeasuredValue(field(kind, "R2_mm_" + side));
        const auto steepPower = MeasuredValue(field(kind, "R2_D_" + side));
        const auto steepAxis = MeasuredValue(field(kind, "AXIS_Steep_" + side));
        // An eye needs all six values; one missing value skips that eye, and an object with
        // neither eye is dropped.
        if (!flatRadius || !flatPower || !flatAxis || !steepRadius || !steepPower || !steepAxis)
            continue;
        AttributeWriter item(module.newItem(eyeSequences[eye]));
        AttributeWriter steep(item.newItem(DCM_SteepKeratometricAxisSequence));
        steep.decimal(DCM_RadiusOfCurvature, *steepRadius);
        steep.decimal(DCM_KeratometricPower, *steepPower);
        steep.decimal(DCM_KeratometricAxis, *steepAxis);
        AttributeWriter flat(item.newItem(DCM_FlatKeratometricAxisSequence));
        flat.decimal(DCM_RadiusOfCurvature, *flatRadius);
        flat.decimal(DCM_KeratometricPower, *flatPower);
        flat.decimal(DCM_KeratometricAxis, *flatAxis);
        // One complete eye is enough to keep the object.
        any = true;
    }
    if (!any) return std::nullopt;
    return object;
}

struct AcuityTest {
    const char* distanceType; // Viewing Distance Type
    const char* suffix;       // of the record's field names
    bool corrected;
};

// The four tests are distance and near, each uncorrected and corrected. The suffix names the
// fields, for example "_NCC" in "VisAcuityOD_NCC" for near corrected.
constexpr std::array<AcuityTest, 4> kAcuityTests{{
    {"DISTANCE", "SC", false},
    {"DISTANCE", "CC", true},
    {"NEAR", "NSC", false},
    {"NEAR", "NCC", true},
}};

std::vector<MeasurementObject>
ObjectBuilder::visualAcuity(const char* kind, const std::optional<MeasurementObject>& refraction) {
    std::vector<MeasurementObject> objects;
    // Builds one object per test that has any value. A record with only VisAcuityOD_SC "20/40"
    // gives one distance, uncorrected object with the right eye at 0.5.
    if (!records_.has(kind)) return objects;
    for (const AcuityTest& test : kAcuityTests) {
        const std::string suffix = std::string("_") + test.suffix;
        const auto right = DecimalAcuity(field(kind, "VisAcuityOD" + suffix));
        const auto left = DecimalAcuity(field(kind, "VisAcuityOS" + suffix));
        const auto both = DecimalAcuity(field(kind, "VisAcuity" + suffix));
        if (!right && !left && !both) continue;
        MeasurementObject object = start(sop_classes::kVisualAcuity, "VA");
        AttributeWriter module(*object.file->getDataset());
        // Every object has this sequence: with the refraction's class and instance UIDs, or empty
        // when the record gave no refraction.
        if (refraction) {
            AttributeWriter reference(module.newItem(DCM_ReferencedRefractiveMeasurementsSequence));
            reference.text(DCM_ReferencedSOPClassUID, refraction->sopClassUid);
            reference.text(DCM_ReferencedSOPInstanceUID, refraction->sopInstanceUid);
        } else {
            module.emptySequence(DCM_ReferencedRefractiveMeasurementsSequence);
        }
        module.text(DCM_ViewingDistanceType, test.distanceType, 16);
        // Corrected acuity is coded as habitual (111686 in DCM); uncorrected acuity uses the local
        // scheme 99CALVETOR.
        if (test.corrected)
            module.code(DCM_VisualAcuityTypeCodeSequence, "111686", "DCM",
                        "Habitual Visual Acuity");
        else
            module.code(DCM_VisualAcuityTypeCodeSequence, "SC", "99CALVETOR",
                        "Uncorrected Visual Acuity");
        // The instruments do not say how acuity was tested: a Snellen chart
        // of letters on white, as their 20/x values suggest.
        module.text(DCM_BackgroundColor, "WHITE", 16);
        module.text(DCM_Optotype, "LETTERS", 16);
        module.text(DCM_OptotypeDetailedDefinition, "SNELLEN", 16);
        module.text(DCM_OptotypePresentation, "MULTIPLE", 16);
        const auto eye = [&](const DcmTagKey& sequence, const std::optional<double>& acuity) {
            // Only the eyes with a value get an item.
            if (acuity)
                AttributeWriter(module.newItem(sequence)).decimal(DCM_DecimalVisualAcuity, *acuity);
        };
        eye(DCM_VisualAcuityRightEyeSequence, right);
        eye(DCM_VisualAcuityLeftEyeSequence, left);
        // Both eyes open has its own sequence, filled from the fields without an eye, such as
        // "VisAcuity_SC".
        eye(DCM_VisualAcuityBothEyesOpenSequence, both);
        objects.push_back(std::move(object));
    }
    return objects;
}

} // namespace

std::vector<MeasurementObject> BuildMeasurementObjects(const MessageRecords& records,
                                                       const ObjectContext& context) {
    // The patient's study UID is used when there is one; otherwise a new one is made, shared by
    // all objects of the message. Date and time are empty when the header is not of the expected
    // form.
    MessageIdentity identity{context.patient.studyInstanceUid,
                             DicomDate(records.header("ExamDate")),
                             DicomTime(records.header("ExamTime"))};
    if (identity.studyInstanceUid.empty()) identity.studyInstanceUid = NewUid(context);
    ObjectBuilder build(records, context, identity);

    std::vector<MeasurementObject> objects;
    // Drops the builders' none, so the list holds only built objects.
    const auto add = [&objects](std::optional<MeasurementObject> object) {
        if (object) objects.push_back(std::move(*object));
    };
    add(build.lensometry());
    add(build.refractionObject(kinds::kAutorefraction, false));
    add(build.keratometry());
    // The refractor heads: the objective refraction is an autorefraction,
    // the final prescription a subjective one; acuity goes with each.
    const std::array<std::pair<const char*, bool>, 3> refractorKinds{{
        {kinds::kObjectiveRefraction, false},
        {kinds::kSubjectiveRefraction, true},
        {kinds::kAutoPhoropter, true},
    }};
    for (const auto& [kind, subjective] : refractorKinds) {
        // The refraction is built before its acuity, so its UIDs exist for the reference, and it
        // is listed before its acuity objects.
        std::optional<MeasurementObject> refraction = build.refractionObject(kind, subjective);
        std::vector<MeasurementObject> acuity = build.visualAcuity(kind, refraction);
        // Moved into the list only after visualAcuity has written its UIDs into the acuity
        // objects.
        add(std::move(refraction));
        for (MeasurementObject& object : acuity)
            objects.push_back(std::move(object));
    }
    // The pressure and thickness report comes last, with the same identity.
    add(BuildPressureAndThicknessReport(records, context, identity));
    return objects;
}

} // namespace calvetor::capture::dicom
