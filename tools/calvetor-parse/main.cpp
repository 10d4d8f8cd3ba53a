// calvetor-parse: parses one device message with the CalvetorData library
// and prints what it found.
#include "outcome.hpp"

#include <calvetor/install_layout.hpp>

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace {

// Exit statuses: 0 when the parse result reports success, 1 when it does not or the library throws
// while creating the parser, parsing or reading back, and 2 for bad arguments, unreadable input, a
// library that will not load, a rejected --now or a missing parser class.
constexpr int kExitOk = 0;
constexpr int kExitParseFailed = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage: calvetor-parse [--json] [--now YYYY-MM-DDTHH:MM:SS] MODEL [FILE]\n"
    "Parses the device message in FILE (standard input when absent) as model MODEL\n"
    "(NV-310, TQ-410, ...). --json prints one JSON object; --now fixes the clock\n"
    "that fills the exam date and time.\n";

struct Options {
    bool json = false;
    std::string now;
    std::string model;
    std::string file;
};

// Returns false to have the usage printed: for --help or -h, an unknown option, a third positional
// argument, or no MODEL at all; the first positional is MODEL and the second FILE.
bool parseArguments(int argc, char** argv, Options& options) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--json") {
            options.json = true;
        } else if (argument == "--now" && i + 1 < argc) {
            options.now = argv[++i];
        } else if (argument == "--help" || argument == "-h") {
            return false;
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            std::cerr << "calvetor-parse: unknown option " << argument << "\n";
            return false;
        } else if (positional == 0) {
            options.model = argument;
            ++positional;
        } else if (positional == 1) {
            options.file = argument;
            ++positional;
        } else {
            std::cerr << "calvetor-parse: too many arguments\n";
            return false;
        }
    }
    return positional >= 1;
}

bool readMessage(const std::string& file, std::string& message) {
    std::ostringstream bytes;
    // Either source is read whole before parsing; the file is opened in binary mode so its bytes
    // pass unchanged.
    if (file.empty() || file == "-") {
        bytes << std::cin.rdbuf();
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::cerr << "calvetor-parse: cannot read " << file << ": " << std::strerror(errno)
                      << "\n";
            return false;
        }
        bytes << in.rdbuf();
    }
    message = bytes.str();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseArguments(argc, argv, options)) {
        std::cerr << kUsage;
        return kExitUsage;
    }
    std::string message;
    if (!readMessage(options.file, message)) return kExitUsage;
    std::shared_ptr<const calvetor::data::Library> library;
    try {
        library =
            calvetor::data::Library::loadForProgram(calvetor::layout::kLibraryFolderFromPrograms);
    } catch (const calvetor::data::Error& error) {
        std::cerr << "calvetor-parse: cannot load the parsing library: " << error.what() << "\n";
        return kExitUsage;
    }
    // The fixed clock is set before the parser object is created, and setFixedTime rejecting the
    // text counts as a usage error.
    if (!options.now.empty() && !library->setFixedTime(options.now)) {
        std::cerr << "calvetor-parse: --now wants YYYY-MM-DDTHH:MM:SS, not " << options.now << "\n";
        return kExitUsage;
    }
    try {
        const auto parser = library->create("CalvetorData.clsCalvetor");
        if (!parser) {
            std::cerr << "calvetor-parse: the library has no clsCalvetor class\n";
            return kExitUsage;
        }
        std::string result = parser->parse(options.model, message);
        // readOutcome reads the header texts and data objects back from the parser, so it has to
        // follow parse on the same object.
        const ParseOutcome outcome = readOutcome(*parser, std::move(result));
        if (options.json)
            printJson(std::cout, outcome);
        else
            printText(std::cout, outcome);
        return outcome.ok ? kExitOk : kExitParseFailed;
    } catch (const calvetor::data::Error& error) {
        std::cerr << "calvetor-parse: " << error.what() << "\n";
        return kExitParseFailed;
    }
}
