/*
 * Keeps the sets of object files in Unsent/ on disk and reads them back. keep writes a new set
 * folder and its note, setNote rewrites the note, remove deletes both, and setAsideRefused moves
 * both to Refused/ with the archive's answer. all and at rebuild KeptSet values from the folders,
 * so a KeptSet is a snapshot and the disk holds the state. The note sits beside the set folder,
 * not in it.
 */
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
// Unsent/ is for its owner only (0700); notes and answers are written with mode 0600.
constexpr fs::perms kPrivateFolder = fs::perms::owner_all;
constexpr mode_t kNoteMode = 0600;

std::string withoutSlash(const std::string& folder) {
    // Drops one trailing slash, so ".../A.dicom/" becomes ".../A.dicom".
    return folder.empty() || folder.back() != '/' ? folder : folder.substr(0, folder.size() - 1);
}

// The note beside the folder: ".../A.dicom/" gives ".../A.dicom.note".
std::string notePathOf(const std::string& folder) {
    return withoutSlash(folder) + kNoteExtension;
}

constexpr std::string_view kChannelLine = "channel ";

void writeNote(const KeptSet& set) {
    // The reason stays on the first line, whatever a peer's answer held.
    std::string reason = set.note;
    std::replace_if(
        reason.begin(), reason.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    // For example, the note "not stored: X\nY" on channel 2 is written as "not stored: X
    // Y\nchannel 2\n".
    const std::string text =
        reason + "\n" + std::string(kChannelLine) + std::to_string(set.deviceNumber) + "\n";
    if (!replaceFileAtomically(notePathOf(set.folder), text, kNoteMode))
        throw std::runtime_error("Can not write " + notePathOf(set.folder));
}

// The channel named by a note's second line; 0 when it names none.
int channelOfNote(const std::string& note) {
    const std::size_t line = note.find('\n');
    if (line == std::string::npos || note.compare(line + 1, kChannelLine.size(), kChannelLine) != 0)
        return 0;
    const std::size_t digit = line + 1 + kChannelLine.size();
    // Only one digit from 1 to 4 is read: "reason\nchannel 3\n" gives 3, and a note without that
    // second line gives 0.
    return digit < note.size() && note[digit] >= '1' && note[digit] <= '4' ? note[digit] - '0' : 0;
}

} // namespace

KeptSet KeptObjects::keep(const std::string& name, const std::vector<MeasurementObject>& objects,
                          const std::string& note, int deviceNumber) const {
    std::error_code failure;
    // Errors here are ignored; create_directory below reports a missing Unsent/.
    fs::create_directories(unsent_, failure);
    fs::permissions(unsent_, kPrivateFolder, failure);
    for (int number = 1;; ++number) {
        const std::string folder =
            unsent_ + name + (number == 1 ? "" : "." + std::to_string(number)) + kSetExtension;
        // create_directory both tests and claims the name. False with no error means the name
        // exists, so the next number is tried: "A.dicom", then "A.2.dicom", then "A.3.dicom".
        if (!fs::create_directory(folder, failure)) {
            if (failure)
                throw std::runtime_error("Can not make " + folder + ": " + failure.message());
            continue; // taken
        }
        KeptSet set{withTrailingSlash(folder), {}, note, deviceNumber};
        try {
            set.files = WriteObjectFiles(objects, set.folder);
            writeNote(set);
        } catch (...) {
            // A failed write removes the new folder, so no partial set is left.
            fs::remove_all(folder, failure);
            throw;
        }
        return set;
    }
}

void KeptObjects::setNote(KeptSet& set, const std::string& note) const {
    set.note = note;
    writeNote(set);
}

void KeptObjects::remove(const KeptSet& set) const {
    std::error_code failure;
    fs::remove_all(set.folder, failure);
    // The folder goes first; a note left behind without its folder is not listed by all.
    if (failure)
        throw std::runtime_error("Can not remove " + set.folder + ": " + failure.message());
    fs::remove(notePathOf(set.folder), failure);
}

void KeptObjects::setAsideRefused(const KeptSet& set, const std::string& answer) const {
    const std::string refused = unsent_ + "Refused/";
    std::error_code failure;
    fs::create_directories(refused, failure);
    const std::string name = fs::path(withoutSlash(set.folder)).filename().string();
    // The folder moves first. If that fails, the set stays in Unsent/ with its note; an error
    // moving the note is ignored.
    fs::rename(withoutSlash(set.folder), refused + name, failure);
    if (failure) throw std::runtime_error("Can not move " + set.folder + ": " + failure.message());
    fs::rename(notePathOf(set.folder), notePathOf(refused + name), failure);
    if (!replaceFileAtomically(refused + name + kAnswerExtension, answer + "\n", kNoteMode))
        throw std::runtime_error("Can not write " + refused + name + kAnswerExtension);
}

std::vector<KeptSet> KeptObjects::all() const {
    std::vector<KeptSet> found;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(unsent_, failure)) {
        const std::string path = entry.path().string();
        // Notes, answers and Refused/ are not folders ending in ".dicom", so they are skipped.
        if (!entry.is_directory() || entry.path().extension() != kSetExtension) continue;
        found.push_back(at(path));
    }
    // Oldest first by the folder's write time; notes are written beside the folder, so rewriting
    // them leaves that time alone.
    std::stable_sort(found.begin(), found.end(),
                     [](const KeptSet& a, const KeptSet& b) { return a.keptAt < b.keptAt; });
    return found;
}

KeptSet KeptObjects::at(const std::string& folder) {
    KeptSet set{withTrailingSlash(withoutSlash(folder)), {}, "", 0};
    std::error_code failure;
    set.keptAt = fs::last_write_time(withoutSlash(folder), failure);
    for (const auto& entry : fs::directory_iterator(set.folder, failure))
        if (entry.is_regular_file() && entry.path().extension() == ".dcm")
            set.files.push_back(entry.path().string());
    // Sorted by name, so a set's files come in the same order on every read; a missing note gives
    // an empty note and channel 0.
    std::sort(set.files.begin(), set.files.end());
    const std::string note = readWholeFile(notePathOf(set.folder)).value_or("");
    set.note = note.substr(0, note.find('\n'));
    set.deviceNumber = channelOfNote(note);
    return set;
}

} // namespace calvetor::capture::dicom
