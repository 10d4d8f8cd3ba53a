#include "unsent_documents.hpp"

#include "app/error.hpp"
#include "app/files.hpp"
#include "app/text.hpp"
#include "settings/connection_types.hpp"
#include "settings/ini_file.hpp"

#include <algorithm>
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
constexpr const char* kNoteExtension = ".upload";
constexpr const char* kAnswerExtension = ".answer";
constexpr const char* kNoteSection = "Upload";
constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateFolder = 0700;

std::string stemOf(const std::string& documentPath) {
    return documentPath.substr(0, documentPath.size() - std::strlen(kDocumentExtension));
}

std::string notePathOf(const std::string& documentPath) {
    return stemOf(documentPath) + kNoteExtension;
}

std::string answerPathOf(const std::string& documentPath) {
    return stemOf(documentPath) + kAnswerExtension;
}

// A model name could hold a "/"; the file must stay in the folder.
std::string fileStemOf(const std::string& uploadName) {
    std::string stem = uploadName;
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

// "<stem>.xml", or "<stem>.2.xml", "<stem>.3.xml", ... when a document, note
// or answer of that name is there.
std::string freeDocumentPath(const std::string& stem) {
    std::string path = stem + kDocumentExtension;
    for (int copy = 2; exists(path) || exists(notePathOf(path)) || exists(answerPathOf(path));
         ++copy)
        path = stem + "." + std::to_string(copy) + kDocumentExtension;
    return path;
}

std::string noteText(const KeptDocument& document) {
    IniText note;
    note.set(kNoteSection, "UploadName", document.uploadName);
    note.set(kNoteSection, "Connection", ConnectionTypeName(document.connectType));
    note.set(kNoteSection, "WebDeviceID", document.deviceId);
    note.set(kNoteSection, "Sequence", std::to_string(document.sequence));
    return note.text();
}

std::optional<KeptDocument> readNote(const std::string& documentPath) {
    const std::optional<std::string> text = readWholeFile(notePathOf(documentPath));
    if (!text) return std::nullopt;
    const IniText note(*text);
    const auto name = note.value(kNoteSection, "UploadName");
    const auto connection = note.value(kNoteSection, "Connection");
    const auto sequence = note.value(kNoteSection, "Sequence");
    if (!name || !connection || !sequence) return std::nullopt;
    return KeptDocument{documentPath, *name, ConnectionTypeFromName(*connection),
                        note.value(kNoteSection, "WebDeviceID").value_or(""),
                        leadingInteger(*sequence)};
}

} // namespace

KeptDocument UnsentDocuments::keep(const std::string& uploadName, std::int32_t connectType,
                                   const std::string& deviceId, const std::string& document) {
    makeFolder(folder_);

    long newest = 0;
    for (const KeptDocument& earlier : all())
        newest = std::max(newest, earlier.sequence);

    const std::string path = freeDocumentPath(folder_ + fileStemOf(uploadName));

    const KeptDocument kept{path, uploadName, connectType, deviceId, newest + 1};
    // The note goes first: a document is only ever found with its note.
    if (!replaceFileAtomically(notePathOf(path), noteText(kept), kPrivateFile))
        throw FileAccessError(notePathOf(path), errno);
    if (!replaceFileAtomically(path, document, kPrivateFile)) {
        const int code = errno;
        unlink(notePathOf(path).c_str());
        throw FileAccessError(path, code);
    }
    return kept;
}

std::vector<KeptDocument> UnsentDocuments::kept(std::int32_t connectType) const {
    std::vector<KeptDocument> documents = all();
    std::erase_if(documents, [connectType](const KeptDocument& document) {
        return document.connectType != connectType;
    });
    std::sort(documents.begin(), documents.end(), [](const auto& a, const auto& b) {
        return a.sequence != b.sequence ? a.sequence < b.sequence : a.path < b.path;
    });
    return documents;
}

std::vector<KeptDocument> UnsentDocuments::all() const {
    std::vector<KeptDocument> documents;
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, failure)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file(failure) || !name.ends_with(kDocumentExtension)) continue;
        if (auto document = readNote(entry.path().string())) documents.push_back(*document);
    }
    return documents;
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
    unlink(notePathOf(document.path).c_str());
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
    if (rename(notePathOf(document.path).c_str(), notePathOf(path).c_str()) != 0) {
        const int code = errno;
        if (rename(path.c_str(), document.path.c_str()) == 0) unlink(answerPathOf(path).c_str());
        throw FileAccessError(notePathOf(document.path), code);
    }
    return path;
}

} // namespace calvetor::capture
