// Whatever arrives on a serial line, a parser answers with a result text:
// mutated recordings of every model go through every parser, and under the
// sanitizer build any out-of-range access or overflow fails the test run.
#include "core/calvetor.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace calvetor {
namespace {

using Robustness = testing::LibraryTest;

std::vector<std::string> corpusMessages() {
    std::vector<std::string> messages;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(CALVETOR_TEST_CORPUS_DIR)) {
        if (entry.path().extension() != ".msg") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        messages.push_back(bytes.str());
    }
    std::sort(messages.begin(), messages.end());
    return messages;
}

// One random edit of the kinds line noise and cut-off transfers make.
std::string mutated(std::string message, std::mt19937& random) {
    if (message.empty()) return message;
    const auto at = [&](std::size_t size) {
        return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
    };
    switch (random() % 5) {
    case 0: // a byte changed, any value
        message[at(message.size())] = static_cast<char>(random() % 256);
        break;
    case 1: // cut off
        message.resize(at(message.size()));
        break;
    case 2: // a piece dropped
        message.erase(at(message.size()), 1 + random() % 16);
        break;
    case 3: // a piece repeated
    {
        const std::size_t from = at(message.size());
        message.insert(from, message.substr(from, 1 + random() % 32));
        break;
    }
    default: // a line break or digit where it does not belong
        message.insert(at(message.size()), random() % 2 ? "\r\n" : "-9");
        break;
    }
    return message;
}

// Variants of each recording, each one to three edits away from it.
constexpr int kVariants = CALVETOR_ROBUSTNESS_VARIANTS;

TEST_F(Robustness, EveryParserAnswersMutatedRecordingsOfEveryModel) {
    const std::vector<std::string> messages = corpusMessages();
    ASSERT_FALSE(messages.empty());
    std::mt19937 random(20261212); // fixed: a failure can be replayed
    clsCalvetor parser;
    for (const std::string& original : messages) {
        for (int variant = 0; variant < kVariants; ++variant) {
            std::string message = original;
            for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits)
                message = mutated(message, random);
            for (const std::string& model : clsCalvetor::modelList()) {
                const std::string result = parser.ParseInputDataStream(model, message);
                ASSERT_FALSE(result.empty()) << model;
            }
        }
    }
}

} // namespace
} // namespace calvetor
