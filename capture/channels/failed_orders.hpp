// Orders/Failed/ in the program folder: the input documents that were not
// delivered (they failed to load or translate, or the instrument did not
// answer), each NAME.xml with NAME.reason beside it, the error text and
// time. Moving NAME.xml back into the input folder sends it again.
#pragma once

#include "app/program_folder.hpp"

#include <optional>
#include <string>

namespace calvetor::capture {

inline constexpr const char* kFailedOrdersFolder = "Orders/Failed/";

class FailedOrders {
  public:
    explicit FailedOrders(const ProgramPaths& paths) : paths_(paths) {}

    struct Kept {
        std::string path;           // of the kept document
        bool sourceRemoved = false; // false: the input folder would not let it go
    };
    // Moves the document at `source` (named `name`, open for reading as `fd`)
    // into the folder under a name no other kept document has, and writes
    // its reason beside it. Where it cannot be moved it is copied through
    // `fd` and then removed. nullopt, with the reason in errno, when nothing
    // could be kept.
    std::optional<Kept> keep(const std::string& source, const std::string& name, int fd,
                             const std::string& reason);

    std::string folder() const { return paths_.file(kFailedOrdersFolder); }

  private:
    const ProgramPaths& paths_;
};

} // namespace calvetor::capture
