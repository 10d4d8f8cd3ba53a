/*
 * Reads the recorded messages from a corpus folder: each subfolder names a model, and each .msg
 * file inside it is one message, read whole as bytes. Only one level of subfolders is read.
 */
#include "corpus.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace calvetor::bench {

std::vector<CorpusMessage> loadCorpus(const std::filesystem::path& folder) {
    std::vector<CorpusMessage> messages;
    for (const auto& modelFolder : std::filesystem::directory_iterator(folder)) {
        if (!modelFolder.is_directory()) continue;
        for (const auto& file : std::filesystem::directory_iterator(modelFolder.path())) {
            if (file.path().extension() != ".msg") continue;
            std::ifstream in(file.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            messages.push_back(
                {modelFolder.path().filename().string(), file.path().stem().string(), bytes.str()});
        }
    }
    // An empty corpus is an error, not an empty benchmark run.
    if (messages.empty()) throw std::runtime_error("no messages in " + folder.string());
    // Folder listing order is unspecified, so sorting by model then name keeps registration order
    // and benchmark names the same on every run.
    std::sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
        return std::tie(a.model, a.name) < std::tie(b.model, b.name);
    });
    return messages;
}

} // namespace calvetor::bench
