/*
 * Tracks which documents in one input folder are ready to take. entries_ holds one Entry per name
 * the channel takes, fed by inotify events read at each look or by listing the folder when there
 * is no watch or events were lost. remembered_ holds documents not to be offered again while their
 * size, times and identity stay as recorded. look() drops entries whose file has gone and forgets
 * remembered looks that no longer match. It then offers regular files and links that were closed
 * after writing or have stayed unchanged for settleLooks_ looks, oldest first. A watch that fails
 * or ends is tried again at the next look.
 */
#include "input_folder.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <set>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

// IN_ONLYDIR refuses a watch on anything but a directory; IN_EXCL_UNLINK stops events for files
// already unlinked; the SELF events report the folder itself going.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO |
                                         IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF |
                                         IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// File systems whose files are written by other machines, unseen by inotify.
constexpr std::array<unsigned long, 11> kRemoteFileSystems = {
    0x6969,     // NFS
    0x517B,     // SMB
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2
    0x65735546, // FUSE (sshfs and the like)
    0x01021997, // 9P
    0x00C36400, // Ceph
    0x5346414F, // AFS
    0x73757245, // Coda
    0x564C,     // NCP
    0x47504653, // GPFS
};

// A folder whose type cannot be read counts as local, so a watch is tried.
bool isRemote(const std::string& folder) {
    struct statfs status {};
    if (::statfs(folder.c_str(), &status) != 0) return false;
    const auto type = static_cast<unsigned long>(status.f_type);
    return std::find(kRemoteFileSystems.begin(), kRemoteFileSystems.end(), type) !=
           kRemoteFileSystems.end();
}

// Full nanoseconds, so two writes within one second still differ: 5 s and 20 ns gives 5000000020.
long long nanoseconds(const timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

FileLook lookOf(const struct stat& status) {
    return {status.st_size, nanoseconds(status.st_mtim), nanoseconds(status.st_ctim), status.st_dev,
            status.st_ino};
}

void InputFolder::open(const std::string& folder, int settleLooks, bool useInotify) {
    stopWatch();
    remembered_.clear();
    folder_ = folder;
    settleLooks_ = settleLooks;
    useInotify_ = useInotify;
    startWatch();
}

void InputFolder::startWatch() {
    // Without a watch, look() lists the folder each time and readiness rests on settling alone.
    if (!useInotify_ || isRemote(folder_)) return;
    UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!watch || ::inotify_add_watch(watch.get(), folder_.c_str(), kWatchedEvents) < 0) return;
    watch_ = std::move(watch);
    // The watch reports only changes from now on, so the next look also lists the folder;
    // documents already there get no writer history and must settle.
    relist_ = true; // what was there before the watch began
}

void InputFolder::stopWatch() {
    watch_.reset();
    entries_.clear();
}

std::vector<InputFolder::Ready> InputFolder::look() {
    if (folder_.empty()) return {};
    if (!watch_) startWatch();
    if (watch_) readEvents();
    // std::exchange clears relist_ as it is read, so one request gives one listing.
    if (!watch_ || std::exchange(relist_, false)) list();

    std::vector<Ready> ready;
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        const std::string& name = entry->first;
        struct stat status {};
        // Gone since the event or listing: both its entry and any remembered look are dropped, so
        // a new file of that name starts fresh.
        if (::lstat((folder_ + name).c_str(), &status) != 0) {
            remembered_.erase(name);
            entry = entries_.erase(entry);
            continue;
        }
        const FileLook now = lookOf(status);
        const auto remembered = remembered_.find(name);
        // A remembered document that changed in any way becomes offerable again.
        if (remembered != remembered_.end() && remembered->second != now)
            remembered_.erase(remembered);
        // A link is offered so that taking it reports it; it is never followed.
        const bool offered =
            (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) && !remembered_.contains(name);
        Entry& state = entry->second;
        // An entry marked as being written is never offered and its settle history is cleared.
        // Otherwise written (from inotify) makes it ready at once, else it must settle: with
        // settleLooks_ 3 the same look is needed on four looks in a row (steady counts 0, 1, 2,
        // 3), and with 0 the first look suffices.
        if (state.writing)
            state.lastLook.reset();
        else if (offered && (state.written || settled(state, now)))
            ready.push_back({name, now});
        ++entry;
    }
    // Oldest modification first, name breaking ties, so orders reach the instrument in the order
    // they were written.
    std::sort(ready.begin(), ready.end(), [](const Ready& a, const Ready& b) {
        return a.look.modifiedNs != b.look.modifiedNs ? a.look.modifiedNs < b.look.modifiedNs
                                                      : a.name < b.name;
    });
    return ready;
}

bool InputFolder::settled(Entry& entry, const FileLook& now) {
    // Any difference in size, times, device or inode restarts the count at 0.
    if (entry.lastLook == now) {
        ++entry.steadyLooks;
    } else {
        entry.lastLook = now;
        entry.steadyLooks = 0;
    }
    return entry.steadyLooks >= settleLooks_;
}

void InputFolder::readEvents() {
    // Aligned so each inotify_event can be read in place; reading stops when the nonblocking
    // descriptor has nothing left.
    alignas(inotify_event) char buffer[16 * 1024];
    // Ends once onEvent has dropped the watch.
    while (watch_) {
        const ssize_t count = ::read(watch_.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            onEvent(event->mask, event->len > 0 ? std::string_view(event->name) : "");
            // Each record is the fixed header followed by len bytes of padded name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void InputFolder::onEvent(std::uint32_t mask, std::string_view name) {
    // Entries keep their history; the next look only adds what the listing shows.
    if (mask & IN_Q_OVERFLOW) {
        relist_ = true; // events were lost: what is there counts as unseen
        return;
    }
    // The watch is gone (IN_IGNORED follows its removal, e.g. the folder deleted or unmounted).
    if (mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        stopWatch(); // the folder went; the next look watches what is there then
        return;
    }
    // Nameless events concern the folder itself; names the channel never takes get no entry and
    // cost nothing.
    if (name.empty() || !takes_(name)) return;
    if (mask & (IN_DELETE | IN_MOVED_FROM)) {
        // A name moved or deleted away loses its history and any remembered look.
        if (const auto entry = entries_.find(name); entry != entries_.end()) entries_.erase(entry);
        if (const auto kept = remembered_.find(name); kept != remembered_.end())
            remembered_.erase(kept);
        return;
    }
    // try_emplace keeps an existing entry's settle history.
    Entry& entry = entries_.try_emplace(std::string(name)).first->second;
    if (mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
        entry.writing = false;
        entry.written = true;
    } else if (mask & IN_MODIFY) {
        // A modification after a close cancels written until the next close.
        entry.writing = true;
        entry.written = false;
    } else if (mask & IN_CREATE) {
        // A symbolic link, or a new name for an existing file (a hard link),
        // is never written.
        struct stat status {};
        // A hard link or symbolic link gets no close-after-write, so it counts as written at once;
        // a new plain file counts as being written.
        const bool made = ::lstat((folder_ + std::string(name)).c_str(), &status) == 0 &&
                          (S_ISLNK(status.st_mode) || status.st_nlink > 1);
        entry.writing = !made;
        entry.written = made;
    }
}

void InputFolder::list() {
    const std::unique_ptr<DIR, DirCloser> listing(::opendir(folder_.c_str()));
    if (!listing) {
        entries_.clear();
        return;
    }
    // Entries still listed keep their history; the rest are erased.
    std::set<std::string, std::less<>> present;
    while (const dirent* found = ::readdir(listing.get())) {
        const std::string_view name = found->d_name;
        if (!takes_(name)) continue;
        present.emplace(name);
        entries_.try_emplace(std::string(name));
    }
    std::erase_if(entries_, [&](const auto& entry) { return !present.contains(entry.first); });
}

void InputFolder::remember(const std::string& name, const FileLook& look) {
    // Replaces any earlier look for the name.
    remembered_[name] = look;
}

void InputFolder::forget(const std::string& name) {
    // Only a name with an entry is touched; it is offered again only after settling or a new
    // close.
    if (const auto entry = entries_.find(name); entry != entries_.end()) entry->second = Entry{};
}

} // namespace calvetor::capture
