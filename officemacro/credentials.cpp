/*
 * Keeps one administrator logon per server in a sealed file and reads it back. Storing checks the
 * values, joins them as "user:password", seals that line and puts it in place through a temporary
 * file; reading takes the same steps backwards and splits at the first colon. Both directions
 * derive the path and the sealing context from the server name, so they must be given the same
 * name and directory. Plain texts are held in SecretText, which wipes them when it goes out of
 * scope.
 */
#include "officemacro/credentials.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "officemacro/log.h"
#include "officemacro/ombrey.h"
#include "platform/crypto/secrets.h"

namespace ombrey {
namespace {

// The reader's buffers hold this much, terminating zero included.
constexpr std::size_t kMaxValue = OMBREY_BUFFER_SIZE - 1;
// A sealed line of two maximal values stays well below this.
constexpr off_t kMaxFileSize = 8192;

// A null or empty directory means the current one, so null and "SRVA" give "./SRVA.pw". The server
// name goes into the path as it is; both callers check it with isValidServerName first.
std::string credentialPath(const char* directory, const char* server) {
    const std::string dir = directory && *directory ? directory : ".";
    return dir + "/" + server + ".pw";
}

std::string sealContext(const char* server) { return std::string("ombrey.pw:") + server; }

// One write may take only part of the data, so the loop goes on with the rest. An interrupted call
// is repeated, and a result of 0 counts as failure so that the loop cannot spin.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Creating the key file when missing stands in for creating the key container.
bool cryptoInit() {
    logMessage(kLogTrace, "+CryptoInit");
    const std::string keyFile = pvocrypto::keyFilePath();
    try {
        if (pvocrypto::createKeyFile(keyFile)) logFormat(kLogDetail, "Create key container '%s'", keyFile.c_str());
    } catch (const pvocrypto::CryptoError& e) {
        logFormat(kLogError, "Error creating key container! %s", e.what());
        return false;
    }
    logMessage(kLogTrace, "-CryptoInit");
    return true;
}

// The target is touched only by the final rename, after the new content has been written, synced
// and closed. A failure before that leaves an existing credential file as it was.
bool encryptFile(const std::string& text, const std::string& path, const char* server) {
    logMessage(kLogTrace, "+CAPIEncryptFile");
    bool ok = false;
    std::string temp = path + ".XXXXXX";
    int fd = -1;
    bool created = false;
    try {
        if (!cryptoInit()) throw pvocrypto::CryptoError("no key");
        const std::string line = pvocrypto::seal(text, sealContext(server)) + "\n";
        fd = ::mkstemp(temp.data());  // mode 0600, in the target's folder so rename stays atomic
        created = fd >= 0;
        if (fd < 0) {
            logFormat(kLogError, "Error opening Ciphertext file: %s! %s", path.c_str(), std::strerror(errno));
        } else if (!writeAll(fd, line) || ::fsync(fd) != 0) {
            logMessage(kLogError, "Error writing Ciphertext!");
        } else if (::close(fd) != 0) {
            // Cleared even though close failed, so that the cleanup below does not close the same
            // number a second time.
            fd = -1;
            logMessage(kLogError, "Error writing Ciphertext!");
        } else {
            fd = -1;
            if (::rename(temp.c_str(), path.c_str()) != 0)
                logFormat(kLogError, "Error opening Ciphertext file: %s! %s", path.c_str(), std::strerror(errno));
            else ok = true;
        }
    } catch (const pvocrypto::CryptoError& e) {
        logFormat(kLogError, "Error during encryption: %s", e.what());
    }
    if (fd >= 0) ::close(fd);
    // Without a successful mkstemp there is no temporary file of this call to remove.
    if (!ok && created) ::unlink(temp.c_str());
    logMessage(kLogTrace, "-CAPIEncryptFile");
    return ok;
}

bool readSealedLine(const std::string& path, std::string& line) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        logFormat(kLogError, "Error opening Ciphertext file %s!", path.c_str());
        return false;
    }
    struct stat st {};
    // The size is checked before it sets the length of the buffer. Refusing an empty file also
    // makes the later line.back() valid.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxFileSize;
    if (ok) {
        line.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (ok && got < line.size()) {
            const ssize_t n = ::read(fd, line.data() + got, line.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // End of file before the expected size is a failure, so a file that shrank meanwhile
            // is not taken as a shorter line.
            ok = n > 0;
            if (ok) got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (!ok) {
        logMessage(kLogError, "Error reading file header!");
        return false;
    }
    // Drops the newline that encryptFile put behind the sealed text.
    if (line.back() == '\n') line.pop_back();
    return true;
}

bool decryptFile(const std::string& path, const char* server, std::string& text) {
    logMessage(kLogTrace, "+CAPIDecryptFile");
    std::string line;
    bool ok = readSealedLine(path, line);
    if (ok) {
        try {
            logMessage(kLogDetail, "Decrypting data");
            text = pvocrypto::open(line, sealContext(server));
        } catch (const pvocrypto::CryptoError& e) {
            logFormat(kLogError, "Error during decryption of %s: %s", path.c_str(), e.what());
            ok = false;
        }
    }
    logMessage(kLogTrace, "-CAPIDecryptFile");
    return ok;
}

}  // namespace

// Accepts 1 to 32 ASCII letters, digits, "_" or "-". Without "/" and "." the name cannot lead the
// credential path out of its directory.
bool isValidServerName(const char* server) {
    if (!server) return false;
    const std::size_t n = std::strlen(server);
    if (n == 0 || n > 32) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = server[i];
        const bool fine =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!fine) return false;
    }
    return true;
}

int storeAdminCredentials(const char* server, const char* user, const char* password, const char* directory) {
    logMessage(kLogTrace, "+StoreQzAdminCredentials");
    if (!isValidServerName(server)) {
        logMessage(kLogError, "Invalid server name");
        return -1;
    }
    // The reader splits at the first colon, so a user name must not hold one;
    // both values must fit the reader's buffers whole.
    if (!user || !password || !*user || std::strchr(user, ':') || std::strlen(user) > kMaxValue ||
        std::strlen(password) > kMaxValue) {
        logMessage(kLogError, "Invalid user name or password");
        return -1;
    }
    SecretText text;
    // Reserving the full length keeps the appends from reallocating, which would leave a copy of
    // the secret in freed memory that the destructor does not reach.
    text.text.reserve(std::strlen(user) + 1 + std::strlen(password));
    // The password may be empty or hold colons itself: "JOE" and "a:b" give "JOE:a:b", which the
    // reader splits back into the same two values.
    text.text.append(user).append(":").append(password);
    const bool ok = encryptFile(text.text, credentialPath(directory, server), server);
    if (!ok) return -1;
    logMessage(kLogTrace, "-StoreQzAdminCredentials");
    return 0;
}

// OPENSSL_cleanse is used because a plain memset just before the memory is freed may be optimised
// away.
SecretText::~SecretText() { OPENSSL_cleanse(text.data(), text.size()); }

bool getAdminCredentials(const char* server, const char* directory, std::string& user, SecretText& password) {
    logMessage(kLogTrace, "+GetQzAdminCredentials");
    user.clear();
    // Wiped before clear(), which only resets the length and leaves the bytes in memory. Both
    // results are emptied up front, so they are empty whenever the function returns false.
    OPENSSL_cleanse(password.text.data(), password.text.size());
    password.text.clear();
    if (!isValidServerName(server)) {
        logMessage(kLogError, "Invalid server name");
        return false;
    }
    SecretText text;
    if (!decryptFile(credentialPath(directory, server), server, text.text)) {
        logMessage(kLogTrace, "-GetQzAdminCredentials");
        return false;
    }
    const std::size_t colon = text.text.find(':');
    // A text without a colon counts as a user name with an empty password. For "JOE:a:b" the colon
    // is at 3, so the user has 3 bytes and the password 7 - 3 - 1 = 3.
    const std::size_t userLength = colon == std::string::npos ? text.text.size() : colon;
    const std::size_t passwordLength = colon == std::string::npos ? 0 : text.text.size() - colon - 1;
    if (userLength == 0 || userLength > kMaxValue || passwordLength > kMaxValue) {
        logMessage(kLogError, "Credential file holds no valid user name and password");
        logMessage(kLogTrace, "-GetQzAdminCredentials");
        return false;
    }
    user.assign(text.text, 0, userLength);
    if (colon != std::string::npos) password.text.assign(text.text, colon + 1, std::string::npos);
    logMessage(kLogTrace, "-GetQzAdminCredentials");
    return true;
}

}  // namespace ombrey

extern "C" int StoreQzAdminCredentials(const char* server, const char* user, const char* password,
                                       const char* directory) {
    return ombrey::storeAdminCredentials(server, user, password, directory);
}
