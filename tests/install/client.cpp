// An outside program: the installed headers (all of them, included before this file)
// compile on their own, and the installed libraries link and run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main() {
    // The trace library writes to $PVOROOT/logs/pvotrace.log.
    if (OxbyOutputTrace(0, "outside", "main", "client %d", 7) != 0) return 1;
    // The mail add-in's library hands the installation root back with its "/".
    char* path = nullptr;
    const int rc = GetOxbyPath(&path);
    const std::string expected = std::string(std::getenv("PVOROOT")) + "/";
    const bool ok = rc == 0 && path != nullptr && expected == path;
    delete[] path;
    if (!ok) {
        std::fprintf(stderr, "GetOxbyPath gave %d\n", rc);
        return 1;
    }
    // The Office macro's library opens its log.
    return StartLogging((expected + "macro.log").c_str(), 1) == 0 ? 0 : 1;
}
