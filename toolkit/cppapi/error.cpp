// Raising and throwing statuses, the throw mode, assertions and status texts.

#include "toolkit/cppapi/error.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/memory.h"
#include "toolkit/cppapi/session.h"

namespace {

// The global mode in bit 0 and its change count above it, in one word: a session asks
// for both at every status it raises, and reads them without the lock.
std::atomic<std::uint32_t> ModeWord{0};
VkMutex* ErrorModeMutex = nullptr;
bool errorStarted = false;
char AssertionText[512];

struct ModeLock {
    ModeLock() { ErrorModeMutex->Lock(); }
    ~ModeLock() { ErrorModeMutex->Unlock(); }
};

void ensureStarted() {
    if (!errorStarted) {
        if (VKSTATUS s = VkErrorStart()) VkThrowStatus(s);
    }
}

// What ends the process, said on standard error: an exception nobody caught (a status
// the layer threw, whatever its mode, is named with its text) must not end it in silence.
void sayWhy() {
    char text[1024];
    std::snprintf(text, sizeof text, "%s", VkLookupStatusText(VKERR_TERMINATE_CALLED));
    if (std::exception_ptr e = std::current_exception()) {
        std::size_t n = std::strlen(text);
        try {
            std::rethrow_exception(e);
        } catch (VKSTATUS status) {
            char why[900];
            VkGetStatusText(status, why, sizeof why);
            std::snprintf(text + n, sizeof text - n, ": uncaught status 0x%X (%s)", status, why);
        } catch (const std::exception& x) {
            std::snprintf(text + n, sizeof text - n, ": uncaught exception (%s)", x.what());
        } catch (...) {
            std::snprintf(text + n, sizeof text - n, ": uncaught exception");
        }
    }
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

[[noreturn]] void lastResort() {
    sayWhy();
    VkForceTerm();
    VkTerm();
    std::_Exit(static_cast<int>(VKERR_TERMINATE_CALLED & 0xFF));
}

}  // namespace

bool VkIsError(VKSTATUS status) { return (status >> 28) == 0xC || (status >> 16 == 0 && status != 0); }

void VkThrowStatus(VKSTATUS status) { throw status; }

VKSTATUS VkRaiseStatus(VKSTATUS status) {
    if (VkIsError(status) && VkGetThrowMode()) throw status;
    return status;
}

bool VkGetThrowMode() {
    if (VkTamselSession* session = VkGetCurrentSession()) return session->GetThrowMode();
    return (ModeWord.load(std::memory_order_acquire) & 1u) != 0;
}

void VkSetThrowMode(bool on) {
    if (VkTamselSession* session = VkGetCurrentSession()) session->SetThrowMode(on);
    else VkSetGlobalThrowMode(on);
}

bool VkGetGlobalThrowMode(std::uint32_t* sequence) {
    ensureStarted();
    VK_ASSERT(sequence, "cppapi/error.cpp");
    const std::uint32_t word = ModeWord.load(std::memory_order_acquire);
    *sequence = word >> 1;
    return (word & 1u) != 0;
}

void VkSetGlobalThrowMode(bool on) {
    ensureStarted();
    // Writers keep the lock, so that no change of the count is lost.
    ModeLock lock;
    const std::uint32_t sequence = (ModeWord.load(std::memory_order_relaxed) >> 1) + 1;
    ModeWord.store((sequence << 1) | (on ? 1u : 0u), std::memory_order_release);
}

std::uint32_t VkPeekThrowModeSequence() { return ModeWord.load(std::memory_order_acquire) >> 1; }

void VkAssertionFailed(int condition, const char* expression, const char* source, unsigned line) {
    if (condition) return;
    std::snprintf(AssertionText, sizeof AssertionText, "Assertion failed in file %s at line %u.\n\nExpression: %s\n\n",
                  source ? source : "", line, expression ? expression : "");
    throw VKERR_ASSERTION_FAILED;
}

const char* VkLookupStatusText(VKSTATUS status) {
    if (status == VKERR_ASSERTION_FAILED && AssertionText[0]) return AssertionText;
    return VkMessageTableEntry(status & 0xFFFF);
}

unsigned VkGetStatusText(VKSTATUS status, char* buffer, unsigned size) {
    if (!buffer) throw VKERR_NULL_POINTER;
    if (size == 0 || size > 65535) throw VKERR_OUT_OF_RANGE;
    buffer[0] = 0;
    if (status == 0) return 0;
    VKSTATUS lookup = status;
    if (status >> 16 == 0) {
        std::uint16_t e = status & 0x3FFF;
        lookup = VKERR_NO_MESSAGE;
        if (e == ZERR_NO_SETTINGS_FILE) {
            // The interface did not start: it says itself which folders it searched, where the
            // layer's own text would name a file and a search path this system does not use.
            char text[2048];
            if (zphExplainStatus(e, text, sizeof text) > 0) {
                std::snprintf(buffer, size, "%s", text);
                return static_cast<unsigned>(std::strlen(buffer));
            }
            lookup = VKERR_NO_SETTINGS_FILE;
        } else if (VkIsInitialized()) {
            // With what the interface knows of the cause: the database and data folder looked in.
            char text[2048];
            if (zphExplainStatus(e, text, sizeof text) > 0) {
                // One byte stays free for the terminator.
                std::uint16_t n =
                    zphTranslate(ZXLATE_GMBCS_TO_PLATFORM, text, static_cast<std::uint16_t>(std::strlen(text)), buffer,
                                 static_cast<std::uint16_t>(size - 1));
                buffer[n] = 0;
                if (n > 0) return n;
            }
        }
    }
    const char* text = VkLookupStatusText(lookup);
    if (!text || !*text) text = VkLookupStatusText(VKERR_NO_MESSAGE);
    if (!text || !*text) return 0;
    std::snprintf(buffer, size, "%s", text);
    if (std::strcmp(buffer, "(no error message available)") == 0)
        std::snprintf(buffer, size, "Error code 0x%X (no error message available)", status);
    return static_cast<unsigned>(std::strlen(buffer));
}

VKSTATUS VkErrorStart() {
    if (errorStarted) return 0;
    std::set_terminate(lastResort);
    void* block = VkAllocate(sizeof(VkMutex));
    if (!block) return VKERR_NO_MEMORY;
    ErrorModeMutex = new (block) VkMutex();
    errorStarted = true;
    return 0;
}

void VkErrorEnd() {
    if (!errorStarted) return;
    ErrorModeMutex->~VkMutex();
    VkFree(ErrorModeMutex);
    ErrorModeMutex = nullptr;
    errorStarted = false;
}
