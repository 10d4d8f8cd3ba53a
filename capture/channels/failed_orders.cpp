/*
 * Keeps an undelivered input document in the failed-orders folder: it is renamed in under the
 * first free numbered name, or copied through its open descriptor where renaming fails, and a
 * reason file is written beside it. A number counts as used once its .reason file exists.
 * RENAME_NOREPLACE and O_EXCL turn a name that appeared in the meantime into EEXIST, which moves
 * the search on to the next number. Every failure returns nullopt with its cause left in errno.
 */
#include "failed_orders.hpp"

#include "app/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

// Beyond this many documents of one name the folder wants tidying; the
// document stays where it is.
constexpr int kMaxSameName = 1000;

// Drops the last four characters, the ".xml" the input scan requires: "ORDER.xml" gives "ORDER". A
// name of four characters or fewer is kept whole and then has no extension.
std::string stemOf(const std::string& name) {
    return name.size() > 4 ? name.substr(0, name.size() - 4) : name;
}

// A new file at `target` with the whole content of `fd`, synced.
bool copyInto(int fd, const std::string& target) {
    // O_EXCL makes an existing target fail with EEXIST, which keep treats as a used number; 0600
    // leaves the copy readable only by its owner.
    const UniqueFd copy(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!copy) return false;
    off_t offset = 0;
    for (;;) {
        // With &offset given, sendfile reads fd from the start without moving its file position,
        // whatever reads came before; up to 1 MiB per call until it returns 0 at end of file.
        const ssize_t sent = ::sendfile(copy.get(), fd, &offset, 1 << 20);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) break;
        // Success only once the copy is synced, so the source is unlinked afterwards only behind a
        // durable copy.
        if (sent == 0) return ::fsync(copy.get()) == 0;
    }
    // errno is saved across the unlink of the partial copy so the caller sees why the copy failed.
    const int reason = errno;
    ::unlink(target.c_str());
    errno = reason;
    return false;
}

} // namespace

std::optional<FailedOrders::Kept> FailedOrders::keep(const std::string& source,
                                                     const std::string& name, int fd,
                                                     const std::string& reason) {
    std::error_code failure;
    std::filesystem::create_directories(folder(), failure);
    if (failure) {
        errno = failure.value();
        return std::nullopt;
    }
    const std::string stem = stemOf(name);
    const std::string extension = name.substr(stem.size());
    // Names run NAME.xml, NAME-2.xml up to NAME-1000.xml: with ORDER.reason and ORDER-2.reason
    // present, the third pass keeps ORDER-3.xml.
    for (int number = 1; number <= kMaxSameName; ++number) {
        const std::string keptStem =
            folder() + stem + (number == 1 ? "" : "-" + std::to_string(number));
        const std::string kept = keptStem + extension;
        struct stat taken {};
        // The reason file marks the number as used, so a kept document moved back out for
        // resending does not free its number for another.
        if (::lstat((keptStem + ".reason").c_str(), &taken) == 0) continue;

        Kept result{kept, true};
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) continue;
            // Another file system, or a folder that lets nothing go.
            if (!copyInto(fd, kept)) {
                // A copy target that appeared meanwhile also moves on to the next number; any
                // other copy failure ends the search.
                if (errno == EEXIST) continue;
                return std::nullopt;
            }
            // The copy is kept even when the source will not go; sourceRemoved tells the caller to
            // avoid taking it again.
            result.sourceRemoved = ::unlink(source.c_str()) == 0;
        }
        replaceFileAtomically(keptStem + ".reason", reason, 0600);
        return result;
    }
    // Every number up to kMaxSameName is used.
    errno = EEXIST;
    return std::nullopt;
}

} // namespace calvetor::capture
