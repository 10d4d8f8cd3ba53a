// Replays every recorded message of tests/corpus/<model id>/NAME.msg through
// calvetor-parse --json and compares the output with NAME.json, which
// scripts/regenerate-corpus.sh writes; then again with bytes an instrument
// may send after the message, which must change nothing.
#include "boundary/run_tool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The clock every corpus message is parsed at; scripts/regenerate-corpus.sh
// uses the same.
constexpr const char* kCorpusTime = "2026-07-04T14:05:09";

struct CorpusCase {
    std::string model;
    fs::path message;
};

void PrintTo(const CorpusCase& corpusCase, std::ostream* out) {
    *out << corpusCase.message.string();
}

std::vector<CorpusCase> corpusCases() {
    std::vector<CorpusCase> cases;
    for (const auto& modelDir : fs::directory_iterator(CALVETOR_CORPUS_DIR)) {
        if (!modelDir.is_directory()) continue;
        for (const auto& file : fs::directory_iterator(modelDir.path()))
            if (file.path().extension() == ".msg")
                cases.push_back({modelDir.path().filename().string(), file.path()});
    }
    std::sort(cases.begin(), cases.end(),
              [](const auto& a, const auto& b) { return a.message < b.message; });
    return cases;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bytes an instrument may send after its message within the same read: line
// breaks, blanks, NULs and other control characters.
struct Tail {
    const char* name;
    std::string bytes;
};
const std::vector<Tail>& trailingBytes() {
    using namespace std::string_literals;
    static const std::vector<Tail> tails{
        {"CR", "\r"},
        {"nine CRs", std::string(9, '\r')},
        {"CR LF", "\r\n"},
        {"CR CR LF", "\r\r\n"},
        {"blank CR LF", " \r\n"},
        {"three blanks", "   "},
        {"tab", "\t"},
        {"two NULs", "\0\0"s},
        {"NUL CR LF", "\0\r\n"s},
        {"SUB", "\x1a"},
        {"ETX", "\x03"},
        {"DEL", "\x7f"},
    };
    return tails;
}

// calvetor-parse --json of `message`, read from standard input.
ToolRun parseJson(const std::string& model, const std::string& message) {
    return runTool("calvetor-parse", {"--json", "--now", kCorpusTime, model, "-"}, message);
}

class Corpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(Corpus, ParsesToExpectedRecords) {
    const CorpusCase& corpusCase = GetParam();
    const ToolRun run = runTool("calvetor-parse", {"--json", "--now", kCorpusTime, corpusCase.model,
                                                   corpusCase.message.string()});
    const fs::path expectedPath = fs::path(corpusCase.message).replace_extension(".json");
    ASSERT_TRUE(fs::exists(expectedPath)) << "no expected output " << expectedPath;
    EXPECT_EQ(run.output, readFile(expectedPath)) << corpusCase.message;
    const bool ok = run.output.find("\"ok\": true") != std::string::npos;
    EXPECT_EQ(run.status, ok ? 0 : 1);
}

TEST_P(Corpus, BytesAfterTheMessageChangeNothing) {
    const CorpusCase& corpusCase = GetParam();
    const std::string message = readFile(corpusCase.message);
    const std::string expected = readFile(fs::path(corpusCase.message).replace_extension(".json"));
    for (const Tail& tail : trailingBytes())
        EXPECT_EQ(parseJson(corpusCase.model, message + tail.bytes).output, expected)
            << "after " << tail.name;
}

// The same message cut right after its last field, as a WM-810 ends its
// report, so that the bytes follow that field's value directly. Blanks are
// left out here: right after the last field they may be the blank last column
// of a fixed-width line (CBA-K2).
TEST_P(Corpus, BytesRightAfterTheLastFieldChangeNothing) {
    const CorpusCase& corpusCase = GetParam();
    std::string message = readFile(corpusCase.message);
    const auto trails = [](unsigned char c) { return c <= ' ' || c == 0x7F; };
    while (!message.empty() && trails(static_cast<unsigned char>(message.back())))
        message.pop_back();
    const std::string alone = parseJson(corpusCase.model, message).output;
    ASSERT_NE(alone.find("\"result\""), std::string::npos) << alone;
    for (const Tail& tail : trailingBytes()) {
        if (tail.bytes.find(' ') != std::string::npos) continue;
        EXPECT_EQ(parseJson(corpusCase.model, message + tail.bytes).output, alone)
            << "after " << tail.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, Corpus, ::testing::ValuesIn(corpusCases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                             std::string name =
                                 info.param.model + "_" + info.param.message.stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
