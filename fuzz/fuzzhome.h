// A temporary home for the groupware stand-in, which starts only with a settings file in it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

// Makes /tmp/<name>.XXXXXX with a zephrin.ini holding `settings`; the folder lives for the
// process (the fuzzer ends it).
inline std::string fuzzHome(const char* name, const char* settings) {
    std::string dir = std::string("/tmp/") + name + ".XXXXXX";
    if (!mkdtemp(dir.data())) std::abort();
    std::FILE* ini = std::fopen((dir + "/zephrin.ini").c_str(), "w");
    if (!ini) std::abort();
    std::fputs(settings, ini);
    std::fclose(ini);
    return dir;
}

// The object layer ends a process with an uncaught status through its last resort, an
// ordinary exit the fuzzer would not keep an input for: abort instead, so it does.
inline void abortOnUncaught() {
    std::set_terminate([] {
        std::fputs("fuzz: an exception nobody caught ends the process\n", stderr);
        std::abort();
    });
}
