/*
 * Field-level helpers for the message parsers. They read the eye side from a word's first letter
 * and strip braces. They turn a prism amount and angle into vertical and horizontal parts with
 * base letters, in three token layouts. They read tagged "tag: value" lines of a message, and they
 * split fixed-column sphere and prism fields. The tagged getters return kOk or a failure text
 * naming the step reached, and they advance the caller's position for the next getter. They run
 * inside runGetterTrapped, which logs a RuntimeError and answers with the unexpected-error text.
 */
#include "parse_helpers.hpp"

#include "calvetor/runtime_error.hpp"
#include "error_log.hpp"

#include <cmath>

namespace calvetor {
namespace {

// The instruments' firmware used this truncated pi; the signs of the tiny
// components at the cardinal angles depend on it.
constexpr double kTruncatedPi = 3.14159265;

struct PrismComponents {
    std::string vertical, verticalBase;     // "U" or "D"
    std::string horizontal, horizontalBase; // "I" or "O"
};

// The angle is in degrees, with v = p·sin and h = p·cos, both reported as magnitudes. For amount 2
// at 30 degrees, a right eye gives v 1.00 base U and h about 1.73 base I; a left eye gives the
// same amounts with base O.
PrismComponents resolvePrism(std::string_view amount, std::string_view angle, bool isLeftEye) {
    const double radians = valueOf(angle) * kTruncatedPi / 180.0;
    const double p = valueOf(amount);
    const double v = p * std::sin(radians);
    const double h = p * std::cos(radians);
    const bool inward = isLeftEye ? h < 0.0 : h >= 0.0;
    return {formatTwoDecimals(std::fabs(v)), v >= 0.0 ? "U" : "D", formatTwoDecimals(std::fabs(h)),
            inward ? "I" : "O"};
}

// Builds "<kind> <getter>() Tag=<tag> s=<step>".
std::string getterFailure(std::string_view kind, std::string_view getter, const std::string& tag,
                          int step) {
    return std::string(kind) + " " + std::string(getter) + "() Tag=" + tag +
           " s=" + std::to_string(step);
}

// The trap of the field getters: log under `logName`, answer naming `getter`.
// A template rather than a std::function: the getters run for every line of
// a message, and a std::function of their bodies would allocate each time.
template <typename Body>
std::string runGetterTrapped(std::string_view getter, std::string_view logName,
                             const std::string& tag, const int& step, Body&& body) {
    try {
        return body();
    } catch (const RuntimeError& error) {
        WriteErrorLog(std::string(logName) + "=" + std::to_string(step), error);
        return getterFailure(kUnexpectedError, getter, tag, step);
    }
}

std::string trimmedMid(std::string_view text, long start, long length) {
    return trim(mid(text, start, length));
}

} // namespace

// Case-sensitive test of the first letter: R or D gives 0 (right), and G, L, I, S or E gives 1
// (left). These are the initials of the eye words. Empty text or any other letter gives -1.
int GetEyeSideFromText(std::string_view text) {
    if (text.empty()) return -1;
    switch (text.front()) {
    case 'R':
    case 'D':
        return 0;
    case 'G':
    case 'L':
    case 'I':
    case 'S':
    case 'E':
        return 1;
    default:
        return -1;
    }
}

// Keeps what lies between the first '{' and the next '}', then cuts at the first '*'. A missing
// brace leaves that end as is. "x{1.25*}" becomes "1.25", and the result is also written back into
// text.
std::string StripBraces(std::string& text) {
    std::string result;
    if (!text.empty()) {
        result = text;
        if (const auto open = result.find('{'); open != std::string::npos)
            result.erase(0, open + 1);
        if (const auto close = result.find('}'); close != std::string::npos) result.resize(close);
        if (const auto star = result.find('*'); star != std::string::npos) result.resize(star);
    }
    text = result;
    return result;
}

// Applies only to four tokens: a numeric amount, a unit containing "d" or "mm", a numeric angle
// and a word containing "ax". Anything else is left unchanged. {"2","D","30","AX"} for a right eye
// becomes {"1.00","BU","1.73"-ish,"BI"}.
void ResolvePrismAmountUnitAngle(Tokens& tokens, bool isLeftEye) {
    if (tokens.size() != 4 || !IsNumericText(tokens[0]) || !IsNumericText(tokens[2]) ||
        !(containsNoCase(tokens[1], "d") || containsNoCase(tokens[1], "mm")) ||
        !containsNoCase(tokens[3], "ax"))
        return;
    const auto prism = resolvePrism(tokens[0], tokens[2], isLeftEye);
    tokens = {prism.vertical, "B" + prism.verticalBase, prism.horizontal,
              "B" + prism.horizontalBase};
}

// Applies only to a numeric amount, a numeric angle and a word containing "B". The result puts the
// base first: horizontal base, horizontal amount, vertical base, vertical amount.
void ResolvePrismAmountAngleBase(Tokens& tokens, bool isLeftEye) {
    if (tokens.size() != 3 || !IsNumericText(tokens[0]) || !IsNumericText(tokens[1]) ||
        !containsNoCase(tokens[2], "B"))
        return;
    const auto prism = resolvePrism(tokens[0], tokens[1], isLeftEye);
    tokens = {prism.horizontalBase, prism.horizontal, prism.verticalBase, prism.vertical};
}

// The label in the first token is kept unchecked; the result has five tokens: label, horizontal
// amount and base, vertical amount and base.
void ResolvePrismLabelAmountAngle(Tokens& tokens, bool isLeftEye) {
    if (tokens.size() != 3 || !IsNumericText(tokens[1]) || !IsNumericText(tokens[2])) return;
    const auto prism = resolvePrism(tokens[1], tokens[2], isLeftEye);
    tokens = {tokens[0], prism.horizontal, prism.horizontalBase, prism.vertical,
              prism.verticalBase};
}

// At positions 0 and 2, a non-numeric token starting with O, I, U or D is split after its first
// letter. Splitting position 0 shifts the rest, so {"I2","U1"} becomes {"I","2","U1"} and then
// {"I","2","U","1"}. A lone letter is left as is.
void SplitPrismLetterTokens(Tokens& tokens) {
    for (std::size_t index : {0u, 2u}) {
        if (index >= tokens.size()) continue;
        // This is a copy, because insert can reallocate the vector and would invalidate a
        // reference into it.
        const std::string token = tokens[index];
        if (token.size() < 2 || IsNumericText(token)) continue;
        if (std::string_view("OIUD").find(token.front()) == std::string_view::npos) continue;
        tokens.insert(tokens.begin() + static_cast<long>(index) + 1, token.substr(1));
        tokens[index] = token.substr(0, 1);
    }
}

// Finds tag from position without regard to case, then the next colon, and returns the trimmed
// text up to CRLF. A search result of 0 means not found and answers with step 3 or step 5. text is
// cleared first, so it is empty on any failure.
std::string GetAutoPhorDataText(long& position, const std::string& message, const std::string& tag,
                                std::string& text) {
    int step = 0;
    text.clear();
    return runGetterTrapped("GetAutoPhorDataText", "GetAutoPhorDataText", tag, step, [&] {
        step = 3;
        const long found = findFromNoCase(position, message, tag);
        if (found == 0) return getterFailure(kInvalidMessage, "GetAutoPhorDataText", tag, 3);
        step = 5;
        const long colon = findFrom(found, message, ":");
        if (colon == 0) return getterFailure(kInvalidMessage, "GetAutoPhorDataText", tag, 5);
        step = 7;
        // Moving position past the colon lets the next getter continue after this field.
        position = colon + 1;
        text = trim(GetTextToDelimiter(position, message, kCrLf));
        return std::string(kOk);
    });
}

namespace {
// The value of a tag split into tokens, signs joined to their numbers.
std::string getTaggedTokens(long& position, const std::string& message, const std::string& tag,
                            Tokens& tokens) {
    std::string text;
    std::string result = GetAutoPhorDataText(position, message, tag, text);
    if (result == kOk) SplitTokens(text, " ", true, tokens);
    return result;
}
} // namespace

// Succeeds only with exactly one token. No token answers with s=7 and more than one with s=9.
std::string GetAutoPhorValue(long& position, const std::string& message, const std::string& tag,
                             std::string& value) {
    int step = 0;
    value.clear();
    return runGetterTrapped("GetAutoPhorValue", "GetAutoPhorValue", tag, step, [&] {
        step = 3;
        Tokens tokens;
        std::string result = getTaggedTokens(position, message, tag, tokens);
        if (result != kOk) return result;
        step = 5;
        if (tokens.empty()) return getterFailure(kInvalidMessage, "GetAutoPhorValue", tag, 7);
        if (tokens.size() > 1) return getterFailure(kInvalidMessage, "GetAutoPhorValue", tag, 9);
        value = tokens[0];
        return result;
    });
}

// Two tokens give the amount and the first character of the second token as the base. A lone zero
// is accepted with both outputs left empty, and any other count answers with s=17.
std::string GetAutoPhorPrism(long& position, const std::string& message, const std::string& tag,
                             std::string& amount, std::string& base) {
    int step = 0;
    amount.clear();
    base.clear();
    return runGetterTrapped("GetAutoPhorPrism", "GetAutoPhorPrism", tag, step, [&] {
        step = 3;
        Tokens tokens;
        std::string result = getTaggedTokens(position, message, tag, tokens);
        if (result != kOk) return result;
        step = 5;
        if (tokens.size() == 2) {
            amount = tokens[0];
            base = tokens[1].substr(0, 1);
            return result;
        }
        step = 15;
        // A lone zero means no prism; with no token at all the test reads a
        // token that does not exist and ends in the trap.
        if (tokens.size() <= 1 && isZeroValue(at(tokens, 0))) return result;
        return getterFailure(kInvalidMessage, "GetAutoPhorPrism", tag, 17);
    });
}

// Keeps one to three tokens. Errors are logged under "GetQrxValue" while the answer names
// GetPhorQrxValue.
std::string GetPhorQrxValue(long& position, const std::string& message, const std::string& tag,
                            Tokens& tokens) {
    int step = 0;
    tokens.clear();
    return runGetterTrapped("GetPhorQrxValue", "GetQrxValue", tag, step, [&] {
        step = 3;
        Tokens found;
        std::string result = getTaggedTokens(position, message, tag, found);
        if (result != kOk) return result;
        step = 5;
        if (found.empty()) return getterFailure(kInvalidMessage, "GetPhorQrxValue", tag, 7);
        if (found.size() > 3) return getterFailure(kInvalidMessage, "GetPhorQrxValue", tag, 9);
        tokens = std::move(found);
        return result;
    });
}

// Reads three fixed-width columns without trimming. The result is true only when the first column
// is numeric, yet the tokens are set in either case once the text has 20 characters.
bool SplitFixedSphCylAxis(std::string_view text, Tokens& tokens) {
    if (text.size() < 20) return false;
    tokens = {mid(text, 3, 7), mid(text, 11, 6), mid(text, 18, 3)};
    return IsNumericText(tokens[0]);
}

bool GetVisiquantPrismTokens(std::string_view MsgData, Tokens& Tokens) {
    if (MsgData.size() == 4 && (containsNoCase(MsgData, "Pl") || containsNoCase(MsgData, "Pr"))) {
        Tokens = {""};
        return true;
    }
    if (!containsNoCase(MsgData, "I") && !containsNoCase(MsgData, "O")) {
        Tokens = {mid(MsgData, 1, 2), trimmedMid(MsgData, 4, 5), trimmedMid(MsgData, 10, 3)};
        const bool isLeftEye = !(Tokens[0] == "Pr" || Tokens[0] == "PR");
        ResolvePrismLabelAmountAngle(Tokens, isLeftEye);
        // True only if the conversion ran, giving five tokens, and both amounts are numeric.
        return Tokens.size() == 5 && IsNumericText(Tokens[1]) && IsNumericText(Tokens[3]);
    }
    Tokens = {mid(MsgData, 1, 2), trimmedMid(MsgData, 5, 5), trimmedMid(MsgData, 4, 1),
              trimmedMid(MsgData, 12, 5), trimmedMid(MsgData, 11, 1)};
    return IsNumericText(Tokens[1]) && IsNumericText(Tokens[3]);
}

} // namespace calvetor
