/*
 * Each debug line goes, under one lock, to the live captures and then to standard error if
 * PVO_DEBUG is set; captures enrol by address when built and leave when destroyed.
 */
#include "platform/win32/debugout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace pvo::win32 {

namespace {

// Built on first use, so static initialisers elsewhere can already write.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::vector<DebugCapture*>& captures() {
    static std::vector<DebugCapture*> list;
    return list;
}

}  // namespace

void OutputDebugString(std::string_view text) {
    std::lock_guard lock(sinkMutex());
    for (DebugCapture* c : captures()) c->append(text);
    if (std::getenv("PVO_DEBUG") != nullptr) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

DebugCapture::DebugCapture() {
    std::lock_guard lock(sinkMutex());
    captures().push_back(this);
}

DebugCapture::~DebugCapture() {
    std::lock_guard lock(sinkMutex());
    auto& list = captures();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

std::string DebugCapture::text() const {
    std::lock_guard lock(sinkMutex());
    return text_;
}

// Takes no lock: OutputDebugString already holds the sink mutex, which is not recursive.
void DebugCapture::append(std::string_view text) { text_.append(text); }

}  // namespace pvo::win32
