// NV310 rules the corpus does not show well: the trap for oversized messages
// and the error log entry it leaves.
#include "core/calvetor.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

namespace calvetor {
namespace {

using NV310 = testing::LibraryTest;

TEST_F(NV310, AMessageTooLongForPositionArithmeticIsAnUnexpectedError) {
    clsCalvetor parser;
    const std::string message = "Calvetor NV310\r\n" + std::string(40000, ' ');
    EXPECT_EQ(parser.ParseInputDataStream("NV-310", message),
              "Was unexpected error while parsing ParseNV310Data() 1");
    EXPECT_EQ(errorLog(), "\r\n07-04-2026  14:05:09 Error in: ParseNV310data=1\r\n"
                          "      Error Num=6  Overflow\r\n");
}

TEST_F(NV310, LensTypesAreMappedToTheirFamilies) {
    const std::pair<const char*, const char*> cases[] = {
        {"UF", "SF"},  {"MF", "SF"}, {"PL", "PAL"}, {"VP", "PAL"},
        {"LP", "PAL"}, {"BF", "BF"}, {"", ""},      {"mf", "mf"},
    };
    for (const auto& [given, stored] : cases) {
        clsCalvetor parser;
        const std::string message =
            std::string("Calvetor NV310\r\n\r\n\r\n\r\nLens : ") + given + "\r\n";
        ASSERT_EQ(parser.ParseInputDataStream("NV-310", message), "Was OK");
        EXPECT_EQ(parser.mobjLMDataObject->text(clsLMData::LensType, -1), stored) << given;
    }
}

} // namespace
} // namespace calvetor
