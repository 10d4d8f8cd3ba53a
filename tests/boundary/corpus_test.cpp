// Replays every recorded message of tests/corpus/<model id>/NAME.msg through
// calvetor-parse --json and compares the output with NAME.json, which
// scripts/regenerate-corpus.sh writes.
#include "boundary/run_tool.hpp"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Messages, Corpus, ::testing::ValuesIn(corpusCases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                             std::string name =
                                 info.param.model + "_" + info.param.message.stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
