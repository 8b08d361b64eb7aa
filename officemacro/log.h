#pragma once
// The library's own log: one line per message, "[mm/dd/yyyy hh:mm:ss] L text",
// where L is " " (level 0), "E" (1), "T" (2) or "D" (3). Nothing is written
// until StartLogging has opened a file.

#include <string>

namespace ombrey {

constexpr int kLogError = 1;
constexpr int kLogTrace = 2;
constexpr int kLogDetail = 3;

// Returns false when the file cannot be opened; logging is then off.
bool startLogging(const char* path, int level);

// A level above 3 counts as 3.
void logMessage(int level, const std::string& text);

// printf-style; the values are always our own arguments, never the format.
void logFormat(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace ombrey
