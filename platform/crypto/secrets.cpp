/*
 * Encrypts and decrypts values with AES-256-GCM under a key that is read from its file on each
 * call. seal packs nonce, ciphertext and tag into one buffer and encodes it behind the prefix;
 * open takes the same layout apart and hands back the plaintext only after the tag has matched.
 * Both need a key file that createKeyFile has put in place beforehand. Failures leave as
 * CryptoError, and small guard types release the descriptor, the cipher context and the key on the
 * way out, exceptions included.
 */
#include "platform/crypto/secrets.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/base64/base64.h"

namespace pvocrypto {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::string_view kPrefix = "pvo1:";

// The key lives only as long as one call and is wiped on the way out.
struct Key {
    unsigned char bytes[kKeySize];
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

struct Fd {
    int fd;
    // A failed open leaves a negative number here, which must not reach close().
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads errno as it stands, so call it before any clean-up that could change it.
std::string sysError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

void loadKey(const std::string& path, Key& key) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) throw CryptoError(sysError("cannot open key file", path));
    struct stat st {};
    // The size must match exactly: a key with a newline added, 33 bytes, is refused and not cut to
    // 32. A folder can be opened for reading too, so the file type is checked as well.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeySize))
        throw CryptoError("key file " + path + " is not a 32-byte key");
    std::size_t got = 0;
    // read() may deliver less than asked, so the loop goes on from got. A return of 0 means the
    // file shrank after fstat and ends in the exception.
    while (got < kKeySize) {
        const ssize_t n = ::read(f.fd, key.bytes + got, kKeySize - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw CryptoError(sysError("cannot read key file", path));
        got += static_cast<std::size_t>(n);
    }
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// OpenSSL reports success as 1; 0 and negative results both count as failure.
void check(int ok, const char* what) {
    if (ok != 1) throw CryptoError(std::string("cipher failure: ") + what);
}

}  // namespace

std::string keyFilePath() {
    const char* explicitPath = std::getenv("PVO_KEY_FILE");
    if (explicitPath && *explicitPath) return explicitPath;
    const char* root = std::getenv("PVOROOT");
    if (root && *root) return std::string(root) + "/etc/pvo.key";
    return "etc/pvo.key";
}

bool createKeyFile(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Makes the last folder only: "etc/pvo.key" creates "etc", while a missing parent of that
    // folder ends in the exception. A bare name or "/pvo.key" needs no folder.
    if (slash != std::string::npos && slash > 0) {
        const std::string dir = path.substr(0, slash);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            throw CryptoError(sysError("cannot create folder", dir));
    }
    // A key that exists is kept without writing anything: on a full disk or a read-only folder
    // the installation that holds it still works.
    struct stat existing {};
    // lstat does not follow links, so even a link that points nowhere counts as an existing key
    // and is left alone.
    if (::lstat(path.c_str(), &existing) == 0) return false;
    Key key;
    if (RAND_bytes(key.bytes, kKeySize) != 1) throw CryptoError("no random bytes for a new key");
    std::string temp = path + ".XXXXXX";
    // mkstemp writes the chosen name back into temp. The file sits beside the target because
    // link() cannot cross file systems.
    Fd f{::mkstemp(temp.data())};  // mode 0600
    if (f.fd < 0) throw CryptoError(sysError("cannot create key file", path));
    // The flush comes before link(), so the final name appears only after the bytes were synced. A
    // short write counts as failure.
    if (::write(f.fd, key.bytes, kKeySize) != static_cast<ssize_t>(kKeySize) || ::fsync(f.fd) != 0) {
        // Built before unlink(), which may overwrite errno.
        const std::string message = sysError("cannot write key file", temp);
        ::unlink(temp.c_str());
        throw CryptoError(message);
    }
    // link() never replaces: of two set-ups racing, the first key stays.
    const int linked = ::link(temp.c_str(), path.c_str());
    // Kept for the same reason: the temporary name goes whether or not link() worked, and the
    // cause must outlast that.
    const int e = errno;
    ::unlink(temp.c_str());
    if (linked == 0) return true;
    if (e == EEXIST) return false;
    errno = e;
    throw CryptoError(sysError("cannot create key file", path));
}

std::string seal(std::string_view plain, std::string_view context, const std::string& keyFile) {
    Key key;
    loadKey(keyFile, key);
    // Sealing "secret" (6 bytes) takes 12 + 6 + 16 = 34 bytes, which become 48 base64 characters,
    // 53 with the prefix.
    std::vector<unsigned char> out(kNonceSize + plain.size() + kTagSize);
    // GCM loses both secrecy and authenticity when a nonce repeats under one key, so each call
    // draws a new one.
    if (RAND_bytes(out.data(), kNonceSize) != 1) throw CryptoError("no random bytes for a nonce");
    CipherCtx c;
    if (!c.ctx) throw CryptoError("cipher failure: context");
    check(EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, out.data()), "init");
    int n = 0;
    // With a null output pointer OpenSSL takes the input as associated data, covered by the tag
    // but not encrypted. This has to come before the plaintext.
    if (!context.empty())
        check(EVP_EncryptUpdate(c.ctx, nullptr, &n, bytes(context), static_cast<int>(context.size())), "aad");
    int written = 0;
    if (!plain.empty()) {
        check(EVP_EncryptUpdate(c.ctx, out.data() + kNonceSize, &written, bytes(plain), static_cast<int>(plain.size())),
              "encrypt");
    }
    // GCM has no padding, so this adds no bytes, but it completes the tag, which can be fetched
    // only afterwards.
    check(EVP_EncryptFinal_ex(c.ctx, out.data() + kNonceSize + written, &n), "final");
    check(EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + kNonceSize + plain.size()), "tag");
    return std::string(kPrefix) + pvo::base64::encode(out.data(), out.size());
}

std::string open(std::string_view sealed, std::string_view context, const std::string& keyFile) {
    std::vector<unsigned char> raw;
    // The order matters: the prefix is known to be there before it is cut off, and the size is
    // looked at only after decoding. The least size, 28 bytes, is a sealed empty value.
    if (!looksSealed(sealed) || !pvo::base64::decode(sealed.substr(kPrefix.size()), raw) ||
        raw.size() < kNonceSize + kTagSize)
        throw CryptoError("not a sealed value");
    Key key;
    loadKey(keyFile, key);
    const std::size_t cipherSize = raw.size() - kNonceSize - kTagSize;
    std::string plain(cipherSize, '\0');
    CipherCtx c;
    if (!c.ctx) throw CryptoError("cipher failure: context");
    check(EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, raw.data()), "init");
    int n = 0;
    if (!context.empty())
        check(EVP_DecryptUpdate(c.ctx, nullptr, &n, bytes(context), static_cast<int>(context.size())), "aad");
    int written = 0;
    if (cipherSize > 0) {
        check(EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &written,
                                raw.data() + kNonceSize, static_cast<int>(cipherSize)),
              "decrypt");
    }
    // The expected tag must be set before the final call, which does the comparison.
    check(EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, raw.data() + kNonceSize + cipherSize), "tag");
    // Up to here plain holds unverified bytes, so on a mismatch they are wiped before the
    // exception leaves.
    if (EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + written, &n) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        throw CryptoError("the value does not authenticate under this key");
    }
    return plain;
}

// substr stops at the end of the text, so input shorter than the prefix gives false and does not
// throw.
bool looksSealed(std::string_view text) { return text.substr(0, kPrefix.size()) == kPrefix; }

}  // namespace pvocrypto
