// The recorded messages of tests/corpus/<model id>/NAME.msg, the benchmarks'
// input.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace calvetor::bench {

struct CorpusMessage {
    std::string model; // the library's model id, as the folder names it
    std::string name;  // the file name without ".msg"
    std::string bytes;
};

// Every message of the corpus folder, sorted by model and name.
std::vector<CorpusMessage> loadCorpus(const std::filesystem::path& folder);

} // namespace calvetor::bench
