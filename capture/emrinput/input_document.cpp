/*
 * Loads an EMR input document through the channel's parser, checks its structure and header, and
 * prepares both translations. LoadInputXMLFile clears the kept root, Header and DataSet elements,
 * refuses an oversized document and parses it. It then keeps those three elements and checks
 * CompanyName and Model against the channel. ProcessInputXMLFile later picks the Visiquant or
 * AutoPhor translation by the channel's device name, and each translation starts from
 * beginTranslation, which reads the kept Header and DataSet, so a successful load must come first.
 * Failures travel as Error exceptions to runTrapped, which is given the current step and the
 * keepFailure callback.
 */
#include "input_document.hpp"

#include "app/reporter.hpp"
#include "app/text.hpp"
#include "app/trap.hpp"
#include "emrinput/document_values.hpp"

#include <array>
#include <filesystem>
#include <libxml/xmlerror.h>

namespace calvetor::capture {
namespace {

// The source name carried by every Error thrown in this file.
constexpr const char* kErrorSource = "clsCommParams";
constexpr const char* kCrLf = "\r\n";
constexpr const char* kRootName = "CalvetorData-XML";

std::string loadFailureText(const XmlParseError& error) {
    // The parser's reason already ends in CR LF, so no break is added after it before "Line #".
    // Source text and document path pass through logSafe.
    return std::string("XML Document failed to load.") + kCrLf +
           "Error #: " + std::to_string(error.errorCode) + ": " + error.reason +
           "Line #: " + std::to_string(error.line) + kCrLf +
           "Line Position: " + std::to_string(error.linePosition) + kCrLf +
           "Position In File: " + std::to_string(error.filePosition) + kCrLf +
           "Source Text: " + logSafe(error.sourceText) + kCrLf + "Document: " + logSafe(error.url);
}

// Documents come from another system: one that is larger than any real
// refraction is refused before it is read.
// The size is that of the bytes read when given, else the file's.
void refuseOversizedDocument(const std::string& filePath, std::optional<std::uintmax_t> readSize) {
    std::error_code unknown;
    // With bytes given, their count is used. Otherwise file_size is used, and its failure sets
    // `unknown` and lets the document pass here, leaving the size cap of the parser's load to
    // catch it.
    const std::uintmax_t size =
        readSize ? *readSize : std::filesystem::file_size(filePath, unknown);
    // Example: 1048577 bytes exceeds the 1048576-byte limit and is refused; exactly 1048576
    // passes.
    if (unknown || size <= static_cast<std::uintmax_t>(kMaxInputDocumentSize)) return;
    // Built as a parse error so the message reads like the parser's own failures; line and
    // positions stay 0.
    XmlParseError error;
    error.errorCode = XML_IO_LOAD_ERROR;
    error.reason = "The document is larger than " + std::to_string(kMaxInputDocumentSize) +
                   " bytes (" + std::to_string(size) + " bytes)." + kCrLf;
    error.url = filePath;
    throw Error(codes::kInputDocumentNotLoaded, kErrorSource, loadFailureText(error));
}

} // namespace

bool InputDocument::LoadInputXMLFile(const std::string& filePath,
                                     std::optional<std::string_view> bytes) {
    const auto trapName = [this] { return "LoadInputXMLFile(" + channel_.DeviceName() + ") x="; };
    int step = 1;
    return runTrapped(channel_.ErrorReporter(), trapName, step, keepFailure(), [&] {
        // Cleared first, so a load that fails at any later step leaves nothing of an earlier
        // document for patient() or the translations.
        root_.reset();
        header_.reset();
        dataSet_.reset();

        step = 2;
        refuseOversizedDocument(filePath, bytes ? std::optional(bytes->size()) : std::nullopt);
        XmlDocument& parser = channel_.InputDocumentParser();
        // Bytes already read are parsed as they are, with filePath naming them in errors;
        // otherwise the parser reads the file itself under the same cap.
        if (!(bytes ? parser.parse(*bytes, filePath)
                    : parser.load(filePath, kMaxInputDocumentSize)))
            throw Error(codes::kInputDocumentNotLoaded, kErrorSource,
                        loadFailureText(parser.parseError()));

        step = 3;
        channel_.ErrorReporter().WriteTraceLog("LoadInputXMLFile(" + channel_.DeviceName() + ")",
                                               "Loaded XML data: " + logSafe(parser.text()));

        step = 4;
        std::optional<XmlElement> root = parser.documentElement();
        // The root name is compared without prefix and with case ignored. A root of any other name
        // leaves root_ empty, so the checks below throw naming 'CalvetorData-XML'.
        if (root && equalsNoCase(root->baseName(), kRootName)) {
            root_ = root;
            header_ = root_->child("Header");
            dataSet_ = root_->child("DataSet");
        }
        // Checked in this order, so only the first absent element is named: a good root without
        // Header reports 'Header' even when DataSet is absent too.
        const std::array<std::pair<bool, const char*>, 3> required = {{
            {root_.has_value(), "'CalvetorData-XML'"},
            {header_.has_value(), "'Header'"},
            {dataSet_.has_value(), "'DataSet'"},
        }};
        for (const auto& [present, name] : required)
            if (!present)
                throw Error(codes::kInputDocumentElementMissing, kErrorSource,
                            std::string("XML Document does not include the required ") + name +
                                " element");

        step = 5;
        const std::optional<XmlElement> company = header_->child("CompanyName");
        // An absent CompanyName counts as invalid; a present one must read CALVETOR in any case.
        const bool companyValid = company && upperCase(company->text()) == "CALVETOR";

        step = 6;
        std::string acceptedModel;
        if (const std::optional<XmlElement> model = header_->child("Model")) {
            std::string name = model->text();
            // AutoPhorMS is taken as AutoDioptrixMS before both model checks.
            if (equalsNoCase(name, "AutoPhorMS")) name = "AutoDioptrixMS";
            const std::string channelModel = channel_.EquipName();
            // When the channel's own model is input-capable, any input-capable model in the
            // document matches, by a case-sensitive table lookup. Otherwise the document's model
            // must equal the channel's, with case ignored.
            const bool matchesChannel = channel_.IsInputCapableModel(channelModel)
                                            ? channel_.IsInputCapableModel(name)
                                            : equalsNoCase(name, channelModel);
            if (channel_.IsKnownModel(name) && matchesChannel) acceptedModel = name;
        }

        step = 7;
        // One message covers a bad company and a bad or absent model alike.
        if (!companyValid || acceptedModel.empty())
            throw Error(codes::kInputDocumentHeaderInvalid, kErrorSource,
                        "One of the XML Document Header elements is not valid");
        return true;
    });
}

OrderPatient InputDocument::patient() const {
    // With no loaded Header, both id and name are empty.
    if (!header_) return {};
    return {trim(OptionalText(*header_, "PatientID")), trim(OptionalText(*header_, "PatientName"))};
}

bool InputDocument::ProcessInputXMLFile() {
    // The device name decides, not the equip name: only a channel named exactly Visiquant gets
    // that translation.
    if (channel_.DeviceName() == "Visiquant") return ProcessVisiquantInputXMLFile();
    return ProcessAutoPhorInputXMLFile();
}

RefractionElements InputDocument::beginTranslation() {
    // Cleared first, so a translation that fails at any check leaves MsgToDevice empty.
    msgToDevice_.clear();

    const std::optional<XmlElement> sourceElement = RequiredElement(header_).child("SourceID");
    // Upper-cased, so "ar" is accepted as AR. An absent SourceID gives an empty id, which is
    // refused like any value other than AR, LM or CO.
    const std::string sourceId = sourceElement ? upperCase(sourceElement->text()) : "";
    if (sourceId != "AR" && sourceId != "LM" && sourceId != "CO")
        throw Error(codes::kInputDocumentSourceIdInvalid, kErrorSource,
                    "XML Document Header <SourceID> is missing or not valid");

    // Each absent element is named by its path below DataSet.
    const auto missingData = [](const char* path) {
        return Error(codes::kInputDocumentDataMissing, kErrorSource,
                     std::string("XML Document data element ") + path + " is missing or not valid");
    };
    const std::optional<XmlElement> phoropterData =
        RequiredElement(dataSet_).child("Phoropter_Data");
    if (!phoropterData) throw missingData("Phoropter_Data");
    const std::optional<XmlElement> rightEye = phoropterData->child("OD");
    if (!rightEye) throw missingData("Phoropter_Data/OD");
    const std::optional<XmlElement> leftEye = phoropterData->child("OS");
    if (!leftEye) throw missingData("Phoropter_Data/OS");
    return {sourceId, *phoropterData, *rightEye, *leftEye};
}

} // namespace calvetor::capture
