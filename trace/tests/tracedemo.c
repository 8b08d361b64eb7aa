/* Writes trace lines through the trace library and says where the log went.
 *   tracedemo                         one line at each level 0..3
 *   tracedemo [--repeat N] LEVEL MODULE FUNCTION TEXT [LEVEL MODULE FUNCTION TEXT ...]
 * TEXT is written as it is (passed through "%s"); --repeat writes each line N times. */
#include "trace/oxbytrace.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The library keeps the log open; /proc tells where it really is. */
static int printLogPath(void) {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == NULL) return 0;
    struct dirent* entry;
    int found = 0;
    while ((entry = readdir(dir)) != NULL && !found) {
        char link[300], target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        const char* tail = "/pvotrace.log";
        size_t len = strlen(target), tlen = strlen(tail);
        if (len >= tlen && strcmp(target + len - tlen, tail) == 0) {
            printf("trace log: %s\n", target);
            found = 1;
        }
    }
    closedir(dir);
    return found;
}

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf(
            "usage: tracedemo [--repeat N] [LEVEL MODULE FUNCTION TEXT]...\n"
            "Writes trace lines (one per level when no line is given) to the log that\n"
            "PVOROOT, PVO_TRACE_LEVEL and PVO_TRACE_MS select, and prints its path.\n"
            "--repeat N writes each given line N times.\n");
        return 0;
    }
    int first = 1;
    long repeat = 1;
    if (argc >= 3 && strcmp(argv[1], "--repeat") == 0) {
        char* end = NULL;
        repeat = strtol(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0' || repeat < 1) {
            fprintf(stderr, "tracedemo: --repeat wants a count of at least 1\n");
            return 2;
        }
        first = 3;
    }
    if ((argc - first) % 4 != 0) {
        fprintf(stderr, "tracedemo: lines are given as LEVEL MODULE FUNCTION TEXT (see --help)\n");
        return 2;
    }
    int status = 0;
    if (argc == first) {
        static const char* const names[] = {"always", "error", "information", "detail"};
        for (int level = 0; level <= 3; ++level)
            OxbyOutputTrace(level, "tracedemo", "main", "a line at level %d (%s)", level, names[level]);
    }
    for (int i = first; i + 3 < argc; i += 4) {
        int rc = 0;
        for (long n = 0; n < repeat && rc == 0; ++n)
            rc = OxbyOutputTrace(atoi(argv[i]), argv[i + 1], argv[i + 2], "%s", argv[i + 3]);
        printf("result %d\n", rc);
        if (rc != 0) status = 1;
    }
    if (!printLogPath()) printf("trace log: none (it could not be opened)\n");
    return status;
}
