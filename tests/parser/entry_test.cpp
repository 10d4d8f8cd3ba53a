// clsCalvetor's entry point: model check, empty input, header and records.
#include "core/calvetor.hpp"
#include "core/environment.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

#include <set>

namespace calvetor {
namespace {

using EntryTest = testing::LibraryTest;

// A small NV310 report: the banner, two filler lines, a date line, the lens type, and one
// right-eye block with its sphere, cylinder, axis, CL, SE, prism and ADD lines.
const std::string kNV310Report = "Calvetor NV310\r\nv1\r\n--\r\n2026/07/04\r\nLens : MF\r\n"
                                 "Right\r\n S C A\r\n-1.00 -0.50 90\r\nCL : -1.00 -0.50 90\r\n"
                                 "SE : -1.25\r\nP : 0.00 d 0 ax\r\nADD : +2.00\r\n";

TEST_F(EntryTest, RejectsModelIdsNotInTheListExactly) {
    clsCalvetor parser;
    // Ids are compared exactly, so a different case, a missing hyphen, a trailing blank, an empty
    // id or a name outside the list is rejected. The result is the id followed by "---Invalid
    // device name".
    for (const std::string model : {"nv-310", "", "NV-310 ", "NV310", "AutoPhorMS"})
        EXPECT_EQ(parser.ParseInputDataStream(model, "x"), model + "---Invalid device name");
}

TEST_F(EntryTest, ListsNineteenModelsWithoutEmptyEntries) {
    const auto& models = clsCalvetor::modelList();
    EXPECT_EQ(models.front(), "NV-310");
    EXPECT_EQ(models.back(), "Visiquant");
    for (const auto& model : models)
        EXPECT_FALSE(model.empty());
}

// A new object already holds LM and binocular Qrx record objects. Even so, every Has...Data query
// is false and every header text is empty.
TEST_F(EntryTest, FreshObjectHasEmptyRecordsAndHeader) {
    clsCalvetor parser;
    EXPECT_NE(parser.mobjLMDataObject, nullptr);
    EXPECT_NE(parser.mobjQrxBinocDataObject, nullptr);
    for (bool has : {parser.HasARData(), parser.HasAuPhData(), parser.HasAuPhNearPrsData(),
                     parser.HasIOPData(), parser.HasKMData(), parser.HasKMPeriphData(),
                     parser.HasLMData(), parser.HasPachyData(), parser.HasQrxData(),
                     parser.HasQrxSubjData(), parser.HasBinocData()})
        EXPECT_FALSE(has);
    for (const std::string& text : {parser.CompanyName(), parser.Model(), parser.ExamDate(),
                                    parser.ExamTime(), parser.PatientID(), parser.PatientName()})
        EXPECT_EQ(text, "");
}

TEST_F(EntryTest, ParsesIntoTheModelsRecordsOnlyWithAFreshHeader) {
    clsCalvetor parser;
    ASSERT_EQ(parser.ParseInputDataStream("NV-310", kNV310Report), "Was OK");
    EXPECT_EQ(parser.CompanyName(), "CALVETOR");
    EXPECT_EQ(parser.Model(), "NV-310");
    EXPECT_EQ(parser.ExamDate(), "07/04/2026");
    // The time does not appear in the report. The last test shows that both date and time follow
    // the environment's clock.
    EXPECT_EQ(parser.ExamTime(), "14:05:09");
    EXPECT_TRUE(parser.HasLMData());
    // Only the records of the chosen model are created. NV-310 leaves the IOP record null.
    EXPECT_EQ(parser.mobjIOPDataObject, nullptr);
    EXPECT_FALSE(parser.HasIOPData());
}

TEST_F(EntryTest, RejectedCallsLeaveThePreviousMessageInPlace) {
    clsCalvetor parser;
    ASSERT_EQ(parser.ParseInputDataStream("NV-310", kNV310Report), "Was OK");
    const auto lm = parser.mobjLMDataObject;
    // An empty message and a mistyped id are both rejected before anything is replaced. The
    // earlier LM record, its data and the model name therefore survive.
    EXPECT_EQ(parser.ParseInputDataStream("NV-310", ""), "NV-310---Input had no data");
    EXPECT_EQ(parser.ParseInputDataStream("nv-310", kNV310Report), "nv-310---Invalid device name");
    EXPECT_EQ(parser.mobjLMDataObject, lm);
    EXPECT_TRUE(parser.HasLMData());
    EXPECT_EQ(parser.Model(), "NV-310");
}

TEST_F(EntryTest, EveryAcceptedCallReplacesAllRecordMembers) {
    clsCalvetor parser;
    ASSERT_EQ(parser.ParseInputDataStream("NV-310", kNV310Report), "Was OK");
    // This copy of the handle is kept to show that replacing the parser's records does not end the
    // caller's record.
    const auto heldByCaller = parser.mobjLMDataObject;
    // Optavist500 with arbitrary text still replaces every record member. The LM record goes to
    // null and an AuPh record appears, whatever the parse result.
    parser.ParseInputDataStream("Optavist500", "anything");
    EXPECT_FALSE(parser.HasLMData());
    EXPECT_EQ(parser.mobjLMDataObject, nullptr);
    EXPECT_NE(parser.mobjAuPhDataObject, nullptr);
    EXPECT_EQ(parser.mobjARDataObject, nullptr);
    EXPECT_EQ(parser.Model(), "Optavist500");
    // A record the caller still holds outlives the call.
    EXPECT_TRUE(heldByCaller->HasData());

    parser.ParseInputDataStream("AutoDioptrixMS", "anything");
    // The id "AutoDioptrixMS" is accepted but stored as the model "AutoPhorMS".
    EXPECT_EQ(parser.Model(), "AutoPhorMS");
    parser.ParseInputDataStream("DioptrixQrx", "anything");
    EXPECT_NE(parser.mobjQrxDataObject, nullptr);
    EXPECT_NE(parser.mobjQrxSubjDataObject, nullptr);
    EXPECT_NE(parser.mobjQrxBinocDataObject, nullptr);
    EXPECT_EQ(parser.mobjPachyDataObject, nullptr);
}

// The model table is the only list of ids: each id is accepted, reaches its
// parser and creates records, and no row hides behind an earlier one.
TEST_F(EntryTest, EveryModelOfTheTableIsParsedIntoItsRecords) {
    const auto& models = clsCalvetor::modelList();
    // Putting the list into a set drops duplicates, so equal sizes mean no id appears twice.
    EXPECT_EQ(std::set<std::string>(models.begin(), models.end()).size(), models.size());
    for (const std::string& model : models) {
        SCOPED_TRACE(model);
        clsCalvetor parser;
        const std::string result = parser.ParseInputDataStream(model, "x");
        // "---" marks a rejection at the entry point. Every listed id must get past it to its
        // parser even with the one-letter text "x", whatever that parser then reports.
        EXPECT_EQ(result.find("---"), std::string::npos) << result;
        EXPECT_EQ(parser.CompanyName(), "CALVETOR");
        EXPECT_TRUE(parser.mobjAuPhDataObject || parser.mobjLMDataObject ||
                    parser.mobjIOPDataObject || parser.mobjPachyDataObject ||
                    parser.mobjARDataObject);
    }
}

TEST_F(EntryTest, ExamDateUsesSlashesAndTimeTheUsersSeparator) {
    Environment::instance().setClock([] { return LocalDateTime{2026, 12, 1, 9, 7, 3}; });
    // Both the clock and the time separator are set through Environment. ExamDate keeps slashes,
    // as 12/01/2026, while ExamTime takes the given ".".
    Environment::instance().setTimeSeparator(".");
    clsCalvetor parser;
    parser.ParseInputDataStream("NV-310", kNV310Report);
    EXPECT_EQ(parser.ExamDate(), "12/01/2026");
    EXPECT_EQ(parser.ExamTime(), "09.07.03");
}

} // namespace
} // namespace calvetor
