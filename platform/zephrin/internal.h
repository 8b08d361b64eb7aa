#pragma once
// Inner working shared by the stand-in's sources: the one lock, the handle table,
// the settings, and the failure injection check.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zephrin/zephrin.h"

namespace zephrin {

// Every call takes this lock; callbacks run with it held and may call back in.
std::recursive_mutex& apiMutex();
using Guard = std::lock_guard<std::recursive_mutex>;

// The status injected for this call of the role, or 0. Counts the call.
ZSTATUS injected(const char* role);
// Whether a test armed any injection: calls that touch nothing but their arguments skip
// the lock without one.
bool injectionsArmed();

bool started();

// Kinds of objects behind handles. Later slices add theirs.
enum class Kind : std::uint8_t { Free = 0, Memory = 1, Database = 2, Note = 3, Compute = 4, Collection = 5 };

struct Object {
    virtual ~Object() = default;
};

// Slot index + 12-bit generation, so that a stale or foreign handle is told apart; a
// handle value is never issued twice in a process.
ZHANDLE handleIssue(Kind kind, std::unique_ptr<Object> object);
Object* handleGet(ZHANDLE h, Kind kind);
bool handleRelease(ZHANDLE h, Kind kind);
void handleReleaseAll();
std::uint32_t handlesInUse();

// Settings (zephrin.ini), names compared without regard to case.
bool settingGet(std::string_view name, std::string& value);
std::string settingOr(std::string_view name, std::string_view fallback);
void settingSet(std::string_view name, std::string_view value);
std::int64_t settingInt(std::string_view name, std::int64_t fallback);
// Moves on whenever a setting changes, for values read from settings and kept.
std::uint64_t settingsGeneration();

// Keeps, for this thread, the words zphExplainStatus gives for the status (what was looked
// for, and where), before the status's own text or, `whole`, in its place; returns the status.
ZSTATUS failWith(ZSTATUS status, std::string cause, bool whole = false);
// ZERR_DB_NOT_FOUND for a database file that is not there, named within its data folder.
ZSTATUS missingDatabase(const std::string& file, const std::string& directory);

// Equal but for the case of letters, compared in place.
bool equalsNoCase(std::string_view a, std::string_view b);

// Copies text zero-terminated into a caller's buffer; false when it does not fit.
bool copyOut(std::string_view text, char* buf, std::size_t cap);

// Memory blocks (memory.cpp); other slices reach their bytes through these.
std::uint32_t memoryMaxBlock();
// A block given to an owner (a note's item value) cannot be freed by the caller; only
// the owner frees it (memoryFreeOwned), or gives it back (owner 0).
bool memorySetOwner(ZMEMHANDLE h, ZHANDLE owner);
ZHANDLE memoryOwner(ZMEMHANDLE h);
bool memoryFreeOwned(ZMEMHANDLE h, ZHANDLE owner);
// The bytes and size of a block without touching its lock count; null for a bad handle.
unsigned char* memoryBytes(ZMEMHANDLE h, std::uint32_t* size);
// How many times a memory block was resized: a size kept from an earlier count may be stale.
std::uint64_t memoryResizes();
// A new block holding a copy of the bytes; 0 when refused.
ZMEMHANDLE memoryFromBytes(std::uint16_t type, const void* bytes, std::uint32_t size);
// The size of a block with the list entries appended to it, without writing them in.
std::uint32_t memorySize(ZMEMHANDLE h);
// Appends a text-list entry to the list the block holds, written in at its next read
// (zphListAppendEntry); size gets the list's size with it.
ZSTATUS memoryListAppend(ZMEMHANDLE h, int prefix, const char* text, std::uint16_t len, std::uint32_t* size);
// An entry of that list, kept-aside ones included, read where it lies (zphListReadEntry).
ZSTATUS memoryListRead(ZMEMHANDLE h, int prefix, std::uint16_t index, const char** text, std::uint16_t* len);
// The count of that list with its kept-aside entries, nothing written in; false when its
// stored count, lengths or texts run past the block.
bool memoryListCount(ZMEMHANDLE h, int prefix, std::uint16_t* count);
// A value's type word, read without writing in what is kept aside (it does not move).
std::uint16_t memoryTypeWord(ZMEMHANDLE h);

// Process time zone (time.cpp), cleared when the TimeZone setting changes.
void timeZoneChanged();

// A block seen from inside with the type word given at allocation and its lock count
// (ID tables and compiled formulas change their blocks only while unlocked), and
// the reallocation of the memory call without its entry checks.
struct MemView {
    std::uint16_t type = 0;
    unsigned char* bytes = nullptr;
    std::uint32_t size = 0;
    std::uint32_t locks = 0;
};
bool memoryView(ZMEMHANDLE h, MemView& view);
ZSTATUS memoryResize(ZMEMHANDLE h, std::uint32_t size);

// Header facts of the note a formula runs on.
struct FormulaNoteFacts {
    std::uint32_t noteID = 0;
    ZTIME created{};  // the UNID's note part
    ZTIME modified{};
    ZTIME accessed{};
};

// What the formula evaluator reads and assigns: the items of one note. The note store
// gives one for an open note; the stand-in's tests give one over a summary table.
class FormulaItems {
public:
    virtual ~FormulaItems() = default;
    // The first item of that name: its data type and the value bytes after the type word.
    virtual bool readItem(std::string_view name, std::uint16_t& type, std::string& value) = 0;
    // Replaces every item of that name by one summary item of that type and value.
    virtual ZSTATUS assignItem(std::string_view name, std::uint16_t type, std::string_view value) = 0;
    // False when the items belong to no stored note.
    virtual bool noteFacts(FormulaNoteFacts& facts) = 0;
    // The entry number in the collection being built; empty elsewhere.
    virtual std::string docNumber() { return {}; }
};

// The note store registers how an open note handle becomes FormulaItems (null with
// *status set when the handle names no open note). Without one, only note 0 evaluates.
using FormulaNoteBinder = std::unique_ptr<FormulaItems> (*)(ZNOTEHANDLE note, ZSTATUS* status);
void formulaSetNoteBinder(FormulaNoteBinder binder);

// Evaluates the effective selection of a compiled formula of at most `limit` bytes
// (search and view index). result = type word + value, or empty.
ZSTATUS formulaEvaluate(const void* compiled, std::size_t limit, FormulaItems* items, std::string& result, bool& isTrue,
                        bool& modified);

}  // namespace zephrin

namespace zephrin {
// The text as zphCompare compares it under the flags (ZCMP_*): two texts compare equal
// exactly when these are the same bytes, so they can key an index.
std::string compareFold(const std::string& text, std::uint16_t flags);
}  // namespace zephrin

// Opening lines of a call that needs the interface started.
#define ZPH_ENTER(role)                                              \
    ::zephrin::Guard zphGuard_(::zephrin::apiMutex());               \
    if (ZSTATUS zphInj_ = ::zephrin::injected(role)) return zphInj_; \
    if (!::zephrin::started()) return ZERR_NOT_STARTED
