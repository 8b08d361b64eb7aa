#pragma once
// The repository administrator's credentials, one file per repository server:
// <directory>/<server>.pw, one line holding the sealed text "user:password"
// (platform/crypto, bound to the server name), mode 0600.

#include <string>

namespace ombrey {

// A text that held a secret, wiped before its memory is given back.
struct SecretText {
    std::string text;
    SecretText() = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText();
};

// A server name becomes part of a path, so only data source names pass:
// 1 to 32 letters, digits, "_" and "-".
bool isValidServerName(const char* server);

// Writes a new file beside the old one and renames it over, so a failed store
// keeps the previous good file. Returns 0 or -1, as the export does.
int storeAdminCredentials(const char* server, const char* user, const char* password, const char* directory);

// Reads and opens the file. On failure both texts are emptied and false is returned.
bool getAdminCredentials(const char* server, const char* directory, std::string& user, SecretText& password);

}  // namespace ombrey
