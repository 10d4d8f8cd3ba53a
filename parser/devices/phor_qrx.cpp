// Digital refraction message (DioptrixQrx). A message under "AUTODIOPTRIX"
// or "OPT500" in place of "DIOPTRIXQRX" carries automated-phoropter blocks.
//
//   DIOPTRIXQRX           <- instrument type tag, anywhere
//   DATA
//   QRX                   <- objective refraction (device 0)
//   SPH_F_R: -1.25        <- per eye, right then left: far and near sphere,
//   SPH_N_R: 0.75            cylinder, axis, horizontal and vertical prism
//   CYL_R: -0.50             (amount and base), accommodation, far and near
//   AXIS_R: 5                acuity without and with correction, pupil
//   PRSMH_R: 2.00 IN         distance; "X" means not measured
//   PRSMV_R: 0
//   ACC_R: X
//   VA_SF_R: 20/40
//   VA_CF_R: 20/20
//   VA_SN_R: 20/50
//   VA_CN_R: 20/25
//   PD_R: 31.0
//   SPH_F_L: ...          <- the same tags ending in L
//   CVD: 12.0             <- vertex distance, binocular pupil distance,
//   PD_B: 62.0               binocular acuities,
//   VA_SF_B: ... VA_CN_B
//   NRA_PRA: +2.00 -1.50     near relative accommodation, fused cross cyl,
//   FCC: +0.50
//   PHORH_F: 2.0 EXO         phorias (amount and base),
//   PHORV_F: 0 ... PHORV_N
//   VDIV_F: X 14 8           vergences (blur, break, recovery)
//   ... VSUPL_N
//   PATNAME: DOE JANE     <- objective block only
//   PAT_ID: 100234
//   DATA
//   QRX-S                 <- subjective refraction (device 1): the same tags
//   ...                      up to VSUPL_N
//   DATA
//   LM                    <- lensmeter (device 2): refraction tags without
//   ...                      ACC_, then CVD and PD_B
//   DATA
//   AR                    <- autorefractor (device 3): as LM, and after each
//   ...                      eye's refraction K_R1_ ... K_AX_
#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "../core/parse_helpers.hpp"
#include "parsers.hpp"
#include "phoropter_blocks.hpp"

#include <array>
#include <memory>

namespace calvetor {
namespace {

enum Device { Objective = 0, Subjective = 1, Lensmeter = 2, Autorefractor = 3 };

constexpr std::string_view kNotMeasured = "X";

constexpr bool isMeasured(std::string_view value) {
    return value != kNotMeasured;
}

// A horizontal and a vertical prism line per eye; accommodation only in the
// refractor head's blocks.
constexpr std::array<EyeLine, 12> kEyeLines{{
    {"SPH_F_", EyeLine::FarSphere},
    {"SPH_N_", EyeLine::NearSphere},
    {"CYL_", EyeLine::Cylinder},
    {"AXIS_", EyeLine::Axis},
    {"PRSMH_", EyeLine::HorizontalPrism},
    {"PRSMV_", EyeLine::VerticalPrism},
    {"ACC_", EyeLine::HeadOnlyValue, clsQrxData::AccommRange, isMeasured},
    {"VA_SF_", EyeLine::HeadValue, clsQrxData::VisAcuitySCEye, isNonZeroValue},
    {"VA_CF_", EyeLine::HeadValue, clsQrxData::VisAcuityCCEye, isNonZeroValue},
    {"VA_SN_", EyeLine::HeadValue, clsQrxData::VisAcuityNSCEye, isNonZeroValue},
    {"VA_CN_", EyeLine::HeadValue, clsQrxData::VisAcuityNCCEye, isNonZeroValue},
    {"PD_", EyeLine::HeadValue, clsQrxData::PupilDistEye, isNonZeroValue},
}};

enum BothEyesLine {
    VertexDistLine = 0,
    BinocularPupilDistLine = 1,
    FirstAcuityLine = 2,
    AccommodationRangesLine = 6,
    FusedCrossCylLine = 7,
    FirstPhoriaLine = 8,
    FirstVergenceLine = 12,
};
constexpr std::array<std::string_view, 24> kBothEyesTags{
    "CVD",     "PD_B",    "VA_SF_B", "VA_CF_B", "VA_SN_B", "VA_CN_B", "NRA_PRA", "FCC",
    "PHORH_F", "PHORV_F", "PHORH_N", "PHORV_N", "VDIV_F",  "VCNV_F",  "VINFR_F", "VSUPR_F",
    "VINFL_F", "VSUPL_F", "VDIV_N",  "VCNV_N",  "VINFR_N", "VSUPR_N", "VINFL_N", "VSUPL_N"};
// Blocks of other devices carry only the vertex and pupil distances.
constexpr std::size_t kOtherDeviceBothEyesLines = 2;

constexpr std::array<clsQrxData::Setter, 4> kBinocularAcuitySetters{
    clsQrxData::VisAcuitySC, clsQrxData::VisAcuityCC, clsQrxData::VisAcuityNSC,
    clsQrxData::VisAcuityNCC};

struct PhoriaLine {
    clsBinocData::Setter amount, base;
    VisionTestFN distance;
};
constexpr std::array<PhoriaLine, 4> kPhoriaLines{{
    {clsBinocData::PhoriaHorzPrs, clsBinocData::PhoriaHorzPrsBase, VisionTest_Far},
    {clsBinocData::PhoriaVertPrs, clsBinocData::PhoriaVertPrsBase, VisionTest_Far},
    {clsBinocData::PhoriaHorzPrs, clsBinocData::PhoriaHorzPrsBase, VisionTest_Near},
    {clsBinocData::PhoriaVertPrs, clsBinocData::PhoriaVertPrsBase, VisionTest_Near},
}};

// Blur, break and recovery setters of each vergence, far lines then near
// lines in the same order; the vertical vergences have no blur value.
constexpr int kUnused = -1;
constexpr std::array<std::array<int, 3>, 6> kVergenceSetters{{
    {clsBinocData::DivergBlur, clsBinocData::DivergBreak, clsBinocData::DivergRec},
    {clsBinocData::ConvergBlur, clsBinocData::ConvergBreak, clsBinocData::ConvergRec},
    {kUnused, clsBinocData::InfraRightBreak, clsBinocData::InfraRightRec},
    {kUnused, clsBinocData::SupraRightBreak, clsBinocData::SupraRightRec},
    {kUnused, clsBinocData::InfraLeftBreak, clsBinocData::InfraLeftRec},
    {kUnused, clsBinocData::SupraLeftBreak, clsBinocData::SupraLeftRec},
}};

struct Block {
    clsCalvetor& parser;
    clsQrxData& qrx; // the block's own record, in place only when the block is done
    int device;
    const std::string& message;
    long& position;
    int& step;

    bool isRefractorHead() const { return device == Objective || device == Subjective; }
};

EyeLineRecord eyeLineRecord(const Block& block) {
    if (block.isRefractorHead())
        return {.lookup = [&qrx = block.qrx]() -> Record& { return qrx; },
                .refraction = kQrxRefraction,
                .prism = &kQrxPrism,
                .isRefractorHead = true,
                .hasKeratometry = false};
    if (block.device == Lensmeter) return lensmeterEyeLines(block.parser);
    return autorefractorEyeLines(block.parser);
}

void storeDistances(const Block& block, std::size_t line, const Tokens& values) {
    const std::string& value = at(values, 0);
    if (line == VertexDistLine) {
        if (block.isRefractorHead())
            block.qrx.set(clsQrxData::VertexDist, value);
        else if (block.device == Autorefractor)
            required(block.parser.mobjARDataObject).set(clsARData::VertexDist, value);
    } else if (!isZeroValue(value)) {
        if (block.isRefractorHead())
            block.qrx.set(clsQrxData::PupilDist, value);
        else if (block.device == Lensmeter)
            required(block.parser.mobjLMDataObject).set(clsLMData::PupilDist, value);
        else
            required(block.parser.mobjARDataObject).set(clsARData::PupilDist, value);
    }
}

// The binocular tests; a value that needs a token the line does not carry
// is a run-time error, except for the guarded NRA_PRA pair.
void storeBinocularTest(clsBinocData& binocular, std::size_t line, const Tokens& values) {
    if (line == AccommodationRangesLine) {
        if (values.size() != 2) return;
        if (values[0] != kNotMeasured) binocular.set(clsBinocData::NearNRA, values[0]);
        if (values[1] != kNotMeasured) binocular.set(clsBinocData::NearPRA, values[1]);
    } else if (line == FusedCrossCylLine) {
        if (at(values, 0) != kNotMeasured) binocular.set(clsBinocData::FusedXCyl, values[0]);
    } else if (line < FirstVergenceLine) {
        const PhoriaLine& phoria = kPhoriaLines[line - FirstPhoriaLine];
        const std::string& amount = at(values, 0);
        if (amount == kNotMeasured) return;
        binocular.set(phoria.amount, phoria.distance, amount);
        if (!isZeroValue(amount))
            binocular.set(phoria.base, phoria.distance, at(values, 1).substr(0, 1));
    } else {
        const std::size_t vergence = line - FirstVergenceLine;
        const auto& setters = kVergenceSetters[vergence % kVergenceSetters.size()];
        const long distance = vergence < kVergenceSetters.size() ? VisionTest_Far : VisionTest_Near;
        for (std::size_t index = 0; index < setters.size(); ++index) {
            if (setters[index] == kUnused) continue;
            const std::string& value = at(values, static_cast<long>(index));
            if (value != kNotMeasured) binocular.set(setters[index], distance, value);
        }
    }
}

std::string readBothEyes(const Block& block) {
    block.step = 51;
    clsBinocData& binocular = required(block.parser.mobjQrxBinocDataObject);
    // The subjective block's binocular tests count only when the objective
    // block brought none.
    const bool binocularAllowed =
        block.device == Objective || (block.device == Subjective && !binocular.HasData());
    const std::size_t lines =
        block.isRefractorHead() ? kBothEyesTags.size() : kOtherDeviceBothEyesLines;
    for (std::size_t line = 0; line < lines; ++line) {
        block.step = 53 + static_cast<int>(line);
        Tokens values;
        if (std::string read = GetPhorQrxValue(block.position, block.message,
                                               std::string(kBothEyesTags[line]), values);
            read != kOk)
            return read;
        block.step = 63 + static_cast<int>(line);
        if (line < FirstAcuityLine) {
            storeDistances(block, line, values);
        } else if (line < AccommodationRangesLine) {
            if (block.isRefractorHead() && !isZeroValue(at(values, 0)))
                block.qrx.set(kBinocularAcuitySetters[line - FirstAcuityLine], values[0]);
        } else if (binocularAllowed) {
            storeBinocularTest(binocular, line, values);
        }
    }
    return std::string(kOk);
}

std::string readBlock(const Block& block) {
    if (std::string result = readEyes(block.parser, kEyeLines, eyeLineRecord(block), block.message,
                                      block.position, block.step);
        result != kOk)
        return result;
    if (std::string result = readBothEyes(block); result != kOk) return result;
    if (block.device == Objective)
        return readPatient(block.parser, block.position, block.message, block.step);
    return std::string(kOk);
}

// Creates a new record for the block and puts it in place as the last step,
// also when the block ended early on a missing or malformed tag.
std::string ParsePhorQrxDeviceData(clsCalvetor& parser, int device, const std::string& message,
                                   long& position, bool isSubjective) {
    int step = 0;
    return runBlockTrapped("ParsePhorQrxDeviceData", device, step, [&] {
        step = 1;
        const auto qrx = std::make_shared<clsQrxData>();
        step = 3;
        const std::string result = readBlock({parser, *qrx, device, message, position, step});
        if (device >= Lensmeter) return result;
        if (isSubjective) {
            step = 80;
            parser.mobjQrxSubjDataObject = qrx;
            qrx->HasSubjData(true);
        } else {
            step = 81;
            parser.mobjQrxDataObject = qrx;
        }
        return result;
    });
}

enum class Mode { DigitalRefraction, AutoDioptrix, Optavist };

std::string_view blockId(Mode mode, int block) {
    static constexpr std::array<std::string_view, 4> kIds{"QRX", "QRX-S", "LM", "AR"};
    if (block == Objective && mode == Mode::AutoDioptrix) return "AP";
    if (block == Objective && mode == Mode::Optavist) return "VI";
    return kIds[static_cast<std::size_t>(block)];
}

} // namespace

std::string ParsePhorQrxData(clsCalvetor& parser, const std::string& message) {
    int step = 0;
    return runTrapped("ParsePhorQrxData", "ParsePhorQrxData", step, [&] {
        step = 1;
        checkMessageLength(message);
        step = 3;
        Mode mode = Mode::DigitalRefraction;
        if (!containsNoCase(message, "DIOPTRIXQRX")) {
            if (containsNoCase(message, "AUTODIOPTRIX"))
                mode = Mode::AutoDioptrix;
            else if (containsNoCase(message, "OPT500"))
                mode = Mode::Optavist;
            else
                return std::string("Valid instrument type tag was not found");
        }

        step = 4;
        // A "QRX-S" block is the subjective refraction only beside a "QRX"
        // block; alone it stands for the objective one.
        bool mainBlockFound = true;
        bool subjectiveBlockFound = true;
        for (int block = Objective; block <= Autorefractor; ++block) {
            step = 5 + block;
            const long header = findBlock(message, blockTag(blockId(mode, block)));
            if (block == Objective && header == 0) mainBlockFound = false;
            if (block == Subjective && header == 0) {
                subjectiveBlockFound = false;
            } else if (block == Subjective) {
                subjectiveBlockFound = mainBlockFound;
                mainBlockFound = !mainBlockFound;
            }
            step = 10 + block;
            if (!mainBlockFound && !subjectiveBlockFound)
                return std::string("Source device ID 'QRX' or 'QRX-S' was not found");
            if (header == 0) continue;
            long start = blockDataStart(header, message);
            step = 15 + block;
            std::string result;
            if (mode != Mode::DigitalRefraction)
                result = ParseAutoPhorDeviceData(parser, block <= Subjective ? 1 : block, message,
                                                 start, mode == Mode::Optavist);
            else if (block == Subjective)
                result =
                    ParsePhorQrxDeviceData(parser, subjectiveBlockFound ? Subjective : Objective,
                                           message, start, subjectiveBlockFound);
            else
                result = ParsePhorQrxDeviceData(parser, block, message, start, false);
            if (result != kOk) return result;
        }
        return std::string(kOk);
    });
}

} // namespace calvetor
