// What the autorefractor-keratometer parsers (WM610 family and Refrax) share:
// the vertex-distance header, the walk over eye and data lines, and the line
// parsers for refraction pairs, keratometry and peripheral keratometry.
#pragma once

#include "../core/text.hpp"

#include <span>
#include <string>
#include <string_view>

namespace calvetor {

class clsCalvetor;

inline constexpr std::string_view kNoVertexHeader = "Message prefix 'T VD' or 'T N' was not found";

// Position of the "VD" label of the header, 0 when the message has neither a
// "T VD" nor a "T N" header followed by it. `numberHeader` receives the
// position of a "T N" header (0 for a "T VD" one): that header carries a
// patient id in front of its "VD".
long findVertexLabel(const std::string& message, long& numberHeader);

// How one model family reads the first token of a data line.
struct ArkLineKinds {
    // The parser whose unknown-line failure is reported.
    std::string_view procedure;
    // Reads an "S" line without peripheral values; may shorten the tokens.
    std::string (*parseRefraction)(clsCalvetor& parser, Tokens& tokens, long eye);
    // First tokens of lines that carry nothing to store.
    std::span<const std::string_view> skippedKinds;
};

// Walks the lines after the header line holding `position`: eye lines select
// the eye, data lines go to their line parser. Runs inside the calling
// parser's trap, whose step marker it keeps up to date.
std::string walkArkLines(clsCalvetor& parser, const std::string& message, long position, int& step,
                         const ArkLineKinds& kinds);

// Stores the "S", "C", "A" pairs at the front of a refraction line of at
// least six tokens; a wrong label or value fails naming `procedure`.
std::string storeSphCylAxis(clsCalvetor& parser, const Tokens& tokens, long eye,
                            std::string_view procedure, int& step);

std::string ParseWM610_KMData(clsCalvetor& parser, const Tokens& tokens, long eye);
std::string ParseWM610_PeriphKMData(clsCalvetor& parser, const Tokens& tokens, long eye);

} // namespace calvetor
