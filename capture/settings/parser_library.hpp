// The parsing library libCalvetorData.so, loaded once for the whole program
// on first use, and the objects the channels create from it by ProgID.
#pragma once

#include "app/clock.hpp"

#include <calvetor/calvetor_data.hpp>

#include <memory>
#include <optional>
#include <string>

namespace calvetor::capture {

inline constexpr const char* kParserProgId = "CalvetorData.clsCalvetor";

class ParserLibrary {
  public:
    // The library beside the program (a build tree), else the installed one.
    ParserLibrary() = default;
    // Exactly this file.
    explicit ParserLibrary(std::string path) : path_(std::move(path)) {}
    // The program's library, as above; an installed one keeps its error log
    // in `folder` (the program folder), as it may not write in its own.
    static ParserLibrary LoggingInto(std::string folder);

    // A new object of the class `progid`. Throws Error (cannot create
    // object) when the library cannot be loaded or has no such class.
    data::Object create(const char* progid);

    // Fixes the exam date and time that the objects give the messages they
    // parse (a message received earlier); nullopt gives them the clock again.
    // False when no object has been created yet or the library refuses.
    bool setHeaderTime(const std::optional<LocalDateTime>& time);

  private:
    std::optional<std::string> path_;
    std::string installedLogFolder_;
    std::shared_ptr<const data::Library> library_;
};

} // namespace calvetor::capture
