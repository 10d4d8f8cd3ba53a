/*
 * Holds the program's web settings in insertion order: "Local File" first, then each further type
 * whose INI section is not empty. Entries are looked up by 1-based position or by case-insensitive
 * type name. Add keys an entry by its type name, so a second entry of the same type raises
 * run-time error 457. SaveAll writes back by type.
 */
#include "web_connections.hpp"

#include "app/error.hpp"
#include "app/text.hpp"
#include "connection_types.hpp"

namespace calvetor::capture {
namespace {

constexpr long kKeyInUse = 457;

} // namespace

void WebConnections::LoadAll(IniFile& ini, Reporter& reporter) {
    entries_.clear();
    // The "Local File" entry keeps type 0 and reads no INI section.
    Add(std::make_unique<clsWebParams>(ini, reporter));
    for (std::int32_t type = kLocalFile + 1; type <= kLastConnectionType; ++type) {
        // A type whose section holds no keys gets no entry.
        if (ini.ReadSection(WebConnectionSection(type)).empty()) continue;
        auto entry = std::make_unique<clsWebParams>(ini, reporter);
        entry->setEMRConnectType(type);
        if (entry->ReadWebParams()) Add(std::move(entry));
    }
}

clsWebParams* WebConnections::Item(std::size_t position) const {
    if (position < 1 || position > entries_.size()) return nullptr;
    return entries_[position - 1].get();
}

clsWebParams* WebConnections::Item(std::string_view typeName) const {
    for (const auto& entry : entries_)
        if (equalsNoCase(ConnectionTypeName(entry->EMRConnectType()), typeName)) return entry.get();
    return nullptr;
}

bool WebConnections::HasEntry(std::int32_t type) const {
    return Item(ConnectionTypeName(type)) != nullptr;
}

clsWebParams& WebConnections::Add(std::unique_ptr<clsWebParams> entry) {
    if (HasEntry(entry->EMRConnectType()))
        throw RuntimeError(kKeyInUse, "This key is already associated with an element of this "
                                      "collection");
    entries_.push_back(std::move(entry));
    return *entries_.back();
}

bool WebConnections::SaveAll() {
    bool allWritten = true;
    // SaveAll goes by type, not by position, so the type-0 entry is never written. WriteWebParams
    // sits on the left of &&, so every entry is written even after an earlier write failed.
    for (std::int32_t type = kLocalFile + 1; type <= kLastConnectionType; ++type)
        if (clsWebParams* entry = Item(ConnectionTypeName(type)))
            allWritten = entry->WriteWebParams() && allWritten;
    return allWritten;
}

} // namespace calvetor::capture
