#include "parser_library.hpp"

#include "app/error.hpp"

namespace calvetor::capture {
namespace {

[[noreturn]] void cannotCreate(const char* progid, const std::string& reason) {
    throw Error(codes::kCannotCreateObject, "clsCommParams",
                std::string("Cannot create object ") + progid + " (" + reason + ")");
}

} // namespace

data::Object ParserLibrary::create(const char* progid) {
    try {
        if (!library_)
            library_ = path_ ? data::Library::load(*path_) : data::Library::loadBesideProgram();
        if (auto object = library_->create(progid)) return std::move(*object);
    } catch (const data::Error& error) {
        cannotCreate(progid, error.what());
    }
    cannotCreate(progid, "no such class");
}

} // namespace calvetor::capture
