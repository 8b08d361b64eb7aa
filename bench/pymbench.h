#pragma once
// What the export and import benchmarks share: their one argument, a database of
// documents of every item type, and a program run timed with its own peak memory.
#include <string>
#include <vector>

namespace pymbench {

// The number of documents the program's only argument asks for (10,000 without one);
// "--help" prints the usage and ends the program with 0, a bad argument with 2.
int documentsArgument(int argc, char** argv, const char* program);

struct Timed {
    double seconds = 0;
    long peakKiB = 0;
};

// Runs the program (found on PATH when the name has no "/") and waits for it; its wall
// time and its own peak resident size. Throws when it cannot start or does not exit 0.
Timed run(const std::vector<std::string>& args);

// Makes bench.hzf in the stand-in home with that many documents, each with texts of its own,
// and points the programs run later at that home; returns where the XML file goes.
std::string fill(const std::string& home, int documents);

}  // namespace pymbench
