// uDex eye lines: token counts, label spacing and the accepted ranges.
#include "core/calvetor.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace calvetor {
namespace {

using UDexTest = testing::LibraryTest;

const std::string kRightFailed = "Was invalid or incomplete device message ParseUDexEyeData(0) s=";

std::string report(const std::string& rightLine, const std::string& leftLine) {
    return "\x02uDex  S/N 20417\r\n2026/07/04 14:05\r\nEye CCT IOP SD\r\n" + rightLine + "\r\n" +
           leftLine + "\r\n";
}

TEST_F(UDexTest, RightEyeLines) {
    struct Case {
        std::string line, result, thickness, correction;
    };
    const Case cases[] = {
        {"R CCT 545 IOP -2.1 SD 3", "Was OK", "545", "-2.1"},
        {"  CCT 545.0 IOP -2.10 SD  ", "Was OK", "545", "-2.1"},
        {"R CCT 0.50 IOP -0.50 SD 3", "Was OK", ".5", "-.5"},
        {"R CCT 545 X IOP -2.1 SD", "Was OK", "", "-2.1"}, // CCT not two before IOP
        {"CCT 500 CCT 545 IOP -2.1", "Was OK", "545", ""}, // last CCT counts; no SD
        {"R cct 545 iop -2.1 SD", "Was OK", "", ""},       // labels are case-sensitive
        {"R CCT --- ---", "Was OK", "", ""},               // four tokens store nothing
        // A missing label is not a label at index -1: the eye letter before
        // IOP or SD is never read as a value.
        {"R IOP -2.1 SD 3", "Was OK", "", "-2.1"},
        {"R SD 3 CCT 545", "Was OK", "", ""},
        {"R CCT 9998.9 IOP 98.9 SD 3", "Was OK", "9998.9", "98.9"},
        {"R CCT 0.01 IOP -98.9 SD 3", "Was OK", ".01", "-98.9"},
        {"R CCT 0 IOP -2.1 SD 3", kRightFailed + "9", "", "-2.1"},
        {"R CCT 9999 IOP -2.1 SD 3", kRightFailed + "9", "", "-2.1"},
        {"R CCT abc IOP -2.1 SD 3", kRightFailed + "9", "", "-2.1"},
        {"R CCT 545 IOP 99 SD 3", kRightFailed + "15", "545", ""},
        {"R CCT 545 IOP -99 SD 3", kRightFailed + "15", "545", ""},
        {"R CCT 0 IOP 99 SD 3", kRightFailed + "15", "", ""},
        {"", kRightFailed + "21", "", ""},
        {"R CCT 545", kRightFailed + "3", "", ""},
        {"R CCT 545 IOP -2.1 SD 3 OK", kRightFailed + "3", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        clsCalvetor parser;
        EXPECT_EQ(parser.ParseInputDataStream("uDex", report(c.line, "L CCT 552 IOP -2.5 SD 4")),
                  c.result);
        const clsPachyData& pachy = *parser.mobjPachyDataObject;
        EXPECT_EQ(pachy.text(clsPachyData::CorThick, rightOD), c.thickness);
        EXPECT_EQ(pachy.text(clsPachyData::IOPcorr, rightOD), c.correction);
        // The left eye is read only after a good right eye.
        const bool leftRead = c.result == "Was OK";
        EXPECT_EQ(pachy.text(clsPachyData::CorThick, leftOS), leftRead ? "552" : "");
    }
}

TEST_F(UDexTest, LeftEyeFailureNamesTheLeftEye) {
    clsCalvetor parser;
    EXPECT_EQ(parser.ParseInputDataStream("uDex", report("R CCT 545 IOP -2.1 SD 3", "L CCT 0")),
              "Was invalid or incomplete device message ParseUDexEyeData(1) s=3");
    EXPECT_EQ(parser.mobjPachyDataObject->text(clsPachyData::CorThick, rightOD), "545");
}

TEST_F(UDexTest, ReportTooShortForTheRightEyeLine) {
    clsCalvetor parser;
    EXPECT_EQ(parser.ParseInputDataStream("uDex", "uDex\r\n2026/07/04\r\nR CCT 545 IOP -2.1\r\n"),
              "Was invalid or incomplete device message ParseUDexData() s=15");
}

} // namespace
} // namespace calvetor
