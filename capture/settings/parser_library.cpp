/*
 * Loads the parsing library on the first create call and turns every load or lookup failure into
 * one Error naming the ProgID and its cause. The library then stays loaded for later objects.
 * setHeaderTime works only on a library that is already loaded, so it needs a successful create
 * first.
 */
#include "parser_library.hpp"

#include "app/error.hpp"

#include <calvetor/install_layout.hpp>

namespace calvetor::capture {
namespace {

[[noreturn]] void cannotCreate(const char* progid, const std::string& reason) {
    throw Error(codes::kCannotCreateObject, "clsCommParams",
                std::string("Cannot create object ") + progid + " (" + reason + ")");
}

} // namespace

ParserLibrary ParserLibrary::LoggingInto(std::string folder) {
    ParserLibrary library;
    library.installedLogFolder_ = std::move(folder);
    return library;
}

data::Object ParserLibrary::create(const char* progid) {
    try {
        if (!library_) {
            // library_ is assigned only after a load succeeds. When a load throws, library_ stays
            // empty and the next create tries the load again.
            library_ = path_ ? data::Library::load(*path_)
                             : data::Library::loadForProgram(layout::kLibraryFolderFromPrograms);
            // The log folder is set only for a library that is not beside the program, and only
            // when LoggingInto supplied a folder.
            if (!library_->besideProgram() && !installedLogFolder_.empty())
                library_->setLogFolder(installedLogFolder_);
        }
        if (auto object = library_->create(progid)) return std::move(*object);
    } catch (const data::Error& error) {
        cannotCreate(progid, error.what());
    }
    cannotCreate(progid, "no such class");
}

bool ParserLibrary::setHeaderTime(const std::optional<LocalDateTime>& time) {
    if (!library_) return false;
    // nullopt passes a null time to the library's C API, which brings back the clock. A present
    // time is sent as ISO date-time text.
    if (!time) return library_->api().setFixedTime(nullptr) == CALVETOR_OK;
    return library_->setFixedTime(isoDateTimeText(*time));
}

} // namespace calvetor::capture
