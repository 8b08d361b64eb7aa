/* A plain C caller of the installed trace library. */
#include "trace/oxbytrace.h"

int main(void) {
    if (OxbyOutputTrace(9, "cclient", "main", "x") != 1) return 1;
    return OxbyOutputTrace(0, "cclient", "main", "from C, %d", 42);
}
