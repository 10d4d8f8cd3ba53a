/*
 * Registers a Parse benchmark for each corpus message. It times the library's parse together with
 * reading back what the output stage reads, through the C interface wrapper. Each benchmark also
 * reports the message's size and how long the message would take on the fastest serial line the
 * site's equipment entries set for the model, so parse time can be set against transmission time.
 */
#include "benchmarks.hpp"
#include "serial_line.hpp"

#include "output/parser_object.hpp"
#include "settings/parser_library.hpp"

#include <benchmark/benchmark.h>

#include <array>

namespace calvetor::bench {
namespace {

struct RecordMembers {
    const char* flag;
    const char* member;
    const char* recordset;
};

// What the output stage reads of a parsed message: the header texts, the
// flags, and the recordset of every record that holds data.
constexpr std::array<const char*, 6> kHeaderTexts{"CompanyName", "Model",     "ExamDate",
                                                  "ExamTime",    "PatientID", "PatientName"};
constexpr std::array<RecordMembers, 10> kRecords{{
    {"HasLMData", "mobjLMDataObject", "LMDataRecordset"},
    {"HasAuPhData", "mobjAuPhDataObject", "AuPhDataRecordset"},
    {"HasARData", "mobjARDataObject", "ARDataRecordset"},
    {"HasKMData", "mobjKMDataObject", "KMDataRecordset"},
    {"HasKMPeriphData", "mobjKMPeriphDataObject", "KMPeriphDataRecordset"},
    {"HasIOPData", "mobjIOPDataObject", "IOPDataRecordset"},
    {"HasPachyData", "mobjPachyDataObject", "PachyDataRecordset"},
    {"HasQrxData", "mobjQrxDataObject", "QrxDataRecordset"},
    {"HasQrxSubjData", "mobjQrxSubjDataObject", "QrxDataRecordset"},
    {"HasBinocData", "mobjQrxBinocDataObject", "QrxBinocDataRecordset"},
}};

// A record's recordset is fetched only when its Has flag reads true, and a missing flag counts as
// false; DoNotOptimize keeps each unused read from being dropped.
void readBack(const capture::ParserObject& parser) {
    for (const char* text : kHeaderTexts)
        benchmark::DoNotOptimize(parser.Text(text));
    benchmark::DoNotOptimize(parser.Flag("HasAuPhNearPrsData"));
    for (const RecordMembers& record : kRecords)
        if (parser.Flag(record.flag).value_or(false))
            benchmark::DoNotOptimize(parser.RecordsetOf(record.member, record.recordset));
}

} // namespace

void registerParseBenchmarks(const std::vector<CorpusMessage>& messages,
                             const std::vector<std::string>& equipmentEntries) {
    // Static, so the library lives on after registration while the registered benchmarks run.
    static capture::ParserLibrary library;
    for (const CorpusMessage& message : messages) {
        const auto line = fastestLineOf(equipmentEntries, message.model);
        const double wireMicroseconds = line ? line->wireMicroseconds(message.bytes.size()) : 0.0;
        benchmark::RegisterBenchmark(
            ("Parse/" + message.model + "/" + message.name).c_str(),
            [&message, wireMicroseconds](benchmark::State& state) {
                // One parser object per benchmark run, created outside the timed loop and reused
                // by every iteration.
                const data::Object object = library.create(capture::kParserProgId);
                capture::LibraryParserObject parser(object);
                for (auto _ : state) {
                    benchmark::DoNotOptimize(
                        parser.ParseInputDataStream(message.model, message.bytes));
                    readBack(parser);
                }
                state.counters["bytes"] = static_cast<double>(message.bytes.size());
                // For example, 1,000 bytes on a 9600 baud line with 10 bits per character give
                // about 1,041,667 µs; 0 means no entry names the model.
                state.counters["wire_us"] = wireMicroseconds;
            })
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace calvetor::bench
