// Note body: the design title ("$TITLE": a name, then aliases after "|") and its limits,
// and the scripts that design notes keep as a source item and an object-code item.

#include <cstring>
#include <vector>

#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/design/vkscript.h"

namespace {

// Splits a note's title into a name and its aliases, checks title text against the limits of a
// note class, and moves a script between a script object and two note items. GetName and GetAlias
// are throwing wrappers over GetTitle, which reports by status. ValidateTitle looks only at the
// text and class it is given and reads no item. ReadScript and WriteScript turn throwing on around
// their item calls, so that the first failure leaves the sequence and becomes one status of their
// own.
bool hasBytes(const VkString& s) { return !s.IsNull() && s.GetByteCount() > 0; }
}  // namespace

// Either output may be null, but not both. Later entries of the title list count as aliases too:
// the entries "Main|M1" and "M2" give the name "Main" and the aliases "M1|M2".
VKSTATUS VkNoteBody::GetTitle(VkString* name, VkString* aliases) {
    if (!name && !aliases) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    VkString outName = VkString::FromGMBCS("", 0), outAliases = VkString::FromGMBCS("", 0);
    VkString item = VkString::FromGMBCS("$TITLE");
    // A document note, or a note whose title item is not text, gives two empty strings and
    // success.
    if (GetClassID() != VKCLASSID_DOCUMENTBODY && GetItemType(item) == VKITEMTYPE_TEXT) {
        VkText title;
        if (VKSTATUS s = GetItem(item, &title)) return VkRaiseStatus(s);
        VkString first = title.GetCount() ? title[0].GetText() : VkString::FromGMBCS("", 0);
        const char* bytes = first.GetTextPtr() ? first.GetTextPtr() : "";
        const char* bar = std::strchr(bytes, '|');
        if (!bar || bar == bytes) {
            // Split drops an empty first piece; a blank keeps the name's place.
            VkString padded = VkString::FromGMBCS(" ");
            padded += first;
            first = padded;
        }
        VkText parts;
        VKSTATUS s = first.Split(VkString::FromGMBCS("|"), &parts, 3);
        // A no-match warning is no failure, since a title may have no alias. The count checks
        // below keep the empty defaults for pieces that were not produced.
        if (s && s != VKWARN_NO_MATCH) return VkRaiseStatus(s);
        outName = parts.GetCount() ? parts[0].GetText() : outName;
        if (parts.GetCount() > 1) outAliases = parts[1].GetText();
        for (std::uint32_t i = 1; i < title.GetCount(); ++i) {
            if (outAliases.GetByteCount()) outAliases += VkString::FromGMBCS("|");
            outAliases += title[i].GetText();
        }
    }
    // The outputs are written only here, so a failure above leaves the caller's strings as they
    // were.
    if (name) *name = outName;
    if (aliases) *aliases = outAliases;
    return 0;
}

// The return value is the string, so a failing status can only be thrown, whatever the throw mode.
VkString VkNoteBody::GetName() {
    VkString name;
    if (VKSTATUS s = GetTitle(&name, nullptr)) VkThrowStatus(s);
    return name;
}

VkString VkNoteBody::GetAlias() {
    VkString aliases;
    if (VKSTATUS s = GetTitle(nullptr, &aliases)) VkThrowStatus(s);
    return aliases;
}

// Separators are single-byte characters, and no byte of a multi-byte character is one,
// so the title is checked byte by byte.
VKSTATUS VkNoteBody::ValidateTitle(const char* title, std::uint16_t noteClass) {
    std::uint32_t levels = 0;
    bool view = false;
    // The class is checked before the text, so an unlisted class is refused even with an empty
    // title.
    switch (noteClass) {
        case 0x0004:
        case 0x0200: levels = 2; break;
        case 0x0400: levels = 1; break;
        case 0x0008:
            levels = 130;
            view = true;
            break;
        default: return VKERR_WRONG_NOTE_CLASS;
    }
    std::size_t n = title ? std::strlen(title) : 0;
    if (n == 0) return 0;
    // The whole title may have 256 bytes, and the part before the first bar must stay below 130:
    // 129 passes, 130 fails.
    if (view) {
        const char* bar = std::strchr(title, '|');
        if (n > 256 || (bar ? static_cast<std::size_t>(bar - title) : n) >= 130) return VKERR_TITLE_TOO_LONG;
    }
    std::uint32_t level = 1;
    std::size_t stretch = 0;
    // The loop runs one step past the text, so that the end closes the last stretch as a separator
    // would.
    for (std::size_t i = 0; i <= n; ++i) {
        char c = i < n ? title[i] : '\0';
        if (c != '\\' && c != '|' && c != '\0') {
            ++stretch;
            continue;
        }
        // The limit counts bytes, not characters: 64 pass, 65 fail.
        if (stretch > 64) return VKERR_TITLE_TOO_LONG;
        if (view && i > 0 && title[i - 1] == '\\' && (c == '\\' || c == '|' || c == '\0'))
            return VKERR_NAME_ENDS_IN_BACKSLASH;
        if (c == '\\') {
            // With two levels "A\B" passes, and "A\B\C" fails at its second backslash.
            if (level == levels) return VKERR_TITLE_TOO_LONG;
            ++level;
        } else if (c == '|') {
            // Each alias has its own levels, so "A\B|C\D" also passes with two.
            level = 1;
        }
        stretch = 0;
    }
    return 0;
}

// ---- Script pairs ------------------------------------------------------------------------

VKSTATUS VkNoteBody::ReadScript(const VkString& sourceName, const VkString& objectName, VkHevraScript* script) {
    if (!script) return VKERR_NULL_POINTER;
    // A missing item gives the warning, but the other part is still read. An empty or null name
    // skips its part and leaves that part of the script alone.
    VKSTATUS result = 0;
    try {
        VkThrowModeScope throwing(true);
        if (hasBytes(sourceName)) {
            if (HasItem(sourceName)) {
                VkText text;
                GetItem(sourceName, &text);
                script->SetSource(text.GetCount() ? text[0].GetText() : VkString::FromGMBCS("", 0));
            } else {
                script->SetSource(VkString::FromGMBCS("", 0));
                result = VKWARN_NO_MATCH;
            }
        }
        if (hasBytes(objectName)) {
            if (HasItem(objectName)) {
                VkItem item;
                GetItem(objectName, &item);
                const std::uint32_t size = item.GetItemBody() ? item.GetItemBody()->GetValueSize() : 0;
                // The first two bytes are the type word, so a 10-byte value holds 8 bytes of code.
                // The test also keeps the unsigned subtraction from wrapping.
                if (size > 2) {
                    std::vector<unsigned char> code(size - 2);
                    item.GetValueBytes(2, size - 2, code.data());
                    script->SetObjectCode(code.data(), size - 2);
                }
            } else {
                script->SetObjectCode(nullptr, 0);
                result = VKWARN_NO_MATCH;
            }
        }
    } catch (VKSTATUS) {
        // The script may already hold the new source when reading the object code fails.
        return VkRaiseStatus(VKERR_ITEM_NOT_READ);
    }
    return VkRaiseStatus(result);
}

VKSTATUS VkNoteBody::WriteScript(const VkHevraScript& script, const VkString& sourceName, const VkString& objectName,
                                 bool writeObject) {
    // Both names are needed even when writeObject is false, because the object item is then
    // deleted.
    if (!hasBytes(sourceName) || !hasBytes(objectName)) return VkRaiseStatus(VKERR_NULL_STRING);
    if (script.IsNull() || !script.HasSource()) {
        // With throwing off, a failure on the first item does not keep the second from being
        // tried.
        VkThrowModeScope quiet(false);
        DeleteItem(sourceName, true);
        DeleteItem(objectName, true);
        return 0;
    }
    try {
        VkThrowModeScope throwing(true);
        const VkString source = script.GetSource();
        CreateItem(sourceName, ZTYPE_TEXT, source.GetTextPtr(), source.GetByteCount(), ZITEM_SIGN, kReplace, nullptr);
        // Without new object code the old item is removed, so that it does not stay beside a
        // source it does not belong to.
        if (writeObject && script.HasObjectCode())
            CreateItem(objectName, ZTYPE_OBJECT_CODE, script.GetObjectCode(), script.GetObjectCodeSize(),
                       VKITEM_SUMMARY_IF_ROOM, kReplace, nullptr);
        else DeleteItem(objectName, true);
    } catch (VKSTATUS) {
        return VkRaiseStatus(VKERR_ITEM_NOT_CREATED);
    }
    return 0;
}
