#pragma once
// The trace log of this test process. A test binary that uses TraceLog runs
// with a trace log of its own: before main it points PVOROOT at a fresh
// folder, sets PVO_TRACE_LEVEL to 3 and starts itself again, so that test
// processes running side by side never share a log. The folder goes when the
// process ends.

#include <string>
#include <vector>

namespace testsupport {

class TraceLog {
public:
    TraceLog();  // marks the log's current end

    // Lines written since the mark, without their time stamps:
    // "[!ERR!] Jovrane: getFullPathById(), exception = ...".
    std::vector<std::string> lines() const;
    std::string text() const;  // everything written since the mark
    void mark();
    static std::string path();

private:
    std::size_t start_ = 0;
};

}  // namespace testsupport
