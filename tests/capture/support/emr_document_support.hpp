// Shared pieces of the EMR input tests: documents built as element trees
// that a test changes before writing them, a channel with a site's
// equipment list, and a prompt that keeps what it was asked to show.
#pragma once

#include "emrinput/input_channel.hpp"
#include "emrinput/input_document.hpp"
#include "emrinput/xml_document.hpp"
#include "program_fixture.hpp"
#include "settings/equipment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calvetor::capture::testing {

// An element with a text or child elements.
struct XmlNode {
    std::string name;
    std::string text;
    std::vector<XmlNode> children;

    // The element at `path` ("DataSet/Phoropter_Data/OD"), created (at the
    // end of its parent) when missing.
    XmlNode& at(const std::string& path);
    void set(const std::string& path, const std::string& value) { at(path).text = value; }
    void remove(const std::string& path);
    std::string xml() const;
};

// A complete document for an AutoDioptrixMS channel with source "CO": both
// eyes with distinct values, far and near prisms, acuities and the patient.
XmlNode StandardDocument();

inline constexpr const char* kRightEye = "DataSet/Phoropter_Data/OD/";
inline constexpr const char* kLeftEye = "DataSet/Phoropter_Data/OS/";
inline constexpr const char* kBothEyes = "DataSet/Phoropter_Data/";

// The equipment entries of the test site: the four input-capable models and
// two others.
inline constexpr const char* kSiteIni = "[Equipment]\r\n"
                                        "Number=6\r\n"
                                        "1=AutoDioptrixMS:a:NONE:2:3:500:9600:8:N:1:6\r\n"
                                        "2=DioptrixQrx:b:NONE:2:3:500:9600:8:N:1\r\n"
                                        "3=Visiquant:c:NONE:1:4:1000:9600:8:N:1:6\r\n"
                                        "4=Optavist500:d:NONE:2:3:500:9600:8:N:1\r\n"
                                        "5=NV-810(USB):e:HARDWARE:1:4:800:19200:8:E:1:6\r\n"
                                        "6=NV-310:f:NONE:2:4:500:9600:8:N:1\r\n";

class RecordingPrompt final : public UserPrompt {
  public:
    MessageAnswer showMessage(const std::string& text, const std::string& title, MessageIcon,
                              MessageButtons) override {
        shown.push_back(text);
        titles.push_back(title);
        return MessageAnswer::Ok;
    }
    std::vector<std::string> shown;
    std::vector<std::string> titles;
};

class TestInputChannel final : public InputDocumentChannel {
  public:
    TestInputChannel(const EquipmentList& equipment, Reporter& reporter)
        : equipment_(equipment), reporter_(reporter) {}

    std::string DeviceName() const override { return deviceName; }
    std::string EquipName() const override;
    bool IsInputCapableModel(std::string_view modelId) const override;
    bool IsKnownModel(std::string_view model) const override {
        return equipment_.IsKnownModel(model);
    }
    XmlDocument& InputDocumentParser() override { return parser; }
    Reporter& ErrorReporter() override { return reporter_; }
    LocalDateTime Now() const override { return today; }

    std::string deviceName = "AutoDioptrixMS";
    LocalDateTime today{2025, 3, 4, 5, 6, 7};
    XmlDocument parser;

  private:
    const EquipmentList& equipment_;
    Reporter& reporter_;
};

// A site folder with the INI file, a channel and its InputDocument.
class InputDocumentTest : public ProgramFolderWith<RecordingPrompt> {
  protected:
    InputDocumentTest();

    // Writes the text to a new file of the site folder; its path.
    std::string write(const std::string& text);
    bool load(const XmlNode& document) { return input_.LoadInputXMLFile(write(document.xml())); }
    // The command text of a document that loads and translates; "" (with a
    // test failure) otherwise.
    std::string translate(const XmlNode& document);
    // Loads and translates a document that is expected to fail in one of
    // the two steps, after one that translates, so that the failure must
    // clear its command text; the messages shown.
    std::vector<std::string> failures(const XmlNode& document);

    std::string errorLog() const { return readFile(paths_.errorLog()); }

    EquipmentList equipment_;
    TestInputChannel channel_;
    InputDocument input_;

  private:
    int files_ = 0;
};

// The line of a command text that begins with `label`, without its CR LF;
// "(no line ...)" when there is none.
std::string lineStartingWith(const std::string& text, const std::string& label);

} // namespace calvetor::capture::testing
