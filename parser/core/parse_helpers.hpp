// Helpers the parsers share: eye letters, braces, prism components and the
// getters for "tag: value" lines.
#pragma once

#include "text.hpp"

#include <string>

namespace calvetor {

// 0 right, 1 left, -1 unknown, from the first letter of an eye word.
int GetEyeSideFromText(std::string_view text);
std::string StripBraces(std::string& text);

// Prism components from amount and base angle; see each for the token layout.
void ResolvePrismAmountUnitAngle(Tokens& tokens, bool isLeftEye);  // 4 in, 4 out
void ResolvePrismAmountAngleBase(Tokens& tokens, bool isLeftEye);  // 3 in, 4 out
void ResolvePrismLabelAmountAngle(Tokens& tokens, bool isLeftEye); // 3 in, 5 out
void SplitPrismLetterTokens(Tokens& tokens);

// Getters for lines of the form tag, ":", value. Each answers "Was OK" or a
// failure text; `position` is left just after the ":".
std::string GetAutoPhorDataText(long& position, const std::string& message, const std::string& tag,
                                std::string& text);
std::string GetAutoPhorValue(long& position, const std::string& message, const std::string& tag,
                             std::string& value);
std::string GetAutoPhorPrism(long& position, const std::string& message, const std::string& tag,
                             std::string& amount, std::string& base);
std::string GetPhorQrxValue(long& position, const std::string& message, const std::string& tag,
                            Tokens& tokens);

bool SplitFixedSphCylAxis(std::string_view text, Tokens& tokens);
bool GetVisiquantPrismTokens(std::string_view MsgData, Tokens& Tokens);

} // namespace calvetor
