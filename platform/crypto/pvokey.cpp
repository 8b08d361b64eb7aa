// Creates the installation key file that seals secrets at rest.
#include <cstdio>
#include <string>

#include "platform/crypto/secrets.h"
#include "platform/cli.h"

namespace {

void usage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: pvokey [--key-file PATH]\n"
                 "Creates the installation key file (32 random bytes, mode 0600) when it is missing.\n"
                 "An existing key file is never replaced: secrets sealed under it would be lost.\n"
                 "Default path: $PVO_KEY_FILE, else $PVOROOT/etc/pvo.key.\n"
                 "Prints the path, then \"created\" or \"exists\". Exit 0 on success, 1 on failure, 2 on bad usage.\n");
}

}  // namespace

int main(int argc, char** argv) {
    pvo::cli::Line line;
    // The returned numbers become the exit status that the usage text promises: 2 for a bad
    // command line, here and by way of usageError.
    if (!pvo::cli::parse("pvokey", argc, argv, {{"key-file", true}}, line)) return 2;
    if (!line.operands.empty()) return pvo::cli::usageError("pvokey", "unexpected argument '" + line.operands[0] + "'");
    if (pvo::cli::answered(line, "pvokey", [] { usage(stdout); })) return 0;
    // keyFilePath() is evaluated even when the option is given, since it is passed as the fallback
    // value.
    const std::string path = line.value("key-file", pvocrypto::keyFilePath());
    try {
        // False means the path was already taken, which still counts as success: a first run
        // prints "etc/pvo.key created", a second one "etc/pvo.key exists", both with status 0.
        const bool created = pvocrypto::createKeyFile(path);
        std::printf("%s %s\n", path.c_str(), created ? "created" : "exists");
        return 0;
    } catch (const pvocrypto::CryptoError& e) {
        std::fprintf(stderr, "pvokey: %s\n", e.what());
        return 1;
    }
}
