// Focimex Pro and Focimex Plus lensmeter report: the NV610's "<label>" blocks
// of tag lines, with an optional patient number and other block labels.
//
//   Calvetor Focimex Pro        <- or "Calvetor Focimex Plus"
//   No. 12345                   <- optional patient or job number
//   <R>                         <- R or S right, L left
//    S : -1.25
//    C : -0.50
//    A : 175
//    ADD: +2.00
//    P : I0.50 U1.00
//    UV : 12
//   <L>
//    ...
//   <R L>                       <- Focimex Pro only: both eyes
//    PD : 63.5
#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "parsers.hpp"
#include "tagged_blocks.hpp"

namespace calvetor {
namespace {

constexpr TaggedBlockDialect kFocimexBlocks{
    .reportProcedure = "ParseFocimexData",
    .blockProcedure = "ParseFocimexEyeData",
    .boundaryStep = 7,
    .searchStepBase = 8,
    .noBlockStep = 20,
    .rightEyeLabels = "RS",
    .leftEyeLabels = "L",
    .ruleFailures = {" ParseFocimexEyeData() Sph s=",
                     " ParseFocimexEyeData() Cyl s=",
                     " ParseFocimexEyeData() Ax s=",
                     {},
                     " ParseFocimexEyeData() Prs s=",
                     " ParseFocimexEyeData() UVs=",
                     " ParseFocimexEyeData() PDs="},
};

// The patient number stands after "No." up to the line end. A number with no
// line end after it belongs to a cut-off report, which fails through the trap.
void readPatientNumber(clsCalvetor& parser, const std::string& message) {
    const long number = findFromNoCase(1, message, "No.");
    if (number == 0) return;
    const long start = number + 3;
    const long lineEnd = findFrom(start, message, kCrLf);
    if (lineEnd == 0) raiseInvalidProcedureCall();
    parser.setPatientID(trim(mid(message, start, lineEnd - start)));
}

} // namespace

std::string ParseFocimexData(clsCalvetor& parser, const std::string& message, bool isPro) {
    int step = 0;
    return runTrapped("ParseFocimexData", "ParseFocimexData", step, [&] {
        step = 1;
        checkMessageLength(message);
        step = 3;
        readPatientNumber(parser, message);

        // The report names its own model; the channel's model only decides
        // whether a both-eyes block is allowed.
        step = 4;
        const std::string_view heading = containsNoCase(message, "Focimex Pro")
                                             ? "Calvetor Focimex Pro"
                                             : "Calvetor Focimex Plus";
        step = 5;
        if (findFromNoCase(1, message, heading) == 0) return invalidMessage("ParseFocimexData", 5);
        return parseTaggedBlocks(parser, message, kFocimexBlocks, isPro, step);
    });
}

} // namespace calvetor
