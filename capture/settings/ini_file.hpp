// The INI file as the program's settings code sees it: values read and
// written key by key, with the rules of the Windows profile functions the
// file format comes from. Sections and keys match without regard to case and
// the first match wins; a read keeps at most 254 characters of a value; a
// write replaces the key's line, adds the key to its section or adds the
// section, and keeps every other line of the file exactly as it was.
//
// Every write replaces the file in one step (a temporary file in the same
// folder renamed over it), so a crash never leaves it half-written. A new
// file is readable by its owner only, as it holds a recoverable password; an
// existing file keeps its permissions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calvetor::capture {

struct IniEntry {
    std::string key;
    std::string value;
};

// The text of an INI file, line by line.
class IniText {
  public:
    explicit IniText(std::string_view text = {});

    // The value of the first `key` in the first section named `section`.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // The entries of the first section named `section`, in file order.
    std::vector<IniEntry> entries(std::string_view section) const;
    void set(std::string_view section, std::string_view key, std::string_view value);

    std::string text() const;

  private:
    struct Line {
        std::string content;
        std::string ending; // "\r\n", "\n" or "" for a last line without one
    };
    struct Range {
        std::size_t header, end; // header line; one past the section's last line
    };

    std::optional<Range> findSection(std::string_view section) const;
    std::optional<std::size_t> findKey(const Range& range, std::string_view key) const;

    std::vector<Line> lines_;
    std::string newline_ = "\r\n";
};

class IniFile {
  public:
    // What a read keeps of a value: the profile functions' 255-character
    // buffer less its terminating NUL.
    static constexpr std::size_t kMaxValueLength = 254;

    explicit IniFile(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // The value of `key` in `section`, or `fallback` when there is none (also
    // when the file cannot be read).
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view fallback = {}) const;
    // The entries of `section` (none when it is missing or the file cannot be
    // read), values cut as GetString cuts them.
    std::vector<IniEntry> ReadSection(std::string_view section) const;
    // Writes one key; false when the file could not be read or replaced, or
    // when the key or value would break the file's lines.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Writes several keys of one section in one replacement of the file. A
    // key or value that would break the file's lines is left out; the result
    // is false when any key was not written.
    bool WriteEntries(std::string_view section, const std::vector<IniEntry>& entries);

  private:
    std::optional<std::string> readText() const;

    std::string path_;
};

} // namespace calvetor::capture
