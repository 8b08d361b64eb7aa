#pragma once
// The per-user registry and application profile, as a file store.
//
// A key such as "PVO Records/PVO" is one INI-style file,
// $XDG_CONFIG_HOME/PVO Records/PVO.ini (~/.config when the variable is unset
// or not absolute), holding sections of "entry=value" lines. Folders are
// created mode 0700 and files mode 0600. Every write re-reads the file under
// a lock and replaces it whole, so two processes writing one key lose nothing
// and a reader never sees half a file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace pvo::registry {

class PVO_EXPORT Key {
public:
    // Key path segments are separated by "/"; empty, "." and ".." segments
    // are refused (std::invalid_argument), so a key cannot name a file
    // outside the store.
    explicit Key(std::string_view path);

    // The key's file, which need not exist yet.
    const std::string& filePath() const { return file_; }

    // Reads the file anew at each call; section and entry names are matched exactly. The
    // value as stored (nullopt, or the fallback, when absent or the file is missing).
    std::optional<std::string> get(std::string_view section, std::string_view entry) const;
    std::string getString(std::string_view section, std::string_view entry, std::string_view fallback = {}) const;
    // The value read as a decimal integer (leading blanks and sign allowed,
    // stops at the first other character); the fallback when absent.
    int getInt(std::string_view section, std::string_view entry, int fallback) const;

    // Writes fail with std::runtime_error (the message names the file).
    void set(std::string_view section, std::string_view entry, std::string_view value);
    void setInt(std::string_view section, std::string_view entry, int value);
    void remove(std::string_view section, std::string_view entry);
    void removeSection(std::string_view section);

    // The names in file order; empty when the file is missing.
    std::vector<std::string> sections() const;
    std::vector<std::string> entries(std::string_view section) const;

private:
    std::string dir_;
    std::string file_;
};

// The folder under which keys live ($XDG_CONFIG_HOME or ~/.config).
PVO_EXPORT std::string storeRoot();

}  // namespace pvo::registry
