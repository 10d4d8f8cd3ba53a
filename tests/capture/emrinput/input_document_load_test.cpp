// Loading and checking EMR input documents, and the checks both
// translations begin with.
#include "support/emr_document_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace calvetor::capture {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace testing;

using InputDocumentLoadTest = InputDocumentTest;

// Appended after a blank line to reports of errors in the document's content.
constexpr const char* kEmrAdvice =
    "\r\n\r\nCheck your EMR system settings or contact your EMR system support representative.";

// Header errors are shown with the advice and the title 'Calvetor Capture: Error', and are also
// written to the error log. The log gives the same number in signed decimal: 0x80040205 read as a
// 32-bit signed value is -2147220987.
TEST_F(InputDocumentLoadTest, AnInvalidHeaderIsShownWithTheEmrAdviceAndLogged) {
    XmlNode document = StandardDocument();
    document.remove("Header/CompanyName");
    EXPECT_FALSE(load(document));
    EXPECT_THAT(prompt_.shown,
                ElementsAre(std::string("Error Num=80040205\r\n"
                                        "One of the XML Document Header elements is not valid.\r\n"
                                        "LoadInputXMLFile(AutoDioptrixMS) x=7") +
                            kEmrAdvice));
    EXPECT_THAT(prompt_.titles, ElementsAre("Calvetor Capture: Error"));
    EXPECT_THAT(errorLog(), HasSubstr(" Error in: LoadInputXMLFile(AutoDioptrixMS) x=7\r\n"
                                      "      Error Num=-2147220987  One of the XML Document "
                                      "Header elements is not valid"));
}

// The closing tag '</Headr>' on the fourth line does not match '<Header>'. The report carries the
// parser's error number and text, the line and positions, that line's text and the document's
// path.
TEST_F(InputDocumentLoadTest, ABrokenDocumentReportsTheParsersLineAndPosition) {
    const std::string path =
        write("<?xml version=\"1.0\"?>\n<CalvetorData-XML>\n  <Header>\n  </Headr>\n"
              "</CalvetorData-XML>\n");
    EXPECT_FALSE(input_.LoadInputXMLFile(path));
    ASSERT_EQ(prompt_.shown.size(), 1u);
    const std::string& message = prompt_.shown[0];
    EXPECT_THAT(message, StartsWith("Error Num=80040203\r\nXML Document failed to load.\r\n"
                                    "Error #: 76: Opening and ending tag mismatch"));
    EXPECT_THAT(message, HasSubstr("\r\nLine #: 4\r\nLine Position: "));
    EXPECT_THAT(message, HasSubstr("\r\nPosition In File: "));
    EXPECT_THAT(message, HasSubstr("\r\nSource Text:   </Headr>\r\nDocument: " + path +
                                   ".\r\n"
                                   "LoadInputXMLFile(AutoDioptrixMS) x=2"));
}

// Casts to unsigned so a negative 32-bit code prints as its eight hex digits, the form the reports
// use. 16 bytes hold those digits and the terminator.
std::string hexadecimal(std::int32_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<std::uint32_t>(number));
    return text;
}

// A change to the standard document, the error number it must raise and the description that must
// follow that number.
struct StructureCase {
    const char* what;
    void (*change)(XmlNode&);
    std::int32_t number;
    const char* description;
};

// Header is checked before DataSet, so a root with no children is reported as lacking Header.
// Header's name must match in case, so 'header' fails. A missing or different CompanyName and a
// missing or empty Model each give the invalid-header error.
TEST_F(InputDocumentLoadTest, TheRootHeaderDataSetAndHeaderValuesAreChecked) {
    const StructureCase cases[] = {
        {"wrong root", [](XmlNode& d) { d.name = "CalvetorData"; },
         codes::kInputDocumentElementMissing,
         "XML Document does not include the required 'CalvetorData-XML' element"},
        {"no Header", [](XmlNode& d) { d.remove("Header"); }, codes::kInputDocumentElementMissing,
         "XML Document does not include the required 'Header' element"},
        {"header in lower case", [](XmlNode& d) { d.at("Header").name = "header"; },
         codes::kInputDocumentElementMissing,
         "XML Document does not include the required 'Header' element"},
        {"no DataSet", [](XmlNode& d) { d.remove("DataSet"); }, codes::kInputDocumentElementMissing,
         "XML Document does not include the required 'DataSet' element"},
        {"neither", [](XmlNode& d) { d.children.clear(); }, codes::kInputDocumentElementMissing,
         "XML Document does not include the required 'Header' element"},
        {"no CompanyName", [](XmlNode& d) { d.remove("Header/CompanyName"); },
         codes::kInputDocumentHeaderInvalid,
         "One of the XML Document Header elements is not valid"},
        {"another company", [](XmlNode& d) { d.set("Header/CompanyName", "CALVETOR Inc"); },
         codes::kInputDocumentHeaderInvalid,
         "One of the XML Document Header elements is not valid"},
        {"no Model", [](XmlNode& d) { d.remove("Header/Model"); },
         codes::kInputDocumentHeaderInvalid,
         "One of the XML Document Header elements is not valid"},
        {"empty Model", [](XmlNode& d) { d.set("Header/Model", ""); },
         codes::kInputDocumentHeaderInvalid,
         "One of the XML Document Header elements is not valid"},
    };
    for (const StructureCase& c : cases) {
        XmlNode document = StandardDocument();
        c.change(document);
        // Cleared for each case so exactly one report per case is counted.
        prompt_.shown.clear();
        EXPECT_FALSE(load(document)) << c.what;
        ASSERT_EQ(prompt_.shown.size(), 1u) << c.what;
        EXPECT_THAT(prompt_.shown[0], StartsWith("Error Num=" + hexadecimal(c.number) + "\r\n" +
                                                 c.description + ".\r\n"))
            << c.what;
    }
}

// Unlike Header, the root's name and the company are compared without regard to letter case.
TEST_F(InputDocumentLoadTest, RootAndCompanyAreReadInAnyLetterCase) {
    XmlNode document = StandardDocument();
    document.name = "calvetordata-xml";
    document.set("Header/CompanyName", "Calvetor");
    EXPECT_TRUE(load(document));

    // The root's name counts without its namespace prefix.
    const std::string prefixed = "<emr:CalvetorData-XML xmlns:emr=\"urn:emr\">" +
                                 document.xml().substr(document.xml().find('>') + 1);
    // Wraps the same content in prefixed opening and closing root tags.
    EXPECT_TRUE(input_.LoadInputXMLFile(
        write(prefixed.substr(0, prefixed.rfind("</")) + "</emr:CalvetorData-XML>")));
    EXPECT_TRUE(prompt_.shown.empty());
}

struct ModelCase {
    const char* channel;
    const char* model;
    bool accepted;
};

// An input-capable channel accepts the site's input-capable models by their exact id. Yet
// 'autophorms' passes on an AutoDioptrixMS channel while 'autodioptrixms' does not. Another
// channel accepts only its own model in any case: NV-810(USB) takes 'nv-810' but not
// 'NV-810(USB)'. Each refusal is an invalid-header report.
TEST_F(InputDocumentLoadTest, TheDocumentsModelMustSuitTheChannel) {
    const ModelCase cases[] = {
        {"AutoDioptrixMS", "AutoDioptrixMS", true},
        {"AutoDioptrixMS", "AutoPhorMS", true},
        {"AutoDioptrixMS", "autophorms", true},
        // Any input-capable model the site has fits an input-capable channel.
        {"AutoDioptrixMS", "Visiquant", true},
        {"Visiquant", "AutoPhorMS", true},
        {"DioptrixQrx", "Optavist500", true},
        // Input-capable is decided on the exact id.
        {"AutoDioptrixMS", "autodioptrixms", false},
        {"Optavist500", "autodioptrixms", false},
        {"Visiquant", "VISIQUANT", false},
        {"AutoDioptrixMS", "NV-310", false},
        {"AutoDioptrixMS", "Unknown", false},
        // A channel of another model takes only its own model, in any case.
        {"NV-810(USB)", "nv-810", true},
        {"NV-810(USB)", "NV-810(USB)", false},
        {"NV-310", "AutoDioptrixMS", false},
    };
    for (const ModelCase& c : cases) {
        channel_.deviceName = c.channel;
        XmlNode document = StandardDocument();
        document.set("Header/Model", c.model);
        prompt_.shown.clear();
        EXPECT_EQ(load(document), c.accepted) << c.channel << " " << c.model;
        if (!c.accepted) {
            EXPECT_THAT(prompt_.shown, ElementsAre(HasSubstr("Error Num=80040205")));
        }
    }
}

// With only AutoDioptrixMS in the site's equipment, an Optavist500 document is refused while
// AutoPhorMS still loads.
TEST_F(InputDocumentLoadTest, AnInputCapableModelTheSiteLacksIsRefused) {
    writeFile(ini_.path(),
              "[Equipment]\r\nNumber=1\r\n1=AutoDioptrixMS:a:NONE:2:3:500:9600:8:N:1\r\n");
    equipment_.Load(ini_);
    XmlNode document = StandardDocument();
    document.set("Header/Model", "Optavist500");
    EXPECT_FALSE(load(document));
    document.set("Header/Model", "AutoPhorMS");
    EXPECT_TRUE(load(document));
}

// With the switch on, the load writes the document's text values to the trace log, each line feed
// shown as <0x0A>.
TEST_F(InputDocumentLoadTest, TheTraceLogGetsTheDocumentsTextWhileTheSwitchIsOn) {
    reporter_.setWriteReceiveDataLog(true);
    ASSERT_TRUE(load(StandardDocument()));
    EXPECT_THAT(readFile(paths_.traceLog()),
                HasSubstr("--Sub:LoadInputXMLFile(AutoDioptrixMS)\r\n"
                          "-----Loaded XML data: CALVETOR<0x0A>AutoDioptrixMS<0x0A>CO<0x0A>Doe, "
                          "Jane<0x0A>12345"));
}

// A failed load drops the document loaded before it. Processing then cannot translate the old one
// and fails with error 91 and no command.
TEST_F(InputDocumentLoadTest, AFailedLoadForgetsThePreviousDocument) {
    ASSERT_TRUE(load(StandardDocument()));
    XmlNode other = StandardDocument();
    other.name = "Other";
    EXPECT_FALSE(load(other));
    prompt_.shown.clear();
    EXPECT_FALSE(input_.ProcessInputXMLFile());
    EXPECT_EQ(input_.MsgToDevice(), "");
    ASSERT_EQ(prompt_.shown.size(), 1u);
    EXPECT_THAT(prompt_.shown[0],
                StartsWith("Error Num=91\r\nObject variable or With block variable not set"));
}

// The AutoPhor and Visiquant translations both check SourceID and the Phoropter_Data, OD and OS
// elements first. Each failure gives one report with that procedure's name and the EMR advice, and
// 'KM' is a SourceID both refuse.
TEST_F(InputDocumentLoadTest, BothTranslationsCheckSourceIdAndTheRefractionElements) {
    struct Case {
        void (*change)(XmlNode&);
        const char* message;
    };
    const Case cases[] = {
        {[](XmlNode& d) { d.remove("Header/SourceID"); },
         "Error Num=80040206\r\nXML Document Header <SourceID> is missing or not valid.\r\n"},
        {[](XmlNode& d) { d.set("Header/SourceID", "KM"); },
         "Error Num=80040206\r\nXML Document Header <SourceID> is missing or not valid.\r\n"},
        {[](XmlNode& d) { d.remove("DataSet/Phoropter_Data"); },
         "Error Num=80040207\r\nXML Document data element Phoropter_Data is missing or not "
         "valid.\r\n"},
        {[](XmlNode& d) { d.remove("DataSet/Phoropter_Data/OD"); },
         "Error Num=80040207\r\nXML Document data element Phoropter_Data/OD is missing or not "
         "valid.\r\n"},
        {[](XmlNode& d) { d.remove("DataSet/Phoropter_Data/OS"); },
         "Error Num=80040207\r\nXML Document data element Phoropter_Data/OS is missing or not "
         "valid.\r\n"},
    };
    for (const char* model : {"AutoDioptrixMS", "Visiquant"}) {
        channel_.deviceName = model;
        // The procedure named in the report follows the channel's model.
        const std::string procedure = std::string(model) == "Visiquant"
                                          ? "ProcessVisiquantInputXMLFile(Visiquant)  x=1"
                                          : "ProcessAutoPhorInputXMLFile(AutoDioptrixMS)  x=1";
        for (const Case& c : cases) {
            XmlNode document = StandardDocument();
            c.change(document);
            EXPECT_THAT(failures(document),
                        ElementsAre(std::string(c.message) + procedure + kEmrAdvice))
                << model;
            EXPECT_EQ(input_.MsgToDevice(), "") << model;
        }
    }
}

// A lower-case SourceID is accepted and written upper-cased as its own line, 'ar' becoming 'AR'.
TEST_F(InputDocumentLoadTest, SourceIdIsReadInAnyLetterCase) {
    XmlNode document = StandardDocument();
    document.set("Header/SourceID", "ar");
    EXPECT_EQ(lineStartingWith(translate(document), "AR"), "AR");
}

} // namespace
} // namespace calvetor::capture
