#include "unsent_documents.hpp"

#include "app/error.hpp"
#include "app/files.hpp"
#include "app/text.hpp"
#include "output_names.hpp"
#include "settings/connection_types.hpp"
#include "settings/ini_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

constexpr const char* kDocumentExtension = ".xml";
constexpr const char* kAnswerExtension = ".answer";
constexpr const char* kClaimExtension = ".target";
constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateFolder = 0700;

struct NoteKind {
    Destination::Kind kind;
    const char* extension;
    const char* section;
};

constexpr std::array<NoteKind, 3> kNoteKinds{{
    {Destination::Kind::Upload, ".upload", "Upload"},
    {Destination::Kind::Folder, ".folder", "Folder"},
    {Destination::Kind::SavedDestination, ".saved", "Saved"},
}};

const NoteKind& noteKindOf(Destination::Kind kind) {
    return *std::find_if(kNoteKinds.begin(), kNoteKinds.end(),
                         [kind](const NoteKind& item) { return item.kind == kind; });
}

std::string stemOf(const std::string& documentPath) {
    return documentPath.substr(0, documentPath.size() - std::strlen(kDocumentExtension));
}

std::string notePathOf(const std::string& documentPath, Destination::Kind kind) {
    return stemOf(documentPath) + noteKindOf(kind).extension;
}

std::string answerPathOf(const std::string& documentPath) {
    return stemOf(documentPath) + kAnswerExtension;
}

// A model name could hold a "/"; the file must stay in the folder.
std::string fileStemOf(const std::string& name) {
    std::string stem = name;
    std::replace(stem.begin(), stem.end(), '/', '_');
    return stem;
}

bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

void makeFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), kPrivateFolder) != 0 && errno != EEXIST)
        throw FileAccessError(folder, errno);
}

bool nameTaken(const std::string& path) {
    if (exists(path) || exists(answerPathOf(path)) || exists(stemOf(path) + kClaimExtension))
        return true;
    return std::any_of(kNoteKinds.begin(), kNoteKinds.end(), [&path](const NoteKind& note) {
        return exists(notePathOf(path, note.kind));
    });
}

// "<stem>.xml", or "<stem>.2.xml", "<stem>.3.xml", ... when a document or
// a file beside one has that name.
std::string freeDocumentPath(const std::string& stem) {
    std::string path = stem + kDocumentExtension;
    for (int copy = 2; nameTaken(path); ++copy)
        path = stem + "." + std::to_string(copy) + kDocumentExtension;
    return path;
}

// The name a document is kept under: its upload or file name, as far as
// it is known before its delivery.
std::string keptNameOf(const Destination& destination) {
    if (destination.kind == Destination::Kind::Upload) return destination.uploadName;
    if (!destination.namedAt) return destination.equipName;
    return OutputFileName(destination.equipName, true, *destination.namedAt);
}

std::string noteText(const KeptDocument& document) {
    const Destination& to = document.destination;
    const char* section = noteKindOf(to.kind).section;
    IniText note;
    switch (to.kind) {
    case Destination::Kind::Upload:
        note.set(section, "UploadName", to.uploadName);
        note.set(section, "Connection", ConnectionTypeName(to.connectType));
        note.set(section, "WebDeviceID", to.deviceId);
        break;
    case Destination::Kind::Folder:
        note.set(section, "Folder", to.folder);
        note.set(section, "UniqueName", to.uniqueName ? "Y" : "N");
        [[fallthrough]];
    case Destination::Kind::SavedDestination:
        note.set(section, "EquipName", to.equipName);
        if (to.namedAt) note.set(section, "NamedAt", isoDateTimeText(*to.namedAt));
        break;
    }
    if (document.deviceNumber > 0)
        note.set(section, "Device", std::to_string(document.deviceNumber));
    note.set(section, "Sequence", std::to_string(document.sequence));
    return note.text();
}

std::optional<KeptDocument> readNote(const std::string& documentPath, const NoteKind& kind) {
    const std::optional<std::string> text = readWholeFile(notePathOf(documentPath, kind.kind));
    if (!text) return std::nullopt;
    const IniText note(*text);
    const auto value = [&note, &kind](const char* key) { return note.value(kind.section, key); };
    const auto sequence = value("Sequence");
    if (!sequence) return std::nullopt;
    KeptDocument document{documentPath,
                          {},
                          static_cast<int>(leadingInteger(value("Device").value_or(""))),
                          leadingInteger(*sequence)};
    Destination& to = document.destination;
    to.kind = kind.kind;
    switch (kind.kind) {
    case Destination::Kind::Upload: {
        const auto name = value("UploadName");
        const auto connection = value("Connection");
        if (!name || !connection) return std::nullopt;
        to = Destination::upload(*name, ConnectionTypeFromName(*connection),
                                 value("WebDeviceID").value_or(""));
        break;
    }
    case Destination::Kind::Folder:
        to.folder = value("Folder").value_or("");
        to.uniqueName = value("UniqueName").value_or("N") == "Y";
        if (to.folder.empty()) return std::nullopt;
        [[fallthrough]];
    case Destination::Kind::SavedDestination:
        to.equipName = value("EquipName").value_or("");
        if (const auto namedAt = value("NamedAt")) to.namedAt = parseIsoDateTime(*namedAt);
        if (to.equipName.empty()) return std::nullopt;
        break;
    }
    return document;
}

std::optional<KeptDocument> readKept(const std::string& documentPath) {
    for (const NoteKind& kind : kNoteKinds)
        if (exists(notePathOf(documentPath, kind.kind))) return readNote(documentPath, kind);
    return std::nullopt;
}

void removeNotes(const std::string& documentPath) {
    for (const NoteKind& kind : kNoteKinds)
        unlink(notePathOf(documentPath, kind.kind).c_str());
}

} // namespace

Destination Destination::upload(std::string uploadName, std::int32_t connectType,
                                std::string deviceId) {
    Destination to;
    to.kind = Kind::Upload;
    to.uploadName = std::move(uploadName);
    to.connectType = connectType;
    to.deviceId = std::move(deviceId);
    return to;
}

Destination Destination::inFolder(std::string folder, std::string equipName, bool uniqueName,
                                  std::optional<LocalDateTime> namedAt) {
    Destination to;
    to.kind = Kind::Folder;
    to.folder = std::move(folder);
    to.equipName = std::move(equipName);
    to.uniqueName = uniqueName;
    to.namedAt = namedAt;
    return to;
}

Destination Destination::savedNext(std::string equipName, std::optional<LocalDateTime> namedAt) {
    Destination to;
    to.kind = Kind::SavedDestination;
    to.equipName = std::move(equipName);
    to.namedAt = namedAt;
    return to;
}

std::string Destination::queueKey(int deviceNumber) const {
    switch (kind) {
    case Kind::Upload:
        return "upload " + std::to_string(connectType) + " " + deviceId;
    case Kind::Folder:
        return "folder " + folder;
    case Kind::SavedDestination:
        break;
    }
    return "device " + std::to_string(deviceNumber);
}

KeptDocument UnsentDocuments::keep(const Destination& destination, int deviceNumber,
                                   const std::string& document) {
    const std::lock_guard oneAtATime(keeping_);
    makeFolder(folder_);
    if (lastSequence_ < 0) {
        lastSequence_ = 0;
        for (const KeptDocument& earlier : all())
            lastSequence_ = std::max(lastSequence_, earlier.sequence);
    }
    const std::string path = freeDocumentPath(folder_ + fileStemOf(keptNameOf(destination)));
    const KeptDocument kept{path, destination, deviceNumber, lastSequence_ + 1};
    const std::string notePath = notePathOf(path, destination.kind);
    // The note goes first: a document is only ever found with its note.
    if (!replaceFileAtomically(notePath, noteText(kept), kPrivateFile))
        throw FileAccessError(notePath, errno);
    if (!replaceFileAtomically(path, document, kPrivateFile)) {
        const int code = errno;
        unlink(notePath.c_str());
        throw FileAccessError(path, code);
    }
    lastSequence_ = kept.sequence;
    return kept;
}

std::vector<KeptDocument> UnsentDocuments::all() const {
    std::vector<KeptDocument> documents;
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, failure)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file(failure) || !name.ends_with(kDocumentExtension)) continue;
        if (auto document = readKept(entry.path().string())) documents.push_back(*document);
    }
    std::sort(documents.begin(), documents.end(), [](const auto& a, const auto& b) {
        return a.sequence != b.sequence ? a.sequence < b.sequence : a.path < b.path;
    });
    return documents;
}

void UnsentDocuments::redirect(KeptDocument& document, const Destination& destination) const {
    KeptDocument redirected = document;
    redirected.destination = destination;
    const std::string notePath = notePathOf(document.path, destination.kind);
    if (!replaceFileAtomically(notePath, noteText(redirected), kPrivateFile))
        throw FileAccessError(notePath, errno);
    if (destination.kind != document.destination.kind)
        unlink(notePathOf(document.path, document.destination.kind).c_str());
    document = std::move(redirected);
}

std::string UnsentDocuments::text(const KeptDocument& document) {
    int code = 0;
    std::optional<std::string> text = readWholeFile(document.path, &code);
    if (!text) throw FileAccessError(document.path, code);
    return *text;
}

void UnsentDocuments::remove(const KeptDocument& document) {
    if (unlink(document.path.c_str()) != 0 && errno != ENOENT)
        throw FileAccessError(document.path, errno);
    removeNotes(document.path);
    unlink(claimPathOf(document).c_str());
}

void claimKept(const std::string& claimFile, const std::string& keptPath) {
    if (!claimFile.empty()) replaceFileAtomically(claimFile, keptPath, kPrivateFile);
}

std::string UnsentDocuments::claimPathOf(const KeptDocument& document) {
    return stemOf(document.path) + kClaimExtension;
}

std::string UnsentDocuments::setAsideRefused(const KeptDocument& document,
                                             const std::string& answer) const {
    const std::string folder = refusedFolder();
    makeFolder(folder);
    const std::string name = std::filesystem::path(document.path).filename().string();
    const std::string path = freeDocumentPath(folder + stemOf(name));
    if (!replaceFileAtomically(answerPathOf(path), answer, kPrivateFile))
        throw FileAccessError(answerPathOf(path), errno);
    if (rename(document.path.c_str(), path.c_str()) != 0) {
        const int code = errno;
        unlink(answerPathOf(path).c_str());
        throw FileAccessError(document.path, code);
    }
    // Without its note the document would be lost to a later resend.
    const Destination::Kind kind = document.destination.kind;
    if (rename(notePathOf(document.path, kind).c_str(), notePathOf(path, kind).c_str()) != 0) {
        const int code = errno;
        if (rename(path.c_str(), document.path.c_str()) == 0) unlink(answerPathOf(path).c_str());
        throw FileAccessError(notePathOf(document.path, kind), code);
    }
    return path;
}

} // namespace calvetor::capture
