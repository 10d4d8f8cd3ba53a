/*
 * Drives the output stage with a fake parsing-library object, data templates written into the
 * program folder and a transport that records requests, then checks the output folder, the message
 * boxes, the error log and the Unread/ and Unsent/ folders. OutputStageTest writes a frame whose
 * HEADER_ELEMENT and DATA_ELEMENTS tokens sit either side of a bar, a header of comma-separated
 * tokens, and a data template per kind that prints as [kind:VALUE], so each expected document
 * shows which kinds were merged and in what order. give() switches a kind on in the fake and
 * clearRecords() switches every kind off again. Each test then calls parse(), PrepareDelivery with
 * RunDelivery, or WriteXMLDataFile directly. OutputStageFailure runs the failure cases through one
 * parameterised test, and WebOutputTest adds a saved web connection so that documents are uploaded
 * instead of written.
 */
#include "output/output_stage.hpp"

#include "output/web_upload.hpp"
#include "output/xml_text.hpp"
#include "settings/password_cipher.hpp"
#include "support/output_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace calvetor::capture {
namespace {

using ::testing::_;
using ::testing::AllOf;
using ::testing::HasSubstr;
using namespace testing;

// A parsing-library object whose answers the test sets; members it was not
// given do not exist.
class FakeParser : public ParserObject {
  public:
    // Records each call as model:message, so tests can check which model name reached the library.
    // It answers with `answer`; the default "Was OK" lets parsing go on, and the first test shows
    // that a lower-case "was ok" is accepted as well.
    std::string ParseInputDataStream(const std::string& EquipName,
                                     const std::string& InputData) override {
        parsed.push_back(EquipName + ":" + InputData);
        return answer;
    }
    // An empty optional means the library has no such property; the stage then skips the step that
    // needs it, as MembersTheLibraryLacksSkipTheirStep shows.
    std::optional<std::string> Text(const char* property) const override {
        return find(texts, property);
    }
    std::optional<bool> Flag(const char* property) const override { return find(flags, property); }
    // Three outcomes. A member listed in emptyMembers throws, as an unset object would. A
    // member.property key that is absent from recordsets gives an empty outer optional, meaning
    // the member is missing. A stored std::nullopt gives an empty inner optional, meaning the
    // recordset was never built.
    std::optional<std::optional<Recordset>> RecordsetOf(const char* member,
                                                        const char* property) const override {
        if (emptyMembers.count(member) != 0)
            throw RuntimeError(errors::kObjectNotSet, "Object variable not set");
        return find(recordsets, std::string(member) + "." + property);
    }

    std::string answer = "Was OK";
    std::map<std::string, std::string> texts;
    std::map<std::string, bool> flags;
    std::map<std::string, std::optional<Recordset>> recordsets;
    std::set<std::string> emptyMembers;
    std::vector<std::string> parsed;

  private:
    // Looks the key up without inserting, unlike operator[], so asking for an absent property
    // never creates it in the maps.
    template <typename Map>
    static std::optional<typename Map::mapped_type> find(const Map& map, const std::string& key) {
        const auto found = map.find(key);
        if (found == map.end()) return std::nullopt;
        return found->second;
    }
};

// The names under which the fake answers for one kind: the Has… flag, the record member, and its
// recordset property, which are joined as member.property.
struct KindMembers {
    const char* flag;
    const char* member;
    const char* recordset;
};

// Keyed by the kind name, which is also the data template's prefix (kind_DataTemplate.xml). Subj
// shares the property name QrxDataRecordset with Qrx but lives on its own member, so the two
// recordset keys stay distinct.
const std::map<std::string, KindMembers> kKinds{
    {"LM", {"HasLMData", "mobjLMDataObject", "LMDataRecordset"}},
    {"AuPh", {"HasAuPhData", "mobjAuPhDataObject", "AuPhDataRecordset"}},
    {"AR", {"HasARData", "mobjARDataObject", "ARDataRecordset"}},
    {"KM", {"HasKMData", "mobjKMDataObject", "KMDataRecordset"}},
    {"KM_Periph", {"HasKMPeriphData", "mobjKMPeriphDataObject", "KMPeriphDataRecordset"}},
    {"IOP", {"HasIOPData", "mobjIOPDataObject", "IOPDataRecordset"}},
    {"Pachy", {"HasPachyData", "mobjPachyDataObject", "PachyDataRecordset"}},
    {"Qrx", {"HasQrxData", "mobjQrxDataObject", "QrxDataRecordset"}},
    {"Subj", {"HasQrxSubjData", "mobjQrxSubjDataObject", "QrxDataRecordset"}},
    {"Binoc", {"HasBinocData", "mobjQrxBinocDataObject", "QrxBinocDataRecordset"}},
};

// Its one field, Value, matches the VALUE token of each test template, because field tokens are
// matched without regard to case.
Recordset oneField(const std::string& value) {
    return {{"Value", 10, value}};
}

// Keeps every request so that tests can inspect its URL and body, and answers all of them with
// `response`, which a test may replace before parsing.
class RecordingTransport : public HttpTransport {
  public:
    HttpResponse post(const HttpRequest& request) override {
        requests.push_back(request);
        return response;
    }
    std::vector<HttpRequest> requests;
    // Defaults to a successful 200 answer with no transport failure.
    HttpResponse response{TransportFailure::None, "", 200, "OK", "OK"};
};

class OutputStageTest : public OutputStageFixture<RecordingTransport> {
  public:
    // A fixed clock reading 2024-01-31 14:25:07; this gives the unique names ending in
    // 20240131142507 and the kept-message names used below.
    OutputStageTest() : OutputStageFixture({2024, 1, 31, 14, 25, 7}) {
        // The frame places the header and the data elements either side of a bar, so an expected
        // document reads <Doc>header|data</Doc>.
        writeTemplate("CalvetorTemplate.xml", "<Doc>HEADER_ELEMENT|DATA_ELEMENTS</Doc>");
        writeTemplate("HeaderTemplate.xml", "<H>COMPANY_NAME,MODEL_NAME,EXAM_DATE,EXAM_TIME,"
                                            "[PATIENT_NAME],[PATIENT_ID]</H>");
        // Every kind's template prints as [kind:VALUE], so both the kind and its value are visible
        // in the merged document.
        for (const auto& [kind, members] : kKinds)
            writeTemplate(kind + "_DataTemplate.xml", "[" + kind + ":VALUE]");
        writeTemplate("AuPhNearPrs_DataTemplate.xml", "[AuPhNearPrs:VALUE]");
        // PatientName and PatientID are empty, so the header shows them as [] in kHeader.
        parser_.texts = {{"CompanyName", "CALVETOR"}, {"Model", "NV-310"},
                         {"ExamDate", "01/31/2024"},  {"ExamTime", "14:25:07"},
                         {"PatientName", ""},         {"PatientID", ""}};
        // All flags start false, so a parse finds no data until a test calls give().
        clearRecords();
        channel_.setDeviceName("NV-310");
        channel_.setOutputFilePath(output_.path());
    }

    void writeTemplate(const std::string& name, const std::string& text) {
        writeFile(paths_.file(name), text);
    }
    // The library holds a record of `kind` with data; its one field Value
    // holds the kind's name in lower case unless `value` is given.
    void give(const std::string& kind, std::optional<std::string> value = std::nullopt) {
        // Throws std::out_of_range for a kind that is not in kKinds.
        const KindMembers& members = kKinds.at(kind);
        parser_.flags[members.flag] = true;
        // The default value is the kind in lower case. For example, give("KM_Periph") stores
        // km_periph, which shows in the output as [KM_Periph:km_periph].
        std::string text = value.value_or(kind);
        if (!value)
            for (char& c : text)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Replaces any earlier recordset for the kind, so a second give() with another value
        // changes what the next parse writes.
        parser_.recordsets[std::string(members.member) + "." + members.recordset] = oneField(text);
    }
    // Only switches flags off. Recordsets given earlier stay in the fake and come back as soon as
    // their flag is set again. The near-prism flag is not in kKinds, so it is reset on its own.
    void clearRecords() {
        for (const auto& [kind, members] : kKinds)
            parser_.flags[members.flag] = false;
        parser_.flags["HasAuPhNearPrsData"] = false;
    }
    // Always passes the literal message "message". channelNumber is what the checklist calls
    // Device N.
    bool parse(std::int16_t channelNumber = 1) {
        return stage_.ParseDataDevice(channel_, parser_, "message", channelNumber);
    }
    // Sorted so that comparisons do not depend on directory order.
    std::vector<std::string> outputFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(output_.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string fixedOutput() const { return readFile(output_.file("CalvetorCaptureData.xml")); }
    std::string errorLog() const { return readFile(paths_.errorLog()); }

    FakeParser parser_;
};

// The header as built from the fixture's texts: the bracketed patient name and ID are empty.
const std::string kHeader = "<H>CALVETOR,NV-310,01/31/2024,14:25:07,[],[]</H>";

TEST_F(OutputStageTest, WritesTheMergedDocumentAsTheFixedFile) {
    give("IOP");
    // With unique names off, the document goes to the fixed name CalvetorCaptureData.xml.
    parser_.answer = "was ok";
    EXPECT_CALL(prompt_, showMessage(_, _, _, _)).Times(0);
    EXPECT_TRUE(parse());
    EXPECT_EQ(parser_.parsed, std::vector<std::string>{"NV-310:message"});
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"CalvetorCaptureData.xml"});
    EXPECT_EQ(fixedOutput(), "<Doc>" + kHeader + "|[IOP:iop]</Doc>");
    EXPECT_EQ(stage_.LastDelivery().road, Delivery::Road::File);
    EXPECT_EQ(stage_.LastDelivery().target, output_.file("CalvetorCaptureData.xml"));
}

TEST_F(OutputStageTest, ModelIdSuffixIsLeftOffForTheLibraryAndTheFileName) {
    channel_.setDeviceName("NV-810(USB)");
    channel_.setUniqueXMLFileName(true);
    give("LM");
    EXPECT_TRUE(parse());
    // The parenthesised suffix is dropped: NV-810(USB) reaches the library as NV-810 and names the
    // file NV-810_<date><time>.xml.
    EXPECT_EQ(parser_.parsed, std::vector<std::string>{"NV-810:message"});
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"NV-810_20240131142507.xml"});
}

TEST_F(OutputStageTest, AUniqueNameIsNeverReusedWithinOneSecond) {
    channel_.setUniqueXMLFileName(true);
    give("LM", "first");
    EXPECT_TRUE(parse());
    // The fixture's fixed clock still reads 14:25:07, and the first document has taken that name,
    // so the second document takes 14:25:08.
    give("LM", "second");
    EXPECT_TRUE(parse());
    // Another channel of the same model sharing the folder, the same second.
    writeFile(output_.file("NV-310_20240131142509.xml"), "a third channel's document");
    // The planted file holds the 14:25:09 name, so the third document moves on once more to
    // 14:25:10 and leaves the other channel's document as it was.
    give("LM", "third");
    EXPECT_TRUE(parse());
    EXPECT_EQ(outputFiles(),
              (std::vector<std::string>{"NV-310_20240131142507.xml", "NV-310_20240131142508.xml",
                                        "NV-310_20240131142509.xml", "NV-310_20240131142510.xml"}));
    EXPECT_NE(readFile(output_.file("NV-310_20240131142507.xml")).find("first"), std::string::npos);
    EXPECT_NE(readFile(output_.file("NV-310_20240131142508.xml")).find("second"),
              std::string::npos);
    EXPECT_EQ(readFile(output_.file("NV-310_20240131142509.xml")), "a third channel's document");
    EXPECT_EQ(stage_.LastDelivery().target, output_.file("NV-310_20240131142510.xml"));
    // New unique files are created with mode 0644.
    EXPECT_EQ(std::filesystem::status(output_.file("NV-310_20240131142510.xml")).permissions(),
              std::filesystem::perms(0644));
}

TEST_F(OutputStageTest, AUniqueNameMovesOnAcrossTheEndOfTheDay) {
    // One second before the year ends, so the second name has to carry into the next day, month
    // and year, giving 20250101000000.
    FixedClock midnight({2024, 12, 31, 23, 59, 59});
    // A stage of its own, so that it reads this clock rather than the fixture's.
    OutputStage stage({paths_, reporter_, prompt_, midnight, connections_, uploads_, outbox_});
    channel_.setUniqueXMLFileName(true);
    give("LM");
    EXPECT_TRUE(stage.ParseDataDevice(channel_, parser_, "message", 1));
    EXPECT_TRUE(stage.ParseDataDevice(channel_, parser_, "message", 1));
    EXPECT_EQ(outputFiles(),
              (std::vector<std::string>{"NV-310_20241231235959.xml", "NV-310_20250101000000.xml"}));
}

TEST_F(OutputStageTest, AnUnreadableMessageShowsTheChecklistAndNoSecondBox) {
    // An answer other than the expected one; its text ends up in the log after Unexpected Parse
    // Response=.
    parser_.answer = "Was invalid or incomplete device message ParseNV310Data() s=3";
    give("LM");
    const std::string checklist =
        "An ERROR occurred while reading received data for Device 3.  Review the following "
        "checklist:\r\n\r\n"
        "1. Check your selection for 'Model' for Device 3.  It must identify the device from "
        "which you are sending data.\r\n\r\n"
        "2. Check the COM Port status located to the right of the Model selection for Device 3.  "
        "A valid COM Port connection will be represented by the green text label 'Connected:' "
        "followed by a COM Port number.  If an error is observed, click Reset Port.\r\n\r\n"
        "3. Click the arrow button to the left of the Reset Port button for Device 3 to view Comm "
        "Port Parameters.  Ensure the correct COM Port is selected.  Ensure the selections for "
        "Baud Rate, Data Bits, Parity and Stop Bits match those set in the device from which you "
        "are sending data.\r\n\r\n"
        "4. Click Save after changes are made.";
    // Only the checklist box is expected, naming Device 3 from the channel number passed to parse.
    // Any other box would be an unmatched call and fail the test.
    EXPECT_CALL(prompt_, showMessage(checklist, "CalvetorCapture ERROR", MessageIcon::Exclamation,
                                     MessageButtons::Ok));
    EXPECT_FALSE(parse(3));
    EXPECT_TRUE(outputFiles().empty());
    EXPECT_THAT(errorLog(),
                AllOf(HasSubstr("Error in: ParseDataDevice(NV-310)  x=2\r\n"),
                      HasSubstr("Error Num=-2147220990  Unexpected Parse Response=Was invalid or "
                                "incomplete device message ParseNV310Data() s=3 (the message was "
                                "kept as " +
                                home_.file("Unread/NV-310_20240131142507.msg") + ")\r\n")));
    // The raw message is kept under Unread/, with the model and the clock's time in its name.
    EXPECT_EQ(readFile(home_.file("Unread/NV-310_20240131142507.msg")), "message");
}

TEST_F(OutputStageTest, AnIncompleteMessageIsKeptAndLoggedWithoutABox) {
    EXPECT_CALL(prompt_, showMessage(_, _, _, _)).Times(0);
    EXPECT_CALL(view_, ShowAppWindow()).Times(0);
    // The text is kept exactly as received, control characters included. No box is shown and the
    // window is not raised.
    stage_.KeepIncompleteMessage(channel_, "\x02half", "the port was lost before it ended", 1);
    const std::string kept = home_.file("Unread/NV-310_20240131142507.msg");
    EXPECT_EQ(readFile(kept), "\x02half");
    EXPECT_THAT(errorLog(), HasSubstr("Error in: KeepIncompleteMessage(NV-310)\r\n"
                                      "      Error Num=0  The message was incomplete: the port "
                                      "was lost before it ended (the message was kept as " +
                                      kept + ")"));
    EXPECT_TRUE(outputFiles().empty());
}

// A noisy line: the same failure of a channel is reported once a minute,
// the rest counted; every message is still kept.
TEST_F(OutputStageTest, RepeatedUnreadableMessagesOfAChannelAreReportedOnceAMinute) {
    parser_.answer = "Was invalid or incomplete device message ParseNV310Data() s=3";
    EXPECT_CALL(prompt_, showMessage(HasSubstr("ERROR occurred while reading received data for "
                                               "Device 1"),
                                     _, _, _))
        .Times(2);
    EXPECT_CALL(prompt_, showMessage(HasSubstr("Device 2"), _, _, _)).Times(1);
    // Five failures of channel 1 within one minute. Only the first is shown and logged in full;
    // the next four are counted.
    for (int second = 0; second < 5; ++second) {
        // The stage reads the fixture's clock, so assigning to it moves the time for the next
        // parse.
        clock_ = FixedClock({2024, 1, 31, 14, 25, second});
        EXPECT_FALSE(parse(1));
    }
    EXPECT_FALSE(parse(2)); // another channel is not held back
    // One minute after the first report, so channel 1 is reported in full again.
    clock_ = FixedClock({2024, 1, 31, 14, 26, 0});
    EXPECT_FALSE(parse(1));
    // Writes out the count still pending for channel 1 as the single summary entry checked below.
    stage_.FlushReports();

    const std::string log = errorLog();
    const auto count = [&log](const std::string& text) {
        std::size_t found = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++found;
        return found;
    };
    // Three full reports: channel 1 at 14:25:00, channel 2, and channel 1 again at 14:26:00.
    EXPECT_EQ(count("Error Num=-2147220990  Unexpected Parse Response="), 3u);
    // The summary names channel 1 as Device 1 and counts the four reports that were held back.
    EXPECT_EQ(count("Error in: Device 1\r\n      Error Num=0  \x85 4 more like it: "
                    "ParseDataDevice(NV-310)  x=: Unexpected Parse Response=Was invalid"),
              1u);
    EXPECT_EQ(count("more like it"), 1u);
    // Seven messages were parsed (five, one and one), and every one is kept, whether it was
    // reported or only counted.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_.file("Unread")),
                            std::filesystem::directory_iterator()),
              7);
}

TEST_F(OutputStageTest, AMessageThatCannotBeKeptIsStillReported) {
    parser_.answer = "Was invalid or incomplete device message ParseNV310Data() s=3";
    // A plain file named Unread stops the folder from being made, so keeping the message fails.
    writeFile(home_.file("Unread"), "a file where the folder should be");
    EXPECT_FALSE(parse());
    // The parse failure is still logged, with the reason the message could not be kept in place of
    // its kept name.
    EXPECT_THAT(errorLog(), HasSubstr("s=3 (the message could not be kept: Path/File access "
                                      "error: " +
                                      home_.file("Unread/")));
}

TEST_F(OutputStageTest, APreparedDeliveryKeepsTheSettingsOfItsMessage) {
    give("IOP");
    std::optional<DeliveryJob> job;
    // The job is built from the channel's current settings and the fake's records.
    ASSERT_TRUE(stage_.PrepareDelivery(channel_, parser_, "message", 1, job));
    ASSERT_TRUE(job.has_value());
    // The channel moves on before the document is delivered.
    channel_.setOutputFilePath("/nonexistent/");
    Delivery delivered;
    // Runs on another thread. The document still lands in the folder that was captured when the
    // job was prepared.
    std::thread([&] { EXPECT_TRUE(stage_.RunDelivery(*job, delivered)); }).join();
    EXPECT_EQ(delivered.road, Delivery::Road::File);
    EXPECT_EQ(fixedOutput(), "<Doc>" + kHeader + "|[IOP:iop]</Doc>");
}

TEST_F(OutputStageTest, NothingIsPreparedForAChannelWithUnsavedSettings) {
    give("IOP");
    channel_.setChangesPending(true);
    std::optional<DeliveryJob> job;
    // Returns true yet leaves the job empty: there is nothing to deliver, and this is not a
    // failure.
    EXPECT_TRUE(stage_.PrepareDelivery(channel_, parser_, "message", 1, job));
    EXPECT_FALSE(job.has_value());
}

TEST_F(OutputStageTest, AMessageWithoutRecordsDeliversNothing) {
    EXPECT_CALL(prompt_, showMessage(_, _, _, _)).Times(0);
    // With every flag false nothing is merged, no file is written and no box is shown.
    EXPECT_TRUE(parse());
    EXPECT_TRUE(outputFiles().empty());
    EXPECT_EQ(stage_.LastDelivery().road, Delivery::Road::None);
}

TEST_F(OutputStageTest, ElementsJoinInSlotOrderWhateverTheVisitingOrder) {
    // The kinds are given in a scrambled order. The expected document lists them in the stage's
    // own slot order (IOP, AuPh, Qrx, LM, AR, KM, KM_Periph, Pachy), joined by CR LF.
    for (const char* kind : {"Pachy", "KM_Periph", "KM", "AR", "LM", "Qrx", "AuPh", "IOP"})
        give(kind);
    EXPECT_TRUE(parse());
    EXPECT_EQ(fixedOutput(), "<Doc>" + kHeader +
                                 "|[IOP:iop]\r\n[AuPh:auph]\r\n[Qrx:qrx]\r\n[LM:lm]\r\n[AR:ar]\r\n"
                                 "[KM:km]\r\n[KM_Periph:km_periph]\r\n[Pachy:pachy]</Doc>");
}

TEST_F(OutputStageTest, NearPrismsTakeTheirOwnTemplate) {
    give("AuPh");
    parser_.flags["HasAuPhNearPrsData"] = true;
    // Removing the AuPh template shows that only the near-prism template is read. The value still
    // comes from the AuPh recordset, as auph.
    std::filesystem::remove(paths_.file("AuPh_DataTemplate.xml"));
    EXPECT_TRUE(parse());
    EXPECT_EQ(fixedOutput(), "<Doc>" + kHeader + "|[AuPhNearPrs:auph]</Doc>");
}

TEST_F(OutputStageTest, SubjectiveAndBinocularElementsReplaceEveryPhoropterClosingTag) {
    // Qrx closes in upper case, so matching the closing tag must ignore case. Each Subj or Binoc
    // element carries its own closing tag and replaces the one it finds. In the first case,
    // <P>[Qrx:qrx]</PHOROPTER_DATA> becomes <P>[Qrx:qrx][Subj:subj]</Phoropter_Data>, and Binoc
    // then goes before that tag in turn.
    writeTemplate("AuPh_DataTemplate.xml", "<P>[AuPh:VALUE]</Phoropter_Data>");
    writeTemplate("Qrx_DataTemplate.xml", "<P>[Qrx:VALUE]</PHOROPTER_DATA>");
    writeTemplate("LM_DataTemplate.xml", "<L>[LM:VALUE]</Phoropter_Data>");
    writeTemplate("Subj_DataTemplate.xml", "[Subj:VALUE]</Phoropter_Data>");
    writeTemplate("Binoc_DataTemplate.xml", "[Binoc:VALUE]</Phoropter_Data>");
    struct Case {
        std::vector<const char*> kinds;
        std::string data;
    };
    const Case cases[] = {
        {{"Qrx", "Subj", "Binoc"}, "<P>[Qrx:qrx][Subj:subj][Binoc:binoc]</Phoropter_Data>"},
        // A closing tag that another kind's template brings takes them too.
        {{"Qrx", "LM", "Subj"},
         "<P>[Qrx:qrx][Subj:subj]</Phoropter_Data>\r\n<L>[LM:lm][Subj:subj]</Phoropter_Data>"},
        // Subjective data needs the digital refraction; binocular data either.
        {{"AuPh", "Subj", "Binoc"}, "<P>[AuPh:auph][Binoc:binoc]</Phoropter_Data>"},
        {{"IOP", "Binoc"}, "[IOP:iop]"},
    };
    for (const Case& c : cases) {
        // Resets the flags between cases, so only the listed kinds are on.
        clearRecords();
        for (const char* kind : c.kinds)
            give(kind);
        EXPECT_TRUE(parse());
        EXPECT_EQ(fixedOutput(), "<Doc>" + kHeader + "|" + c.data + "</Doc>") << c.kinds[0];
    }
    // A document without the closing tag gets neither element.
    writeTemplate("Qrx_DataTemplate.xml", "<P>[Qrx:VALUE]</P>");
    clearRecords();
    give("Qrx");
    give("Subj");
    give("Binoc");
    EXPECT_TRUE(parse());
    EXPECT_EQ(fixedOutput(), "<Doc>" + kHeader + "|<P>[Qrx:qrx]</P></Doc>");
}

TEST_F(OutputStageTest, HeaderValuesAreTrimmedWhereDueAndEscaped) {
    // Patient name and ID are trimmed while the model keeps its spaces. Every value is escaped,
    // including the data value <15>.
    parser_.texts["PatientName"] = "  Smith & <Jones> ";
    parser_.texts["PatientID"] = " 'A1' ";
    parser_.texts["Model"] = " X\"Y ";
    give("IOP", "<15>");
    EXPECT_TRUE(parse());
    EXPECT_EQ(fixedOutput(), "<Doc><H>CALVETOR, X&quot;Y ,01/31/2024,14:25:07,"
                             "[Smith &amp; &lt;Jones&gt;],[&apos;A1&apos;]</H>|[IOP:&lt;15&gt;]"
                             "</Doc>");
}

TEST_F(OutputStageTest, FieldTokensAreReplacedCaseInsensitivelyInFieldOrder) {
    writeTemplate("AR_DataTemplate.xml", "<a>SphereOD</a><b>sphereod</b><c>PD</c><d>PDX</d>");
    // Fields are replaced in this order. PD comes before PDX, so the PDX token has already become
    // 62X when its own turn comes, and the value unused never appears.
    const Recordset records{{"SphereOD", 10, "Plano"}, {"PD", 10, "62"}, {"PDX", 10, "unused"}};
    FilledTemplate element;
    EXPECT_TRUE(stage_.ReadXMLTemplateDoReplace("AR", &records, element));
    // A field name inside a later one is replaced there too: templates and
    // field orders are made so that this never happens.
    EXPECT_EQ(element.text(), "<a>Plano</a><b>Plano</b><c>62</c><d>62X</d>");
}

// Whatever an instrument measures or the front desk types, the document has
// the structure of the one built with harmless values: no value is read as
// a token of the frame, the header, a data template or the phoropter rule.
TEST_F(OutputStageTest, ValuesThatReadLikeTokensStayValues) {
    // Qrx's template now also holds the SPHERE and CYLINDER tokens, and Subj's holds the phoropter
    // closing tag, so every kind of token is present for a hostile value to imitate.
    writeTemplate("Qrx_DataTemplate.xml", "<P>VALUE,SPHERE,CYLINDER</Phoropter_Data>");
    writeTemplate("Subj_DataTemplate.xml", "<S>VALUE</S></Phoropter_Data>");
    using Put = std::function<void(OutputStageTest&, const std::string&)>;
    // Writes into an existing Qrx field after build() has set the three-field recordset; index 0
    // is Value and index 1 is Sphere.
    const auto qrxField = [](std::size_t index) -> Put {
        return [index](OutputStageTest& t, const std::string& value) {
            (*t.parser_.recordsets.at("mobjQrxDataObject.QrxDataRecordset")).at(index).value =
                value;
        };
    };
    const auto headerText = [](const char* property) -> Put {
        return [property](OutputStageTest& t, const std::string& value) {
            t.parser_.texts[property] = value;
        };
    };
    const std::vector<std::pair<const char*, Put>> places{
        {"PatientName", headerText("PatientName")},
        {"PatientID", headerText("PatientID")},
        {"CompanyName", headerText("CompanyName")},
        {"first Qrx field", qrxField(0)},
        {"second Qrx field", qrxField(1)},
        {"Subj", [](OutputStageTest& t, const std::string& value) { t.give("Subj", value); }},
        {"IOP", [](OutputStageTest& t, const std::string& value) { t.give("IOP", value); }},
    };
    const std::vector<std::string> hostile{"DATA_ELEMENTS", "header_element", "PATIENT_ID",
                                           "Patient_Name",  "COMPANY_NAME",   "SPHERE",
                                           "Cylinder",      "VALUE",          "</Phoropter_Data>"};
    // Builds a document with IOP, Subj and Qrx present and with `value` placed by `put`. It starts
    // afresh for each value, so nothing carries over from the previous build.
    const auto build = [this](const Put& put, const std::string& value) {
        clearRecords();
        give("IOP");
        give("Subj");
        give("Qrx");
        // Replaces the one-field recordset from give() with three fields, one for each of the Qrx
        // template's three tokens.
        parser_.recordsets["mobjQrxDataObject.QrxDataRecordset"] =
            Recordset{{"Value", 10, "qrx"}, {"Sphere", 10, "-1.25"}, {"Cylinder", 10, "-0.50"}};
        put(*this, value);
        EXPECT_TRUE(parse());
        return fixedOutput();
    };
    const std::string marker = "harmless";
    for (const auto& [place, put] : places) {
        const std::string harmless = build(put, marker);
        // The marker's position in the harmless document. The expected document for each hostile
        // value is this one with the marker swapped for the escaped value, so any extra or missing
        // replacement shows up as a difference.
        const std::size_t at = harmless.find(marker);
        ASSERT_NE(at, std::string::npos) << place;
        for (const std::string& value : hostile) {
            std::string expected = harmless;
            expected.replace(at, marker.size(), EscapeXmlText(value));
            EXPECT_EQ(build(put, value), expected) << place << " = " << value;
        }
    }
}

TEST_F(OutputStageTest, MembersTheLibraryLacksSkipTheirStep) {
    give("IOP");
    give("KM");
    // IOP loses its flag, so IOP is skipped. KM keeps its flag but loses its recordset, so KM is
    // skipped too. The missing Model text leaves MODEL_NAME in the header unreplaced.
    parser_.flags.erase("HasIOPData");
    parser_.recordsets.erase("mobjKMDataObject.KMDataRecordset");
    give("LM");
    parser_.texts.erase("Model");
    EXPECT_CALL(prompt_, showMessage(_, _, _, _)).Times(0);
    EXPECT_TRUE(parse());
    EXPECT_EQ(fixedOutput(),
              "<Doc><H>CALVETOR,MODEL_NAME,01/31/2024,14:25:07,[],[]</H>|[LM:lm]</Doc>");
}

// One way to make the merge fail: arrange breaks the fixture, and location and description must
// both appear in the box and in the log.
struct FailureCase {
    const char* name;
    std::function<void(OutputStageTest&)> arrange;
    std::string location; // after the program folder when it begins with "/"
    std::string description;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const FailureCase& failure, std::ostream* out) {
    *out << failure.name;
}

class OutputStageFailure : public OutputStageTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OutputStageFailure, IsReportedWithTheMessageBoxDeliversNothingAndKeepsTheMessage) {
    const FailureCase& failure = GetParam();
    give("IOP");
    give("KM");
    failure.arrange(*this);
    std::string location = failure.location;
    const std::size_t folder = location.find('/');
    // The first slash is replaced by the program folder, whose path ends in a slash. For example,
    // ReadTextFromFile /KM_DataTemplate.xml  x=1 becomes ReadTextFromFile
    // <folder>KM_DataTemplate.xml  x=1.
    if (folder != std::string::npos) location.replace(folder, 1, home_.path());
    EXPECT_CALL(prompt_,
                showMessage(AllOf(HasSubstr(location), HasSubstr(failure.description)),
                            "Calvetor Capture: Error", MessageIcon::Critical, MessageButtons::Ok));
    EXPECT_FALSE(parse());
    // Nothing is written, even though IOP's element alone could be built; the message is kept
    // under Unread/ instead.
    EXPECT_TRUE(outputFiles().empty());
    EXPECT_THAT(errorLog(), HasSubstr("Error in: " + location));
    const std::string kept = home_.file("Unread/NV-310_20240131142507.msg");
    EXPECT_EQ(readFile(kept), "message");
    EXPECT_THAT(errorLog(), HasSubstr("(the message was kept as " + kept + ")"));
}

void removeTemplate(OutputStageTest& test, const std::string& name) {
    std::filesystem::remove(test.paths_.file(name));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputStageFailure,
    ::testing::Values(
        FailureCase{"MissingDataTemplate",
                    [](OutputStageTest& t) { removeTemplate(t, "KM_DataTemplate.xml"); },
                    "ReadTextFromFile /KM_DataTemplate.xml  x=1", "File not found"},
        FailureCase{"MissingFrame",
                    [](OutputStageTest& t) { removeTemplate(t, "CalvetorTemplate.xml"); },
                    "ReadTextFromFile /CalvetorTemplate.xml  x=1", "File not found"},
        FailureCase{"MissingHeaderTemplate",
                    [](OutputStageTest& t) { removeTemplate(t, "HeaderTemplate.xml"); },
                    "ReadTextFromFile /HeaderTemplate.xml  x=1", "File not found"},
        FailureCase{"RecordsetNotBuilt",
                    [](OutputStageTest& t) {
                        // Present but never built: the inner optional is empty, unlike an erased
                        // key, and the stage reports it from ReadXMLTemplateDoReplace.
                        t.parser_.recordsets["mobjKMDataObject.KMDataRecordset"] = std::nullopt;
                    },
                    "ReadXMLTemplateDoReplace KM  x=2",
                    "Object variable or With block variable not set"},
        FailureCase{"FlagOnAnEmptyRecordMember",
                    [](OutputStageTest& t) { t.parser_.emptyMembers.insert("mobjKMDataObject"); },
                    "ParseDataDevice(NV-310)  x=14", "Object variable not set"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A full disk or a log path taken by a folder must not turn a reported
// failure into a crash of the program.
TEST_F(OutputStageTest, AFailureWhoseLogCannotBeWrittenIsStillShownAndReturnsFalse) {
    // A folder at the error log's path makes writing the log fail.
    std::filesystem::create_directory(paths_.errorLog());
    give("IOP");
    removeTemplate(*this, "IOP_DataTemplate.xml");
    EXPECT_CALL(
        prompt_,
        showMessage(HasSubstr("ReadTextFromFile " + home_.path() + "IOP_DataTemplate.xml  x=1"),
                    "Calvetor Capture: Error", MessageIcon::Critical, MessageButtons::Ok));
    ::testing::internal::CaptureStderr();
    // The box is still shown and the failure is still returned; the log failure goes to standard
    // error instead.
    EXPECT_FALSE(parse());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("the error log could not be written"));
    EXPECT_TRUE(outputFiles().empty());
}

// The reminder stays, and the measurement waits in Unsent/ for the
// destination saved next; only when it cannot be kept there is it held back.
TEST_F(OutputStageTest, UnsavedSettingsKeepTheDocumentForTheDestinationSavedNext) {
    give("IOP");
    channel_.setChangesPending(true);
    std::vector<std::string> shown;
    EXPECT_CALL(prompt_, showMessage(::testing::StartsWith("You must save your output file "
                                                           "destination selection.\r\n"),
                                     "CalvetorCapture ERROR", MessageIcon::Exclamation,
                                     MessageButtons::Ok))
        .Times(2)
        .WillRepeatedly([&shown](const std::string& text, auto&&...) {
            shown.push_back(text);
            return MessageAnswer::Ok;
        });
    // Returns true: the measurement is not lost, because it waits in Unsent/ for the next saved
    // destination.
    EXPECT_TRUE(parse());
    EXPECT_EQ(stage_.LastDelivery().road, Delivery::Road::Unsent);
    const std::string kept = home_.path() + "Unsent/NV-310_20240131142507.xml";
    EXPECT_EQ(shown.at(0), "You must save your output file destination selection.\r\nThe "
                           "measurement was kept as " +
                               kept + " and goes to the destination you save next.");
    // One kept document, addressed to whatever destination is saved next rather than to a fixed
    // one.
    const std::vector<KeptDocument> waiting = outbox_.all();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].destination.kind, Destination::Kind::SavedDestination);
    EXPECT_THAT(readFile(kept), HasSubstr("<"));

    // Unsent/ is removed and a plain file takes its place, so the next document cannot be kept
    // there.
    writeFile(home_.file("Unsent-blocker"), "");
    std::filesystem::remove_all(home_.path() + "Unsent");
    std::filesystem::rename(home_.file("Unsent-blocker"), home_.path() + "Unsent");
    EXPECT_TRUE(parse());
    EXPECT_THAT(shown.at(1), HasSubstr("The measurement could not be kept: "));
    // Held back: the document is neither written, kept nor uploaded.
    EXPECT_EQ(stage_.LastDelivery().road, Delivery::Road::HeldBack);
    EXPECT_TRUE(outputFiles().empty());
}

// A web service that answers every upload with `response`.
class WebOutputTest : public OutputStageTest {
  protected:
    WebOutputTest() {
        // A saved web connection of type ECP, with a user, an encrypted password, a qualifier, and
        // a URL that already holds a query.
        writeFile(paths_.ini(), "[\"WebConnection.ECP\"]\r\nUserName=station\r\nPassword=" +
                                    PasswordCipher::encrypt("secret") +
                                    "\r\nParameter1=CLINIC\r\n"
                                    "URL=https://emr.example/pos/upload?src=calvetor&\r\n");
        // Loaded from the INI file just written.
        connections_.LoadAll(ini_, reporter_);
        // Connect type 1 sends this channel's documents to the web connection instead of the
        // output folder.
        channel_.setEMRConnectType(1);
        channel_.setWebDeviceID("LENS1");
        give("IOP");
    }
};

TEST_F(WebOutputTest, ACompletelyConfiguredChannelUploadsTheDocument) {
    EXPECT_CALL(prompt_, showMessage(_, _, _, _)).Times(0);
    EXPECT_TRUE(parse());
    ASSERT_EQ(transport_.requests.size(), 1u);
    // The credentials and the qualifier are appended to the URL's own query, with the password
    // decrypted, and the channel's web device ID is sent as mac_id.
    EXPECT_THAT(transport_.requests[0].url,
                HasSubstr("username=station&password=secret&qualifier=CLINIC&mac_id=LENS1"));
    // The document is the body of a multipart part, between the part's blank line and the next
    // boundary.
    EXPECT_THAT(transport_.requests[0].body,
                HasSubstr("\r\n\r\n<Doc>" + kHeader + "|[IOP:iop]</Doc>\r\n--"));
    EXPECT_TRUE(outputFiles().empty());
    EXPECT_EQ(stage_.LastDelivery().road, Delivery::Road::Upload);
    // The recorded target is the URL without its query, so the credentials do not appear in it.
    EXPECT_EQ(stage_.LastDelivery().target, "https://emr.example/pos/upload");
}

TEST_F(WebOutputTest, AFailedUploadFailsTheMessageAndSaysItsDocumentIsKept) {
    // A 500 answer with no transport failure.
    transport_.response = {TransportFailure::None, "", 500, "Internal Server Error", ""};
    EXPECT_CALL(prompt_,
                showMessage(HasSubstr("HTTP error: 500 - Internal Server Error"), _, _, _));
    // The parse fails, yet the document is kept in Unsent/.
    EXPECT_FALSE(parse());
    EXPECT_EQ(stage_.LastDelivery().road, Delivery::Road::Unsent);
    EXPECT_FALSE(std::filesystem::is_empty(home_.file("Unsent")));
}

TEST_F(WebOutputTest, IncompleteSettingsShowMessageMAndUploadNothing) {
    const std::vector<std::pair<const char*, std::function<void(WebOutputTest&)>>> cases{
        {"no entry for the type", [](WebOutputTest& t) { t.connections_ = WebConnections(); }},
        {"unsaved settings",
         [](WebOutputTest& t) { t.connections_.Item("ECP")->setChangesPending(true); }},
        {"no user name", [](WebOutputTest& t) { t.connections_.Item("ECP")->setUserName(""); }},
        {"no password", [](WebOutputTest& t) { t.connections_.Item("ECP")->setPassword(""); }},
        {"no qualifier", [](WebOutputTest& t) { t.connections_.Item("ECP")->setParameter1(""); }},
        {"no web device id", [](WebOutputTest& t) { t.channel_.setWebDeviceID(""); }},
    };
    for (const auto& [name, arrange] : cases) {
        // Reloaded on each round, so one case's change does not carry into the next.
        connections_.LoadAll(ini_, reporter_);
        channel_.setWebDeviceID("LENS1");
        arrange(*this);
        // Expected once per case; the expectations are cleared after each round, so every case
        // must show the box itself.
        EXPECT_CALL(prompt_,
                    showMessage(::testing::StartsWith(
                                    "You must save configuation parameters for the ECP "
                                    "connection and click Save on the main screen.\r\nThe "
                                    "measurement was kept as "),
                                "CalvetorCapture ERROR", MessageIcon::Exclamation,
                                MessageButtons::Ok));
        // Returns true: the document waits in Unsent/ and nothing is sent.
        EXPECT_TRUE(parse()) << name;
        EXPECT_TRUE(transport_.requests.empty()) << name;
        EXPECT_EQ(stage_.LastDelivery().road, Delivery::Road::Unsent) << name;
        ::testing::Mock::VerifyAndClearExpectations(&prompt_);
    }
}

TEST_F(OutputStageTest, OutputFilesReplaceTheirPredecessorInOneStep) {
    Delivery delivered;
    ASSERT_TRUE(stage_.WriteXMLDataFile(output_.path(), false, "NV-310", "<first/>", delivered));
    // The second write to the fixed name leaves one file holding only the second document.
    ASSERT_TRUE(stage_.WriteXMLDataFile(output_.path(), false, "NV-310", "<second/>", delivered));
    EXPECT_EQ(fixedOutput(), "<second/>");
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"CalvetorCaptureData.xml"});
    // Mode 0644 also holds for a fixed file that replaced an earlier one.
    EXPECT_EQ(std::filesystem::status(output_.file("CalvetorCaptureData.xml")).permissions(),
              std::filesystem::perms(0644));
}

TEST_F(OutputStageTest, AMissingOutputFolderIsReportedWithoutServiceAdvice) {
    // A folder that was never made.
    const std::string missing = output_.file("gone/");
    channel_.setOutputFilePath(missing);
    // The whole box text is matched, so it must end at x=1 with no service advice after it.
    EXPECT_CALL(prompt_,
                showMessage("Error Num=80040201\r\nCan not find output path " + missing +
                                ".\r\nWriteXMLDataFile(NV-310) x=1",
                            "Calvetor Capture: Error", MessageIcon::Critical, MessageButtons::Ok));
    Delivery delivered;
    EXPECT_FALSE(stage_.WriteXMLDataFile(missing, false, "NV-310", "<D/>", delivered));
    // The log records the same failure with a different Error Num from the one in the box.
    EXPECT_THAT(errorLog(),
                HasSubstr("Error Num=-2147220991  Can not find output path " + missing));
}

} // namespace
} // namespace calvetor::capture
