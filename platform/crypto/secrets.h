#pragma once
// Secrets at rest: values sealed with AES-256-GCM under the installation key
// file. A sealed value is plain ASCII, so it fits a configuration item, an
// INI value or a one-line file. No key is compiled in: without the key file
// nothing can be sealed or opened.

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace pvocrypto {

// Every failure of this layer: a missing or malformed key file, a value that
// does not authenticate, a failure of the cipher library.
class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The key file in use: $PVO_KEY_FILE when set and not empty, else
// $PVOROOT/etc/pvo.key (etc/pvo.key in the current folder when PVOROOT is unset or empty).
PVO_EXPORT std::string keyFilePath();

// Creates a new key file with 32 random bytes, mode 0600, and its folder
// (mode 0700) when missing. Returns false and leaves the file alone when it
// already exists; throws CryptoError when it cannot be made.
PVO_EXPORT bool createKeyFile(const std::string& path);

// Seals `plain` (any bytes). `context` is bound to the value without being
// stored in it: opening succeeds only with the same context (for example the
// name of the thing the secret belongs to), so a value cannot be moved to
// another slot unnoticed. Result: "pvo1:" followed by padded standard
// base64 of nonce (12 bytes) | ciphertext | tag (16 bytes).
PVO_EXPORT std::string seal(std::string_view plain, std::string_view context = {},
                            const std::string& keyFile = keyFilePath());

// Opens a value made by seal. Throws CryptoError when the text is malformed,
// was sealed under another key or context, or was altered.
PVO_EXPORT std::string open(std::string_view sealed, std::string_view context = {},
                            const std::string& keyFile = keyFilePath());

// True when `text` has the outer form of a sealed value (it may still fail to open).
PVO_EXPORT bool looksSealed(std::string_view text);

}  // namespace pvocrypto
