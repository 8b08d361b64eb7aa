// Creates the installation key file that seals secrets at rest.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/crypto/secrets.h"
#include "platform/version.h"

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
    if (pvo::printVersionIfAsked(argc, argv, "pvokey")) return 0;
    std::string path = pvocrypto::keyFilePath();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--key-file") && i + 1 < argc) {
            path = argv[++i];
            continue;
        }
        std::fprintf(stderr, "pvokey: unknown argument '%s'\n", argv[i]);
        usage(stderr);
        return 2;
    }
    try {
        const bool created = pvocrypto::createKeyFile(path);
        std::printf("%s %s\n", path.c_str(), created ? "created" : "exists");
        return 0;
    } catch (const pvocrypto::CryptoError& e) {
        std::fprintf(stderr, "pvokey: %s\n", e.what());
        return 1;
    }
}
