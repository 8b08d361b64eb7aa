// Formulas over the C interface's compile, formula-to-text, summary, merge and compute calls.

#include "toolkit/cppapi/vkformula.h"

#include "toolkit/cppapi/vknoteb.h"

#include <cstring>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vklists.h"
#include "toolkit/cppapi/vktext.h"

namespace {

// Copies the two bytes with memcpy, so p may point at an odd address. The caller must make sure
// that two bytes are there.
std::uint16_t word(const unsigned char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

// The formula-to-text call reads as far as the header's own length says. Bytes shorter
// than a header, or a header that claims more bytes than there are, never reach it.
VKSTATUS VkFormulaTextOf(const void* bytes, std::uint32_t count, std::uint16_t flag, ZMEMHANDLE* text,
                         std::uint16_t* length) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    // This test has to come first, because the two word reads on the next line rely on at least a
    // header's worth of bytes.
    if (count < zphOdsLength(44)) return ZERR_FORMULA_NO_TEXT;
    // The second word counts as a length just when the first is the signature; other bytes go on
    // to the C call, which judges them itself. Past the header check, a claimed 200 against a
    // count of 120 gives ZERR_DB_CORRUPT, while 100 against 120 goes through.
    if (word(p) == ZFORMULA_SIGNATURE && word(p + 2) > count) return ZERR_DB_CORRUPT;
    return zphFormulaToText(bytes, flag, text, length);
}

// The qualified name binds the call to this class's Close, because the parts of a derived class
// are already gone when this destructor runs.
VkFormulaBody::~VkFormulaBody() { VkFormulaBody::Close(); }

// Evaluate starts the context on first need and keeps it for later calls. Zeroing the handle makes
// a second call harmless and lets the next Evaluate start afresh.
void VkFormulaBody::EndCompute() {
    if (ComputeHandle) {
        zphComputeStop(ComputeHandle);
        ComputeHandle = 0;
    }
}

// The context goes first, since it was started on the pointer into the compiled block that is
// freed below. All fields end at their empty values, so closing twice is harmless and the body can
// be filled again.
VKSTATUS VkFormulaBody::Close() {
    EndCompute();
    // Also a block left unlocked by a failed merge or tie, so that it is never lost.
    if (CompiledHandle) {
        // CompiledData doubles as the lock marker: non-null means that this body holds a lock.
        // Reshape leaves it null after a failure, and the block is then freed without an unlock.
        if (CompiledData) zphMemUnlock(CompiledHandle);
        zphMemFree(CompiledHandle);
    }
    CompiledHandle = 0;
    CompiledSize = 0;
    CompiledData = nullptr;
    if (!Text.IsNull()) Text = VkString();
    return 0;
}

// Compiles into locals and replaces the old formula just after success, so a failure keeps the
// block, the text and the running context as they were.
VKSTATUS VkFormulaBody::SetText(const VkString& text, const VkString* name, std::uint16_t* errorA,
                                std::uint16_t* errorB) {
    std::uint32_t bytes = text.GetByteCount();
    if (bytes == 0) return VkRaiseStatus(VKERR_NULL_STRING);
    // The C call takes a 16-bit length. A text of 65536 bytes would be narrowed to 0 by the cast
    // below.
    if (bytes > 65535) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    const char* nameText = name && !name->IsNull() ? name->GetTextPtr() : nullptr;
    std::uint16_t nameLen = nameText ? static_cast<std::uint16_t>(name->GetByteCount()) : 0;
    ZMEMHANDLE h = 0;
    std::uint16_t length = 0, details = 0, offset = 0, span = 0;
    ZSTATUS error = 0;
    // One variable takes two of the outputs because neither is read.
    ZSTATUS st = zphFormulaCompile(nameText, nameLen, text.GetTextPtr(), static_cast<std::uint16_t>(bytes), &h, &length,
                                   &error, &details, &details, &offset, &span);
    if (st) {
        // Positions have a meaning for syntax errors alone. An offset of 7 and a span of 3 come
        // back as errorA 7 and errorB 3; other failures set both to 0, so the caller sees no stale
        // values.
        bool syntax = ZERR(st) == ZERR_FORMULA_SYNTAX;
        if (errorA) *errorA = syntax ? offset : 0;
        if (errorB) *errorB = syntax ? span : 0;
        // For a syntax error the compiler's own error code is preferred over the general status,
        // provided it gave one.
        return VkRaiseStatus(syntax && error ? error : st);
    }
    Close();
    CompiledHandle = h;
    CompiledSize = length;
    // The block stays locked for as long as the body holds it, because the context and the callers
    // of GetCompiledFormula use this address directly.
    CompiledData = zphMemLock(h);
    Text = text;
    return 0;
}

// Gets the text and a private copy of the bytes before it touches the old formula. Since Close
// comes after the memcpy, bytes may even point into this body's own compiled block.
VKSTATUS VkFormulaBody::SetCompiled(const void* bytes, std::uint32_t count, std::uint16_t textFlag) {
    if (!bytes) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (count == 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    ZMEMHANDLE textBlock = 0;
    std::uint16_t textLen = 0;
    VKSTATUS st = VkFormulaTextOf(bytes, count, textFlag, &textBlock, &textLen);
    if (st && ZERR(st) != ZERR_FORMULA_NO_TEXT) return VkRaiseStatus(st);
    // The formula is kept without a text in this case. Clearing the handle stops the code below
    // from locking or freeing whatever the call left in it.
    if (st) textBlock = 0;
    ZMEMHANDLE h = 0;
    if (ZSTATUS a = zphMemAlloc(0, count, &h)) {
        // The text block belongs to this method by now, so each early exit from here on has to
        // free it.
        if (textBlock) zphMemFree(textBlock);
        return VkRaiseStatus(a);
    }
    void* data = zphMemLock(h);
    std::memcpy(data, bytes, count);
    Close();
    CompiledHandle = h;
    CompiledSize = count;
    CompiledData = data;
    if (textBlock) {
        Text = VkString::FromGMBCS(static_cast<const char*>(zphMemLock(textBlock)), textLen);
        zphMemUnlock(textBlock);
        zphMemFree(textBlock);
    } else {
        Text = VkString();
    }
    return 0;
}

// Shared path of SetSummaryItem and Merge, which both change the compiled block through its handle
// and get back a new size. All argument checks come before the unlock, so a refused call leaves
// the body untouched.
VKSTATUS VkFormulaBody::Reshape(bool merge, const VkString* name, VkFormulaBody* other) {
    if (!CompiledData) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!merge && (!name || name->GetByteCount() == 0)) return VkRaiseStatus(VKERR_NULL_STRING);
    if (merge && !other) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (merge && !other->CompiledData) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    zphMemUnlock(CompiledHandle);
    // Null records that the lock is gone. If the C call fails it stays null: Evaluate and the
    // compiled getters then refuse, and Close, SetText or SetCompiled clears the block.
    CompiledData = nullptr;
    // The context was started on the old address and contents, so it can't outlive the change; the
    // next Evaluate starts a new one.
    EndCompute();
    std::uint16_t size = 0;
    ZSTATUS st = merge ? zphFormulaMerge(other->CompiledHandle, CompiledHandle, &size)
                       : zphFormulaSetSummaryName(CompiledHandle, name->GetTextPtr(),
                                                  static_cast<std::uint16_t>(name->GetByteCount()), &size);
    if (st) return VkRaiseStatus(st);
    CompiledSize = size;
    // Locking again may give another address, so a pointer taken from GetCompiledFormula before
    // the change must not be used after it.
    CompiledData = zphMemLock(CompiledHandle);
    if (!CompiledData) return VkRaiseStatus(ZERR_BAD_HANDLE);
    return 0;
}

VKSTATUS VkFormulaBody::SetSummaryItem(const VkString& name) { return Reshape(false, &name, nullptr); }

VKSTATUS VkFormulaBody::Merge(VkFormulaBody* other) { return Reshape(true, nullptr, other); }

VKSTATUS VkFormulaBody::Evaluate(VkSmartPtr* result, std::uint16_t* flags) { return Evaluate(result, nullptr, flags); }

// Prepares the note, runs the formula, brings the note body up to date, then turns the returned
// block into a body that fits the class of result. The block belongs to this method once the C
// call succeeds, so the exits after that free it first.
VKSTATUS VkFormulaBody::Evaluate(VkSmartPtr* result, VkNote* note, std::uint16_t* flags) {
    if (!CompiledData) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!result) return VkRaiseStatus(VKERR_NULL_POINTER);
    ZNOTEHANDLE noteHandle = 0;
    VkNoteBody* noteBody = nullptr;
    if (note) {
        if (note->IsNull()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
        if (!note->IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
        noteBody = note->GetNoteBody();
        noteHandle = noteBody->GetNoteHandle();
        if (VKSTATUS st = noteBody->Flush()) return VkRaiseStatus(st);
    }
    if (!ComputeHandle) {
        if (ZSTATUS st = zphComputeStart(CompiledData, 0, &ComputeHandle)) {
            // Reset so that EndCompute doesn't try to stop a context that did not start.
            ComputeHandle = 0;
            return VkRaiseStatus(st);
        }
    }
    ZMEMHANDLE block = 0;
    std::uint16_t length = 0;
    int isTrue = 0, deleteNote = 0, modified = 0;
    if (ZSTATUS st = zphComputeEvaluate(ComputeHandle, noteHandle, &block, &length, &isTrue, &deleteNote, &modified))
        return VkRaiseStatus(st);
    // Items are synchronized before the result is built, so a failure here returns with result
    // unchanged.
    if (noteBody && modified) {
        if (VKSTATUS st = noteBody->SyncItems()) {
            if (block) zphMemFree(block);
            return VkRaiseStatus(st);
        }
    }
    VKSTATUS st = 0;
    VkBody* body = nullptr;
    if (length > 0 && block) {
        const auto* p = static_cast<const unsigned char*>(zphMemLock(block));
        std::uint16_t type = word(p);
        VKCLASSID cls = result->GetClassID();
        // The value starts with a two-byte type word. A length of 10 leaves 8 bytes of data; a
        // length of 2 leaves none, and body stays null.
        if (length > 2) {
            switch (type) {
                case ZTYPE_NUMBER:
                case ZTYPE_NUMBER_RANGE:
                case ZTYPE_TIME:
                case ZTYPE_TIME_RANGE: {
                    // Just the four types above get here, so this comparison needs both number
                    // types at or below ZTYPE_NUMBER_RANGE and both time types above it.
                    bool numbers = type <= ZTYPE_NUMBER_RANGE;
                    VKCLASSID typed = numbers ? VKCLASSID_NUMBERS : VKCLASSID_DATETIMES;
                    // Typed bodies take the data after the type word and a length two less, while
                    // an item body takes the whole value with its type word.
                    if (cls == typed && numbers) body = new VkNumbersBody(p + 2, type, length - 2u);
                    else if (cls == typed) body = new VkDatetimesBody(p + 2, type, length - 2u);
                    else if (cls == VKCLASSID_ITEM) body = new VkItemBody(p, type, length);
                    else st = VKERR_WRONG_ITEM_TYPE;
                    break;
                }
                case ZTYPE_TEXT:
                case ZTYPE_TEXT_LIST:
                    if (cls == VKCLASSID_TEXT) {
                        // The constructor reports failure by throwing a status. Catching it here
                        // lets the block be unlocked and freed before the error is raised.
                        try {
                            body = new VkTextBody(p + 2, type, length - 2u);
                        } catch (VKSTATUS thrown) {
                            st = thrown;
                        }
                    } else if (cls == VKCLASSID_ITEM) {
                        body = new VkItemBody(p, type, length);
                    } else {
                        st = VKERR_WRONG_ITEM_TYPE;
                    }
                    break;
                // Other types are no error: body stays null and result is released below.
                default: break;
            }
        }
        zphMemUnlock(block);
    }
    if (block) zphMemFree(block);
    // Raised after the block is freed, because raising may throw. The handle in result still has
    // its old body at this point.
    if (st) return VkRaiseStatus(st);
    if (body) *result = body;
    else result->ReleaseBody();
    // A true result that also changed the note gives 1 + 4 = 5.
    if (flags) *flags = static_cast<std::uint16_t>((isTrue ? 1 : 0) | (deleteNote ? 2 : 0) | (modified ? 4 : 0));
    return 0;
}

// Looks at the source text and not at the compiled form, so a keyword inside a quoted constant
// counts too, and a formula without a text answers false.
bool VkFormulaBody::UsesTimeFunctions() const {
    if (Text.IsNull()) return false;
    // With throwing off, a keyword that isn't found comes back as a status and the loop can go on
    // to the next one.
    VkThrowModeScope quiet(false);
    for (const char* keyword : {"@Now", "@Today", "@Yesterday", "@Tomorrow", "@Accessed", "@Zone"}) {
        std::uint32_t at = 0;
        if (Text.Find(VkString::FromGMBCS(keyword), 0, &at) == 0) return true;
    }
    return false;
}

// An empty text gives an unset formula without an error. Other failures are thrown, as a
// constructor has no status to return.
VkFormula::VkFormula(const VkString& text) {
    if (text.GetByteCount() == 0) return;
    if (VKSTATUS st = SetText(text)) VkThrowStatus(st);
}

VkFormula::VkFormula(const char* platformText) : VkFormula(VkString(platformText)) {}

VkFormula::VkFormula(const void* compiled, std::uint32_t count, std::uint16_t textFlag) {
    if (VKSTATUS st = SetCompiledFormula(compiled, count, textFlag)) VkThrowStatus(st);
}

VkFormula& VkFormula::operator=(const VkString& text) {
    VKSTATUS st;
    {
        // The inner scope ends before the throw below, so the status is collected quietly and then
        // thrown whatever the caller's mode is.
        VkThrowModeScope quiet(false);
        st = SetText(text);
    }
    if (st) VkThrowStatus(st);
    return *this;
}

VkFormula& VkFormula::operator=(const char* platformText) { return *this = VkString(platformText); }

// Gives the handle a body that no other handle shares. The new body starts empty, without a copy
// of the old contents, because both callers replace everything in it.
VkFormulaBody* VkFormula::OwnBody() {
    if (!Body || Body->RefCount >= 2) VkSmartPtr::operator=(new VkFormulaBody());
    return GetFormulaBody();
}

VKSTATUS VkFormula::SetText(const VkString& text, std::uint16_t* errorA, std::uint16_t* errorB) {
    if (text.GetByteCount() == 0) {
        ReleaseBody();
        return 0;
    }
    VKSTATUS st;
    {
        // Throwing is off just for the body's call, so that the status comes back and the body can
        // be released. The raise at the end then follows the caller's own mode.
        VkThrowModeScope quiet(false);
        st = OwnBody()->SetText(text, nullptr, errorA, errorB);
    }
    if (st) ReleaseBody();
    return st ? VkRaiseStatus(st) : 0;
}

VKSTATUS VkFormula::SetCompiledFormula(const void* compiled, std::uint32_t count, std::uint16_t textFlag) {
    VKSTATUS st;
    {
        VkThrowModeScope quiet(false);
        st = OwnBody()->SetCompiled(compiled, count, textFlag);
    }
    if (st) ReleaseBody();
    return st ? VkRaiseStatus(st) : 0;
}

VkString VkFormula::GetText() const { return Body ? GetFormulaBody()->Text : VkString(); }

const void* VkFormula::GetCompiledFormula() const {
    // CompiledData is also null after a failed merge or summary-name tie, so those formulas throw
    // here as well.
    if (!Body || !GetFormulaBody()->CompiledData) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetFormulaBody()->CompiledData;
}

std::uint32_t VkFormula::GetCompiledSize() const {
    if (!Body || !GetFormulaBody()->CompiledData) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetFormulaBody()->CompiledSize;
}

// An unset formula answers 0 here and does not throw. The body still owns the block, so the caller
// must not free it.
ZMEMHANDLE VkFormula::GetCompiledHandle() const { return Body ? GetFormulaBody()->CompiledHandle : 0; }

VKSTATUS VkFormula::Evaluate(VkSmartPtr* result) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetFormulaBody()->Evaluate(result);
}

VKSTATUS VkFormula::Evaluate(VkSmartPtr* result, VkNote* note) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetFormulaBody()->Evaluate(result, note, nullptr);
}
