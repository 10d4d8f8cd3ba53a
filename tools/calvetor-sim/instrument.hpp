// The simulated instrument: sends message files over a pseudo-terminal (or a
// network port) at
// the model's character rate, waits for its acknowledgement, answers the
// command texts it receives, and can be unplugged and plugged in again.
// Every event is one line on standard output.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace calvetor::sim {

using Milliseconds = std::chrono::milliseconds;

// What the site's [Equipment] entry says of the model.
struct ModelLine {
    long baudRate = 9600;
    std::optional<char> firstChar, lastChar, responseChar;
    Milliseconds inputTimeout{1000};
};

struct Message {
    std::string file;
    std::string bytes;
};

struct InstrumentOptions {
    std::string linkPath;  // a pseudo-terminal's link, or
    std::string listenUrl; // the network port the program connects to
    std::vector<Message> messages;
    unsigned noise = 0;  // garbage bytes before each message
    bool chunks = false; // random write sizes
    Milliseconds gap{0};
    bool waitOpen = false;
    std::optional<Milliseconds> unplugAfter, replugAfter;
    bool stay = false;
    unsigned seed = 0;
};

// A command text is complete when the line has been quiet this long (the
// program sends each one in a single write; command texts of some models
// carry characters after ETX, so ETX does not end one).
inline constexpr Milliseconds kCommandQuietPeriod{100};

// Runs until the messages are sent and the unplugging is done (or, with
// `stay`, until SIGTERM or SIGINT). Returns the exit status: 0, or 1 when
// messages stayed unsent because the device was never plugged in again.
int runInstrument(const ModelLine& model, const InstrumentOptions& options, std::ostream& events);

} // namespace calvetor::sim
