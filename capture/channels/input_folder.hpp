// What a channel's input folder holds that may be taken, and when: a
// document is ready once its writer is done with it. A local folder is
// watched with inotify, which shows every writer whoever it runs as: a
// document seen created or modified is ready only after it has been closed
// after writing (or moved in whole). Where inotify sees no writers (a
// network share) or has no history of a document (one there before the
// watch began), the document is ready once its size and times have stayed
// the same for the settle time.
//
// The folder is looked at once per idle tick of the input scan. The watch's
// events are read at that look, so a folder of many files that will never
// be taken costs nothing while it does not change; without inotify the look
// lists the folder, doing no per-file work for names it never takes.
#pragma once

#include "app/files.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace calvetor::capture {

// What tells one state of a file from another.
struct FileLook {
    off_t size = 0;
    long long modifiedNs = 0;
    long long changedNs = 0;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileLook&) const = default;
};
FileLook lookOf(const struct stat& status);

class InputFolder {
  public:
    // `takes` tells the names of documents from every other name.
    explicit InputFolder(std::function<bool(std::string_view name)> takes)
        : takes_(std::move(takes)) {}

    // Starts over on `folder` (ending in "/"), watching it from now on.
    // `settleLooks`: looks a document without a writer's history must stay
    // unchanged for. `useInotify` false always lists (for tests).
    void open(const std::string& folder, int settleLooks, bool useInotify);
    const std::string& folder() const { return folder_; }

    struct Ready {
        std::string name;
        FileLook look;
    };
    // The documents ready now, oldest first (modification time, then name);
    // remembered documents that have not changed are left out.
    std::vector<Ready> look();

    // Never offers `name` again while it looks as `look`.
    void remember(const std::string& name, const FileLook& look);
    // Forgets the history of `name`: it is ready again only once settled
    // (a document that changed while in hand).
    void forget(const std::string& name);

    bool watched() const { return static_cast<bool>(watch_); }

  private:
    struct Entry {
        bool writing = false; // created or modified, not closed after writing since
        bool written = false; // closed after writing, or moved in whole
        std::optional<FileLook> lastLook;
        int steadyLooks = 0;
    };

    void startWatch();
    void stopWatch();
    void readEvents();
    void onEvent(std::uint32_t mask, std::string_view name);
    void list();
    bool settled(Entry& entry, const FileLook& now);

    std::function<bool(std::string_view)> takes_;
    int settleLooks_ = 0;
    bool useInotify_ = false;
    std::string folder_;
    UniqueFd watch_;
    bool relist_ = false;
    std::map<std::string, Entry, std::less<>> entries_;
    std::map<std::string, FileLook, std::less<>> remembered_;
};

} // namespace calvetor::capture
