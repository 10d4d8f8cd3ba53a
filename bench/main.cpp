// calvetor-bench: the library's and the output stage's micro benchmarks over
// the recorded messages; Google Benchmark's own flags select and repeat them.
#include "benchmarks.hpp"

#include "settings/equipment.hpp"
#include "settings/ini_file.hpp"

#include <benchmark/benchmark.h>

#include <iostream>

int main(int argc, char** argv) {
    using namespace calvetor;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    try {
        static const auto messages = bench::loadCorpus(CALVETOR_CORPUS_DIR);
        const capture::IniFile site(CALVETOR_SITE_DIR "/CalvetorCapture.ini");
        const auto equipment =
            capture::ReadEquipmentEntries(site).value_or(std::vector<std::string>{});
        bench::registerParseBenchmarks(messages, equipment);
        bench::registerDocumentBenchmarks(messages);
    } catch (const std::exception& error) {
        std::cerr << "calvetor-bench: " << error.what() << "\n";
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
