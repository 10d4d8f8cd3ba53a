// The benchmark families calvetor-bench registers, one benchmark per corpus
// message: Parse/<model>/<message> (the library through its C interface,
// every record read back as the capture program reads it) and
// Document/<model>/<message> (the output stage from a parsed message to the
// document text).
#pragma once

#include "corpus.hpp"

#include <string>
#include <vector>

namespace calvetor::bench {

void registerParseBenchmarks(const std::vector<CorpusMessage>& messages,
                             const std::vector<std::string>& equipmentEntries);
void registerDocumentBenchmarks(const std::vector<CorpusMessage>& messages);

} // namespace calvetor::bench
