#include "kept_objects.hpp"

#include "app/files.hpp"
#include "app/program_folder.hpp"
#include "object_files.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace calvetor::capture::dicom {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetExtension = ".dicom";
constexpr const char* kNoteExtension = ".note";
constexpr const char* kAnswerExtension = ".answer";
constexpr fs::perms kPrivateFolder = fs::perms::owner_all;
constexpr mode_t kNoteMode = 0600;

std::string withoutSlash(const std::string& folder) {
    return folder.empty() || folder.back() != '/' ? folder : folder.substr(0, folder.size() - 1);
}

std::string notePathOf(const std::string& folder) {
    return withoutSlash(folder) + kNoteExtension;
}

void writeNote(const std::string& folder, const std::string& note) {
    if (!replaceFileAtomically(notePathOf(folder), note + "\n", kNoteMode))
        throw std::runtime_error("Can not write " + notePathOf(folder));
}

} // namespace

KeptSet KeptObjects::keep(const std::string& name, const std::vector<MeasurementObject>& objects,
                          const std::string& note) const {
    std::error_code failure;
    fs::create_directories(unsent_, failure);
    fs::permissions(unsent_, kPrivateFolder, failure);
    for (int number = 1;; ++number) {
        const std::string folder =
            unsent_ + name + (number == 1 ? "" : "." + std::to_string(number)) + kSetExtension;
        if (!fs::create_directory(folder, failure)) {
            if (failure)
                throw std::runtime_error("Can not make " + folder + ": " + failure.message());
            continue; // taken
        }
        KeptSet set{withTrailingSlash(folder), {}, note};
        try {
            set.files = WriteObjectFiles(objects, set.folder);
            writeNote(set.folder, note);
        } catch (...) {
            fs::remove_all(folder, failure);
            throw;
        }
        return set;
    }
}

void KeptObjects::setNote(KeptSet& set, const std::string& note) const {
    writeNote(set.folder, note);
    set.note = note;
}

void KeptObjects::remove(const KeptSet& set) const {
    std::error_code failure;
    fs::remove_all(set.folder, failure);
    if (failure)
        throw std::runtime_error("Can not remove " + set.folder + ": " + failure.message());
    fs::remove(notePathOf(set.folder), failure);
}

void KeptObjects::setAsideRefused(const KeptSet& set, const std::string& answer) const {
    const std::string refused = unsent_ + "Refused/";
    std::error_code failure;
    fs::create_directories(refused, failure);
    const std::string name = fs::path(withoutSlash(set.folder)).filename().string();
    fs::rename(withoutSlash(set.folder), refused + name, failure);
    if (failure) throw std::runtime_error("Can not move " + set.folder + ": " + failure.message());
    fs::rename(notePathOf(set.folder), notePathOf(refused + name), failure);
    if (!replaceFileAtomically(refused + name + kAnswerExtension, answer + "\n", kNoteMode))
        throw std::runtime_error("Can not write " + refused + name + kAnswerExtension);
}

std::vector<KeptSet> KeptObjects::all() const {
    std::vector<std::pair<fs::file_time_type, KeptSet>> found;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(unsent_, failure)) {
        const std::string path = entry.path().string();
        if (!entry.is_directory() || entry.path().extension() != kSetExtension) continue;
        found.emplace_back(fs::last_write_time(path, failure), at(path));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<KeptSet> sets;
    for (auto& [time, set] : found)
        sets.push_back(std::move(set));
    return sets;
}

KeptSet KeptObjects::at(const std::string& folder) {
    KeptSet set{withTrailingSlash(withoutSlash(folder)), {}, ""};
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(set.folder, failure))
        if (entry.is_regular_file() && entry.path().extension() == ".dcm")
            set.files.push_back(entry.path().string());
    std::sort(set.files.begin(), set.files.end());
    const std::string note = readWholeFile(notePathOf(set.folder)).value_or("");
    set.note = note.substr(0, note.find('\n'));
    return set;
}

} // namespace calvetor::capture::dicom
