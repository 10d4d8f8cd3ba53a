// The site's default templates, checked through the program's own merge:
// every template places every field of its record kind in one element and
// stays well-formed, whatever the values; and every corpus message that the
// library reads becomes a delivered document that libxml2 parses, with the
// library's values where the templates put them, while one it does not read
// gives the checklist and no document.
#include "app/text.hpp"
#include "output/output_stage.hpp"
#include "output/xml_text.hpp"
#include "settings/parser_library.hpp"

#include "support/output_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

namespace calvetor::capture {
namespace {

namespace fs = std::filesystem;
using ::testing::_;
using namespace testing;

// Holds the default templates; SiteTemplates copies every XML file from here into the program
// folder.
const std::string kSiteFolder = CALVETOR_SOURCE_DIR "/site/";
const std::string kCorpusFolder = CALVETOR_SOURCE_DIR "/tests/corpus/";

// ---- XML documents and the places of tokens in them

using XmlDocument = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// NONET stops libxml2 from fetching anything over the network, NOERROR and NOWARNING keep it from
// printing, and ill-formed text yields a null document that the tests compare with nullptr; the
// unique_ptr frees it with xmlFreeDoc.
XmlDocument parseXml(const std::string& text) {
    return XmlDocument(xmlReadMemory(text.data(), static_cast<int>(text.size()), "document.xml",
                                     nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
                       xmlFreeDoc);
}

std::string nameOf(const xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}

// xmlNodeGetContent joins all text below the node with entities decoded, so an escaped "&amp;"
// reads back as "&"; a null result becomes an empty text and is freed with xmlFree.
std::string contentOf(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// Text and comment nodes are skipped, leaving element children in document order.
std::vector<const xmlNode*> childElements(const xmlNode* node) {
    std::vector<const xmlNode*> children;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE) children.push_back(child);
    return children;
}

// An element's place below a kind's element: names with their position
// among equally named siblings.
using ElementPath = std::vector<std::pair<std::string, int>>;

// A path of ("A", 0) then ("B", 1) prints as "/A[0]/B[1]".
std::string pathText(const ElementPath& path) {
    std::string text;
    for (const auto& [name, index] : path)
        text += "/" + name + "[" + std::to_string(index) + "]";
    return text;
}

// The leaf elements below `node`, by their text in upper case.
void collectLeaves(const xmlNode* node, ElementPath& path,
                   std::map<std::string, std::vector<ElementPath>>& leaves) {
    // The kind's own element is never recorded as a leaf because the path is still empty there.
    // Leaves are keyed by upper-cased content since a template holds each field's name as its
    // token, and fieldPlaces upper-cases field names the same way.
    const std::vector<const xmlNode*> children = childElements(node);
    if (children.empty() && !path.empty()) {
        leaves[upperCase(contentOf(node))].push_back(path);
        return;
    }
    // Counts per name, so the second sibling called X gets index 1, the same numbering follow()
    // uses.
    std::map<std::string, int> seen;
    for (const xmlNode* child : children) {
        // Pushing before the recursion and popping after keeps path equal to the current element's
        // place.
        path.emplace_back(nameOf(child), seen[nameOf(child)]++);
        collectLeaves(child, path, leaves);
        path.pop_back();
    }
}

// At each step takes the index-th child with the step's name; seen keeps counting after a match,
// so later namesakes cannot replace it. Any missing step gives null.
const xmlNode* follow(const xmlNode* node, const ElementPath& path) {
    for (const auto& [name, index] : path) {
        int seen = 0;
        const xmlNode* next = nullptr;
        for (const xmlNode* child : childElements(node))
            if (nameOf(child) == name && seen++ == index) next = child;
        if (next == nullptr) return nullptr;
        node = next;
    }
    return node;
}

// Depth-first search that returns the node itself or the first matching descendant in document
// order.
const xmlNode* findElement(const xmlNode* node, const std::string& name) {
    if (nameOf(node) == name) return node;
    for (const xmlNode* child : childElements(node))
        if (const xmlNode* found = findElement(child, name)) return found;
    return nullptr;
}

// ---- Record kinds and their templates

struct TemplateKind {
    // Names both the template file, kind plus "_DataTemplate.xml", and the entry looked up by the
    // corpus test.
    std::string kind;
    // Record class created under the "CalvetorData." prefix in freshFields.
    const char* recordClass;
    const char* recordset;
    // Fields this kind's template leaves out (suffix OD/OS added).
    std::vector<std::string> leftOut;
};

// AuPh and AuPhNearPrs share one record class, and only AuPh leaves out the near prism fields;
// Subj shares the Qrx class and recordset with Qrx.
const std::vector<TemplateKind> kTemplateKinds{
    {"LM", "clsLMData", "LMDataRecordset", {}},
    {"AuPh",
     "clsAuPhData",
     "AuPhDataRecordset",
     {"NearVerPrs", "NearVerBase", "NearHorPrs", "NearHorBase"}},
    {"AuPhNearPrs", "clsAuPhData", "AuPhDataRecordset", {}},
    {"AR", "clsARData", "ARDataRecordset", {}},
    {"KM", "clsKMData", "KMDataRecordset", {}},
    {"KM_Periph", "clsKMPeriphData", "KMPeriphDataRecordset", {}},
    {"IOP", "clsIOPData", "IOPDataRecordset", {}},
    {"Pachy", "clsPachyData", "PachyDataRecordset", {}},
    {"Qrx", "clsQrxData", "QrxDataRecordset", {}},
    {"Subj", "clsQrxData", "QrxDataRecordset", {}},
    {"Binoc", "clsBinocData", "QrxBinocDataRecordset", {}},
};

// Called only with kinds that appear in this list.
const TemplateKind& templateKind(const std::string& kind) {
    return *std::find_if(kTemplateKinds.begin(), kTemplateKinds.end(),
                         [&](const TemplateKind& entry) { return entry.kind == kind; });
}

// The stem "NearVerPrs" matches "NearVerPrsOD" and "NearVerPrsOS" and no other field.
bool isLeftOut(const TemplateKind& kind, const std::string& field) {
    return std::any_of(kind.leftOut.begin(), kind.leftOut.end(), [&](const std::string& stem) {
        return field == stem + "OD" || field == stem + "OS";
    });
}

// A kind's element is a document of its own, except that the subjective and
// binocular elements come with the phoropter element's closing tag.
std::string standalone(const std::string& element) {
    // Adds the opening tag only when a closing tag appears without one, so libxml2 can parse the
    // fragment; any other element comes back unchanged.
    return element.find("</Phoropter_Data>") != std::string::npos &&
                   element.find("<Phoropter_Data>") == std::string::npos
               ? "<Phoropter_Data>" + element
               : element;
}

const xmlNode* kindElement(const xmlDoc* document, const std::string& element) {
    const xmlNode* root = xmlDocGetRootElement(document);
    // An unchanged element means the root is the kind's element; otherwise the root is the added
    // phoropter element and the kind's element is its first child.
    return standalone(element) == element ? root : childElements(root).front();
}

// Where the kind's template puts each field, relative to the kind's element.
std::map<std::string, ElementPath> fieldPlaces(const TemplateKind& kind, const Recordset& fields) {
    // Each field not left out must sit in exactly one leaf, and a left-out field in none. Fields
    // that fail are reported here and get no place, so callers skip them instead of failing twice.
    const std::string element = readFile(kSiteFolder + kind.kind + "_DataTemplate.xml");
    const XmlDocument document = parseXml(standalone(element));
    EXPECT_NE(document, nullptr) << kind.kind << " template is not well-formed";
    if (!document) return {};
    std::map<std::string, std::vector<ElementPath>> leaves;
    ElementPath path;
    collectLeaves(kindElement(document.get(), element), path, leaves);
    std::map<std::string, ElementPath> places;
    for (const data::Field& field : fields) {
        const auto found = leaves.find(upperCase(field.name));
        if (isLeftOut(kind, field.name)) {
            EXPECT_EQ(found, leaves.end()) << kind.kind << " places " << field.name;
            continue;
        }
        if (found == leaves.end() || found->second.size() != 1) {
            ADD_FAILURE() << kind.kind << " template places " << field.name << " "
                          << (found == leaves.end() ? 0 : found->second.size()) << " times";
            continue;
        }
        places[field.name] = found->second.front();
    }
    return places;
}

// ---- The program around the merge

// The site's templates in the program folder and the output stage over them;
// nothing is uploaded.
class SiteTemplates : public OutputStageFixture<CurlTransport> {
  protected:
    // Loads the data library twice, once for the parser object and once for creating bare record
    // objects, and fixes the stage's clock.
    SiteTemplates()
        : OutputStageFixture({2026, 7, 4, 14, 5, 9}),
          library_(CALVETOR_BIN_DIR "/libCalvetorData.so"), parser_(library_.create(kParserProgId)),
          records_(data::Library::load(CALVETOR_BIN_DIR "/libCalvetorData.so")) {
        // The output stage finds its templates in home_, so the site's files are copied there
        // before any merge.
        for (const auto& entry : fs::directory_iterator(kSiteFolder))
            if (entry.path().extension() == ".xml")
                fs::copy_file(entry.path(), home_.file(entry.path().filename().string()));
        // Every box is a failure of the merge.
        EXPECT_CALL(prompt_, showMessage(_, _, _, _)).Times(0);
    }

    // A new record object gives its recordset with its initial values; the caller gets its own
    // copy of the fields.
    Recordset freshFields(const TemplateKind& kind) const {
        const auto record =
            records_->create((std::string("CalvetorData.") + kind.recordClass).c_str());
        return **record->recordset(kind.recordset);
    }

    ParserLibrary library_;
    data::Object parser_;
    std::shared_ptr<const data::Library> records_;
};

// Each field gets markup characters that the merge must escape; the element at the field's place
// must then read back exactly that raw value.
TEST_F(SiteTemplates, EveryFieldLandsInItsOwnElementWhateverItsValue) {
    for (const TemplateKind& kind : kTemplateKinds) {
        SCOPED_TRACE(kind.kind);
        Recordset fields = freshFields(kind);
        const std::map<std::string, ElementPath> places = fieldPlaces(kind, fields);
        // Values that hold markup must stay values.
        for (std::size_t i = 0; i < fields.size(); ++i)
            fields[i].value = "<" + std::to_string(i) + " & '\">";
        FilledTemplate filled;
        ASSERT_TRUE(stage_.ReadXMLTemplateDoReplace(kind.kind, &fields, filled));
        const std::string element = filled.text();
        const XmlDocument document = parseXml(standalone(element));
        ASSERT_NE(document, nullptr) << element;
        const xmlNode* root = kindElement(document.get(), element);
        for (const data::Field& field : fields) {
            const auto place = places.find(field.name);
            // Fields without a place were already reported by fieldPlaces.
            if (place == places.end()) continue;
            const xmlNode* node = follow(root, place->second);
            ASSERT_NE(node, nullptr) << field.name << " at " << pathText(place->second);
            EXPECT_EQ(contentOf(node), field.value) << field.name;
        }
    }
}

// The template's text with `token` taken out wherever it stands.
std::string withoutToken(const std::string& text, const char* token) {
    // Uses the program's own replace, so tokens are matched the way the merge matches them.
    FilledTemplate filled(text);
    filled.replace(token, "");
    return filled.text();
}

// A token found exactly once shortens the text by its own length when removed; zero occurrences
// leave the size unchanged and two remove twice as much. WebTest01 only has to parse.
TEST_F(SiteTemplates, FrameAndHeaderHoldTheirTokensOnce) {
    const std::string frame = readFile(kSiteFolder + "CalvetorTemplate.xml");
    for (const char* token : {"HEADER_ELEMENT", "DATA_ELEMENTS"})
        EXPECT_EQ(withoutToken(frame, token).size(), frame.size() - std::strlen(token)) << token;
    const std::string header = readFile(kSiteFolder + "HeaderTemplate.xml");
    for (const char* token :
         {"COMPANY_NAME", "MODEL_NAME", "EXAM_DATE", "EXAM_TIME", "PATIENT_NAME", "PATIENT_ID"})
        EXPECT_EQ(withoutToken(header, token).size(), header.size() - std::strlen(token)) << token;
    EXPECT_NE(parseXml(readFile(kSiteFolder + "WebTest01.xml")), nullptr);
}

// ---- The corpus

struct CorpusMessage {
    std::string model;
    fs::path file;
};

// Lets gtest print a parameter as its file path.
void PrintTo(const CorpusMessage& message, std::ostream* out) {
    *out << message.file.string();
}

// The model is the name of the subfolder a message sits in; sorting by path keeps the test order
// fixed, since directory_iterator gives no order.
std::vector<CorpusMessage> corpusMessages() {
    std::vector<CorpusMessage> messages;
    for (const auto& folder : fs::directory_iterator(kCorpusFolder))
        if (folder.is_directory())
            for (const auto& file : fs::directory_iterator(folder.path()))
                if (file.path().extension() == ".msg")
                    messages.push_back({folder.path().filename().string(), file.path()});
    std::sort(messages.begin(), messages.end(),
              [](const auto& a, const auto& b) { return a.file < b.file; });
    return messages;
}

// Pairs a template kind with the parser member that holds its record and whether the parser's
// flags say it was read.
struct KindInDocument {
    std::string kind;
    const char* member;
    bool present;
};

class CorpusDocuments : public SiteTemplates,
                        public ::testing::WithParamInterface<CorpusMessage> {};

// Parsing directly with the parser decides the branch: a result containing "Was OK" must give a
// delivered document, any other must give the checklist box and no file.
TEST_P(CorpusDocuments, AreDeliveredWithTheLibrarysValuesWhereTheTemplatesPutThem) {
    const CorpusMessage& message = GetParam();
    ASSERT_TRUE(records_->setFixedTime("2026-07-04T14:05:09"));
    channel_.setDeviceName(message.model);
    channel_.setOutputFilePath(output_.path());
    const data::Object& parser = parser_;
    LibraryParserObject library(parser_);
    const std::string text = readFile(message.file.string());
    const std::string written = output_.file("CalvetorCaptureData.xml");
    if (parser.parse(message.model, text).find("Was OK") == std::string::npos) {
        // A message the library does not read gives the checklist and nothing else.
        EXPECT_CALL(prompt_, showMessage(_, "CalvetorCapture ERROR", MessageIcon::Exclamation,
                                         MessageButtons::Ok));
        EXPECT_FALSE(stage_.ParseDataDevice(channel_, library, text, 1));
        EXPECT_FALSE(fileExists(written));
        return;
    }

    ASSERT_TRUE(stage_.ParseDataDevice(channel_, library, text, 1));
    // An absent flag counts as false.
    const auto flag = [&](const char* name) { return parser.flag(name).value_or(false); };
    const bool qrx = flag("HasQrxData");
    const bool auPh = flag("HasAuPhData");
    // AuPh uses the AuPhNearPrs template when near prism data was read; Subj also needs Qrx data,
    // and Binoc needs Qrx or AuPh data as well as its own flag.
    const std::vector<KindInDocument> kinds{
        {"LM", "mobjLMDataObject", flag("HasLMData")},
        {flag("HasAuPhNearPrsData") ? "AuPhNearPrs" : "AuPh", "mobjAuPhDataObject", auPh},
        {"AR", "mobjARDataObject", flag("HasARData")},
        {"KM", "mobjKMDataObject", flag("HasKMData")},
        {"KM_Periph", "mobjKMPeriphDataObject", flag("HasKMPeriphData")},
        {"IOP", "mobjIOPDataObject", flag("HasIOPData")},
        {"Pachy", "mobjPachyDataObject", flag("HasPachyData")},
        {"Qrx", "mobjQrxDataObject", qrx},
        {"Subj", "mobjQrxSubjDataObject", qrx && flag("HasQrxSubjData")},
        {"Binoc", "mobjQrxBinocDataObject", (qrx || auPh) && flag("HasBinocData")},
    };
    // A message that was read but held no kind of record must leave no document.
    if (std::none_of(kinds.begin(), kinds.end(), [](const auto& kind) { return kind.present; })) {
        EXPECT_FALSE(fileExists(written));
        return;
    }
    ASSERT_EQ(stage_.LastDelivery().target, written);
    const XmlDocument document = parseXml(readFile(written));
    ASSERT_NE(document, nullptr) << readFile(written);
    const xmlNode* root = xmlDocGetRootElement(document.get());

    const xmlNode* header = findElement(root, "Header");
    ASSERT_NE(header, nullptr);
    // Device and exam values appear as the parser gives them, while patient name and ID are
    // trimmed.
    for (const char* property : {"CompanyName", "Model", "ExamDate", "ExamTime"})
        EXPECT_EQ(contentOf(follow(header, {{property, 0}})), *parser.text(property));
    for (const char* property : {"PatientName", "PatientID"})
        EXPECT_EQ(contentOf(follow(header, {{property, 0}})), trim(*parser.text(property)));

    for (const KindInDocument& kind : kinds) {
        if (!kind.present) continue;
        SCOPED_TRACE(kind.kind);
        const TemplateKind& place = templateKind(kind.kind);
        const Recordset fields = **(**parser.object(kind.member)).recordset(place.recordset);
        const std::string element = readFile(kSiteFolder + kind.kind + "_DataTemplate.xml");
        const XmlDocument parsedTemplate = parseXml(standalone(element));
        // The kind's element name comes from its template and is then looked for anywhere below
        // the document root.
        const std::string elementName = nameOf(kindElement(parsedTemplate.get(), element));
        const xmlNode* kindNode = findElement(root, elementName);
        ASSERT_NE(kindNode, nullptr) << elementName;
        for (const auto& [field, path] : fieldPlaces(place, fields)) {
            // fieldPlaces keys come from these same fields, so the search always finds one.
            const auto value = std::find_if(fields.begin(), fields.end(),
                                            [&](const data::Field& f) { return f.name == field; });
            const xmlNode* node = follow(kindNode, path);
            ASSERT_NE(node, nullptr) << field;
            EXPECT_EQ(contentOf(node), value->value) << field << " at " << pathText(path);
        }
    }
}

// Test names are model and file stem with every non-alphanumeric character turned into an
// underscore, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDocuments, ::testing::ValuesIn(corpusMessages()),
                         [](const ::testing::TestParamInfo<CorpusMessage>& info) {
                             std::string name =
                                 info.param.model + "_" + info.param.file.stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
} // namespace calvetor::capture
