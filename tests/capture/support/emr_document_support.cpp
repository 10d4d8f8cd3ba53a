/*
 * Builds the element trees that the EMR input tests write as XML files, and drives an
 * InputDocument through loading and translating them. StandardDocument fills a tree by path with
 * set, which relies on at to create missing elements. xml turns the tree into text, which write
 * stores under a new numbered file name before LoadInputXMLFile reads it. InputDocumentTest wires
 * the equipment list, channel and InputDocument together, and failures runs a good document before
 * a bad one so that the bad one must replace the earlier command text.
 */
#include "emr_document_support.hpp"

#include "app/text.hpp"
#include "settings/model_table.hpp"

#include <algorithm>

namespace calvetor::capture::testing {

// Walks the path one name at a time, taking the first child of that name or appending an empty one
// when there is none; empty names are skipped, so "A//B/" reaches the same node as "A/B". The
// returned reference points into the parent's children vector and stays valid only until that
// vector grows.
XmlNode& XmlNode::at(const std::string& path) {
    XmlNode* node = this;
    for (const std::string& name : split(path, '/')) {
        if (name.empty()) continue;
        auto child = std::find_if(node->children.begin(), node->children.end(),
                                  [&name](const XmlNode& c) { return c.name == name; });
        if (child == node->children.end()) {
            node->children.push_back({name, "", {}});
            child = node->children.end() - 1;
        }
        node = &*child;
    }
    return *node;
}

// The parent is found with at, so removing a path whose parent is missing creates that parent
// empty; every child with the last name is erased, not only the first.
void XmlNode::remove(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    XmlNode& parent = slash == std::string::npos ? *this : at(path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::erase_if(parent.children, [&name](const XmlNode& c) { return c.name == name; });
}

// Text comes before the children and each element ends in a newline: A with text x and child B
// with text y gives "<A>x<B>y</B>\n</A>\n".
std::string XmlNode::xml() const {
    std::string inner = text;
    for (const XmlNode& child : children)
        inner += child.xml();
    return "<" + name + ">" + inner + "</" + name + ">\n";
}

namespace {

// `values` needs one entry per path, in this order (16 in all), or at throws; with kRightEye the
// first value "-1.25" lands at DataSet/Phoropter_Data/OD/Correction_Data/Sphere.
void setEye(XmlNode& document, const std::string& eye, const std::vector<std::string>& values) {
    static const std::vector<std::string> paths = {"Correction_Data/Sphere",
                                                   "Correction_Data/Cylinder",
                                                   "Correction_Data/Axis",
                                                   "Prism_Data/Horz_Prism",
                                                   "Prism_Data/Horz_PrismBase",
                                                   "Prism_Data/Vert_Prism",
                                                   "Prism_Data/Vert_PrismBase",
                                                   "Prism_Data_Near/Horz_Prism",
                                                   "Prism_Data_Near/Horz_PrismBase",
                                                   "Prism_Data_Near/Vert_Prism",
                                                   "Prism_Data_Near/Vert_PrismBase",
                                                   "Add_Diop",
                                                   "Accomm_Range",
                                                   "Pupil_Dist_mm",
                                                   "VisAcuity_Without_Corr",
                                                   "VisAcuity_With_Corr"};
    for (std::size_t i = 0; i < paths.size(); ++i)
        document.set(eye + paths[i], values.at(i));
}

} // namespace

XmlNode StandardDocument() {
    XmlNode document{"CalvetorData-XML", "", {}};
    document.set("Header/CompanyName", "CALVETOR");
    document.set("Header/Model", "AutoDioptrixMS");
    document.set("Header/SourceID", "CO");
    document.set("Header/PatientName", "Doe, Jane");
    document.set("Header/PatientID", "12345");
    setEye(document, kRightEye,
           {"-1.25", "-0.50", "90", "2", "O", "1", "D", "3", "I", "0.5", "U", "2.00", "1.5", "31.5",
            "0.5", "1.0"});
    setEye(document, kLeftEye,
           {"+0.75", "-1.00", "175", "1", "I", "0.25", "U", "2", "O", "0.75", "D", "2.25", "1.25",
            "32", "0.4", "0.8"});
    document.set(std::string(kBothEyes) + "Vertex_Dist_mm", "12");
    document.set(std::string(kBothEyes) + "Pupil_Dist_mm", "63.5");
    document.set(std::string(kBothEyes) + "Blur_Point", "-1.5");
    document.set(std::string(kBothEyes) + "VisAcuity_Without_Corr", "0.6");
    document.set(std::string(kBothEyes) + "VisAcuity_With_Corr", "1.2");
    return document;
}

std::string TestInputChannel::EquipName() const {
    return EquipNameOf(deviceName);
}

bool TestInputChannel::IsInputCapableModel(std::string_view modelId) const {
    return capture::IsInputCapableModel(modelId);
}

// equipment_ is declared before channel_, so it exists before channel_ keeps a reference to it;
// the INI text must be on disk before Load reads it.
InputDocumentTest::InputDocumentTest()
    : ProgramFolderWith({2025, 3, 4, 5, 6, 7}), channel_(equipment_, reporter_), input_(channel_) {
    writeFile(ini_.path(), kSiteIni);
    equipment_.Load(ini_);
}

std::string InputDocumentTest::write(const std::string& text) {
    // files_ counts up from 1 (document1.xml, document2.xml, ...), so a later document never
    // overwrites a file an earlier load read.
    const std::string path = home_.file("document" + std::to_string(++files_) + ".xml");
    writeFile(path, text);
    return path;
}

std::string InputDocumentTest::translate(const XmlNode& document) {
    // && stops at a failed load, so ProcessInputXMLFile runs only on a loaded document; the last
    // message shown, if any, explains the failure.
    const bool translated = load(document) && input_.ProcessInputXMLFile();
    EXPECT_TRUE(translated) << (prompt_.shown.empty() ? "" : prompt_.shown.back());
    return translated ? input_.MsgToDevice() : "";
}

std::vector<std::string> InputDocumentTest::failures(const XmlNode& document) {
    // Translating the standard document first leaves command text in input_; clearing the prompt
    // afterwards means only the failing document's messages are returned.
    if (translate(StandardDocument()).empty()) ADD_FAILURE() << "the earlier document failed";
    prompt_.shown.clear();
    const bool translated = load(document) && input_.ProcessInputXMLFile();
    EXPECT_FALSE(translated);
    if (prompt_.shown.empty()) ADD_FAILURE() << "no failure was shown";
    return prompt_.shown;
}

std::string lineStartingWith(const std::string& text, const std::string& label) {
    std::size_t start = 0;
    // Lines end in CR LF and the last may lack it: for "A=1\r\nB=2" and label "B", the first pass
    // reads "A=1" up to position 3, then start becomes 5 and the remaining "B=2" is returned.
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        const std::string line = text.substr(start, end - start);
        if (line.starts_with(label)) return line;
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return "(no line " + label + ")";
}

} // namespace calvetor::capture::testing
