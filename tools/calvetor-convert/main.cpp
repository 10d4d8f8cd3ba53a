// calvetor-convert: runs the capture program's output stage on one device
// message, so that a site can try its templates and its channel settings.
#include "conversion.hpp"
#include "input_doc.hpp"
#include "output/received_journal.hpp"
#include "output/unread_messages.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

using namespace calvetor::convert;

const char* const kUsage =
    "usage: calvetor-convert --home DIR [--now YYYY-MM-DDTHH:MM:SS] --model MODEL FILE\n"
    "       calvetor-convert --home DIR [--now YYYY-MM-DDTHH:MM:SS] --channel N FILE\n"
    "       calvetor-convert --home DIR [--now YYYY-MM-DDTHH:MM:SS] --model MODEL --dicom OUT "
    "FILE\n"
    "       calvetor-convert --home DIR --model MODEL --input-doc FILE [--raw]\n"
    "       calvetor-convert --home DIR --patient ID KEPT\n"
    "Turns the device message in FILE (standard input for -) into the XML document of the\n"
    "program folder DIR's templates. --model prints the document a channel of model MODEL\n"
    "would deliver; --channel delivers it as channel N (1 to 4) of DIR's CalvetorCapture.ini\n"
    "does, into its output folder or to the EMR web service, and prints where it went.\n"
    "--dicom writes the DICOM objects of the message into the folder OUT instead, with the\n"
    "[DICOM] settings of DIR's CalvetorCapture.ini.\n"
    "--now fixes the clock of the exam date and time and of unique file names; for a\n"
    "message kept in the program folder's Unread/ or Received/ it defaults to the time the\n"
    "message was captured, which its file name holds.\n"
    "--patient gives the DICOM objects kept without a patient in KEPT (a NAME.dicom folder\n"
    "of Unsent/) the worklist's patient ID and stores them in the archive.\n"
    "Messages the program would show in a box go to standard error.\n";

// The optional fields tell an option that was not given from one given with an empty value; home
// and file are checked after parsing.
struct Options {
    std::string home;
    std::optional<std::string> now;
    std::optional<std::string> model;
    std::optional<std::string> channel;
    std::optional<std::string> inputDocument;
    std::optional<std::string> dicomFolder;
    std::optional<std::string> patient;
    bool raw = false;
    std::string file;
};

// The value after option `name`; throws when there is none.
std::string valueOf(int& i, int argc, char** argv) {
    // Advances i past the value so the loop skips it. "--home" given as the last argument throws,
    // and main turns that into the usage text.
    if (i + 1 >= argc) throw std::invalid_argument(std::string(argv[i]) + " needs a value");
    return argv[++i];
}

// Options may come in any order, and a repeated option overwrites the earlier value; only one
// non-option argument is taken, as FILE.
Options parseArguments(int argc, char** argv) {
    Options options;
    bool haveFile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--home") {
            options.home = valueOf(i, argc, argv);
        } else if (argument == "--now") {
            options.now = valueOf(i, argc, argv);
        } else if (argument == "--model") {
            options.model = valueOf(i, argc, argv);
        } else if (argument == "--channel") {
            options.channel = valueOf(i, argc, argv);
        } else if (argument == "--input-doc") {
            options.inputDocument = valueOf(i, argc, argv);
        } else if (argument == "--dicom") {
            options.dicomFolder = valueOf(i, argc, argv);
        } else if (argument == "--patient") {
            options.patient = valueOf(i, argc, argv);
        } else if (argument == "--raw") {
            options.raw = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            throw std::invalid_argument("unknown option " + argument);
        } else if (!haveFile) {
            options.file = argument;
            haveFile = true;
        } else {
            throw std::invalid_argument("too many arguments");
        }
    }
    if (options.home.empty()) throw std::invalid_argument("--home DIR is required");
    // --patient returns before the mode checks. It needs FILE, the kept folder, and refuses
    // --model, --channel, --input-doc and --dicom; --now and --raw are not checked on this path.
    if (options.patient) {
        if (!haveFile || options.model || options.channel || options.inputDocument ||
            options.dicomFolder)
            throw std::invalid_argument("--patient wants one kept folder and no other mode");
        return options;
    }
    // --input-doc also needs --model, so --model counts as a mode only without it. "--model X
    // --input-doc F" is one mode, while "--model X --channel 2" is two and is refused.
    const int modes = (options.channel ? 1 : 0) + (options.inputDocument ? 1 : 0) +
                      (options.model && !options.inputDocument ? 1 : 0);
    if (modes != 1) throw std::invalid_argument("give one of --model, --channel, --input-doc");
    // --input-doc takes its document as the option's value, so it wants --model and no FILE; every
    // other mode wants FILE.
    if (options.inputDocument ? haveFile || !options.model : !haveFile)
        throw std::invalid_argument(options.inputDocument ? "--input-doc wants --model and no FILE"
                                                          : "no message FILE");
    // --dicom is a variant of the --model mode, so it needs --model without --input-doc.
    if (options.dicomFolder && !(options.model && !options.inputDocument))
        throw std::invalid_argument("--dicom belongs to --model");
    if (options.raw && !options.inputDocument)
        throw std::invalid_argument("--raw belongs to --input-doc");
    return options;
}

// Only a single character from '1' to '4' is accepted. "01", " 2" and "5" throw invalid_argument,
// which main reports with the usage text.
std::int16_t channelNumber(const std::string& text) {
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '4')
        return static_cast<std::int16_t>(text[0] - '0');
    throw std::invalid_argument("--channel wants 1 to 4, not " + text);
}

// "-" reads all of standard input. Files are read in binary mode, so the message keeps its exact
// bytes, CR and LF included.
std::string readMessage(const std::string& file) {
    std::ostringstream bytes;
    if (file == "-") {
        bytes << std::cin.rdbuf();
        return bytes.str();
    }
    std::ifstream in(file, std::ios::binary);
    // errno from the failed open gives the reason. As a SetupError it exits 2 without the usage
    // text.
    if (!in) throw SetupError("cannot read " + file + ": " + std::strerror(errno));
    bytes << in.rdbuf();
    return bytes.str();
}

// A message the program kept was captured at the time its name holds: a
// document made of it today must not carry today's date.
std::optional<std::string> keptCaptureTime(const std::string& file) {
    // Only the name of the immediate parent folder is compared, so any path ending in
    // "Received/NAME" or "Unread/NAME" counts. A file name the journal or unread rules cannot read
    // gives no time.
    const std::filesystem::path path(file);
    const std::string folder = path.parent_path().filename().string();
    const std::string name = path.filename().string();
    std::optional<calvetor::LocalDateTime> captured;
    if (folder == "Received") {
        if (const auto entry = calvetor::capture::JournalEntryOf(name)) captured = entry->captured;
    } else if (folder == "Unread") {
        captured = calvetor::capture::UnreadCaptureTime(name);
    }
    if (!captured) return std::nullopt;
    return calvetor::isoDateTimeText(*captured);
}

// --patient and --input-doc return before the message file is read, since their FILE is a folder
// or absent.
int run(const Options& options) {
    if (options.patient) return sendKeptObjects(options.home, *options.patient, options.file);
    if (options.inputDocument)
        return runInputDocument(options.home, *options.model, *options.inputDocument, options.raw);
    const std::optional<std::string> captured = keptCaptureTime(options.file);
    // An explicit --now wins over the capture time taken from the file name.
    const Setting setting{options.home, options.now ? options.now : captured,
                          readMessage(options.file)};
    if (options.dicomFolder)
        return writeDicomObjects(setting, *options.model, *options.dicomFolder);
    if (!options.channel) return printDocument(setting, *options.model);
    // A bad --channel value throws only here, after the message has been read.
    const int result = deliverAsChannel(setting, channelNumber(*options.channel));
    // The removal hint is printed only after a successful channel delivery of a message whose
    // capture time was found in a Received/ or Unread/ name.
    if (result == kExitOk && captured)
        std::cout << "the kept message " << options.file << " may now be removed\n";
    return result;
}

} // namespace

// invalid_argument prints the usage text and exits 2, SetupError exits 2 with its message only,
// and any other exception exits 1. SetupError derives from runtime_error, not invalid_argument, so
// the first two handlers never overlap.
int main(int argc, char** argv) {
    try {
        return run(parseArguments(argc, argv));
    } catch (const std::invalid_argument& error) {
        std::cerr << "calvetor-convert: " << error.what() << "\n" << kUsage;
        return kExitUsage;
    } catch (const SetupError& error) {
        std::cerr << "calvetor-convert: " << error.what() << "\n";
        return kExitUsage;
    } catch (const std::exception& error) {
        std::cerr << "calvetor-convert: " << error.what() << "\n";
        return kExitFailed;
    }
}
