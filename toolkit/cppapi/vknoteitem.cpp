// Note body: what callers do with items (look up, create, copy, delete, rename).

#include <cstring>
#include <vector>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vkole.h"
#include "toolkit/design/vkactions.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtcomp.h"

namespace {

// Passed to VK_ASSERT to name the place of a failed check.
constexpr const char* kSource = "cppapi/vknoteitem.cpp";

// Lookup statuses are compared through ZERR, not raw. DeleteItem and RenameItem rely on this to
// tell the normal end of their loops from a real error.
bool isNoItem(ZSTATUS s) { return ZERR(s) == ZERR_ITEM_NOT_FOUND; }
std::uint16_t lengthOf(const VkString& s) { return static_cast<std::uint16_t>(s.GetByteCount()); }

// Exactly one of the three options must be given. They are compared as whole values, so a
// combination of them is refused as well.
bool validOption(std::uint32_t option) {
    return option == VkNoteBody::kAppend || option == VkNoteBody::kReplace || option == VkNoteBody::kFailIfExists;
}

bool emptyName(const VkString& name) { return name.IsNull() || name.GetByteCount() == 0; }

}  // namespace

// The items a replace deletes, kept until the new item is in: when the replace fails
// after the delete, what it added goes and the old items come back, so that the note
// (and a later save) keeps what it had.
class VkReplacedItems {
public:
    // Only stores the arguments. Nothing is deleted or saved until DeleteOld, so a guard can be
    // declared before it is known whether the name exists. The body pointer is not owned and must
    // outlive the guard.
    VkReplacedItems(VkNoteBody* body, ZNOTEHANDLE note, const VkString& name) : Body(body), Note(note), Name(name) {}
    VkReplacedItems(const VkReplacedItems&) = delete;
    VkReplacedItems& operator=(const VkReplacedItems&) = delete;
    ~VkReplacedItems() {
        if (Armed && !Kept) Restore();
    }

    // Copies flags and value of every item of the name first, then deletes them all in one call.
    // Armed is set between the two, so a delete that fails halfway also ends in Restore, which
    // removes the rest and appends the whole saved set again.
    VKSTATUS DeleteOld() {
        const std::uint16_t length = lengthOf(Name);
        ZBLOCKID item{}, value{};
        std::uint32_t size = 0;
        // The lookup continues from the item just found. Nothing may be deleted inside this loop,
        // because the next step needs that item still in the note.
        for (ZSTATUS s = zphItemInfo(Note, Name.GetTextPtr(), length, &item, nullptr, &value, &size); s == 0;
             s = zphItemInfoNext(Note, item, Name.GetTextPtr(), length, &item, nullptr, &value, &size)) {
            Saved saved;
            zphItemQuery(Note, item, nullptr, 0, nullptr, &saved.Flags, nullptr, nullptr, nullptr);
            const auto* bytes = static_cast<const std::uint8_t*>(zphBlockLock(value));
            if (bytes) saved.Value.assign(bytes, bytes + size);
            zphBlockUnlock(value);
            Old.push_back(std::move(saved));
        }
        Armed = true;
        return Body->DeleteItem(Name, false);
    }
    // From here on a failure also takes the items of the name that were appended.
    void Arm() { Armed = true; }
    // Called once the steps that may fail are done. Any return or exception before it makes an
    // armed guard put the old items back.
    void Keep() { Kept = true; }

private:
    struct Saved {
        // The flags are kept beside the value because zphItemAppend needs them to make the item as
        // it was.
        std::uint16_t Flags = 0;
        std::vector<std::uint8_t> Value;  // the type word first
    };

    // Runs from the destructor, perhaps while an exception is already passing, so nothing may
    // escape. What the failed attempt added is deleted first. Otherwise the old items would be
    // appended beside it and the name would hold both.
    void Restore() noexcept {
        try {
            VkThrowModeScope quiet(false);
            Body->DeleteItem(Name, true);
        } catch (...) {
            // Whatever of the new items is left stays beside the old ones.
        }
        // Appended in the order they were found, so several items of one name keep their sequence.
        for (const Saved& saved : Old) {
            if (saved.Value.size() < 2) continue;
            // The type word is stored low byte first: the bytes 01 05 give 0x0501. It is passed as
            // its own argument, so the append below starts two bytes into the saved value.
            std::uint16_t type = static_cast<std::uint16_t>(saved.Value[0] | saved.Value[1] << 8);
            zphItemAppend(Note, saved.Flags, Name.GetTextPtr(), lengthOf(Name), type, saved.Value.data() + 2,
                          static_cast<std::uint32_t>(saved.Value.size() - 2));
        }
        // The items back get bodies, as loaded items have.
        try {
            // Errors are to come back as statuses here. The catch takes what is thrown all the
            // same, since the items themselves are already back.
            VkThrowModeScope quiet(false);
            Body->SyncItems();
        } catch (...) {}
    }

    VkNoteBody* Body;
    ZNOTEHANDLE Note;
    VkString Name;
    std::vector<Saved> Old;
    // Stays false until DeleteOld or Arm. A return before that, such as the refusal under
    // kFailIfExists, therefore leaves the existing items alone.
    bool Armed = false;
    bool Kept = false;
};

// Maps a handle class to the item type and the stored data type. The two differ for actions, font
// table and OLE object: all three are stored as data type 1, like rich text, and only the item
// type tells them apart. An unlisted class gives 0 for both, which the callers treat as not
// creatable.
void VkNoteBody::GetItemTypeForClass(VKCLASSID handleClass, std::uint32_t* itemType, std::uint16_t* dataType) {
    std::uint32_t type = 0;
    std::uint16_t data = 0;
    switch (handleClass) {
        case VKCLASSID_ACTIONS: type = VKITEMTYPE_ACTIONS, data = 1; break;
        case VKCLASSID_ATTACHMENT: type = 3, data = 3; break;
        case VKCLASSID_DATETIMES: type = data = 0x401; break;
        case VKCLASSID_FONTTABLE: type = VKITEMTYPE_FONTTABLE, data = 1; break;
        case VKCLASSID_LINKS: type = data = 7; break;
        case VKCLASSID_NUMBERS: type = data = 0x301; break;
        case VKCLASSID_OLEOBJECT: type = VKITEMTYPE_OLEOBJECT, data = 1; break;
        case VKCLASSID_RICHTEXT: type = data = 1; break;
        case VKCLASSID_TEXT: type = data = 0x501; break;
        default: break;
    }
    // Either result may be left out by passing null.
    if (itemType) *itemType = type;
    if (dataType) *dataType = data;
}

// Throws on a null name instead of returning a status, as a bool has no room for one. Only lookup
// status 0 counts as present.
bool VkNoteBody::HasItem(const VkString& name) {
    ZNOTEHANDLE note = GetNoteHandle();
    if (name.IsNull()) VkThrowStatus(VKERR_NULL_STRING);
    return zphItemInfo(note, name.GetTextPtr(), lengthOf(name), nullptr, nullptr, nullptr, nullptr) == 0;
}

// Finds the first item of the name and binds it to the caller's handle. The type is checked
// against the handle's class before anything is bound, so a handle of the wrong kind stays as it
// was.
VKSTATUS VkNoteBody::GetItem(const VkString& name, VkItem* out) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (name.IsNull()) return VkRaiseStatus(VKERR_NULL_STRING);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    ZBLOCKID item{}, value{};
    std::uint16_t type = 0;
    std::uint32_t length = 0;
    if (ZSTATUS s = zphItemInfo(NoteHandle, name.GetTextPtr(), lengthOf(name), &item, &type, &value, &length))
        return VkRaiseStatus(s & 0xFFFF);
    if (!IsTypeCompatible(out->GetClassID(), type, name.GetTextPtr(), value, length))
        return VkRaiseStatus(VKERR_WRONG_ITEM_TYPE);
    // A body already loaded for this block is shared. VKERR_NO_MATCH is the one result that goes
    // on, to build a body for the item. Any other result, 0 included, ends the call here.
    VKSTATUS bound = BindItemAtBlock(item, out);
    if (bound != VKERR_NO_MATCH) return bound ? VkRaiseStatus(bound) : 0;
    std::uint16_t flags = 0;
    zphItemQuery(NoteHandle, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr);
    out->Assign(this, NewItemBody(item, type, flags, value, length));
    return 0;
}

// Answers from the body found for the name, since the item type depends on the body's class as
// well as on data type and flags. 0x80000000 stands for no such item.
std::uint32_t VkNoteBody::GetItemType(const VkString& name) {
    GetNoteHandle();
    if (name.IsNull()) VkThrowStatus(VKERR_NULL_STRING);
    VkItemBody* body = FindItemBody(name.GetTextPtr(), lengthOf(name));
    if (!body) return 0x80000000u;
    return VkItem::ToItemType(body->GetDataType(), body->GetFlags(), body->GetClassID());
}

// The array is assigned to the handle even when nothing matches. The caller then gets an empty
// array together with the warning VKWARN_NO_MATCH, not an error.
VKSTATUS VkNoteBody::GetItems(VkItemArray* out, std::uint32_t itemType) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    auto* array = new VkItemArrayBody(this, itemType);
    VKSTATUS s = 0;
    {
        // With throwing off, a failed AddObject comes back as a status and the array can be
        // deleted below. The error is raised only after this scope has ended, so that it follows
        // the caller's own throw mode.
        VkThrowModeScope quiet(false);
        s = ItemArrays.AddObject(array);
    }
    if (s) {
        delete array;
        return VkRaiseStatus(s);
    }
    out->Assign(this, array);
    return array->GetCount() > 0 ? 0 : VKWARN_NO_MATCH;
}

// Decides what an existing item of the name means for a create. It must run before the append,
// since afterwards the new item would itself be found. With kReplace the old items go into the
// guard, which has to live until the new item is bound.
VKSTATUS VkNoteBody::CheckExisting(const VkString& name, std::uint32_t option, std::uint32_t itemType,
                                   VkReplacedItems& replaced) {
    if (!HasItem(name)) return 0;
    if (option == kFailIfExists) return VkRaiseStatus(VKERR_ITEM_EXISTS);
    if (option == kReplace) return replaced.DeleteOld();
    // Rich text is never appended beside an item of its name.
    return itemType == VKITEMTYPE_RICHTEXT ? VkRaiseStatus(VKERR_ITEM_EXISTS) : 0;
}

// Gives the item just appended a body and binds the handle to it. The item is found as the last
// one of its name, so no other append under that name may come in between. With a null handle the
// body is still made.
VKSTATUS VkNoteBody::BindAppended(const VkString& name, std::uint32_t itemType, VkItem* out) {
    ZBLOCKID item{}, value{};
    std::uint16_t type = 0, flags = 0;
    std::uint32_t length = 0;
    if (VKSTATUS s = FindLastItem(name.GetTextPtr(), lengthOf(name), &item, &value, &type, &length)) return s;
    // FindLastItem does not deliver the flags, so they are read from the item itself.
    zphItemQuery(NoteHandle, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr);
    VkItemBody* body = nullptr;
    // A rich-text handle holds rich text whatever the item is named ($ACTIONS, $Fonts, ...):
    // the bodies those names get otherwise are no rich text.
    if (out && out->GetClassID() == VKCLASSID_RICHTEXT && type == ZTYPE_COMPOSITE) {
        body = new VkRichTextBody(this, item, type, flags, value, length);
        // This body is made directly instead of by NewItemBodyForType, so it has to be entered
        // among the note's bodies here.
        if (VKSTATUS s = AddItemBody(body)) VkThrowStatus(s);
    } else {
        body = NewItemBodyForType(itemType, item, type, flags, value, length);
    }
    if (out) out->Assign(this, body);
    Modified = true;
    return 0;
}

namespace {

// The records of an empty rich text: nothing, but a paragraph break in a form.
VKSTATUS emptyRichText(bool form, std::vector<std::uint8_t>* records) {
    // Cleared first, so outside a form the result is zero bytes whatever the caller's vector held.
    records->clear();
    if (!form) return 0;
    VkRichTextBody text;
    text.RefCount = 1;  // held here, never released through a handle
    // Every later step runs only while the status is 0, so the first failure skips the rest and is
    // what the caller gets.
    VKSTATUS s = text.Initialize();
    VkNewParagraph paragraph;
    if (s == 0) s = paragraph.WriteParagraphRecord();
    const VkRTContainer& root = text.GetContainer();
    if (s == 0 && root.IsNull()) s = VKERR_CORRUPT;
    if (s == 0) s = root.GetRTContainerBody()->AddChild(paragraph);
    // The new paragraph is committed before size and bytes are read below.
    if (s == 0) s = text.Commit();
    if (s == 0) {
        records->resize(text.GetRichTextSize());
        s = text.ReadValue(0, std::uint32_t(records->size()), records->data());
    }
    return s;
}

}  // namespace

// Appends an item that has a valid value but no content; what that value looks like depends on the
// data type. Errors of the append are collected in one status and raised after the switch, so that
// each case can release its memory first.
VKSTATUS VkNoteBody::AppendEmptyItem(const VkString& name, std::uint16_t dataType, std::uint16_t itemFlags,
                                     std::uint32_t itemType) {
    ZSTATUS s = 0;
    switch (dataType) {
        case 0x301:
        case 0x401: {
            // The list types 0x301 and 0x401 are not empty at zero length: their value begins with
            // a four-byte header, all zero for a list without entries. The single-value types
            // below take no bytes at all.
            const std::uint8_t header[4] = {0, 0, 0, 0};
            s = AppendItem(NoteHandle, itemFlags, name.GetTextPtr(), lengthOf(name), dataType, header, 4);
            break;
        }
        case 0x300:
        case 0x400:
        case 0x500: s = AppendItem(NoteHandle, itemFlags, name.GetTextPtr(), lengthOf(name), dataType, "", 0); break;
        case 0x501: {
            ZMEMHANDLE list = 0;
            std::uint16_t size = 0;
            // An empty text list also has a header, which the API builds. The size it reports is
            // the length to append.
            if (ZSTATUS a = zphListAllocate(0, 0, 0, &list, &size)) return VkRaiseStatus(a & 0xFFFF);
            s = AppendItem(NoteHandle, itemFlags, name.GetTextPtr(), lengthOf(name), dataType, zphMemLock(list), size);
            // The list is unlocked and freed whether or not the append succeeded; the status is
            // looked at only after the switch.
            zphMemUnlock(list);
            zphMemFree(list);
            break;
        }
        case 1: {
            // An OLE object's value is its description record, so that its body can read it;
            // the font table and the actions start as empty composite values.
            std::uint8_t description[sizeof(VkOLEObjectInfo)];
            std::vector<std::uint8_t> records;
            if (itemType == VKITEMTYPE_OLEOBJECT) {
                VkWriteEmptyOLEDescription(description);
                records.assign(description, description + sizeof description);
            } else if (itemType == VKITEMTYPE_RICHTEXT || itemType == 0) {
                // The note's class decides the start value: a form gets one paragraph break, any
                // other note no records.
                if (VKSTATUS r = emptyRichText((NoteClass & ZNOTE_CLASS_FORM) != 0, &records)) return VkRaiseStatus(r);
            }
            s = AppendItem(NoteHandle, itemFlags, name.GetTextPtr(), lengthOf(name), dataType, records.data(),
                           std::uint32_t(records.size()));
            break;
        }
        default: return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    }
    return s ? VkRaiseStatus(s & 0xFFFF) : 0;
}

// Creates an empty item whose type follows from the class of the handle: a text handle, for
// example, gives data type 0x501 and so an empty text list. All arguments are checked before the
// guard exists; then the order is existing items, append, bind, keep.
VKSTATUS VkNoteBody::CreateItem(const VkString& name, VkItem* typed, std::uint16_t itemFlags, std::uint32_t option) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    std::uint32_t itemType = 0;
    std::uint16_t dataType = 0;
    // Runs before the null check of the handle, so it needs its own test. A missing name is
    // thereby reported ahead of a missing handle.
    if (typed) GetItemTypeForClass(typed->GetClassID(), &itemType, &dataType);
    if (emptyName(name)) return VkRaiseStatus(VKERR_NULL_STRING);
    if (!typed) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (!validOption(option)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    switch (itemType) {
        case 0x501:
        case 0x301:
        case 1:
        case 0x401:
        case 7:
        case VKITEMTYPE_FONTTABLE:
        case VKITEMTYPE_ACTIONS:
        case VKITEMTYPE_OLEOBJECT: break;
        default: return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    }
    // Declared before the first step that can delete, so that every early return below passes
    // through its destructor.
    VkReplacedItems replaced(this, NoteHandle, name);
    if (VKSTATUS s = CheckExisting(name, option, itemType, replaced)) return s;
    if (VKSTATUS s = AppendEmptyItem(name, dataType, itemFlags, itemType)) return s;
    if (VKSTATUS s = BindAppended(name, itemType, typed)) return s;
    replaced.Keep();
    return 0;
}

// Creates an item from a value the caller supplies without a type word; the type is its own
// argument. The handle is optional. If given, it must be the general item handle or one whose item
// type fits the data.
VKSTATUS VkNoteBody::CreateItem(const VkString& name, std::uint16_t dataType, const void* value, std::uint32_t length,
                                std::uint16_t itemFlags, std::uint32_t option, VkItem* out) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (emptyName(name)) return VkRaiseStatus(VKERR_NULL_STRING);
    if (!validOption(option)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // There is no body yet, so the type is worked out from data type and flags under the general
    // body class.
    std::uint32_t itemType = VkItem::ToItemType(dataType, itemFlags, VKCLASSID_ITEMBODY);
    if (out && out->GetClassID() != VKCLASSID_ITEM) {
        std::uint32_t wanted = 0;
        GetItemTypeForClass(out->GetClassID(), &wanted, nullptr);
        // Zero means GetItemTypeForClass does not know the class, so no item could be made for
        // that handle.
        if (wanted == 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
        // Compared as item types: a text handle takes one text as well as a list.
        if (wanted != itemType) return VkRaiseStatus(VKERR_WRONG_ITEM_TYPE);
    }
    VkReplacedItems replaced(this, NoteHandle, name);
    // Every value of data type 1 is checked as rich text, whatever item type the flags gave it. An
    // append beside an item of the same name is therefore refused for all composite data.
    if (VKSTATUS s = CheckExisting(name, option, dataType == 1 ? VKITEMTYPE_RICHTEXT : itemType, replaced)) return s;
    if (ZSTATUS s = AppendItem(NoteHandle, itemFlags, name.GetTextPtr(), lengthOf(name), dataType, value, length))
        return VkRaiseStatus(s & 0xFFFF);
    if (VKSTATUS s = BindAppended(name, itemType, out)) return s;
    replaced.Keep();
    return 0;
}

VKSTATUS VkNoteBody::CreateItem(const VkItem& source, std::uint32_t option, VkItem* out) {
    VkItemBody* body = source.GetItemBody();
    if (!body) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    // Name and flags are taken from the source's item, so a body without a note cannot be copied
    // by this form.
    if (!body->HasNote()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    return CreateItem(body->GetName(), source, body->GetFlags(), option, out);
}

// Copies an item, from this note or another, under a given name. Most types are a single value and
// are copied with one append. Rich text may span several items, which are copied block by block
// and then joined under one body.
VKSTATUS VkNoteBody::CreateItem(const VkString& name, const VkItem& source, std::uint16_t itemFlags,
                                std::uint32_t option, VkItem* out) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (emptyName(name)) return VkRaiseStatus(VKERR_NULL_STRING);
    VkItemBody* from = source.GetItemBody();
    if (!from) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (!validOption(option)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!from->IsOpen() || (from->GetStateFlags() & VkItemBody::kDeleted))
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // The copy is made from the stored value, so pending changes of the source are written first.
    if (from->IsModified())
        if (VKSTATUS s = from->Save(nullptr)) return VkRaiseStatus(s);
    if (out) {
        // A typed handle must match the class of the source's body, as listed in the pairs. Links
        // have no body class of their own and match the general item body. Handle classes not
        // listed, actions and attachments among them, are refused as invalid parameters.
        VKCLASSID handle = out->GetClassID(), fromClass = from->GetClassID();
        struct Pair {
            VKCLASSID handle, body;
        };
        const Pair pairs[] = {{VKCLASSID_DATETIMES, VKCLASSID_DATETIMESBODY},
                              {VKCLASSID_FONTTABLE, VKCLASSID_FONTTABLEBODY},
                              {VKCLASSID_LINKS, VKCLASSID_ITEMBODY},
                              {VKCLASSID_NUMBERS, VKCLASSID_NUMBERSBODY},
                              {VKCLASSID_OLEOBJECT, VKCLASSID_OLEOBJECTBODY},
                              {VKCLASSID_RICHTEXT, VKCLASSID_RICHTEXTBODY},
                              {VKCLASSID_TEXT, VKCLASSID_TEXTBODY}};
        if (handle != VKCLASSID_ITEM) {
            const Pair* match = nullptr;
            for (const Pair& p : pairs)
                if (p.handle == handle) match = &p;
            if (!match) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
            if (match->body != fromClass) return VkRaiseStatus(VKERR_WRONG_ITEM_TYPE);
        }
    }
    // Worked out with the flags of the copy, not those of the source, since the flags can change
    // the item type.
    std::uint32_t itemType = VkItem::ToItemType(from->GetDataType(), itemFlags, from->GetClassID());
    VkReplacedItems replaced(this, NoteHandle, name);
    // Done here instead of through CheckExisting, because the test for the source itself must come
    // before anything is deleted.
    if (HasItem(name)) {
        if (option == kFailIfExists) return VkRaiseStatus(VKERR_ITEM_EXISTS);
        if (option == kReplace) {
            // An item cannot replace itself.
            bool self = from->HasNote() && from->GetNote().GetBody() == this &&
                        from->GetNameLength() == lengthOf(name) &&
                        std::memcmp(from->GetNameBytes(), name.GetTextPtr(), lengthOf(name)) == 0;
            // The test goes by note and name, not by block. A replace deletes every item of the
            // name, so a source that is the second of two would vanish with the first before its
            // value is copied.
            if (self) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
            if (VKSTATUS s = replaced.DeleteOld()) return s;
        } else if (itemType == VKITEMTYPE_RICHTEXT) {
            return VkRaiseStatus(VKERR_ITEM_EXISTS);
        }
    }
    if (itemType != VKITEMTYPE_RICHTEXT) {
        auto* bytes = static_cast<const std::uint8_t*>(from->LockValue());
        std::uint16_t valueType = 0;
        // The locked value starts with its type word. The append takes the type separately, so it
        // gets the bytes after it: a value of 12 bytes passes 10.
        std::memcpy(&valueType, bytes, 2);
        ZSTATUS s = AppendItem(NoteHandle, itemFlags, name.GetTextPtr(), lengthOf(name), valueType, bytes + 2,
                               from->GetValueSize() - 2);
        // Unlocked before the status is tested, so a refused append does not leave the value
        // locked.
        from->UnlockValue(false);
        if (s) return VkRaiseStatus(s & 0xFFFF);
        ZBLOCKID item{}, value{};
        std::uint16_t type = 0, flags = 0;
        std::uint32_t length = 0;
        // Under kAppend older items of the name may stand before the copy, so the last one is
        // taken.
        if (VKSTATUS s = FindLastItem(name.GetTextPtr(), lengthOf(name), &item, &value, &type, &length)) return s;
        zphItemQuery(NoteHandle, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr);
        VkItemBody* body = NewItemBody(item, type, flags, value, length);
        if (out) out->Assign(this, body);
        Modified = true;
        replaced.Keep();
        return 0;
    }
    // Rich text: the first value, then every further item of the source's name.
    auto* text = from->GetClassID() == VKCLASSID_RICHTEXTBODY ? static_cast<VkRichTextBody*>(from) : nullptr;
    struct Copied {
        ZBLOCKID item;
        std::uint32_t size;
    };
    std::vector<Copied> copied;
    // Hands one copied block to the note. Once the append succeeds the block is the note's; if it
    // is refused, it is freed here. The copied items are noted in order, the first being the one
    // the body will be built on.
    auto append = [&](ZBLOCKID block, std::uint32_t size) -> VKSTATUS {
        ZBLOCKID item{};
        if (ZSTATUS s =
                AppendItemValueBlock(NoteHandle, itemFlags, name.GetTextPtr(), lengthOf(name), block, size, &item)) {
            zphMemFree(block.pool);  // the caller keeps a block the note refused
            return VkRaiseStatus(s & 0xFFFF);
        }
        copied.push_back(Copied{item, size});
        return 0;
    };
    // A copy that fails below (a value the reader refuses, say) leaves the note as it was.
    replaced.Arm();
    // By now the note has no item of this name: either none existed, or the replace deleted them,
    // and an append beside rich text was refused above. What the armed guard deletes on failure is
    // therefore only what this copy added.
    ZBLOCKID block{};
    if (VKSTATUS s = from->CopyValueToNewBlock(&block)) return VkRaiseStatus(s);
    if (VKSTATUS s = append(block, from->GetValueSize())) return s;
    // The block entries are the items after the first. A source with a first value and two entries
    // thus gives three copied items.
    for (std::uint32_t i = 0; text && i < text->GetBlockCount(); ++i) {
        ZBLOCKID value{};
        std::uint32_t size = 0;
        text->GetBlockEntry(i, nullptr, &value, &size);
        if (VKSTATUS s = CopyValueBlock(value, size, &block)) return s;
        if (VKSTATUS s = append(block, size)) return s;
    }
    std::uint16_t type = 0, flags = 0;
    ZBLOCKID value{};
    std::uint32_t length = 0;
    if (ZSTATUS s = zphItemQuery(NoteHandle, copied[0].item, nullptr, 0, nullptr, &flags, &type, &value, &length))
        return VkRaiseStatus(s & 0xFFFF);
    VkItemBody* body = NewItemBody(copied[0].item, type, flags, value, length);
    if (body->GetClassID() == VKCLASSID_RICHTEXTBODY) {
        // Starts at 1, as item 0 is the one the body was made from. The others are registered in
        // the order of the source, which keeps the text in sequence.
        for (std::size_t i = 1; i < copied.size(); ++i) {
            if (ZSTATUS s =
                    zphItemQuery(NoteHandle, copied[i].item, nullptr, 0, nullptr, nullptr, nullptr, &value, &length))
                return VkRaiseStatus(s & 0xFFFF);
            static_cast<VkRichTextBody*>(body)->RegisterItem(copied[i].item, value, length);
        }
        // Its links and faces name the tables of the note it came from.
        if (text) {
            VKSTATUS merged = static_cast<VkRichTextBody*>(body)->MergeNoteTables(VkRichText(text));
            // Only errors end the copy; a warning from the merge is let through. Keep has not been
            // called yet, so the guard then takes the copied items out again.
            if (VkIsError(merged)) return merged;
        }
    }
    if (out) out->Assign(this, body);
    Modified = true;
    replaced.Keep();
    return 0;
}

// Copies a value into newly allocated memory. The result belongs to the caller, who must pass it
// to the note or free it. The size must not be zero.
VKSTATUS VkNoteBody::CopyValueBlock(ZBLOCKID source, std::uint32_t size, ZBLOCKID* out) {
    VK_ASSERT(size > 0 && out, kSource);
    ZMEMHANDLE h = 0;
    if (ZSTATUS s = zphMemAlloc(0x4000, size, &h)) return VkRaiseStatus(s & 0xFFFF);
    std::memcpy(zphMemLock(h), zphBlockLock(source), size);
    zphBlockUnlock(source);
    zphMemUnlock(h);
    *out = ZBLOCKID{h, 0};
    return 0;
}

// Deletes all items of the name by looking up the first one again after each deletion. With two
// plain items, the first two passes delete and the third finds nothing and returns 0. If there was
// none from the start, the not-found status is raised unless ignoreMissing is set.
VKSTATUS VkNoteBody::DeleteItem(const VkString& name, bool ignoreMissing) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (name.IsNull()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    bool deleted = false;
    for (;;) {
        ZBLOCKID item{};
        ZSTATUS s = zphItemInfo(NoteHandle, name.GetTextPtr(), lengthOf(name), &item, nullptr, nullptr, nullptr);
        if (isNoItem(s) && (deleted || ignoreMissing)) return 0;
        if (s) return VkRaiseStatus(s & 0xFFFF);
        VkItem handle;
        // Every item is expected to have a loaded body here: unlike in GetItem, VKERR_NO_MATCH is
        // an error and no body is built.
        if (VKSTATUS b = BindItemAtBlock(item, &handle)) return VkRaiseStatus(b);
        if (VKSTATUS d = DeleteItemBody(&handle)) return d;
        deleted = true;
    }
}

// Takes a body's items out of the note but leaves the body itself; the callers drop it with
// RemoveItemBody. How the item goes depends on the class: attachments are detached, OLE objects
// deleted through their storage name, everything else deleted by block.
VKSTATUS VkNoteBody::RemoveItemsOf(VkItemBody* body) {
    ZSTATUS s = 0;
    switch (body->GetClassID()) {
        case VKCLASSID_ATTACHMENTBODY: s = zphItemDetach(NoteHandle, body->GetItemBlockID()); break;
        case VKCLASSID_OLEOBJECTBODY: {
            // The storage's attachments go with the description item.
            VkString storage = static_cast<VkOLEObjectBody*>(body)->GetStorageName();
            s = zphOLEObjectDelete(NoteHandle, storage.IsNull() ? "" : storage.GetTextPtr(), 1, nullptr, 0);
            break;
        }
        default: s = zphItemDelete(NoteHandle, body->GetItemBlockID()); break;
    }
    if (s) return VkRaiseStatus(s & 0xFFFF);
    // The block no longer exists, so the body must not go on naming it.
    body->ClearItemBlockID();
    if (body->GetClassID() == VKCLASSID_RICHTEXTBODY) {
        auto* text = static_cast<VkRichTextBody*>(body);
        // A rich text owns further items besides its first. Its list of entries is cleared only
        // after the loop, which finds them by index.
        for (std::uint32_t i = 0; i < text->GetBlockCount(); ++i) {
            ZBLOCKID further{};
            text->GetBlockEntry(i, &further, nullptr, nullptr);
            if (ZSTATUS d = zphItemDelete(NoteHandle, further)) return VkRaiseStatus(d & 0xFFFF);
        }
        text->ClearBlockEntries();
    }
    return 0;
}

// Deletes the one item a handle is bound to, then empties the handle. The body must be open, not
// yet deleted and belong to this very note.
VKSTATUS VkNoteBody::DeleteItemBody(VkItem* item) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    VkItemBody* body = item ? item->GetItemBody() : nullptr;
    if (!body || !body->IsOpen() || (body->GetStateFlags() & VkItemBody::kDeleted) || body->GetNote().GetBody() != this)
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Read now, because the body is not touched again once the handle has let go of it below.
    const bool ole = body->GetClassID() == VKCLASSID_OLEOBJECTBODY;
    if (VKSTATUS s = RemoveItemsOf(body)) return s;
    // The note keeps a direct pointer to its font table, which must not outlast the body.
    if (body == FontTable) FontTable = nullptr;
    Modified = true;
    if (VKSTATUS s = RemoveItemBody(body)) return VkRaiseStatus(s);
    // Other handles may still hold this body. The flag makes a second deletion, or a copy from it,
    // fail as an invalid parameter.
    body->SetStateFlag(VkItemBody::kDeleted, true);
    *item = static_cast<VkItemBody*>(nullptr);
    // The bodies of the storage's attachments follow their items.
    return ole ? SyncItems() : 0;
}

VKSTATUS VkNoteBody::DeleteAllItems() {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    // OLE objects first: their storages' attachments go with them, and their bodies with
    // the synchronisation.
    std::vector<VkItemBody*> objects;
    // Collected before anything is removed, since removing bodies while walking the same list
    // would break the walk.
    for (auto* o = LoadedItems.GetFirstObject(); o; o = LoadedItems.GetNextObject(o))
        if (static_cast<VkItemBody*>(o)->GetClassID() == VKCLASSID_OLEOBJECTBODY)
            objects.push_back(static_cast<VkItemBody*>(o));
    for (VkItemBody* body : objects) {
        if (VKSTATUS s = RemoveItemsOf(body)) return s;
        if (VKSTATUS s = RemoveItemBody(body)) return VkRaiseStatus(s);
    }
    // Drops the bodies of attachments that went with the storages. Without it, the loop below
    // would try to detach attachments that are already gone.
    if (!objects.empty())
        if (VKSTATUS s = SyncItems()) return s;
    // Takes the first body each time instead of stepping on, as each pass removes it from the
    // list. The loop ends when the list is empty.
    while (auto* o = LoadedItems.GetFirstObject()) {
        auto* body = static_cast<VkItemBody*>(o);
        if (VKSTATUS s = RemoveItemsOf(body)) return s;
        if (VKSTATUS s = RemoveItemBody(body)) return VkRaiseStatus(s);
    }
    Modified = true;
    FontTable = nullptr;
    return 0;
}

// Renames all items of the old name. Nothing changes if the new name is already in use, and this
// also covers renaming an existing item to its own name, where the loop would never run out of
// items. A missing old name gives a warning, not an error.
VKSTATUS VkNoteBody::RenameItem(const VkString& oldName, const VkString& newName) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (oldName.IsNull() || newName.IsNull()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (HasItem(newName)) return VkRaiseStatus(VKERR_ITEM_EXISTS);
    ZBLOCKID item{};
    ZSTATUS s = zphItemInfo(NoteHandle, oldName.GetTextPtr(), lengthOf(oldName), &item, nullptr, nullptr, nullptr);
    if (isNoItem(s)) return VKWARN_NO_MATCH;
    while (s == 0) {
        VkItem handle;
        if (VKSTATUS b = BindItemAtBlock(item, &handle)) return VkRaiseStatus(b);
        if (VKSTATUS r = RenameItemBody(handle.GetItemBody(), newName)) return r;
        // Always looks for the first item again: the one just handled no longer carries the old
        // name.
        s = zphItemInfo(NoteHandle, oldName.GetTextPtr(), lengthOf(oldName), &item, nullptr, nullptr, nullptr);
    }
    // Not finding another item is the normal end; any other status is a failure.
    return isNoItem(s) ? 0 : VkRaiseStatus(s & 0xFFFF);
}

VKSTATUS VkNoteBody::RenameItemBody(VkItemBody* body, const VkString& newName) {
    VK_ASSERT(body != nullptr, kSource);
    // A rich text writes its items under the new name itself.
    if (VKSTATUS s = body->Save(newName.GetTextPtr())) return VkRaiseStatus(s);
    // Everything but rich text is renamed by appending a copy under the new name and deleting the
    // old item. For rich text the Save above has done this already.
    if (VkItem::ToItemType(body->GetDataType(), body->GetFlags(), body->GetClassID()) != VKITEMTYPE_RICHTEXT) {
        ZBLOCKID block{};
        if (VKSTATUS s = body->CopyValueToNewBlock(&block)) return VkRaiseStatus(s);
        // The copy goes in before the old item goes, so a refused append loses nothing.
        ZBLOCKID item{};
        if (ZSTATUS s = AppendItemValueBlock(NoteHandle, body->GetFlags(), newName.GetTextPtr(), lengthOf(newName),
                                             block, body->GetValueSize(), &item)) {
            // A refused block still belongs to this method and is freed here.
            zphMemFree(block.pool);
            return VkRaiseStatus(s & 0xFFFF);
        }
        // Must come before Rebind, while the body still names the old block.
        if (ZSTATUS s = zphItemDelete(NoteHandle, body->GetItemBlockID())) return VkRaiseStatus(s & 0xFFFF);
        std::uint16_t type = 0, flags = 0;
        ZBLOCKID value{};
        std::uint32_t length = 0;
        if (ZSTATUS s = zphItemQuery(NoteHandle, item, nullptr, 0, nullptr, &flags, &type, &value, &length))
            return VkRaiseStatus(s & 0xFFFF);
        // The same body moves over to the new item, so handles bound to it stay valid.
        body->Rebind(item, type, flags, value, length);
    }
    if (VKSTATUS s = body->SetName(newName)) return s;
    body->SetModified(true);
    Modified = true;
    return 0;
}

// ---- Composite records ------------------------------------------------------------------

namespace {

// The records of one composite value (type word first), each checked to lie inside it.
void appendRecords(const std::vector<std::uint8_t>& value, VkCompositeDataArray* records) {
    // The type word is read low byte first. A value too short to have one counts as type 0 and is
    // refused as corrupt.
    std::uint16_t type = value.size() >= 2 ? static_cast<std::uint16_t>(value[0] | value[1] << 8) : 0;
    if (type != ZTYPE_COMPOSITE) VkThrowStatus(VKERR_CORRUPT);
    std::size_t at = 2;
    while (at < value.size()) {
        const std::size_t left = value.size() - at;
        if (left < 2) VkThrowStatus(VKERR_CORRUPT);
        const std::uint8_t high = value[at + 1];
        // The high byte of a record's signature tells how long its header is: 0x00 means 6 bytes,
        // 0xFF means 4, anything else 2. The whole header must be present before the length can be
        // read from it.
        const std::size_t header = high == 0x00 ? 6 : high == 0xFF ? 4 : 2;
        std::uint32_t length = 0;
        if (left < header) VkThrowStatus(VKERR_CORRUPT);
        VkGetCDRecordSignature(value.data() + at, &length);
        // A length below the header size would be corrupt, and a length of zero would keep the
        // loop from moving on.
        if (length < header || length > left) VkThrowStatus(VKERR_CORRUPT);
        VkCompositeData record;
        if (VKSTATUS s = record.WriteBytes(length, value.data() + at, 0)) VkThrowStatus(s);
        records->AppendRecords(record);
        // Records start on even offsets, so an odd length is followed by a pad byte: length 7
        // moves on by 8. If the last record lacks its pad byte, the position ends one past the
        // value and the loop still stops.
        at += length + (length & 1);
    }
}

}  // namespace

// Collects the records of all values of a composite item. A missing item gives true with an empty
// array, while bad data or a wrong type gives false and leaves the caller's array unchanged. A
// null result pointer is thrown to the caller, as it is checked outside the try.
bool VkNoteBody::ReadCompositeData(const VkString& name, VkCompositeDataArray* out) {
    if (!out) VkThrowStatus(VKERR_NULL_POINTER);
    if (emptyName(name)) return false;
    // With throwing on, the calls below report errors as exceptions. That is why their return
    // values are not looked at.
    VkThrowModeScope throwing(true);
    try {
        VkCompositeDataArray records;
        if (HasItem(name)) {
            VkItem item;
            GetItem(name, &item);
            VkItemBody* body = item.GetItemBody();
            if (body->GetDataType() != ZTYPE_COMPOSITE) VkThrowStatus(VKERR_WRONG_ITEM_TYPE);
            // Changes of a built tree are written first, so that the records are the current ones.
            if (body->IsModified()) body->Save(nullptr);
            std::vector<std::uint8_t> value(body->GetValueSize());
            if (!value.empty()) {
                body->GetValueBytes(0, std::uint32_t(value.size()), value.data());
                appendRecords(value, &records);
            }
            auto* text = body->GetClassID() == VKCLASSID_RICHTEXTBODY ? static_cast<VkRichTextBody*>(body) : nullptr;
            // The further values of a rich text each begin with their own type word, so each goes
            // through appendRecords by itself. Their records follow those of the first value.
            for (std::uint32_t i = 0; text && i < text->GetBlockCount(); ++i) {
                ZBLOCKID block{};
                std::uint32_t size = 0;
                text->GetBlockEntry(i, nullptr, &block, &size);
                value.resize(size);
                auto* bytes = static_cast<const std::uint8_t*>(zphBlockLock(block));
                if (!bytes) VkThrowStatus(VKERR_CORRUPT);
                std::memcpy(value.data(), bytes, size);
                zphBlockUnlock(block);
                appendRecords(value, &records);
            }
        }
        *out = records;
        return true;
    } catch (VKSTATUS) {
        return false;
    }
}

// ---- Action-bar items ---------------------------------------------------------------------

VKSTATUS VkNoteBody::CreateEmptyActionsItem(const VkString& name, std::uint16_t itemFlags, std::uint32_t option,
                                            VkActions* out) {
    if (emptyName(name)) return VkRaiseStatus(VKERR_NULL_STRING);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    // A null source means that the new action list stays empty.
    return MakeActionsItem(name, nullptr, itemFlags, option, out);
}

VKSTATUS VkNoteBody::CreateActionsItem(const VkString& name, const VkActions& source, std::uint16_t itemFlags,
                                       std::uint32_t option, VkActions* out) {
    if (emptyName(name)) return VkRaiseStatus(VKERR_NULL_STRING);
    // Checks the class of the handle only. A handle without a body passes and gives an empty list.
    if (source.GetClassID() != VKCLASSID_ACTIONS) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    return MakeActionsItem(name, &source, itemFlags, option, out);
}

// Makes the item for an action list in three stages: an empty composite item is appended, bound to
// a local handle, and only then filled from the source. The caller's handle is set last, so it
// stays unchanged on every failure.
VKSTATUS VkNoteBody::MakeActionsItem(const VkString& name, const VkActions* source, std::uint16_t itemFlags,
                                     std::uint32_t option, VkActions* out) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (out && out->GetClassID() != VKCLASSID_ACTIONS) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Which list this is, and whether it may carry system actions, are known before the
    // item is made, so that a refused one leaves no empty item behind.
    bool full = false;
    // Only these two names can hold an action list, and the name alone decides whether it is the
    // full form.
    if (VkStringCompare(name, VkString("$V5ACTIONS"), 0) == 0) full = true;
    else if (VkStringCompare(name, VkString("$ACTIONS"), 0) != 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    bool neverSystem = false;
    // The kind of design note decides about system actions: subforms and shared actions never
    // carry them. Notes that are not one of these five kinds cannot have an action bar.
    switch (DesignType) {
        case VKDESIGNTYPE_FORM:
        case VKDESIGNTYPE_PAGE:
        case VKDESIGNTYPE_VIEW: break;
        case VKDESIGNTYPE_SUBFORM:
        case VKDESIGNTYPE_SHARED_ACTIONS: neverSystem = true; break;
        default: return VkRaiseStatus(VKERR_WRONG_NOTE_CLASS);
    }
    VkReplacedItems replaced(this, NoteHandle, name);
    // Unlike CheckExisting with rich text, an append beside an item of the same name is let
    // through here.
    if (HasItem(name)) {
        if (option == kFailIfExists) return VkRaiseStatus(VKERR_ITEM_EXISTS);
        if (option == kReplace)
            if (VKSTATUS s = replaced.DeleteOld()) return s;
    }
    if (ZSTATUS s = AppendItem(NoteHandle, itemFlags, name.GetTextPtr(), lengthOf(name), ZTYPE_COMPOSITE, "", 0))
        return VkRaiseStatus(s & 0xFFFF);
    VkActions bound;
    if (VKSTATUS s = BindAppended(name, VKITEMTYPE_ACTIONS, &bound)) return s;
    // From here the new item stays, even if a later step returns an error.
    replaced.Keep();
    VkActionsBody* body = bound.GetActionsBody();
    if (!body || body->GetClassID() != VKCLASSID_ACTIONSBODY) return VkRaiseStatus(VKERR_WRONG_ITEM_TYPE);
    if (source && source->GetActionsBody()) body->CopyFrom(*source->GetActionsBody());
    // Set after the copy, so that both values follow from this item's name and this note, whatever
    // the source list had.
    body->FullForm = full;
    body->NeverSystem = neverSystem;
    // The list has been filled in the body, so it is marked as changed for a later Save to write.
    body->SetModified(true);
    if (out) *out = bound;
    Modified = true;
    return 0;
}
