// calvetor-convert as a site integrator runs it: a program folder with the
// default templates, a message file, the document printed or delivered.
#include "boundary/run_tool.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The two-eye NV-310 message from the test corpus, used by every test here; kSite goes two levels
// above the corpus folder to the site templates that each program folder copies.
const std::string kReport = std::string(CALVETOR_CORPUS_DIR) + "/NV-310/both-eyes.msg";
const fs::path kSite = fs::path(CALVETOR_CORPUS_DIR) / ".." / ".." / "site";
// A fixed time, so documents and file names do not depend on the clock. It shows up as
// month/day/year in ExamDate and, with its separators removed, as the fourteen digits after
// NV-310_ in the written file name.
const std::string kNow = "2026-07-04T14:05:09";

std::string readFile(const fs::path& path) {
    // Binary mode keeps the CRLF line ends, so the delivered file and the trace can be compared
    // byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program folder holding the site's templates and an INI file whose
// channel 1 writes unique files into an output folder and whose channel 2
// uploads without web settings.
class CalvetorConvert : public ::testing::Test {
  protected:
    CalvetorConvert() {
        // mkdtemp replaces XXXXXX with a unique suffix and creates the folder, so separate runs
        // never share a program folder; it returns null on failure.
        std::string pattern = (fs::temp_directory_path() / "calvetor-convert-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        root_ = pattern;
        home_ = root_ / "home";
        output_ = root_ / "out";
        fs::create_directories(home_);
        fs::create_directories(output_);
        for (const auto& entry : fs::directory_iterator(kSite))
            if (entry.path().extension() == ".xml")
                fs::copy_file(entry.path(), home_ / entry.path().filename());
        // The INI is written with CRLF lines. DataPath gets a trailing slash after the output
        // folder, channel 1 asks for unique XML file names, and channel 2 is an ECP connection
        // with only a WebDeviceID, which the error test expects to be refused.
        std::ofstream(home_ / "CalvetorCapture.ini", std::ios::binary)
            << "[1]\r\nDeviceName=NV-310\r\nDataPath=" << output_.string()
            << "/\r\nUniqueXMLFileName=Y\r\n"
               "[2]\r\nDeviceName=NV-310\r\nConnection=ECP\r\nWebDeviceID=LENS\r\n"
               "[Equipment]\r\nNumber=1\r\n1=NV-310:0:NONE:2:4:500:9600:8:N:1\r\n";
    }
    ~CalvetorConvert() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    ToolRun convert(std::vector<std::string> arguments) {
        // Prepending --home points every run at this fixture's folder; the usage test calls
        // runTool directly to check runs without it.
        arguments.insert(arguments.begin(), {"--home", home_.string()});
        return runTool("calvetor-convert", arguments);
    }

    fs::path root_, home_, output_;
};

TEST_F(CalvetorConvert, PrintsTheDocumentOfAModelAndDeliversNothing) {
    // Without --channel the document goes to standard output. The prolog must start at offset 0,
    // which rfind with position 0 checks, and the output folder must stay empty.
    const ToolRun run = convert({"--now", kNow, "--model", "NV-310", kReport});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.rfind("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n", 0), 0u)
        << run.output;
    for (const char* part : {"<Model>NV-310</Model>", "<ExamDate>07/04/2026</ExamDate>",
                             "<Lens_Type>PAL</Lens_Type>", "<Sphere>-1.25</Sphere>"})
        EXPECT_NE(run.output.find(part), std::string::npos) << part;
    EXPECT_TRUE(fs::is_empty(output_));
}

TEST_F(CalvetorConvert, DeliversAsAConfiguredChannelAndSaysWhere) {
    // Printing first with the same --now gives the exact bytes the channel run must write, so the
    // delivered file is compared with that printed document.
    const ToolRun printed = convert({"--now", kNow, "--model", "NV-310", kReport});
    const ToolRun run = convert({"--now", kNow, "--channel", "1", kReport});
    const fs::path written = output_ / "NV-310_20260704140509.xml";
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "written to " + written.string() + "\n");
    EXPECT_EQ(readFile(written), printed.output);
}

// A message the program kept is a reading of the day it was captured.
TEST_F(CalvetorConvert, AKeptMessageTakesItsCaptureTimeUnlessNowIsGiven) {
    struct Case {
        const char* folder;
        const char* name;
    };
    // Kept names carry the capture time after the model; the trailing -2 and -000007-d1 parts do
    // not appear in the written file's name.
    const Case cases[] = {{"Unread", "NV-310_20250102030405-2.msg"},
                          {"Received", "NV-310_20250102030405-000007-d1.msg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::create_directories(home_ / c.folder);
        const fs::path kept = home_ / c.folder / c.name;
        fs::copy_file(kReport, kept, fs::copy_options::overwrite_existing);

        const ToolRun printed = convert({"--model", "NV-310", kept.string()});
        EXPECT_EQ(printed.status, 0) << printed.errors;
        EXPECT_NE(printed.output.find("<ExamDate>01/02/2025</ExamDate>"), std::string::npos);
        EXPECT_NE(printed.output.find("<ExamTime>03:04:05</ExamTime>"), std::string::npos);
        const ToolRun now = convert({"--now", kNow, "--model", "NV-310", kept.string()});
        EXPECT_NE(now.output.find("<ExamDate>07/04/2026</ExamDate>"), std::string::npos);

        // Without --now the delivered file is also named from the capture time, and the tool adds
        // a hint naming the kept message while leaving that file in place.
        const ToolRun delivered = convert({"--channel", "1", kept.string()});
        const fs::path written = output_ / "NV-310_20250102030405.xml";
        EXPECT_EQ(delivered.output, "written to " + written.string() + "\nthe kept message " +
                                        kept.string() + " may now be removed\n");
        EXPECT_TRUE(fs::exists(kept)) << "the tool removes nothing";
        fs::remove(written);
    }
    // Elsewhere the same name is just a name.
    const fs::path other = root_ / "NV-310_20250102030405.msg";
    fs::copy_file(kReport, other);
    const ToolRun run = convert({"--channel", "1", other.string()});
    EXPECT_EQ(run.output.find("may now be removed"), std::string::npos) << run.output;
}

TEST_F(CalvetorConvert, ShowsTheProgramsMessagesOnStandardErrorAndFailsWithStatusOne) {
    // A template file is not a device message, so reading it fails with status 1, nothing on
    // standard output, and the program's own message on standard error.
    const ToolRun unreadable = convert({"--model", "NV-310", kSite / "HeaderTemplate.xml"});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.output, "");
    EXPECT_NE(unreadable.errors.find("CalvetorCapture ERROR: An ERROR occurred while reading "
                                     "received data for Device 1."),
              std::string::npos)
        << unreadable.errors;

    const ToolRun unconfigured = convert({"--channel", "2", kReport});
    EXPECT_EQ(unconfigured.status, 1);
    EXPECT_NE(unconfigured.errors.find("You must save configuation parameters for the ECP "
                                       "connection and click Save on the main screen."),
              std::string::npos)
        << unconfigured.errors;

    // With the LM template gone the document cannot be built, and the error names the missing
    // file.
    fs::remove(home_ / "LM_DataTemplate.xml");
    const ToolRun noTemplate = convert({"--model", "NV-310", kReport});
    EXPECT_EQ(noTemplate.status, 1);
    EXPECT_NE(noTemplate.errors.find("Calvetor Capture: Error: "), std::string::npos);
    EXPECT_NE(noTemplate.errors.find("LM_DataTemplate.xml  x=1"), std::string::npos);
}

TEST_F(CalvetorConvert, TracesTheMessageWhenTheSettingsSwitchTheTraceOn) {
    const fs::path trace = home_ / "CalvetorCapture.log";
    ASSERT_EQ(convert({"--now", kNow, "--channel", "1", kReport}).status, 0);
    EXPECT_FALSE(fs::exists(trace));

    // Appending puts WriteReceiveDataLog=Y after the last INI line, inside the [Equipment]
    // section.
    std::ofstream(home_ / "CalvetorCapture.ini", std::ios::app | std::ios::binary)
        << "WriteReceiveDataLog=Y\r\n";
    const std::string message = readFile(kReport);
    ASSERT_EQ(convert({"--now", kNow, "--channel", "1", kReport}).status, 0);
    ASSERT_EQ(convert({"--now", kNow, "--model", "NV-310", kReport}).status, 0);
    // One entry per message; the time follows the user's locale.
    const std::string entry =
        "--Sub:tmrTimeout_Timer(0)\r\n-----MsgLen=" + std::to_string(message.size()) +
        "  MsgData=" + message + "\r\n";
    const std::string log = readFile(trace);
    // The log opens with CRLF, then the day of kNow in dashed month-day-year form.
    EXPECT_EQ(log.rfind("\r\n07-04-2026  ", 0), 0u) << log;
    const std::size_t first = log.find(entry);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(entry, first + 1), std::string::npos) << log;
}

TEST_F(CalvetorConvert, UsageAndFileErrorsExitWithStatusTwo) {
    // No message, both --model and --channel, channels 5 and 3, a missing file, a --now without a
    // time part, an unknown option and an extra argument.
    const std::vector<std::vector<std::string>> cases = {
        {"--model", "NV-310"},
        {"--model", "NV-310", "--channel", "1", kReport},
        {"--channel", "5", kReport},
        {"--channel", "3", kReport},
        {"--model", "NV-310", "/nonexistent/message.msg"},
        {"--now", "2026-07-04", "--model", "NV-310", kReport},
        {"--bogus", "--model", "NV-310", kReport},
        {"--model", "NV-310", kReport, "extra"},
    };
    for (const auto& arguments : cases) {
        const ToolRun run = convert(arguments);
        EXPECT_EQ(run.status, 2) << arguments.front() << " " << arguments.back();
        EXPECT_EQ(run.output, "");
    }
    // Runs without --home, and with a --home folder that does not exist, also exit with status 2.
    EXPECT_EQ(runTool("calvetor-convert", {"--model", "NV-310", kReport}).status, 2);
    EXPECT_EQ(runTool("calvetor-convert",
                      {"--home", (root_ / "missing").string(), "--model", "NV-310", kReport})
                  .status,
              2);
}

} // namespace
