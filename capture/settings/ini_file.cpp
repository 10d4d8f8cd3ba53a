/*
 * Parses INI text into lines that keep their own endings, and finds sections and keys by their
 * first case-blind match. Edits touch single lines, so the rest of the text is written back byte
 * for byte. IniFile rereads and reparses the whole file on every call, and each write replaces the
 * file with the edited text.
 */
#include "ini_file.hpp"

#include "app/files.hpp"
#include "app/text.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace calvetor::capture {
namespace {

bool isComment(std::string_view trimmed) {
    // Only a leading ';' marks a comment; a '#' line reads as a key.
    return !trimmed.empty() && trimmed.front() == ';';
}

std::optional<std::string> sectionName(std::string_view line) {
    const std::string trimmed = trimBlanks(line);
    if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
    const std::size_t close = trimmed.find(']');
    // Text after ']' is ignored and a missing ']' takes the rest of the line: "[ A ]x" and "[A"
    // both name "A".
    return trimBlanks(std::string_view(trimmed).substr(
        1, close == std::string::npos ? std::string::npos : close - 1));
}

std::optional<IniEntry> entryOf(std::string_view line) {
    const std::string trimmed = trimBlanks(line);
    if (trimmed.empty() || isComment(trimmed)) return std::nullopt;
    const std::size_t equals = trimmed.find('=');
    // A line without '=' is a key with an empty value, so findKey can still match it.
    if (equals == std::string::npos) return IniEntry{trimmed, ""};
    // Only the first '=' splits: "a = b = c" gives key "a" and value "b = c".
    return IniEntry{trimBlanks(std::string_view(trimmed).substr(0, equals)),
                    trimBlanks(std::string_view(trimmed).substr(equals + 1))};
}

// A value enclosed in a pair of the same quote characters reads without them.
std::string withoutQuotes(std::string value) {
    // A value "abc" in double quotes reads as abc; a lone quote or a mismatched pair is kept
    // whole.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::string cut(std::string value) {
    if (value.size() > IniFile::kMaxValueLength) value.resize(IniFile::kMaxValueLength);
    return value;
}

// Keys and values holding CR or LF are refused, since one entry would become several lines.
bool breaksLines(std::string_view text) {
    return text.find_first_of("\r\n") != text.npos;
}

} // namespace

IniText::IniText(std::string_view text) {
    bool endingSeen = false;
    while (!text.empty()) {
        // Lines end at LF, and a CR just before it joins the ending: "a\r\nb" gives "a" ending in
        // CRLF and "b" with none, so text() rebuilds the input exactly.
        const std::size_t feed = text.find('\n');
        Line line;
        if (feed == std::string_view::npos) {
            line.content = text;
            text = {};
        } else {
            line.content = text.substr(0, feed);
            line.ending = "\n";
            if (!line.content.empty() && line.content.back() == '\r') {
                line.content.pop_back();
                line.ending = "\r\n";
            }
            text.remove_prefix(feed + 1);
            // Added lines copy the first line ending; a file without one keeps CRLF.
            if (!endingSeen) newline_ = line.ending;
            endingSeen = true;
        }
        lines_.push_back(std::move(line));
    }
}

std::optional<IniText::Range> IniText::findSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = sectionName(lines_[i].content);
        if (!name || !equalsNoCase(*name, section)) continue;
        std::size_t end = i + 1;
        // A section runs to the next header of any name; lines before the first header belong to
        // none.
        while (end < lines_.size() && !sectionName(lines_[end].content))
            ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> IniText::findKey(const Range& range, std::string_view key) const {
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const auto entry = entryOf(lines_[i].content);
        if (entry && equalsNoCase(entry->key, key)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniText::value(std::string_view section, std::string_view key) const {
    const auto range = findSection(section);
    if (!range) return std::nullopt;
    const auto index = findKey(*range, key);
    if (!index) return std::nullopt;
    // findKey only returns lines that entryOf accepts, so the dereference holds.
    return withoutQuotes(entryOf(lines_[*index].content)->value);
}

std::vector<IniEntry> IniText::entries(std::string_view section) const {
    std::vector<IniEntry> found;
    const auto range = findSection(section);
    if (!range) return found;
    for (std::size_t i = range->header + 1; i < range->end; ++i)
        if (auto entry = entryOf(lines_[i].content)) {
            entry->value = withoutQuotes(std::move(entry->value));
            found.push_back(std::move(*entry));
        }
    return found;
}

void IniText::set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string line = std::string(key) + "=" + std::string(value);
    const auto terminateLastLine = [this] {
        // Without this, a header or key appended after an unterminated last line would join that
        // line.
        if (!lines_.empty() && lines_.back().ending.empty()) lines_.back().ending = newline_;
    };
    const auto range = findSection(section);
    if (!range) {
        terminateLastLine();
        lines_.push_back({"[" + std::string(section) + "]", newline_});
        lines_.push_back({line, newline_});
        return;
    }
    if (const auto index = findKey(*range, key)) {
        // Only the content is replaced; the line keeps its ending and position.
        lines_[*index].content = line;
        return;
    }
    // A new key goes after the section's last non-blank line, so that blank
    // lines separating it from the next section stay where they are.
    std::size_t at = range->header + 1;
    for (std::size_t i = at; i < range->end; ++i)
        if (!trimBlanks(lines_[i].content).empty()) at = i + 1;
    // For example, header, "a=1", blank, "[B]" puts the new key at index 2, before the blank line.
    if (at == lines_.size()) terminateLastLine();
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{line, newline_});
}

std::string IniText::text() const {
    std::string text;
    for (const Line& line : lines_)
        text += line.content + line.ending;
    return text;
}

std::optional<std::string> IniFile::readText() const {
    int errorNumber = 0;
    auto text = readWholeFile(path_, &errorNumber);
    // A missing file counts as empty text, so reads give fallbacks and the first write creates it;
    // any other read error fails the call.
    if (!text && errorNumber == ENOENT) return std::string();
    return text;
}

std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view fallback) const {
    const auto text = readText();
    const auto value = text ? IniText(*text).value(section, key) : std::nullopt;
    // The fallback is cut to 254 characters as well.
    return cut(value ? *value : std::string(fallback));
}

std::vector<IniEntry> IniFile::ReadSection(std::string_view section) const {
    const auto text = readText();
    if (!text) return {};
    std::vector<IniEntry> entries = IniText(*text).entries(section);
    for (IniEntry& entry : entries)
        entry.value = cut(std::move(entry.value));
    return entries;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    return WriteEntries(section, {{std::string(key), std::string(value)}});
}

bool IniFile::WriteEntries(std::string_view section, const std::vector<IniEntry>& entries) {
    // A bad section name refuses the whole write before the file is read.
    if (breaksLines(section)) return false;
    const auto text = readText();
    if (!text) return false;
    IniText ini(*text);
    bool allWritten = true;
    for (const IniEntry& entry : entries) {
        if (breaksLines(entry.key) || breaksLines(entry.value)) {
            allWritten = false;
            continue;
        }
        ini.set(section, entry.key, entry.value);
    }
    // The file is replaced even when some entries were skipped; the result is still false then.
    return replaceFileAtomically(path_, ini.text(), S_IRUSR | S_IWUSR) && allWritten;
}

} // namespace calvetor::capture
