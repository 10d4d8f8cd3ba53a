// NV610 and NV810 auto-lensmeter report: up to three "<label>" blocks of tag
// lines, the NV810 adding a both-eyes block with the pupil distance.
//
//   Calvetor NV810              <- heading of the model ("Calvetor NV610")
//   2026/07/04 14:05
//   <R>                         <- R or D right; G, L, I, S, E or V left
//    S : -1.25
//    C : -0.50
//    A : 175
//    ADD: +2.00
//    P : I0.50 U1.00            <- or amount, base angle, base word
//    UV : 12
//   <L>
//    ...
//   <R L>                       <- NV810 only: both eyes
//    PD : 63.5
#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "parsers.hpp"
#include "tagged_blocks.hpp"

namespace calvetor {
namespace {

constexpr std::string_view kRuleFailure = " ParseNV610EyeData() s=";

constexpr TaggedBlockDialect kNV610Blocks{
    .reportProcedure = "ParseNV610Data",
    .blockProcedure = "ParseNV610EyeData",
    .boundaryStep = 5,
    .searchStepBase = 7,
    .noBlockStep = 17,
    .rightEyeLabels = "RD",
    .leftEyeLabels = "GLISEV",
    .ruleFailures =
        {kRuleFailure, kRuleFailure, kRuleFailure, {}, kRuleFailure, kRuleFailure, kRuleFailure},
};

} // namespace

std::string ParseNV610Data(clsCalvetor& parser, const std::string& message, bool isNV810) {
    int step = 0;
    return runTrapped("ParseNV610Data", "ParseNV610data", step, [&] {
        step = 1;
        checkMessageLength(message);
        const std::string_view heading = isNV810 ? "Calvetor NV810" : "Calvetor NV610";
        if (findFromNoCase(1, message, heading) == 0) return invalidMessage("ParseNV610Data", 1);
        return parseTaggedBlocks(parser, message, kNV610Blocks, isNV810, step);
    });
}

} // namespace calvetor
