// calvetor-dicom-bench PORT: the DICOM road against an archive listening on
// 127.0.0.1:PORT with AE title ARCHIVE (scripts/bench-dicom.sh starts one):
// one message's objects built and stored, association included (median of
// 50), and 1,000 messages in a row (objects per second, resident memory).
#include "output/dicom/archive_store.hpp"
#include "output/dicom/object_files.hpp"
#include "output/dicom/site_context.hpp"
#include "settings/parser_library.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace calvetor;
using namespace calvetor::capture;
namespace fs = std::filesystem;
using Stopwatch = std::chrono::steady_clock;

// A corpus message by model folder and file name, which readMessage joins under the corpus folder.
struct Message {
    const char* model;
    const char* file;
};

// One of each DICOM kind: lensometry, autorefraction with keratometry, the
// refractor head's refraction and acuity, tonometry, pachymetry.
constexpr Message kMessages[] = {{"NV-310", "both-eyes.msg"},
                                 {"WM-810", "both-eyes.msg"},
                                 {"Visiquant", "all-blocks.msg"},
                                 {"TQ-410", "bracket-both-eyes.msg"},
                                 {"uDex", "five-and-six-tokens.msg"}};

std::string readMessage(const Message& message) {
    std::ifstream in(std::string(CALVETOR_CORPUS_DIR) + "/" + message.model + "/" + message.file,
                     std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The second field of /proc/self/statm is the resident page count, scaled here by the page size in
// kilobytes: with 4096-byte pages, 1,000 resident pages give 4,000 kB.
long residentKilobytes() {
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Parses the five corpus messages once, up front, so that each delivery times only building the
// DICOM objects, writing them to a scratch folder and storing them in the archive.
class Road {
  public:
    explicit Road(std::uint16_t port)
        : folder_(fs::temp_directory_path() / "calvetor-dicom-bench") {
        fs::create_directories(folder_);
        for (const Message& message : kMessages) {
            // Each message gets a fresh parser object, and ReadMessageRecords turns what it parsed
            // into the records that deliver builds from.
            data::Object parser = library_.create("CalvetorData.clsCalvetor");
            parser.parse(message.model, readMessage(message));
            const LibraryParserObject object(parser);
            records_.push_back(dicom::ReadMessageRecords(object));
        }
        site_.institution = "Bench";
        archive_ = {"ARCHIVE", "127.0.0.1", port};
    }
    ~Road() { fs::remove_all(folder_); }

    // Builds, writes and stores message `index`; the count of its objects.
    std::size_t deliver(std::size_t index) {
        // The index wraps over the parsed messages: with five of them, index 7 delivers the third,
        // the Visiquant message.
        const dicom::MessageRecords& records = records_[index % records_.size()];
        dicom::ObjectContext context = dicom::SiteContext(records, site_, {});
        context.patient.id = "BENCH-1";
        const auto objects = dicom::BuildMeasurementObjects(records, context);
        const std::vector<std::string> files = dicom::WriteObjectFiles(objects, folder_.string());
        const dicom::StoreOutcome outcome =
            dicom::StoreObjectFiles({"CALVETOR", archive_, files, 30});
        // The files are removed before the outcome is checked, so a failed store also leaves none
        // in the scratch folder.
        for (const std::string& file : files)
            fs::remove(file);
        // Any outcome but Stored ends the run through main's catch, with the outcome's text.
        if (outcome.kind != dicom::StoreOutcome::Kind::Stored)
            throw std::runtime_error("not stored: " + outcome.text);
        return objects.size();
    }

  private:
    fs::path folder_;
    ParserLibrary library_;
    std::vector<dicom::MessageRecords> records_;
    DicomSettings site_;
    dicom::Node archive_;
};

// Steady-clock time elapsed, as fractional milliseconds, so sub-millisecond deliveries still
// register.
double millisecondsSince(Stopwatch::time_point start) {
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

} // namespace

// Exits 2 on a wrong argument count, and 1 on any exception, including a port text that std::stoi
// cannot read or a store that fails.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: calvetor-dicom-bench PORT\n";
        return 2;
    }
    try {
        Road road(static_cast<std::uint16_t>(std::stoi(argv[1])));
        // The third entry of kMessages, the refractor head's message, is the one timed alone.
        constexpr std::size_t kVisiquant = 2;
        std::vector<double> times;
        std::size_t objects = 0;
        for (int run = 0; run < 20; ++run) {
            const auto start = Stopwatch::now();
            objects = road.deliver(kVisiquant);
            times.push_back(millisecondsSince(start));
        }
        // With 20 sorted times, the median printed is element 10, the upper of the two middle
        // ones; the worst is the last.
        std::sort(times.begin(), times.end());
        std::printf("one message (%zu objects) built and stored: median %.1f ms, worst %.1f ms "
                    "(goal <= 50 ms)\n",
                    objects, times[times.size() / 2], times.back());

        constexpr std::size_t kMessagesInARow = 1000;
        std::size_t stored = 0;
        long residentAt100 = 0;
        const auto start = Stopwatch::now();
        // The deliveries cycle through all five messages, each one 200 times over the 1,000.
        for (std::size_t message = 0; message < kMessagesInARow; ++message) {
            stored += road.deliver(message);
            // Resident memory is taken after the 100th delivery and again at the end, so growth
            // over the other 900 shows.
            if (message + 1 == 100) residentAt100 = residentKilobytes();
        }
        // The rate counts DICOM objects, not messages, since deliver returns each message's object
        // count.
        const double seconds = millisecondsSince(start) / 1000.0;
        std::printf("%zu messages in a row: %zu objects in %.1f s, %.0f objects/s; resident "
                    "memory %ld kB after 100 messages, %ld kB after %zu\n",
                    kMessagesInARow, stored, seconds, stored / seconds, residentAt100,
                    residentKilobytes(), kMessagesInARow);
    } catch (const std::exception& failure) {
        std::cerr << "calvetor-dicom-bench: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
