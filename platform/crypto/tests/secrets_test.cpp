/*
 * Checks sealing, opening and key file creation against real files in temporary folders, and runs
 * the pvokey program to see its output and exit codes. Most of the cases start from Keys, which
 * makes two different key files, so that a value sealed under one can be tried under the other.
 * The last case builds its own folder and reuses it from run to run, so the order of its runs
 * matters.
 */
#include "platform/crypto/secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testsupport/process.h"
#include "testsupport/tempdir.h"

using pvocrypto::CryptoError;
using testsupport::TempDir;

namespace {

// The members are built in order: dir must come first, because both paths are derived from it.
struct Keys {
    TempDir dir;
    std::string a = dir.file("etc/a.key");
    std::string b = dir.file("etc/b.key");
    Keys() {
        EXPECT_TRUE(pvocrypto::createKeyFile(a));
        // The folder etc exists by now, so this call also covers the branch where mkdir reports
        // EEXIST.
        EXPECT_TRUE(pvocrypto::createKeyFile(b));
    }
};

TEST(Secrets, SealedValuesOpenToTheSameBytes) {
    Keys k;
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end.
    const std::string binary("\0\x01\xff:pw\n", 7);
    for (const std::string& plain : {std::string(), std::string("admin:pa:ss"), binary, std::string(5000, 'x')}) {
        SCOPED_TRACE(plain.size());
        const std::string sealed = pvocrypto::seal(plain, "srv", k.a);
        EXPECT_TRUE(pvocrypto::looksSealed(sealed));
        EXPECT_EQ(sealed.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=:"),
                  std::string::npos);
        // An empty plaintext has nothing to look for, and an empty search text would match at 0,
        // so a byte that base64 cannot contain stands in.
        EXPECT_EQ(sealed.find(plain.empty() ? "\x01" : plain.substr(0, 4)), std::string::npos);
        EXPECT_EQ(pvocrypto::open(sealed, "srv", k.a), plain);
    }
}

TEST(Secrets, EachSealUsesAFreshNonce) {
    Keys k;
    EXPECT_NE(pvocrypto::seal("same", {}, k.a), pvocrypto::seal("same", {}, k.a));
}

TEST(Secrets, ValuesThatDoNotAuthenticateAreRefused) {
    Keys k;
    const std::string sealed = pvocrypto::seal("secret", "srv", k.a);
    EXPECT_THROW(pvocrypto::open(sealed, "srv", k.b), CryptoError);    // another installation's key
    EXPECT_THROW(pvocrypto::open(sealed, "other", k.a), CryptoError);  // moved to another slot
    EXPECT_THROW(pvocrypto::open(sealed, {}, k.a), CryptoError);
    // The 53 characters end in "==", so indexes 5 to 50 are the base64 characters that carry data.
    // The one at 50 holds two data bits and four spare zero bits: if it is 'A', the change to 'B'
    // touches spare bits only, and the case then relies on the decoder refusing them.
    for (std::size_t i = 5; i < sealed.size() - 2; ++i) {  // every altered character of the body
        std::string altered = sealed;
        altered[i] = altered[i] == 'A' ? 'B' : 'A';
        SCOPED_TRACE(i);
        EXPECT_THROW(pvocrypto::open(altered, "srv", k.a), CryptoError);
    }
    // These fail at different points: no prefix, fewer than 28 bytes ("AAAA" decodes to 3), a cut
    // end, text after the padding, and characters outside the alphabet.
    for (const std::string& bad :
         {std::string(), std::string("secret"), std::string("pvo1:"), std::string("pvo1:AAAA"),
          sealed.substr(0, sealed.size() - 4), sealed + "AAAA", std::string("pvo1:!!!!") + sealed.substr(9)}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(pvocrypto::open(bad, "srv", k.a), CryptoError);
    }
}

TEST(Secrets, WithoutAUsableKeyFileNothingIsSealedOrOpened) {
    Keys k;
    const std::string sealed = pvocrypto::seal("secret", {}, k.a);
    const std::string shortKey = k.dir.file("short.key");
    testsupport::writeFile(shortKey, "0123456789");
    // A missing file fails in open(), the 10-byte file on its size, and the folder on its type,
    // although it can be opened.
    for (const std::string& key : {k.dir.file("missing.key"), shortKey, k.dir.path()}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(pvocrypto::seal("x", {}, key), CryptoError);
        EXPECT_THROW(pvocrypto::open(sealed, {}, key), CryptoError);
    }
}

TEST(Secrets, KeyFileIsPrivateAndNeverReplaced) {
    Keys k;
    struct stat st {};
    ASSERT_EQ(::stat(k.a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(k.dir.file("etc").c_str(), &st), 0);
    // The folder is checked for group and other bits only, while the key file must match 0600
    // exactly.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    const std::string sealed = pvocrypto::seal("kept", {}, k.a);
    EXPECT_FALSE(pvocrypto::createKeyFile(k.a));
    // Opening the earlier value shows that the key bytes are unchanged, which the false result
    // alone would not.
    EXPECT_EQ(pvocrypto::open(sealed, {}, k.a), "kept");
    // Only one folder level is created, so the missing "no/such" makes mkdir fail.
    EXPECT_THROW(pvocrypto::createKeyFile(k.dir.file("no/such/folder/x.key")), CryptoError);
    // A file that exists in a folder that takes no new file, as on a full disk (even for root):
    // nothing is written beside it.
    EXPECT_FALSE(pvocrypto::createKeyFile("/proc/self/status"));
}

TEST(Secrets, KeyFilePathFollowsTheSettings) {
    using testsupport::runProcess;
    TempDir root;
    const std::string prog = testsupport::programPath("pvokey");
    auto r = runProcess({prog}, {{{"PVOROOT", root.path()}, {"PVO_KEY_FILE", std::nullopt}}, "", ""});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, root.file("etc/pvo.key") + " created\n");
    // The same command again: the key from the first run is found and kept.
    r = runProcess({prog}, {{{"PVOROOT", root.path()}, {"PVO_KEY_FILE", std::nullopt}}, "", ""});
    EXPECT_EQ(r.out, root.file("etc/pvo.key") + " exists\n");
    // PVO_KEY_FILE wins over PVOROOT, so a second key appears although etc/pvo.key exists.
    r = runProcess({prog}, {{{"PVOROOT", root.path()}, {"PVO_KEY_FILE", root.file("k")}}, "", ""});
    EXPECT_EQ(r.out, root.file("k") + " created\n");
    // With neither variable set the path is relative, and under root it leads to the key of the
    // first run, hence "exists".
    r = runProcess({prog}, {{{"PVOROOT", std::nullopt}, {"PVO_KEY_FILE", std::nullopt}}, root.path(), ""});
    EXPECT_EQ(r.out, "etc/pvo.key exists\n");
    r = runProcess({prog, "--key-file", root.file("nofolder/deeper/x")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("pvokey: "), std::string::npos);
    r = runProcess({prog, "--bogus"});
    EXPECT_EQ(r.exitCode, 2);
    r = runProcess({prog, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage: pvokey"), std::string::npos);
}

}  // namespace
