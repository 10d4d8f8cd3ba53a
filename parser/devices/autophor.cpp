// Automated-phoropter message (AutoDioptrixMS). Optavist500 sends "OPT500",
// "VI" as its own block id, and HSA and PD_G in place of CVD and PD_B.
//
//   AUTODIOPTRIX          <- instrument type tag, anywhere
//   DATA
//   AP                    <- refractor head (device 1)
//   SPH_F_R: -2.00        <- per eye, right then left: far and near sphere,
//   SPH_N_R: -0.50           cylinder, axis, prism amount and base,
//   CYL_R: -1.00             accommodation, acuity without and with
//   AXIS_R: 180              correction, pupil distance
//   PRISM_R: 1.50 IN
//   ACC_R: 2.50
//   VIS_S_R: 20/40
//   VIS_C_R: 20/20
//   PD_R: 31.5
//   SPH_F_L: ...          <- the same tags ending in L
//   CVD: 12.0             <- vertex distance, binocular pupil distance,
//   PD_B: 63.0               blur point, binocular acuities
//   BLUR: 14
//   VIS_S_B: 20/30
//   VIS_C_B: 20/15
//   PATNAME: DOE JANE     <- refractor-head block only
//   PAT_ID: 100234
//   DATA
//   LM                    <- lensmeter (device 2): the same tags up to VIS_C_B
//   ...
//   DATA
//   AR                    <- autorefractor (device 3): after each eye's
//   ...                      refraction, K_R1_ K_D1_ K_R2_ K_D2_ K_CYL_ K_AX_
#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "../core/parse_helpers.hpp"
#include "parsers.hpp"
#include "phoropter_blocks.hpp"

#include <array>

namespace calvetor {
namespace {

enum Device { RefractorHead = 1, Lensmeter = 2, Autorefractor = 3 };

// One line per eye and one prism per eye; every block carries all lines.
constexpr std::array<EyeLine, 9> kEyeLines{{
    {"SPH_F_", EyeLine::FarSphere},
    {"SPH_N_", EyeLine::NearSphere},
    {"CYL_", EyeLine::Cylinder},
    {"AXIS_", EyeLine::Axis},
    {"PRISM_", EyeLine::PrismOfEye},
    {"ACC_", EyeLine::HeadValue, clsAuPhData::AccommRange, IsNumericText},
    {"VIS_S_", EyeLine::HeadValue, clsAuPhData::VisAcuitySCEye, isNonZeroValue},
    {"VIS_C_", EyeLine::HeadValue, clsAuPhData::VisAcuityCCEye, isNonZeroValue},
    {"PD_", EyeLine::HeadValue, clsAuPhData::PupilDistEye, isNonZeroValue},
}};

// Lines without eye letter: vertex distance, binocular pupil distance, blur
// point, binocular acuities without and with correction.
constexpr std::array<std::string_view, 5> kOptavistBothEyesTags{"HSA", "PD_G", "BLUR", "VIS_S_B",
                                                                "VIS_C_B"};
constexpr std::array<std::string_view, 5> kAutoDioptrixBothEyesTags{"CVD", "PD_B", "BLUR",
                                                                    "VIS_S_B", "VIS_C_B"};
constexpr std::size_t kFirstRefractorHeadOnlyTag = 2;
constexpr std::array<clsAuPhData::Setter, 3> kRefractorHeadOnlySetters{
    clsAuPhData::BlurPoint, clsAuPhData::VisAcuitySC, clsAuPhData::VisAcuityCC};

struct Block {
    clsCalvetor& parser;
    int device;
    const std::string& message;
    long& position;
    int& step;

    clsAuPhData& phoropter() const { return required(parser.mobjAuPhDataObject); }
};

// Each record is looked up only when a value goes into it: the Optavist500
// model keeps no lensmeter or autorefractor record.
EyeLineRecord eyeLineRecord(const Block& block) {
    switch (block.device) {
    case RefractorHead:
        return {.lookup = [&block]() -> Record& { return block.phoropter(); },
                .refraction = kPhoropterRefraction,
                .prism = &kPhoropterPrism,
                .isRefractorHead = true,
                .hasKeratometry = false};
    case Lensmeter:
        return lensmeterEyeLines(block.parser);
    default:
        return autorefractorEyeLines(block.parser);
    }
}

void storeBothEyesValue(const Block& block, std::size_t line, const std::string& value) {
    if (line == 0) { // vertex distance, kept even when zero
        if (block.device == RefractorHead)
            block.phoropter().set(clsAuPhData::VertexDist, value);
        else if (block.device == Autorefractor)
            required(block.parser.mobjARDataObject).set(clsARData::VertexDist, value);
        return;
    }
    if (isZeroValue(value)) return;
    if (line == 1) { // binocular pupil distance
        if (block.device == RefractorHead)
            block.phoropter().set(clsAuPhData::PupilDist, value);
        else if (block.device == Lensmeter)
            required(block.parser.mobjLMDataObject).set(clsLMData::PupilDist, value);
        else
            required(block.parser.mobjARDataObject).set(clsARData::PupilDist, value);
        return;
    }
    if (block.device == RefractorHead)
        block.phoropter().set(kRefractorHeadOnlySetters[line - kFirstRefractorHeadOnlyTag], value);
}

std::string readBothEyes(const Block& block, bool isOptavist500) {
    block.step = 51;
    const auto& tags = isOptavist500 ? kOptavistBothEyesTags : kAutoDioptrixBothEyesTags;
    for (std::size_t line = 0; line < tags.size(); ++line) {
        block.step = 53 + static_cast<int>(line);
        std::string value;
        if (std::string read =
                GetAutoPhorValue(block.position, block.message, std::string(tags[line]), value);
            read != kOk)
            return read;
        block.step = 63 + static_cast<int>(line);
        storeBothEyesValue(block, line, value);
    }
    return std::string(kOk);
}

} // namespace

std::string ParseAutoPhorDeviceData(clsCalvetor& parser, int device, const std::string& message,
                                    long& position, bool isOptavist500) {
    int step = 0;
    return runBlockTrapped("ParseAutoPhorDeviceData", device, step, [&] {
        step = 1;
        const Block block{parser, device, message, position, step};
        if (std::string result =
                readEyes(parser, kEyeLines, eyeLineRecord(block), message, position, step);
            result != kOk)
            return result;
        if (std::string result = readBothEyes(block, isOptavist500); result != kOk) return result;
        if (device == RefractorHead) return readPatient(parser, position, message, step);
        return std::string(kOk);
    });
}

std::string ParseAutoPhorData(clsCalvetor& parser, const std::string& message, bool isOptavist500) {
    int step = 0;
    return runTrapped("ParseAutoPhorData", "ParseAutoPhorData", step, [&] {
        step = 1;
        checkMessageLength(message);
        step = 3;
        if (!containsNoCase(message, isOptavist500 ? "OPT500" : "AUTODIOPTRIX"))
            return std::string("Valid instrument type tag was not found");

        step = 4;
        const std::array<std::string_view, 3> ids{isOptavist500 ? "VI" : "AP", "LM", "AR"};
        for (int device = RefractorHead; device <= Autorefractor; ++device) {
            step = 5 + device;
            const std::string tag = blockTag(ids[static_cast<std::size_t>(device - 1)]);
            const long header = findBlock(message, tag);
            step = 10 + device;
            // Only the refractor head's own block is required.
            if (header == 0 && device == RefractorHead)
                return "Source device ID '" + tag + "' was not found";
            if (header == 0) continue;
            step = 15 + device;
            long start = blockDataStart(header, message);
            if (std::string result =
                    ParseAutoPhorDeviceData(parser, device, message, start, isOptavist500);
                result != kOk)
                return result;
        }
        return std::string(kOk);
    });
}

} // namespace calvetor
