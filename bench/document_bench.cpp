/*
 * Registers a Document benchmark for each corpus message that parses and yields a document, and
 * times only the output stage's BuildXMLDocument. One SiteProgram, built over a temporary copy of
 * the example site folder, supplies the channel, the parser object and the output stage that
 * registration and every benchmark share. Each message is parsed for real before timing.
 * ParsedMessage then hands that answer to the stage again without parsing, while its other reads
 * go to the library object.
 */
#include "benchmarks.hpp"

#include "app/clock.hpp"
#include "app/program_folder.hpp"
#include "app/reporter.hpp"
#include "app/user_prompt.hpp"
#include "output/output_stage.hpp"
#include "output/unsent_documents.hpp"
#include "settings/comm_params.hpp"
#include "settings/parser_library.hpp"
#include "settings/web_connections.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

namespace calvetor::bench {
namespace {

namespace fs = std::filesystem;
using namespace capture;

// Writes any message the program would show to standard error and answers Ok, so no dialog waits
// for a user.
class SilentPrompt final : public UserPrompt {
  public:
    MessageAnswer showMessage(const std::string& text, const std::string& title, MessageIcon,
                              MessageButtons) override {
        std::cerr << "calvetor-bench: " << title << ": " << text << "\n";
        return MessageAnswer::Ok;
    }
};

// A parser object whose message has been parsed already: the parse answers
// what it answered then, and everything else is read from the library.
class ParsedMessage final : public ParserObject {
  public:
    ParsedMessage(ParserObject& parsed, std::string answer)
        : parsed_(parsed), answer_(std::move(answer)) {}

    // Both arguments are ignored and the answer captured at construction comes back, so the timed
    // loop never parses again.
    std::string ParseInputDataStream(const std::string&, const std::string&) override {
        return answer_;
    }
    std::optional<std::string> Text(const char* property) const override {
        return parsed_.Text(property);
    }
    std::optional<bool> Flag(const char* property) const override { return parsed_.Flag(property); }
    std::optional<std::optional<Recordset>> RecordsetOf(const char* member,
                                                        const char* property) const override {
        return parsed_.RecordsetOf(member, property);
    }

  private:
    ParserObject& parsed_;
    std::string answer_;
};

// A program folder in the temporary folder with the example site's INI file
// and templates, and the capture program's objects over it.
class SiteProgram {
  public:
    // Members are built in declaration order, not in the order listed here. Each member must
    // therefore be declared after everything its constructor is handed: reporter_ needs paths_,
    // prompt_, view_ and clock_, and stage_ needs most of the rest.
    SiteProgram()
        : paths_(makeFolder()), ini_(paths_.ini()), reporter_(paths_, prompt_, view_, clock_),
          parser_(library_.create(kParserProgId)), channel_(ini_),
          outbox_(paths_.folder() + "Unsent/"), uploadServices_{reporter_, transport_, clock_,
                                                                paths_.folder(), outbox_},
          uploads_(uploadServices_),
          stage_({paths_, reporter_, prompt_, clock_, connections_, uploads_, outbox_}) {}
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~SiteProgram() {
        std::error_code ignored;
        fs::remove_all(paths_.folder(), ignored);
    }
    SiteProgram(const SiteProgram&) = delete;
    SiteProgram& operator=(const SiteProgram&) = delete;

    clsCommParams& channel() { return channel_; }
    const data::Object& parser() const { return parser_; }
    OutputStage& stage() { return stage_; }

  private:
    static std::string makeFolder() {
        // mkdtemp rewrites the trailing XXXXXX in place and creates the folder, which is why it
        // gets folder.data().
        std::string folder = (fs::temp_directory_path() / "calvetor-bench-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no temporary folder");
        for (const auto& file : fs::directory_iterator(CALVETOR_SITE_DIR))
            if (file.is_regular_file()) fs::copy_file(file.path(), folder / file.path().filename());
        // The folder is handed on with a trailing slash, because the constructor appends "Unsent/"
        // to paths_.folder() with no separator of its own.
        return folder + "/";
    }

    SilentPrompt prompt_;
    NoAppWindow view_;
    SystemClock clock_;
    ProgramPaths paths_;
    IniFile ini_;
    Reporter reporter_;
    ParserLibrary library_;
    data::Object parser_;
    clsCommParams channel_;
    WebConnections connections_;
    CurlTransport transport_; // uploads are not timed
    UnsentDocuments outbox_;
    UploadServices uploadServices_;
    Uploads uploads_;
    OutputStage stage_;
};

} // namespace

void registerDocumentBenchmarks(const std::vector<CorpusMessage>& messages) {
    // Static, so the program outlives registration and serves the benchmarks that main runs later;
    // all of them share its one parser object and channel.
    static SiteProgram program;
    // Parses the message on the channel's object; the answer when a document
    // comes of it.
    const auto parsed = [](const CorpusMessage& message) -> std::optional<std::string> {
        clsCommParams& channel = program.channel();
        channel.setDeviceName(message.model);
        LibraryParserObject library(program.parser());
        std::string answer = library.ParseInputDataStream(channel.EquipName(), message.bytes);
        // An answer without "Was OK", in any letter case, means no document, and the message gets
        // no benchmark.
        if (!ContainsNoCase(answer, "Was OK")) return std::nullopt;
        ParsedMessage once(library, answer);
        if (program.stage().BuildXMLDocument(channel, once, message.bytes, 1).outcome !=
            DocumentOutcome::Built)
            return std::nullopt;
        return answer;
    };
    for (const CorpusMessage& message : messages) {
        if (!parsed(message)) continue; // no document to time
        benchmark::RegisterBenchmark(
            ("Document/" + message.model + "/" + message.name).c_str(),
            [&message, parsed](benchmark::State& state) {
                // The shared parser holds whichever message registration parsed last, so this
                // message is parsed again before timing, and ParsedMessage replays its answer.
                const auto answer = parsed(message);
                clsCommParams& channel = program.channel();
                LibraryParserObject library(program.parser());
                ParsedMessage once(library, answer.value_or(""));
                for (auto _ : state)
                    benchmark::DoNotOptimize(
                        program.stage().BuildXMLDocument(channel, once, message.bytes, 1));
            })
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace calvetor::bench
