#pragma once
// The installation's one trace log: time-stamped, levelled lines in
// $PVOROOT/logs/pvotrace.log (or ./pvotrace.log). Level and place are fixed
// once per process, from the environment, when the library is loaded.

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Levels: 0 and 3 "[.ALL.]", 1 "[!ERR!]", 2 "[.INF.]". A line is written when
 * its level is at most PVO_TRACE_LEVEL (default 0). Returns 1 for a null
 * argument or a level outside 0..3, else 0 (written or not). */
PVO_EXPORT int OxbyOutputTrace(int level, const char* module, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#ifdef __cplusplus
}
#endif
