// The tables of the nine record classes: setters in slot order, then the
// recordset fields in the order the output templates see them.
#include "record_classes.hpp"

namespace calvetor {
namespace {
// Short aliases let each setter row fit on one line, and the anonymous namespace keeps them local
// to this file. Normalisers used only once, such as IopCc, FlatAxis, SteepAxis and Flag, are
// written out in full where they are used.
constexpr auto None = Normalise::None;
constexpr auto Trim = Normalise::Trim;
constexpr auto Sph = Normalise::Sphere;
constexpr auto Cyl = Normalise::Cylinder;
constexpr auto Ax = Normalise::Axis;
constexpr auto Zero = Normalise::BlankZero;
constexpr auto Add = Normalise::Addition;
// Each setter row ends with one of these marks; Second appears only in clsAuPhData, on HPrismNear
// and VPrismNear, and most other rows use Has or No.
constexpr auto Has = RaisesFlag::HasData;
constexpr auto No = RaisesFlag::None;
constexpr auto Second = RaisesFlag::Second;
// Names for the second item of a setter row. In every table, each Eye setter gets its fields
// through fieldsPerEye, and each Scalar setter that has a field gets it through scalarFields, for
// example clsARData's PupilDist and VertexDist.
constexpr bool Eye = true;
constexpr bool Scalar = false;
} // namespace

// The function-local static is built on the first call only, and every later call returns the same
// object; C++ runs that initialisation once even when first calls happen at the same time.
const RecordSchema& clsIOPData::classSchema() {
    // Arguments: class name, recordset name, an empty string (only clsAuPhData and clsQrxData put
    // their flag accessor's name there), the setters in Setter order as name, Eye or Scalar,
    // normaliser and flag mark, then the recordset fields. The field order can differ from the
    // setter order: CH comes before WFSCORE and CRF, although the enum lists CRF before WfScore.
    // With the OD and OS labels, IOP_{} becomes IOP_OD and IOP_OS.
    static const RecordSchema schema{"clsIOPData",
                                     "IOPDataRecordset",
                                     "",
                                     {{"IOP", Eye, None, Has},
                                      {"IOPg", Eye, None, Has},
                                      {"IOPcc", Eye, Normalise::IopCc, Has},
                                      {"CH", Eye, None, No},
                                      {"CRF", Eye, None, No},
                                      {"WfScore", Eye, None, No}},
                                     fieldsPerEye({{"IOP_{}", IOP},
                                                   {"IOPG_{}", IOPg},
                                                   {"IOPCC_{}", IOPcc},
                                                   {"CH_{}", CH},
                                                   {"WFSCORE_{}", WfScore},
                                                   {"CRF_{}", CRF}},
                                                  "OD", "OS")};
    return schema;
}

// Every one of the seven setters carries Has, and only the two axis setters have a normaliser,
// each with its own.
const RecordSchema& clsKMData::classSchema() {
    // The recordset puts the _mm radii first, then the flat and steep axes, then the _D radii and
    // CYLINDER, so the field list follows a different order from the enum.
    static const RecordSchema schema{"clsKMData",
                                     "KMDataRecordset",
                                     "",
                                     {{"KM_mm_R1", Eye, None, Has},
                                      {"KM_mm_R2", Eye, None, Has},
                                      {"KM_D_R1", Eye, None, Has},
                                      {"KM_D_R2", Eye, None, Has},
                                      {"KM_FlatAXIS", Eye, Normalise::FlatAxis, Has},
                                      {"KM_SteepAXIS", Eye, Normalise::SteepAxis, Has},
                                      {"KM_CYL", Eye, None, Has}},
                                     fieldsPerEye({{"R1_mm_{}", KM_mm_R1},
                                                   {"R2_mm_{}", KM_mm_R2},
                                                   {"AXIS_Flat_{}", KM_FlatAXIS},
                                                   {"AXIS_Steep_{}", KM_SteepAXIS},
                                                   {"R1_D_{}", KM_D_R1},
                                                   {"R2_D_{}", KM_D_R2},
                                                   {"CYLINDER_{}", KM_CYL}},
                                                  "OD", "OS")};
    return schema;
}

const RecordSchema& clsKMPeriphData::classSchema() {
    // Only RVert and RHorz carry Has; the other four radii and both eccentricities still get
    // fields but are marked No. The field names drop the KMPeriph_ prefix, so KMPeriph_RTemporal
    // becomes R_TEMPER_OD and R_TEMPER_OS.
    static const RecordSchema schema{"clsKMPeriphData",
                                     "KMPeriphDataRecordset",
                                     "",
                                     {{"KMPeriph_RVert", Eye, None, Has},
                                      {"KMPeriph_RHorz", Eye, None, Has},
                                      {"KMPeriph_RSuperior", Eye, None, No},
                                      {"KMPeriph_RInferior", Eye, None, No},
                                      {"KMPeriph_RNasal", Eye, None, No},
                                      {"KMPeriph_RTemporal", Eye, None, No},
                                      {"KMPeriph_EccVert", Eye, None, No},
                                      {"KMPeriph_EccHorz", Eye, None, No}},
                                     fieldsPerEye({{"R_VERT_{}", KMPeriph_RVert},
                                                   {"R_HORZ_{}", KMPeriph_RHorz},
                                                   {"R_SUPER_{}", KMPeriph_RSuperior},
                                                   {"R_INFER_{}", KMPeriph_RInferior},
                                                   {"R_NASAL_{}", KMPeriph_RNasal},
                                                   {"R_TEMPER_{}", KMPeriph_RTemporal},
                                                   {"ECCEN_VERT_{}", KMPeriph_EccVert},
                                                   {"ECCEN_HORZ_{}", KMPeriph_EccHorz}},
                                                  "OD", "OS")};
    return schema;
}

const RecordSchema& clsARData::classSchema() {
    // concat places the two scalar fields ahead of the per-eye ones, so the recordset opens with
    // PupilDist and VertexDist, followed by Sphere, Cylinder and Axis for each label. Axis uses
    // the Ax normaliser but carries No, so only Sphere and Cylinder are marked to raise HasData.
    static const RecordSchema schema{
        "clsARData",
        "ARDataRecordset",
        "",
        {{"Axis", Eye, Ax, No},
         {"Cylinder", Eye, Cyl, Has},
         {"PupilDist", Scalar, None, No},
         {"Sphere", Eye, Sph, Has},
         {"VertexDist", Scalar, None, No}},
        concat({scalarFields({{"PupilDist", PupilDist}, {"VertexDist", VertexDist}}),
                fieldsPerEye({{"Sphere{}", Sphere}, {"Cylinder{}", Cylinder}, {"Axis{}", Axis}},
                             "OD", "OS")})};
    return schema;
}

const RecordSchema& clsLMData::classSchema() {
    // The per-eye fields are renamed for the templates: Addition1 and Addition2 become
    // adddiopter1{} and adddiopter2{}, and the prism and base setters become vertprism, vertbase,
    // horzprism and horzbase, vertical first even though the enum lists HPrism first. With the OD
    // label, SPSphere{} becomes SPSphereOD, the field calvetor-parse prints in its test.
    static const RecordSchema schema{
        "clsLMData",
        "LMDataRecordset",
        "",
        {{"LensType", Scalar, None, No},
         {"PupilDist", Scalar, None, No},
         {"SphEquivalent", Eye, Sph, No},
         {"SPSphere", Eye, Sph, Has},
         {"SPCylinder", Eye, Cyl, Has},
         {"SPAxis", Eye, Ax, Has},
         {"CLSphere", Eye, Sph, Has},
         {"CLCylinder", Eye, Cyl, Has},
         {"CLAxis", Eye, Ax, Has},
         {"Addition1", Eye, Add, No},
         {"Addition2", Eye, Add, No},
         {"UVTransmit", Eye, Trim, No},
         {"HPrism", Eye, Trim, No},
         {"HBase", Eye, Trim, No},
         {"VPrism", Eye, Trim, No},
         {"VBase", Eye, Trim, No}},
        concat({scalarFields({{"LensType", LensType}, {"PupilDist", PupilDist}}),
                fieldsPerEye({{"SPSphere{}", SPSphere},
                              {"SPCylinder{}", SPCylinder},
                              {"SPAxis{}", SPAxis},
                              {"CLSphere{}", CLSphere},
                              {"CLCylinder{}", CLCylinder},
                              {"CLAxis{}", CLAxis},
                              {"SphEquivalent{}", SphEquivalent},
                              {"adddiopter1{}", Addition1},
                              {"adddiopter2{}", Addition2},
                              {"UVTransmit{}", UVTransmit},
                              {"vertprism{}", VPrism},
                              {"vertbase{}", VBase, 1},
                              {"horzprism{}", HPrism},
                              {"horzbase{}", HBase, 1}},
                             "OD", "OS")})};
    return schema;
}

const RecordSchema& clsAuPhData::classSchema() {
    // The third name is HasNearPrsData, the accessor that reads secondFlag(). Only HPrismNear and
    // VPrismNear carry Second, so neither near base setter is marked to raise it. Here the per-eye
    // fields come before the scalars, the reverse of clsARData and clsLMData. The per-eye acuity
    // fields put the label inside the name, so VisAcuity{}_SC becomes VisAcuityOD_SC.
    static const RecordSchema schema{"clsAuPhData",
                                     "AuPhDataRecordset",
                                     "HasNearPrsData",
                                     {{"AccommRange", Eye, Trim, No},
                                      {"Addition", Eye, Add, No},
                                      {"Axis", Eye, Ax, Has},
                                      {"BlurPoint", Scalar, Trim, No},
                                      {"Cylinder", Eye, Cyl, Has},
                                      {"HBase", Eye, Trim, No},
                                      {"HPrism", Eye, Trim, No},
                                      {"HBaseNear", Eye, Trim, No},
                                      {"HPrismNear", Eye, Trim, Second},
                                      {"PupilDist", Scalar, Trim, No},
                                      {"PupilDistEye", Eye, Trim, No},
                                      {"Sphere", Eye, Sph, Has},
                                      {"VBase", Eye, Trim, No},
                                      {"VBaseNear", Eye, Trim, No},
                                      {"VertexDist", Scalar, Trim, No},
                                      {"VisAcuityCC", Scalar, Zero, No},
                                      {"VisAcuityCCEye", Eye, Zero, No},
                                      {"VisAcuitySC", Scalar, Zero, No},
                                      {"VisAcuitySCEye", Eye, Zero, No},
                                      {"VPrism", Eye, Trim, No},
                                      {"VPrismNear", Eye, Trim, Second}},
                                     concat({fieldsPerEye({{"Sphere{}", Sphere},
                                                           {"Cylinder{}", Cylinder},
                                                           {"Axis{}", Axis},
                                                           {"AddDiopter{}", Addition},
                                                           {"VertPrism{}", VPrism},
                                                           {"VertBase{}", VBase, 1},
                                                           {"HorzPrism{}", HPrism},
                                                           {"HorzBase{}", HBase, 1},
                                                           {"NearVerPrs{}", VPrismNear},
                                                           {"NearVerBase{}", VBaseNear, 1},
                                                           {"NearHorPrs{}", HPrismNear},
                                                           {"NearHorBase{}", HBaseNear, 1},
                                                           {"PupilDist{}", PupilDistEye},
                                                           {"AccommRange{}", AccommRange},
                                                           {"VisAcuity{}_SC", VisAcuitySCEye},
                                                           {"VisAcuity{}_CC", VisAcuityCCEye}},
                                                          "OD", "OS"),
                                             scalarFields({{"VertexDist", VertexDist},
                                                           {"PupilDist", PupilDist},
                                                           {"BlurPoint", BlurPoint},
                                                           {"VisAcuity_SC", VisAcuitySC},
                                                           {"VisAcuity_CC", VisAcuityCC}})})};
    return schema;
}

const RecordSchema& clsPachyData::classSchema() {
    // Both setters carry Has, and each maps to a CORTHICK_ or IOPCORR_ field for each label.
    static const RecordSchema schema{
        "clsPachyData",
        "PachyDataRecordset",
        "",
        {{"CorThick", Eye, None, Has}, {"IOPcorr", Eye, None, Has}},
        fieldsPerEye({{"CORTHICK_{}", CorThick}, {"IOPCORR_{}", IOPcorr}}, "OD", "OS")};
    return schema;
}

const RecordSchema& clsQrxData::classSchema() {
    // In this table HasSubjData is the only setter with no recordset field: the other twenty
    // setters map to fourteen per-eye fields and six scalar fields. It is Scalar, uses
    // Normalise::Flag and carries No. Only Axis, Cylinder and Sphere carry Has, and the near
    // acuity setters add fields such as VisAcuityOS_NCC.
    static const RecordSchema schema{"clsQrxData",
                                     "QrxDataRecordset",
                                     "HasSubjData",
                                     {{"AccommRange", Eye, Trim, No},
                                      {"Addition", Eye, Add, No},
                                      {"Axis", Eye, Ax, Has},
                                      {"Cylinder", Eye, Cyl, Has},
                                      {"HasSubjData", Scalar, Normalise::Flag, No},
                                      {"HBase", Eye, Trim, No},
                                      {"HPrism", Eye, Trim, No},
                                      {"PupilDist", Scalar, Trim, No},
                                      {"PupilDistEye", Eye, Trim, No},
                                      {"Sphere", Eye, Sph, Has},
                                      {"VBase", Eye, Trim, No},
                                      {"VertexDist", Scalar, Trim, No},
                                      {"VisAcuityCC", Scalar, Zero, No},
                                      {"VisAcuityCCEye", Eye, Zero, No},
                                      {"VisAcuitySC", Scalar, Zero, No},
                                      {"VisAcuitySCEye", Eye, Zero, No},
                                      {"VisAcuityNCC", Scalar, Zero, No},
                                      {"VisAcuityNCCEye", Eye, Zero, No},
                                      {"VisAcuityNSC", Scalar, Zero, No},
                                      {"VisAcuityNSCEye", Eye, Zero, No},
                                      {"VPrism", Eye, Trim, No}},
                                     concat({fieldsPerEye({{"Sphere{}", Sphere},
                                                           {"Cylinder{}", Cylinder},
                                                           {"Axis{}", Axis},
                                                           {"AddDiopter{}", Addition},
                                                           {"VertPrism{}", VPrism},
                                                           {"VertBase{}", VBase, 1},
                                                           {"HorzPrism{}", HPrism},
                                                           {"HorzBase{}", HBase, 1},
                                                           {"PupilDist{}", PupilDistEye},
                                                           {"AccommRange{}", AccommRange},
                                                           {"VisAcuity{}_SC", VisAcuitySCEye},
                                                           {"VisAcuity{}_CC", VisAcuityCCEye},
                                                           {"VisAcuity{}_NSC", VisAcuityNSCEye},
                                                           {"VisAcuity{}_NCC", VisAcuityNCCEye}},
                                                          "OD", "OS"),
                                             scalarFields({{"VertexDist", VertexDist},
                                                           {"PupilDist", PupilDist},
                                                           {"VisAcuity_SC", VisAcuitySC},
                                                           {"VisAcuity_CC", VisAcuityCC},
                                                           {"VisAcuity_NSC", VisAcuityNSC},
                                                           {"VisAcuity_NCC", VisAcuityNCC}})})};
    return schema;
}

const RecordSchema& clsBinocData::classSchema() {
    // The recordset name is QrxBinocDataRecordset, not built from the class name as in the other
    // tables. The labels given to fieldsPerEye are Far and Near instead of OD and OS, and each
    // name starts with {}, so ConvergBreak's {}ConvBreak becomes FarConvBreak and NearConvBreak.
    // Every setter carries Has except the two phoria base setters.
    static const RecordSchema schema{
        "clsBinocData",
        "QrxBinocDataRecordset",
        "",
        {{"ConvergBlur", Eye, Trim, Has},      {"ConvergBreak", Eye, Trim, Has},
         {"ConvergRec", Eye, Trim, Has},       {"DivergBlur", Eye, Trim, Has},
         {"DivergBreak", Eye, Trim, Has},      {"DivergRec", Eye, Trim, Has},
         {"FusedXCyl", Scalar, Trim, Has},     {"InfraLeftBreak", Eye, Trim, Has},
         {"InfraLeftRec", Eye, Trim, Has},     {"InfraRightBreak", Eye, Trim, Has},
         {"InfraRightRec", Eye, Trim, Has},    {"NearNRA", Scalar, Trim, Has},
         {"NearPRA", Scalar, Trim, Has},       {"PhoriaHorzPrs", Eye, Trim, Has},
         {"PhoriaHorzPrsBase", Eye, Trim, No}, {"PhoriaVertPrs", Eye, Trim, Has},
         {"PhoriaVertPrsBase", Eye, Trim, No}, {"SupraLeftBreak", Eye, Trim, Has},
         {"SupraLeftRec", Eye, Trim, Has},     {"SupraRightBreak", Eye, Trim, Has},
         {"SupraRightRec", Eye, Trim, Has}},
        concat(
            {scalarFields({{"NearNRA", NearNRA}, {"NearPRA", NearPRA}, {"FusedXCyl", FusedXCyl}}),
             fieldsPerEye({{"{}PhorVertP", PhoriaVertPrs},
                           {"{}PhorVertB", PhoriaVertPrsBase, 1},
                           {"{}PhorHorzP", PhoriaHorzPrs},
                           {"{}PhorHorzB", PhoriaHorzPrsBase, 1},
                           {"{}DivBlur", DivergBlur},
                           {"{}DivBreak", DivergBreak},
                           {"{}DivRec", DivergRec},
                           {"{}ConvBlur", ConvergBlur},
                           {"{}ConvBreak", ConvergBreak},
                           {"{}ConvRec", ConvergRec},
                           {"{}InfRBreak", InfraRightBreak},
                           {"{}InfRRec", InfraRightRec},
                           {"{}InfLBreak", InfraLeftBreak},
                           {"{}InfLRec", InfraLeftRec},
                           {"{}SupRBreak", SupraRightBreak},
                           {"{}SupRRec", SupraRightRec},
                           {"{}SupLBreak", SupraLeftBreak},
                           {"{}SupLRec", SupraLeftRec}},
                          "Far", "Near")})};
    return schema;
}

} // namespace calvetor
