#pragma once
// --version and --help for the programs. --version prints "<program> <version>", the project's version that
// pvo_program() (cmake/pvo.cmake) gives every program as PVO_VERSION.

#include <cstdio>
#include <cstring>

#ifndef PVO_VERSION
#error "PVO_VERSION is defined for programs declared with pvo_program()"
#endif

namespace pvo {

// True, once the line is printed, when an argument before "--" is --version.
inline bool printVersionIfAsked(int argc, char** argv, const char* program) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", program, PVO_VERSION);
            return true;
        }
    }
    return false;
}

// True when the one argument is --help or -h.
inline bool helpAsked(int argc, char** argv) {
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

}  // namespace pvo
