// Pieces shared by the refractor-head parsers. Their messages are made of
// blocks, one per source device, each opened by a "DATA" line and a line
// with the device id and made of "TAG: value" lines read in a fixed order.
#pragma once

#include "../core/text.hpp"
#include "../records/record_classes.hpp"

#include <functional>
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

void storeRefraction(Record& record, const RefractionSetters& setters, EyeSide eye,
                     const EyeRefraction::Texts& texts);

// Reads the six keratometry lines of one eye into the keratometer record.
std::string readEyeKeratometry(clsCalvetor& parser, long& position, const std::string& message,
                               EyeSide eye, int& step);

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
