// calvetor-sim: an instrument on a pseudo-terminal, for trying the capture
// program and its tests without hardware.
#include "instrument.hpp"
#include "network_listener.hpp"

#include "app/program_folder.hpp"
#include "app/text.hpp"
#include "settings/equipment.hpp"
#include "settings/ini_file.hpp"

#include <charconv>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

using namespace calvetor::sim;
namespace capture = calvetor::capture;

const char* const kUsage =
    "usage: calvetor-sim (--link PATH | --listen URL) [--ini FILE] [--noise N] [--chunks]\n"
    "                    [--gap MS] [--wait-open] [--unplug-after MS [--replug-after MS]]\n"
    "                    [--stay] [--seed N] MODEL FILE...\n"
    "Makes PATH a link to a new pseudo-terminal and sends each message FILE on it at the\n"
    "baud rate of MODEL's [Equipment] entry in FILE (default: CalvetorCapture.ini of the\n"
    "program folder). --listen rfc2217://HOST:PORT or tcp://HOST:PORT (a numeric host)\n"
    "plays the instrument behind a device server instead, serving one connection at a\n"
    "time as a Telnet COM-PORT server or raw. --noise sends N garbage bytes before each\n"
    "message, --chunks writes in random sizes, --gap waits between messages, --wait-open\n"
    "waits until the port is opened (connected). --unplug-after closes the terminal and\n"
    "removes the link (stops listening), --replug-after makes a new one later. Command\n"
    "texts received are printed and answered with the model's acknowledgement character.\n"
    "--stay keeps running until SIGTERM or SIGINT.\n"
    "Prints one line per event: plugged, unplugged, sent, ack ok, ack missing, received,\n"
    "answered, unsent.\n";

// Usage errors and setup failures (ini, model, message files) exit 2; an exception while running
// exits 1; otherwise runInstrument's 0 or 1 is returned.
constexpr int kExitUsage = 2;

// Options go straight to the instrument; ini, model and files are read by prepare.
struct Arguments {
    InstrumentOptions options;
    std::optional<std::string> ini;
    std::string model;
    std::vector<std::string> files;
};

// Consumes the value after option argv[i], leaving i on it so the parse loop's ++i goes past it.
std::string valueOf(int& i, int argc, char** argv) {
    if (i + 1 >= argc) throw std::invalid_argument(std::string(argv[i]) + " needs a value");
    return argv[++i];
}

// The whole text must be an unsigned decimal no greater than 86,400,000: "12ms" fails the end
// check, "-5" fails from_chars, "90000000" the bound. The same bound holds for --noise and --seed.
unsigned long number(const std::string& option, const std::string& text) {
    unsigned long value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value > 86'400'000)
        throw std::invalid_argument(option + " wants a number, not " + text);
    return value;
}

Milliseconds milliseconds(int& i, int argc, char** argv) {
    const std::string option = argv[i];
    // The option name is copied before valueOf moves i, so the error text names the option, not
    // its value.
    return Milliseconds(number(option, valueOf(i, argc, argv)));
}

Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    InstrumentOptions& options = arguments.options;
    // The seed defaults to a random one, so noise bytes and chunk sizes differ between runs unless
    // --seed fixes them.
    options.seed = std::random_device{}();
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--link")
            options.linkPath = valueOf(i, argc, argv);
        else if (argument == "--listen")
            options.listenUrl = valueOf(i, argc, argv);
        else if (argument == "--ini")
            arguments.ini = valueOf(i, argc, argv);
        else if (argument == "--noise")
            options.noise = static_cast<unsigned>(number(argument, valueOf(i, argc, argv)));
        else if (argument == "--chunks")
            options.chunks = true;
        else if (argument == "--gap")
            options.gap = milliseconds(i, argc, argv);
        else if (argument == "--wait-open")
            options.waitOpen = true;
        else if (argument == "--unplug-after")
            options.unplugAfter = milliseconds(i, argc, argv);
        else if (argument == "--replug-after")
            options.replugAfter = milliseconds(i, argc, argv);
        else if (argument == "--stay")
            options.stay = true;
        else if (argument == "--seed")
            options.seed = static_cast<unsigned>(number(argument, valueOf(i, argc, argv)));
        else if (argument.size() > 1 && argument[0] == '-')
            throw std::invalid_argument("unknown option " + argument);
        else
            positional.push_back(argument);
    }
    // Equal emptiness means both or neither were given; exactly one of --link and --listen is
    // accepted.
    if (options.linkPath.empty() == options.listenUrl.empty())
        throw std::invalid_argument("one of --link PATH and --listen URL is required");
    if (!options.listenUrl.empty() && !NetworkListener::isNetworkUrl(options.listenUrl))
        throw std::invalid_argument("--listen wants rfc2217:// or tcp://, not " +
                                    options.listenUrl);
    // MODEL is required; the file list may be empty, and then no message is sent.
    if (positional.empty()) throw std::invalid_argument("no MODEL");
    if (options.replugAfter && !options.unplugAfter)
        throw std::invalid_argument("--replug-after belongs to --unplug-after");
    arguments.model = positional.front();
    // Files are sent in the order given.
    arguments.files.assign(positional.begin() + 1, positional.end());
    return arguments;
}

// A character code field of an equipment entry: empty for none.
std::optional<char> characterCode(const std::string& field, const std::string& what) {
    // The trimmed field must be the canonical decimal form of 0 to 255: "6" gives character 6,
    // while "06", "+6" or "6x" fail the to_string comparison and throw.
    const std::string text = calvetor::trim(field);
    if (text.empty()) return std::nullopt;
    const long code = capture::leadingInteger(text);
    if (code < 0 || code > 255 || std::to_string(code) != text)
        throw std::runtime_error(what + " is not a character code: " + text);
    return static_cast<char>(code);
}

ModelLine readModel(const std::string& iniPath, const std::string& model) {
    const capture::IniFile ini(iniPath);
    const auto entries = capture::ReadEquipmentEntries(ini);
    // A missing [Equipment] list and a model without a usable entry both throw runtime_error,
    // which main turns into status 2.
    if (!entries) throw std::runtime_error(iniPath + " has no [Equipment] list");
    const auto entry = capture::FindEquipmentEntry(*entries, model);
    if (!entry) throw std::runtime_error(iniPath + " has no usable [Equipment] entry of " + model);

    ModelLine line;
    // The rate must be positive, as the instrument's character time is derived from it.
    line.baudRate = capture::leadingInteger(entry->baudRate);
    if (line.baudRate <= 0) throw std::runtime_error("no baud rate for " + model);
    line.firstChar = characterCode(entry->firstChar, "first character");
    line.lastChar = characterCode(entry->lastChar, "last character");
    line.responseChar = characterCode(entry->responseChar, "response character");
    const long timeout = capture::leadingInteger(entry->inTimeOut);
    // A missing or non-positive input time-out keeps the default 1000 ms, which sets the ack
    // deadline.
    if (timeout > 0) line.inputTimeout = Milliseconds(timeout);
    return line;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The model's line and the messages; throws std::runtime_error.
ModelLine prepare(Arguments& arguments) {
    // Without --ini, the ini file of the resolved program folder is used.
    const std::string ini =
        arguments.ini ? *arguments.ini
                      : capture::ProgramPaths(capture::resolveProgramFolder(std::nullopt)).ini();
    const ModelLine model = readModel(ini, arguments.model);
    // Every message file is read here, before the instrument plugs in, so an unreadable file stops
    // the program with status 2 and nothing sent.
    for (const std::string& file : arguments.files)
        arguments.options.messages.push_back({file, readFile(file)});
    return model;
}

} // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    try {
        // Only std::invalid_argument from parsing prints the usage text.
        arguments = parseArguments(argc, argv);
    } catch (const std::invalid_argument& error) {
        std::cerr << "calvetor-sim: " << error.what() << "\n" << kUsage;
        return kExitUsage;
    }
    ModelLine model;
    try {
        // prepare also fills arguments.options.messages, which runInstrument then sends.
        model = prepare(arguments);
    } catch (const std::exception& error) {
        std::cerr << "calvetor-sim: " << error.what() << "\n";
        return kExitUsage;
    }
    try {
        // Events go to standard output, one line each; diagnostics stay on standard error.
        return runInstrument(model, arguments.options, std::cout);
    } catch (const std::exception& error) {
        std::cerr << "calvetor-sim: " << error.what() << "\n";
        return 1;
    }
}
