#include "tagged_blocks.hpp"

#include "../core/error_log.hpp"
#include "../core/parse_helpers.hpp"

#include <optional>

namespace calvetor {
namespace {

constexpr int kMaxBlocks = 3;

struct BlockTagEntry {
    std::string_view tag;
    bool requiredInEyeBlock;
    int ruleFailureStep; // marker of a value that breaks the tag's rule
};

// Indexed by BlockTag. The tags carry their blank before the colon; the
// addition has no rule to break.
constexpr std::array<BlockTagEntry, kBlockTagCount> kBlockTags{{
    {"S :", true, 61},
    {"C :", true, 63},
    {"A :", true, 65},
    {"ADD:", false, 0},
    {"P :", false, 71},
    {"UV :", false, 71},
    {"PD :", false, 73},
}};

std::string invalidBlock(std::string_view failureText, int step) {
    return std::string(kInvalidMessage) + std::string(failureText) + std::to_string(step);
}

// A one-letter label names an eye by the family's letters; a three-letter one
// (where allowed) is a both-eyes block when it starts with a right-eye initial
// and ends with a left-eye initial.
std::optional<EyeSide> eyeOfLabel(const std::string& label, const TaggedBlockDialect& dialect,
                                  bool allowsBothEyes) {
    if (label.size() == 1) {
        if (dialect.rightEyeLabels.find(label[0]) != std::string_view::npos) return rightOD;
        if (dialect.leftEyeLabels.find(label[0]) != std::string_view::npos) return leftOS;
    }
    if (label.size() == 3 && allowsBothEyes && GetEyeSideFromText(label.substr(0, 1)) == rightOD &&
        GetEyeSideFromText(label.substr(2, 1)) == leftOS)
        return BothOU;
    return std::nullopt;
}

bool isSingleNumber(const Tokens& tokens) {
    return tokens.size() == 1 && IsNumericText(tokens[0]);
}

// Prism as letter-and-amount pairs (I2.50 U1.00) or as a polar triple
// (amount, base angle, base word); false unless it comes to four tokens.
bool setPrism(clsLMData& lm, EyeSide eye, Tokens& tokens) {
    SplitPrismLetterTokens(tokens);
    ResolvePrismAmountAngleBase(tokens, eye != rightOD);
    if (tokens.size() != 4) return false;
    if (isZeroValue(tokens[1]) && isZeroValue(tokens[3])) {
        for (auto setter :
             {clsLMData::HBase, clsLMData::HPrism, clsLMData::VBase, clsLMData::VPrism})
            lm.set(setter, eye, "");
    } else {
        lm.set(clsLMData::HBase, eye, tokens[0].substr(0, 1));
        lm.set(clsLMData::HPrism, eye, tokens[1]);
        lm.set(clsLMData::VBase, eye, tokens[2].substr(0, 1));
        lm.set(clsLMData::VPrism, eye, tokens[3]);
    }
    return true;
}

// Stores the value of one tag; false when the value breaks the tag's rule.
// `zeroCylinder` carries the block's cylinder over to its axis.
bool applyTagRule(clsLMData& lm, BlockTag tag, EyeSide eye, Tokens& tokens, bool& zeroCylinder) {
    switch (tag) {
    case SphereTag:
        if (!isSingleNumber(tokens)) return false;
        lm.set(clsLMData::SPSphere, eye, tokens[0]);
        return true;
    case CylinderTag:
        if (!isSingleNumber(tokens)) return false;
        lm.set(clsLMData::SPCylinder, eye, tokens[0]);
        zeroCylinder = isZeroValue(tokens[0]);
        if (zeroCylinder) lm.set(clsLMData::SPAxis, eye, "");
        return true;
    case AxisTag:
        if (!isSingleNumber(tokens)) return false;
        lm.set(clsLMData::SPAxis, eye, zeroCylinder ? "" : tokens[0]);
        return true;
    case AdditionTag:
        lm.set(clsLMData::Addition1, eye, tokens[0]);
        if (tokens.size() > 1) lm.set(clsLMData::Addition2, eye, tokens[1]);
        return true;
    case PrismTag:
        return setPrism(lm, eye, tokens);
    case UVTag:
        if (!isSingleNumber(tokens)) return false;
        lm.set(clsLMData::UVTransmit, eye, tokens[0]);
        return true;
    case PupilDistTag:
        if (eye != BothOU) return true; // only the both-eyes block's pupil distance is kept
        if (!isSingleNumber(tokens)) return false;
        lm.set(clsLMData::PupilDist, tokens[0]);
        return true;
    }
    return true;
}

// One block, from its "<" to the character before the next block. An eye
// block needs sphere, cylinder and axis; a both-eyes block holds only the
// pupil distance.
std::string parseTaggedBlock(clsCalvetor& parser, const std::string& block, EyeSide eye,
                             const TaggedBlockDialect& dialect) {
    int step = 0;
    return runTrapped(dialect.blockProcedure, dialect.blockProcedure, step, [&] {
        clsLMData& lm = required(parser.mobjLMDataObject);
        const std::string layoutFailure = " " + std::string(dialect.blockProcedure) + "() s=";
        const bool bothEyes = eye == BothOU;
        bool zeroCylinder = false;
        for (int i = 0; i < kBlockTagCount; ++i) {
            const auto tag = static_cast<BlockTag>(i);
            const BlockTagEntry& entry = kBlockTags[static_cast<std::size_t>(i)];
            step = i + 11;
            const long found = findFromNoCase(1, block, entry.tag);
            if (found == 0) {
                step = i + 21;
                if (bothEyes || !entry.requiredInEyeBlock) continue;
                return invalidBlock(layoutFailure, i + 21);
            }
            if (bothEyes && tag != PupilDistTag) return invalidBlock(layoutFailure, i + 11);

            step = i + 31;
            const long valueStart = found + static_cast<long>(entry.tag.size());
            std::string value = trim(GetTextToDelimiter(valueStart, block, kCrLf));
            if (value.empty()) {
                if (tag == AxisTag)
                    value = "0";
                else if (!entry.requiredInEyeBlock)
                    continue;
            }

            step = i + 41;
            Tokens tokens;
            if (!SplitTokens(value, " ", true, tokens)) return invalidBlock(layoutFailure, i + 51);

            step = 2 * i + 61;
            if (!applyTagRule(lm, tag, eye, tokens, zeroCylinder))
                return invalidBlock(dialect.ruleFailures[static_cast<std::size_t>(i)],
                                    entry.ruleFailureStep);
        }
        return std::string(kOk);
    });
}

} // namespace

std::string parseTaggedBlocks(clsCalvetor& parser, const std::string& message,
                              const TaggedBlockDialect& dialect, bool allowsBothEyes, int& step) {
    // A block runs from its "<" up to the next "<"; a fourth "<" starts no
    // block and stays inside the third.
    step = dialect.boundaryStep;
    const auto length = static_cast<long>(message.size());
    std::array<long, kMaxBlocks> starts{}; // 0: no such block
    std::array<long, kMaxBlocks> ends{length, length, length};
    long searchFrom = 1;
    for (int k = 1; k <= kMaxBlocks; ++k) {
        step = dialect.searchStepBase + k;
        const long open = findFrom(searchFrom, message, "<");
        if (open == 0) break;
        step = 11 + k;
        at(starts, k - 1) = open;
        if (k > 1) at(ends, k - 2) = open - 1;
        searchFrom = open + 1;
    }
    if (starts[0] == 0) {
        step = dialect.noBlockStep;
        return invalidMessage(dialect.reportProcedure, dialect.noBlockStep);
    }

    step = 21;
    std::string result(kOk);
    for (int k = 1; k <= kMaxBlocks && result == kOk; ++k) {
        step = 23 + k;
        const long start = at(starts, k - 1);
        if (start == 0) continue;
        std::optional<EyeSide> eye;
        if (const long close = findFrom(start + 1, message, ">"); close != 0) {
            const std::string label = upperCase(mid(message, start + 1, close - start - 1));
            step = 27 + k;
            eye = eyeOfLabel(label, dialect, allowsBothEyes);
        }
        step = 31 + k;
        if (!eye) return invalidMessage(dialect.reportProcedure, 31 + k);
        const std::string block = mid(message, start, at(ends, k - 1) - start + 1);
        result = parseTaggedBlock(parser, block, *eye, dialect);
    }
    return result;
}

} // namespace calvetor
