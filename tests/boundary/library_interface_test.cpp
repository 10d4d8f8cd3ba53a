// The library as the capture program sees it: loaded with dlopen, objects by
// ProgID, members by name, byte strings with lengths.
#include "calvetor/calvetor_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using calvetor::data::Library;
using calvetor::data::Object;

// Loaded once on first call and shared by every test in the program; the fixed clock keeps
// time-dependent output the same on each run. Since the object is shared, a test that changes its
// settings, such as the log folder or the time, sets them back.
std::shared_ptr<const Library> library() {
    static const auto loaded = [] {
        auto library = Library::load(std::string(CALVETOR_BIN_DIR) + "/libCalvetorData.so");
        library->setFixedTime("2026-07-04T14:05:09");
        return library;
    }();
    return loaded;
}

// Reads the file as raw bytes; a missing file yields an empty string, so the parse assertion is
// where the problem shows.
std::string corpusMessage(const std::string& name) {
    std::ifstream in(std::string(CALVETOR_CORPUS_DIR) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The second call shows ProgIDs match without regard to case; an unknown class name or a different
// prefix creates nothing.
TEST(LibraryInterface, CreatesObjectsByProgIdOnly) {
    EXPECT_TRUE(library()->create("CalvetorData.clsCalvetor"));
    EXPECT_TRUE(library()->create("calvetordata.CLSLMDATA"));
    for (const char* record :
         {"clsIOPData", "clsKMData", "clsKMPeriphData", "clsARData", "clsLMData", "clsAuPhData",
          "clsPachyData", "clsQrxData", "clsBinocData"})
        EXPECT_TRUE(library()->create((std::string("CalvetorData.") + record).c_str())) << record;
    EXPECT_FALSE(library()->create("CalvetorData.clsNothing"));
    EXPECT_FALSE(library()->create("Other.clsCalvetor"));
}

// Member accessors answer in two layers: the outer result says whether the object has such a
// member at all, the inner one what it holds, so an object member that exists but holds no record
// is true outside and false inside. Field 2 of the LM recordset is checked for name, value and
// defined size together.
TEST(LibraryInterface, ReadsHeaderFlagsAndRecordsetsOfAParsedMessage) {
    const Object parser = *library()->create("CalvetorData.clsCalvetor");
    ASSERT_EQ(parser.parse("NV-310", corpusMessage("NV-310/both-eyes.msg")), "Was OK");
    EXPECT_EQ(parser.text("Model"), "NV-310");
    EXPECT_EQ(parser.text("examdate"), "07/04/2026");
    EXPECT_EQ(parser.flag("HasLMData"), true);
    EXPECT_EQ(parser.flag("HasIOPData"), false);

    const auto iop = parser.object("mobjIOPDataObject");
    ASSERT_TRUE(iop);
    EXPECT_FALSE(*iop); // the member exists but holds no record

    const auto lm = parser.object("mobjLMDataObject");
    ASSERT_TRUE(lm && *lm);
    EXPECT_EQ((*lm)->flag("HasData"), true);
    const auto fields = (*lm)->recordset("LMDataRecordset");
    ASSERT_TRUE(fields && *fields);
    ASSERT_EQ((*fields)->size(), 30u);
    EXPECT_EQ((**fields)[2].name, "SPSphereOD");
    EXPECT_EQ((**fields)[2].value, "-1.25");
    EXPECT_EQ((**fields)[2].definedSize, 10);
}

// A name the object lacks gives an empty outer result rather than false or an empty value. A
// record has no Model text and cannot parse, which throws Error, yet its own HasData exists and is
// false.
TEST(LibraryInterface, AMemberTheObjectLacksIsReportedAsSuch) {
    const Object parser = *library()->create("CalvetorData.clsCalvetor");
    EXPECT_FALSE(parser.text("NoSuchText"));
    EXPECT_FALSE(parser.flag("HasNothing"));
    EXPECT_FALSE(parser.object("mobjNothing"));
    EXPECT_FALSE(parser.recordset("LMDataRecordset")); // a parser has no recordset

    const Object record = *library()->create("CalvetorData.clsLMData");
    EXPECT_FALSE(record.text("Model"));
    EXPECT_FALSE(record.flag("HasSubjData"));
    EXPECT_FALSE(record.recordset("IOPDataRecordset"));
    EXPECT_THROW(record.parse("NV-310", "x"), calvetor::data::Error);
    EXPECT_EQ(record.flag("HasData"), false);
}

// The caller's copy of the LM record keeps its values after the parser takes another message,
// while the parser's own flag for that record turns false.
TEST(LibraryInterface, ARecordHeldByTheCallerSurvivesTheNextMessage) {
    const Object parser = *library()->create("CalvetorData.clsCalvetor");
    ASSERT_EQ(parser.parse("NV-310", corpusMessage("NV-310/both-eyes.msg")), "Was OK");
    const Object lm = **parser.object("mobjLMDataObject");
    parser.parse("TQ-410", "whatever");
    EXPECT_EQ(parser.flag("HasLMData"), false);
    EXPECT_EQ((**lm.recordset("LMDataRecordset"))[2].value, "-1.25");
}

// Text crosses with explicit lengths: three leading bytes including NUL and 0xFF still parse, and
// an 8-byte model id with a NUL in it comes back whole in the error text.
TEST(LibraryInterface, MessagesAndResultsCarryAnyByteIncludingNul) {
    const Object parser = *library()->create("CalvetorData.clsCalvetor");
    std::string message = corpusMessage("NV-310/both-eyes.msg");
    message.insert(0, std::string("\0\x01\xff", 3));
    EXPECT_EQ(parser.parse("NV-310", message), "Was OK");
    const std::string model("NV-310\0x", 8);
    EXPECT_EQ(parser.parse(model, "x"), model + "---Invalid device name");
}

// Calls the raw function table under the wrapper, so the object created here must be released by
// hand. Month 13 is refused, and the shared fixed time is then set back to the value every other
// test relies on.
TEST(LibraryInterface, CallsWithMissingArgumentsAreRefused) {
    calvetor_object* object = nullptr;
    EXPECT_EQ(library()->api().create(nullptr, &object), CALVETOR_INVALID_ARGUMENT);
    ASSERT_EQ(library()->api().create("CalvetorData.clsCalvetor", &object), CALVETOR_OK);
    const char* text = nullptr;
    size_t length = 0;
    EXPECT_EQ(library()->api().parse(object, nullptr, 3, "x", 1, &text, &length),
              CALVETOR_INVALID_ARGUMENT);
    EXPECT_EQ(library()->api().getText(object, nullptr, &text, &length), CALVETOR_INVALID_ARGUMENT);
    library()->api().release(object);
    EXPECT_EQ(library()->api().setFixedTime("2026-13-01T00:00:00"), CALVETOR_INVALID_ARGUMENT);
    EXPECT_EQ(library()->api().setFixedTime("2026-07-04T14:05:09"), CALVETOR_OK);
}

// An installed library cannot write beside itself; its program names the
// folder of its error log instead.
TEST(LibraryInterface, TheErrorLogGoesToTheFolderTheProgramNames) {
    // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/calvetor-log-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    library()->setLogFolder(folder); // without the final "/"
    const Object parser = *library()->create("CalvetorData.clsCalvetor");
    // A 40000-blank body makes the NV-310 parse fail with a numbered error, and the same failure
    // is expected in CalvetorDLL.err under the folder named, with the separator added by the
    // library.
    EXPECT_EQ(parser.parse("NV-310", "Calvetor NV310\r\n" + std::string(40000, ' ')),
              "Was unexpected error while parsing ParseNV310Data() 1");
    library()->setLogFolder("");

    std::ifstream log(folder + "/CalvetorDLL.err", std::ios::binary);
    std::ostringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("Error in: ParseNV310data=1"), std::string::npos) << text.str();
    std::filesystem::remove_all(folder);
}

// Even given a folder that does not exist, the loaded library reports that it sits beside the
// program; the soname ends in the ABI version number.
TEST(LibraryInterface, AProgramBuiltBesideTheLibraryLoadsThatFile) {
    const auto library = Library::loadForProgram("../no-such-folder");
    EXPECT_TRUE(library->besideProgram());
    EXPECT_EQ(Library::soname(), "libCalvetorData.so." + std::to_string(CALVETOR_ABI_VERSION));
}

} // namespace
