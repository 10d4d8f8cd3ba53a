// The program-wide list of web settings, one clsWebParams per connection
// type, keyed by the type name. Position 1 always holds type 0 ("Local
// File"), so position type + 1 belongs to type `type`.
#pragma once

#include "web_params.hpp"

#include <memory>
#include <vector>

namespace calvetor::capture {

class WebConnections {
  public:
    // Starts the list anew: "Local File" without reading anything, then every
    // further type whose INI section holds at least one key.
    void LoadAll(IniFile& ini, Reporter& reporter);

    std::size_t Count() const { return entries_.size(); }
    // By 1-based position; nullptr when there is none.
    clsWebParams* Item(std::size_t position) const;
    // By type name, case ignored; nullptr when there is no entry.
    clsWebParams* Item(std::string_view typeName) const;
    bool HasEntry(std::int32_t type) const;

    // Adds `entry` under its type's name. A type that already has an entry
    // is a run-time error (the key is taken).
    clsWebParams& Add(std::unique_ptr<clsWebParams> entry);

    // Writes the entries of types 1 and above; false when any write failed.
    bool SaveAll();

  private:
    std::vector<std::unique_ptr<clsWebParams>> entries_;
};

} // namespace calvetor::capture
