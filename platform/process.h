#pragma once
// What a program does to its own process at start.

#include <sys/prctl.h>

namespace pvo::process {

// A program that holds a password in memory makes itself non-dumpable, as agents that hold keys
// do: a crash writes no core file, and other processes of the same user can neither attach to it
// nor read its memory. False when the kernel refused (the program goes on).
inline bool keepOutOfCoreDumps() { return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0; }

}  // namespace pvo::process
