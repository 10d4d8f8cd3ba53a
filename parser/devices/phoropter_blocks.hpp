// Pieces shared by the refractor-head parsers. Their messages are made of
// blocks, one per source device, each opened by a "DATA" line and a line
// with the device id and made of "TAG: value" lines read in a fixed order.
#pragma once

#include "../core/text.hpp"
#include "../records/record_classes.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace calvetor {

class clsCalvetor;

// "DATA" + CR LF + id, the header that opens a block.
std::string blockTag(std::string_view id);
// Position of the block's header (0 when the message has none) and of the
// first character after its id line (0 when the header ends the message).
long findBlock(const std::string& message, const std::string& tag);
long blockDataStart(long headerPosition, const std::string& message);

// The eye letter that ends a per-eye tag: "R" right, "L" left.
std::string_view eyeLetter(EyeSide eye);

// One eye's refraction as its far-sphere, near-sphere, cylinder and axis
// lines give it; the near sphere is kept as the addition to the far sphere.
struct EyeRefraction {
    double farSphere = 0.0;
    double addition = 0.0;
    double cylinder = 0.0;

    struct Texts {
        std::string sphere, cylinder, axis, addition;
    };
    // The texts to store once the axis line is read. A zero cylinder has no
    // axis; a zero addition is empty.
    Texts texts(std::string_view axisValue) const;
};

// Which setters of a record take one eye's refraction and prism; -1 where
// the record has none.
struct RefractionSetters {
    int sphere, cylinder, axis, addition;
};
struct PrismSetters {
    int horizontal, horizontalBase, vertical, verticalBase;
};
inline constexpr RefractionSetters kPhoropterRefraction{clsAuPhData::Sphere, clsAuPhData::Cylinder,
                                                        clsAuPhData::Axis, clsAuPhData::Addition};
inline constexpr RefractionSetters kQrxRefraction{clsQrxData::Sphere, clsQrxData::Cylinder,
                                                  clsQrxData::Axis, clsQrxData::Addition};
inline constexpr RefractionSetters kLensmeterRefraction{clsLMData::SPSphere, clsLMData::SPCylinder,
                                                        clsLMData::SPAxis, clsLMData::Addition1};
inline constexpr RefractionSetters kAutorefractorRefraction{clsARData::Sphere, clsARData::Cylinder,
                                                            clsARData::Axis, -1};
inline constexpr PrismSetters kPhoropterPrism{clsAuPhData::HPrism, clsAuPhData::HBase,
                                              clsAuPhData::VPrism, clsAuPhData::VBase};
inline constexpr PrismSetters kQrxPrism{clsQrxData::HPrism, clsQrxData::HBase, clsQrxData::VPrism,
                                        clsQrxData::VBase};
inline constexpr PrismSetters kLensmeterPrism{clsLMData::HPrism, clsLMData::HBase,
                                              clsLMData::VPrism, clsLMData::VBase};

// One line of an eye's refraction in a block: the stem its tag starts with
// (the eye letter ends it) and what it holds. The instruments differ in their
// prism lines, so each table says which kind of prism line it carries.
struct EyeLine {
    enum Kind {
        FarSphere,
        NearSphere,
        Cylinder,
        Axis, // completes the refraction, which is stored on this line
        // One prism per eye: the right eye's is kept as its horizontal prism,
        // the left eye's as its vertical prism.
        PrismOfEye,
        HorizontalPrism,
        VerticalPrism,
        HeadValue,     // every block carries it; only the refractor head's is kept
        HeadOnlyValue, // only the refractor head's block carries it
    };
    std::string_view stem;
    Kind kind;
    // Head values: the refractor-head record's setter and which values it keeps.
    int setter = -1;
    bool (*keeps)(std::string_view value) = nullptr;
};

inline bool isNonZeroValue(std::string_view value) {
    return !isZeroValue(value);
}

// The record a block's eye lines go to. It is looked up at each store, not
// before: a model without it fails at the first line that stores.
struct EyeLineRecord {
    std::function<Record&()> lookup;
    RefractionSetters refraction;
    const PrismSetters* prism; // null: the block's prism is not kept
    bool isRefractorHead;
    bool hasKeratometry; // each eye's lines are followed by its keratometry
};
EyeLineRecord lensmeterEyeLines(clsCalvetor& parser);
EyeLineRecord autorefractorEyeLines(clsCalvetor& parser);

// Reads the right eye's lines, then the left eye's, in table order into
// `record`, each eye's keratometry after its lines where the record has it.
// The first missing or malformed tag ends the reading with its getter's text.
std::string readEyes(clsCalvetor& parser, std::span<const EyeLine> lines,
                     const EyeLineRecord& record, const std::string& message, long& position,
                     int& step);

// Reads PATNAME and PAT_ID into the header of `parser`.
std::string readPatient(clsCalvetor& parser, long& position, const std::string& message, int& step);

// The trap of a block parser: a run-time error is logged as
// "<procedure>(<device>)=<step>" and answered with the unexpected-error text
// naming "<procedure>(<device>)" and the step reached.
std::string runBlockTrapped(std::string_view procedure, int device, const int& step,
                            const std::function<std::string()>& body);

// Parses one automated-phoropter block: device 1 refractor head, 2 lensmeter,
// 3 autorefractor-keratometer. `position` is advanced past every tag read.
std::string ParseAutoPhorDeviceData(clsCalvetor& parser, int device, const std::string& message,
                                    long& position, bool isOptavist500);

} // namespace calvetor
