// Form body: the auto-launch record, the two script pairs, the JavaScript of "$HTMLCode",
// the background picture and the access lists, read with the form and written back when
// changed.

#include <cstring>
#include <vector>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/design/recbytes.h"
#include "toolkit/design/vkform.h"

using namespace vkform;
using vkrec::bytesOf;

namespace {

// Keeps the form's launch record, scripts, JavaScript, background picture and access lists as
// cached members between the note's items and the callers. The Read methods fill the cache, the
// setters demand an open form, replace a cached value and set its bit in Marks, and the Write
// methods turn the cache back into items. Absence matters as much as content: launch kind 0, a
// null picture or an absent list removes the item. Writing the launch record can also change the
// form flags of the document record.
constexpr std::uint16_t kAutoLaunchSignature = 0xFFBF;
constexpr std::uint16_t kAutoLaunchStructure = 350;
constexpr const char* kAutoLaunchItem = "$AUTOLAUNCH";

}  // namespace

void VkFormBody::ResetCodeState() {
    AutoLaunchRecord = VkAutoLaunchRecord();
    // Even a blank record carries its base length, with no field name counted; WriteAutoLaunch
    // later adds the bytes of the name.
    AutoLaunchRecord.Length = zphOdsLength(kAutoLaunchStructure);
    AutoLaunchFieldName = VkString();
    JavaScript = VkJavaScript();
    FormScript = VkHevraScript();
    FormGlobalsScript = VkHevraScript();
    BackgroundPicture = VkGraphic();
    FormUsers = Readers = EncryptionKeys = VkText();
    // The flags must agree with the emptied lists: while they are true, GetFormUsers and
    // GetReaders return null and not an empty list.
    NoFormUsers = NoReaders = true;
    KeepPrivate = false;
}

// Reading.

VKSTATUS VkFormBody::ReadBackground() {
    BackgroundPicture = VkGraphic();
    // The two item names are alternatives, and "$Background" wins when both exist.
    VkString name = VkString::FromGMBCS("$Background");
    if (!HasItem(name)) {
        name = VkString::FromGMBCS("$BackgroundR5");
        if (!HasItem(name)) return 0;
    }
    VkRichText text;
    if (VKSTATUS s = GetItem(name, &text)) return s;
    VkRTContainerBody* root = text.GetContainer().GetRTContainerBody();
    VkRTObject found;
    // An item without a graphic is not an error; the form simply has no picture.
    if (!root || root->GetFirstChildOfType(VKRTTYPE_GRAPHIC, &found) != 0 || found.IsNull()) return 0;
    VkGraphic copy;
    if (VKSTATUS s = copy.CopyFrom(found)) return s;
    BackgroundPicture = copy;
    return 0;
}

VKSTATUS VkFormBody::ReadAutoLaunch() {
    // A missing item is normal, so it is tested first and leaves the cached record as it was.
    if (!readRaw(GetNoteHandle(), kAutoLaunchItem).found) return 0;
    std::string trailing;
    if (VKSTATUS s = readStructureItem(GetNoteHandle(), kAutoLaunchItem, kAutoLaunchSignature, kAutoLaunchStructure,
                                       &AutoLaunchRecord, &trailing))
        return s;
    // The field name follows the fixed record as trailing bytes and counts only when bit 0x4 is
    // set. With NameLength 5, the first five trailing bytes become the name; substr takes what is
    // there if fewer follow.
    if ((AutoLaunchRecord.FieldBits & 0x4) && AutoLaunchRecord.NameLength)
        AutoLaunchFieldName = gmbcs(trailing.substr(0, AutoLaunchRecord.NameLength));
    return 0;
}

VKSTATUS VkFormBody::ReadScripts() {
    if (VKSTATUS s = readScriptPair(this, kFormScriptPair, &FormScript)) return s;
    return readScriptPair(this, kFormGlobalsPair, &FormGlobalsScript);
}

void VkFormBody::ReadAccessLists() {
    ZNOTEHANDLE note = GetNoteHandle();
    auto read = [note](const char* item, VkText* list) {
        const RawItem raw = readRaw(note, item);
        *list = textListOf(textEntries(raw));
        // Returns whether the item exists, not whether it has entries, so an empty list stays
        // distinct from no list.
        return raw.found;
    };
    NoFormUsers = !read("$FormUsers", &FormUsers);
    NoReaders = !read("$Readers", &Readers);
    read("SecretEncryptionKeys", &EncryptionKeys);
    // Only the presence of the item counts; its value is not looked at.
    KeepPrivate = readRaw(note, "$KeepPrivate").found;
}

// Properties.

VKSTATUS VkFormBody::SetJavaScript(const VkJavaScript& js) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    JavaScript = js;
    Marks |= kHTMLCodeMark;
    return 0;
}

VKSTATUS VkFormBody::SetBackgroundGraphic(const VkGraphic& picture) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    if (picture.IsNull()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Copied into a local first, so a failed copy leaves the old picture and the marks untouched.
    VkGraphic copy;
    if (VKSTATUS s = copy.CopyFrom(picture)) return VkRaiseStatus(s);
    BackgroundPicture = copy;
    Marks |= kBackgroundMark;
    return 0;
}

VKSTATUS VkFormBody::SetAutoLaunch(const VkAutoLaunchRecord& record, const VkString& fieldName) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    AutoLaunchRecord = record;
    // The signature is forced whatever the caller's record holds; NameLength and Length are
    // settled in WriteAutoLaunch.
    AutoLaunchRecord.Signature = kAutoLaunchSignature;
    AutoLaunchFieldName = fieldName;
    Marks |= kAutoLaunchMark;
    return 0;
}

VKSTATUS VkFormBody::SetFormScript(const VkHevraScript& script) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    FormScript = script;
    Marks |= kFormScriptMark;
    return 0;
}

VKSTATUS VkFormBody::SetFormGlobalsScript(const VkHevraScript& script) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    FormGlobalsScript = script;
    Marks |= kGlobalsScriptMark;
    return 0;
}

VKSTATUS VkFormBody::SetFormUsers(const VkText* users) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    // The absent flag and the list change together, since the flag decides between deleting and
    // writing the item.
    NoFormUsers = !users;
    FormUsers = users ? textListOf(entriesOf(*users)) : VkText();
    Marks |= kFormUsersMark;
    return 0;
}

VKSTATUS VkFormBody::SetReaders(const VkText* readers) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    NoReaders = !readers;
    Readers = readers ? textListOf(entriesOf(*readers)) : VkText();
    Marks |= kReadersMark;
    return 0;
}

VKSTATUS VkFormBody::SetEncryptionKeys(const VkText& keys) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    EncryptionKeys = textListOf(entriesOf(keys));
    Marks |= kEncryptionKeysMark;
    return 0;
}

void VkFormBody::SetKeepPrivate(bool on) {
    // There is no status to return, so the open check is left to CheckOpenForm and must come
    // before the change.
    CheckOpenForm();
    KeepPrivate = on;
    Marks |= kKeepPrivateMark;
}

// Writing.

void VkFormBody::AdjustAutoLaunch() {
    // Both references alias cached members, so the adjustments stay in the form after the write.
    VkAutoLaunchRecord& r = AutoLaunchRecord;
    std::uint16_t& form = DocumentRecord.FormFlags;
    switch (r.LaunchKind) {
        case 0: return;
        case 1:
        case 2: {
            std::uint32_t& h = r.OptionsA;
            std::uint32_t& l = r.OptionsB;
            // Object flag 0x1 rules out every option-A bit and launch option 0x4, so this must run
            // before the rows derive form flags from them.
            if (r.ObjectFlags & 0x1) {
                h = 0;
                l &= ~0x4u;
            }
            // Per launch option: its form-flag pair and its pair of option-A bits.
            struct Row {
                std::uint32_t l;
                std::uint16_t first, second;
                std::uint32_t h1, h2;
            };
            static constexpr Row kRows[] = {
                {0x1, 0x0100, 0x0800, 0x1, 0x08}, {0x2, 0x0200, 0x1000, 0x2, 0x10}, {0x4, 0x0400, 0x2000, 0x4, 0x20}};
            for (const Row& row : kRows) {
                // An option that is off clears all four of its dependent bits. With OptionsB 0x1
                // and OptionsA 0x8, the first row sets form flags 0x0100 and 0x0800 and drops 0x8,
                // as 0x1 is missing from OptionsA; the other two rows clear theirs.
                if (!(l & row.l)) {
                    setBits(form, 0, row.first | row.second);
                    h &= ~(row.h1 | row.h2);
                    continue;
                }
                setBits(form, row.first, 0);
                if (h & row.h1) {
                    setBits(form, 0, row.second);
                } else {
                    setBits(form, row.second, 0);
                    h &= ~row.h2;
                }
            }
            // All six option-A bits can survive the rows only when all three launch options are
            // on.
            if ((h & 0x3F) == 0x3F) r.ObjectFlags &= ~0x2u;
            return;
        }
        case 4:
        case 8:
        case 16:
            // These kinds take fixed options whatever the caller set. Form flag 0x0400 is the one
            // the table pairs with launch option 0x4, and the document record is marked because
            // its flags change here.
            r.OptionsA = 4;
            r.OptionsB = 4;
            r.ObjectFlags = 0;
            r.FieldBits = r.LaunchKind == 16 ? 0 : 2;
            r.NameLength = 0;
            std::memset(r.Identifier, 0, sizeof r.Identifier);
            setBits(form, 0x0400, 0);
            Marks |= kDocumentMark;
            return;
        default: r.LaunchKind = 0; return;
    }
}

VKSTATUS VkFormBody::WriteAutoLaunch() {
    if (!AutoLaunchRecord.LaunchKind) return deleteItem(this, kAutoLaunchItem);
    // Has to run before the lengths are set, because it may zero NameLength. A five-byte name then
    // gives NameLength 5 and Length the base length plus 5.
    AdjustAutoLaunch();
    const std::string name = bytesOf(AutoLaunchFieldName) ? textOf(AutoLaunchFieldName) : "";
    AutoLaunchRecord.NameLength = static_cast<std::uint16_t>(name.size());
    AutoLaunchRecord.Length = static_cast<std::uint16_t>(zphOdsLength(kAutoLaunchStructure) + name.size());
    return writeStructureItem(this, kAutoLaunchItem, kAutoLaunchStructure, &AutoLaunchRecord, name);
}

VKSTATUS VkFormBody::WriteScripts() {
    const std::uint32_t marks = Marks & (kFormScriptMark | kGlobalsScriptMark);
    if (!marks) return 0;
    if (marks & kFormScriptMark) {
        if (VKSTATUS s = writeScriptPair(this, kFormScriptPair, FormScript)) return s;
        // Each mark is cleared only after its own pair is written, so a failure leaves that script
        // marked for the next attempt.
        Marks &= ~kFormScriptMark;
    }
    if (marks & kGlobalsScriptMark) {
        if (VKSTATUS s = writeScriptPair(this, kFormGlobalsPair, FormGlobalsScript)) return s;
        Marks &= ~kGlobalsScriptMark;
    }
    zphNoteCompileScripts(DatabaseHandle(), GetNoteHandle(), 0);
    // Names the base version explicitly, so the form's own SyncItems override is not entered from
    // this step.
    return VkNoteBody::SyncItems();
}

VKSTATUS VkFormBody::WriteBackground() {
    // Both names are deleted first because the choice below can change with the image type or the
    // repeat setting. A leftover "$Background" would be preferred by ReadBackground over a new
    // "$BackgroundR5".
    if (VKSTATUS s = deleteItem(this, "$Background")) return s;
    if (VKSTATUS s = deleteItem(this, "$BackgroundR5")) return s;
    if (!HasBackground()) return 0;
    // The bitmap form without tiling keeps the older item name, every other picture the newer.
    const bool older = BackgroundPicture.GetImageType() == VKIMAGE_RECORDS && !BackgroundRepeat;
    // The rich text receives its own copy, keeping the cached picture separate from the item.
    VkGraphic copy;
    if (VKSTATUS s = copy.CopyFrom(BackgroundPicture)) return s;
    VkRichText text;
    if (VKSTATUS s =
            CreateItem(VkString::FromGMBCS(older ? "$Background" : "$BackgroundR5"), &text, ZITEM_SIGN, kReplace))
        return s;
    VkRTContainer root = text.GetContainer();
    return root.Append(copy);
}

VKSTATUS VkFormBody::WriteAccessList(const char* item, bool absent, const VkText& list) {
    // Absent and empty differ: the first deletes the item, the second still writes it, so the next
    // read finds a list.
    if (absent) return deleteItem(this, item);
    // A list nobody filled is kept as one empty entry.
    const std::vector<std::string> entries = list.IsNull() ? std::vector<std::string>{""} : entriesOf(list);
    return writeTextList(this, item, entries, ZITEM_SUMMARY);
}

// The handle.

VKSTATUS VkForm::SetJavaScript(const VkJavaScript& js) {
    VkFormBody* body = nullptr;
    // Checked hands back a status without raising it, and body is used only when that status is 0.
    if (VKSTATUS s = Checked(&body)) return VkRaiseStatus(s);
    return body->SetJavaScript(js);
}

VKSTATUS VkForm::SetBackgroundGraphic(const VkGraphic& picture) {
    VkFormBody* body = nullptr;
    if (VKSTATUS s = Checked(&body)) return VkRaiseStatus(s);
    return body->SetBackgroundGraphic(picture);
}
