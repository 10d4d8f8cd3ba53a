// Lensmeter reports made of "<label>" blocks of "tag: value" lines, as the
// NV610, NV810 and Focimex lensmeters send them. Both families walk their
// blocks and tags the same way; the table below holds what differs: the
// procedure names and step markers in the result texts, the one-letter block
// labels, and the failure texts of the tag rules.
#pragma once

#include "../core/calvetor.hpp"

#include <array>
#include <string>
#include <string_view>

namespace calvetor {

// The tags of a block, in search order.
enum BlockTag { SphereTag, CylinderTag, AxisTag, AdditionTag, PrismTag, UVTag, PupilDistTag };
inline constexpr int kBlockTagCount = 7;

struct TaggedBlockDialect {
    std::string_view reportProcedure; // named in the report parser's failure texts
    std::string_view blockProcedure;  // the block parser's name (texts and error log)
    int boundaryStep;                 // step marker while the block starts are sought
    int searchStepBase;               // + k while looking for the "<" of block k
    int noBlockStep;                  // marker of a report without any "<"
    std::string_view rightEyeLabels;  // one-letter labels of a right-eye block
    std::string_view leftEyeLabels;   // one-letter labels of a left-eye block
    // Text after "Was invalid or incomplete device message" when a tag's value
    // breaks its rule (the addition has no rule to break), followed by the marker.
    std::array<std::string_view, kBlockTagCount> ruleFailures;
};

// Cuts `message` into its first three blocks and parses each into the
// lensmeter record. Runs inside the report parser's trap, which `step` reports
// to; `allowsBothEyes` admits a three-letter both-eyes block.
std::string parseTaggedBlocks(clsCalvetor& parser, const std::string& message,
                              const TaggedBlockDialect& dialect, bool allowsBothEyes, int& step);

} // namespace calvetor
