// Whatever arrives on a serial line, a parser answers with a result text:
// mutated recordings of every model go through every parser, and under the
// sanitizer build any out-of-range access or overflow fails the test run.
#include "core/calvetor.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

// splitmix64: the same sequence with every compiler and standard library,
// so a failure found on one machine replays on any other.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = state_ += 0x9E3779B97F4A7C15u;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // 0 to bound - 1; the modulus's tiny bias does not matter here.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

  private:
    std::uint64_t state_;
};

// One random edit of the kinds line noise and cut-off transfers make. Each
// draw is a statement of its own: the order in which function arguments are
// evaluated differs between compilers.
std::string mutated(std::string message, Random& random) {
    if (message.empty()) return message;
    const std::size_t kind = random.below(5);
    const std::size_t at = random.below(message.size());
    switch (kind) {
    case 0: // a byte changed, any value
        message[at] = static_cast<char>(random.below(256));
        break;
    case 1: // cut off
        message.resize(at);
        break;
    case 2: // a piece dropped
        message.erase(at, 1 + random.below(16));
        break;
    case 3: // a piece repeated
        message.insert(at, message.substr(at, 1 + random.below(32)));
        break;
    default: // a line break or digit where it does not belong
        message.insert(at, random.below(2) ? "\r\n" : "-9");
        break;
    }
    return message;
}

// Variants of each recording, each one to three edits away from it.
constexpr int kVariants = CALVETOR_ROBUSTNESS_VARIANTS;

TEST_F(Robustness, EveryParserAnswersMutatedRecordingsOfEveryModel) {
    const std::vector<std::string> messages = corpusMessages();
    ASSERT_FALSE(messages.empty());
    Random random(20261212); // fixed: a failure can be replayed
    clsCalvetor parser;
    for (const std::string& original : messages) {
        for (int variant = 0; variant < kVariants; ++variant) {
            std::string message = original;
            for (auto edits = 1 + random.below(3); edits > 0; --edits)
                message = mutated(message, random);
            for (const std::string& model : clsCalvetor::modelList()) {
                const std::string result = parser.ParseInputDataStream(model, message);
                ASSERT_FALSE(result.empty()) << model;
            }
        }
    }
}

// Seeds written down with a failure must give the same variants for good.
TEST(RobustnessRandom, IsSplitmix64) {
    Random random(0);
    EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFu);
    EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4u);
    EXPECT_EQ(random.next(), 0x06C45D188009454Fu);
}

} // namespace
} // namespace calvetor
