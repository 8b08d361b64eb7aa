// The note converter: which element a note becomes, its note information, and the item
// walk that writes every item it does not write in its own way.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "toolkit/exporter/pymo/converters.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/pymo/richtext.h"

namespace {

void check(ZSTATUS status) {
    if (status) throw TamselStatusException(status);
}

template <typename T>
T header(ZNOTEHANDLE note, std::uint16_t selector) {
    T value{};
    check(zphNoteGetHeader(note, selector, &value));
    return value;
}

bool hasLetter(const char* flags, char letter) { return std::memchr(flags, letter, std::strlen(flags)) != nullptr; }

std::uint16_t u16At(const unsigned char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// A text value the output can carry as text: valid UTF-8 without control characters
// other than tab, line feed, carriage return and the zero bytes that are line breaks.
bool isPlainText(const unsigned char* p, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            if (c != 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++i;
            continue;
        }
        std::uint32_t extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        if (extra == 0 || i + extra >= n) return false;
        char32_t cp = c & (0x3F >> extra);
        for (std::uint32_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

const PymFlagAttr kNoteClassFlags[] = {
    {ZNOTE_CLASS_DEFAULT, PYMW("default")},
    {ZNOTE_CLASS_PRIVATE, PYMW("private")},
    {0, nullptr},
};

const PymEnumAttr kNoteClassNames[] = {
    {0x0001, PYMW("document")},
    {0x0002, PYMW("helpaboutdocument")},
    {0x0004, PYMW("form")},
    {0x0008, PYMW("view")},
    {0x0010, PYMW("icon")},
    {0x0020, PYMW("designcollection")},
    {0x0040, PYMW("acl")},
    {0x0080, PYMW("helpindex")},
    {0x0100, PYMW("helpusingdocument")},
    {0x0200, PYMW("filter")},
    {0x0400, PYMW("sharedfield")},
    {0x0800, PYMW("replicationformula")},
    {0, nullptr},
};

const PymFlagAttr kItemFlags[] = {
    {ZITEM_SIGN, PYMW("sign")},
    {ZITEM_SEAL, PYMW("seal")},
    {ZITEM_AUTHORS, PYMW("authors")},
    {ZITEM_NAMES, PYMW("names")},
    {ZITEM_PLACEHOLDER, PYMW("placeholder")},
    {ZITEM_PROTECTED, PYMW("protected")},
    {ZITEM_READERS, PYMW("readers")},
    {ZITEM_UNCHANGED, PYMW("unchanged")},
    {0, nullptr},
};

constexpr const char kScriptMark[] = "'++HevraScript";

// A value block locked for a scope.
class LockedValue {
public:
    explicit LockedValue(ZBLOCKID block) : mBlock(block), mp(static_cast<const unsigned char*>(zphBlockLock(block))) {}
    ~LockedValue() {
        if (mp) zphBlockUnlock(mBlock);
    }
    LockedValue(const LockedValue&) = delete;
    LockedValue& operator=(const LockedValue&) = delete;
    const unsigned char* get() const { return mp; }

private:
    ZBLOCKID mBlock;
    const unsigned char* mp;
};

void writeDatetimeElement(CPymElementCursor& parent, const ZTIME& value) {
    char text[40];
    int daylight = 0;
    FormatTimeDate(&value, text, sizeof text, &daylight);
    CPymElementCursor dt(parent, PYMW("datetime"));
    if (daylight) dt.addAttribute(PYMW("dst"), PYMW("true"));
    dt.addTextAscii(text);
}

bool timeIsPresent(const ZTIME& t) { return zphTimeDatePart(&t) != 0xFFFFFFFFu || zphTimeTimePart(&t) != 0xFFFFFFFFu; }

// A time a list can carry as text: the import takes no empty datetime in a list, so a list
// with one without date and time parts, or without calendar form, goes out as its bytes.
bool timeHasText(const ZTIME& t) {
    char text[40];
    int daylight = 0;
    FormatTimeDate(&t, text, sizeof text, &daylight);
    return text[0] != 0;
}

}  // namespace

// "note 0x%x" in assertion reports while the note is converted.
class NoteConverter::NoteFrame : public CPymContextFrame {
public:
    explicit NoteFrame(std::uint32_t id) : mId(id) {}
    void describe(char* buffer, std::size_t capacity) const override {
        // Frames append to what the inner frames wrote.
        std::size_t used = std::strlen(buffer);
        if (used + 1 < capacity) std::snprintf(buffer + used, capacity - used, "note 0x%x", mId);
    }

private:
    std::uint32_t mId;
};

NoteConverter::NoteConverter(CPymExportContext& context, ZNOTEHANDLE note, std::uint32_t exportFlags)
    : CPymDocConverter(context, exportFlags), mhNote(note) {
    PYM_CHECK(note != 0, "hNote != NULLHANDLE");
}

NoteConverter::~NoteConverter() {
    if (mOwnsNote && mhNote) zphNoteClose(mhNote);
}

void NoteConverter::emit() {
    if (!mhNote) return;
    std::uint32_t id = 0;
    zphNoteGetHeader(mhNote, ZNOTE_FIELD_ID, &id);
    NoteFrame frame(id);
    CPymPlace place(id);
    std::uint16_t noteClass = header<std::uint16_t>(mhNote, ZNOTE_FIELD_CLASS);
    if (noteClass & 0x7FFE) {
        ZDBHANDLE db = header<ZDBHANDLE>(mhNote, ZNOTE_FIELD_DB);
        ZREPLICAINFO ri{};
        check(zphDbGetReplicaInfo(db, &ri));
        if (ri.flags & ZREPLICA_DESIGN_HIDDEN) throw TamselStatusException(kPymDesignHidden);
    }
    dispatch();
}

void NoteConverter::dispatch() {
    std::uint16_t noteClass = header<std::uint16_t>(mhNote, ZNOTE_FIELD_CLASS);
    std::uint16_t cls = noteClass & 0x0FFF;
    mFlags = doc().getExportFlags();
    if (mFlags & kPymExportNotInterpreted) {
        if (cls == ZNOTE_CLASS_DESIGN || cls == ZNOTE_CLASS_ACL) return;
        writeGenericNote(noteClass);
        return;
    }
    checkLists();
    char flags[33];
    zphItemGetText(mhNote, "$Flags", flags, sizeof flags);
    if ((mFlags & kPymExportRawRichText) && cls != ZNOTE_CLASS_DOCUMENT) mFlags &= ~kPymExportRawRichText;
    switch (cls) {
        case ZNOTE_CLASS_DOCUMENT:
            mClass = kclDocument;
            writeDocument();
            return;
        case ZNOTE_CLASS_DESIGN:
        case ZNOTE_CLASS_ACL: return;
        case ZNOTE_CLASS_INFO: mClass = kclHelpAbout; break;
        case ZNOTE_CLASS_FORM:
            mClass = hasLetter(flags, 'U')   ? kclSubform
                     : hasLetter(flags, 'W') ? kclPage
                     : hasLetter(flags, '#') ? kclFrameset
                     : hasLetter(flags, 'y') ? kclSharedActions
                     : hasLetter(flags, 'i') ? kclImageResource
                     : hasLetter(flags, '@') ? kclAppletResource
                                             : kclForm;
            break;
        case ZNOTE_CLASS_VIEW:
            if (hasLetter(flags, 'G')) mClass = kclNavigator;
            else if (!hasLetter(flags, 'c')) mClass = hasLetter(flags, 'F') ? kclFolder : kclView;
            break;
        case ZNOTE_CLASS_HELP: mClass = kclHelpUsing; break;
        case ZNOTE_CLASS_FIELD: mClass = kclSharedField; break;
        default: break;
    }
    // The design elements without a converter of their own are written as generic notes.
    switch (mClass) {
        case kclView:
        case kclFolder: WriteViewNote(); return;
        case kclSharedActions: WriteSharedActions(); return;
        case kclForm:
        case kclSubform:
        case kclPage:
        case kclHelpAbout:
        case kclHelpUsing: WriteFormNote(); return;
        case kclImageResource: WriteImageResource(); return;
        case kclSharedField: WriteSharedField(); return;
        default: writeGenericNote(noteClass); return;
    }
}

void NoteConverter::checkLists() {
    ZBLOCKID item{};
    ZSTATUS s = zphItemInfo(mhNote, nullptr, 0, &item, nullptr, nullptr, nullptr);
    while (s == 0) {
        char name[256];
        std::uint16_t nameLength = 0, type = 0;
        ZBLOCKID value{};
        std::uint32_t length = 0;
        check(zphItemQuery(mhNote, item, name, sizeof name, &nameLength, nullptr, &type, &value, &length));
        if (type == ZTYPE_TEXT_LIST) {
            LockedValue locked(value);
            if (length < 4 || (locked.get() && zphListCheck(locked.get() + 2, 0, length - 2) != 0))
                refuseDamaged(name, nameLength);
        }
        ZBLOCKID next{};
        s = zphItemInfoNext(mhNote, item, nullptr, 0, &next, nullptr, nullptr, nullptr);
        item = next;
    }
    if (s != ZERR_ITEM_NOT_FOUND) check(s);
}

void NoteConverter::writeGenericNote(std::uint16_t noteClass) {
    if (mFlags & kPymExportNoGenericNote) return;
    doc().resetItemFilter();
    mFlags |= kPymExportRawRichText;
    if ((noteClass & 0x0FFF) == ZNOTE_CLASS_VIEW) doc().getItemFilter().Add("$Collection");
    CPymElementCursor note(doc(), PYMW("note"));
    std::uint32_t rest = note.writeFlagsTrue(noteClass, kNoteClassFlags, nullptr);
    note.writeEnum(PYMW("class"), rest, kNoteClassNames);
    WriteNoteInfo(note);
    doc().markCanStreamOpen(note);
    WriteItems(note, &doc().getItemFilter());
    doc().markCanStreamClose(note);
}

void NoteConverter::writeDocument() {
    doc().resetItemFilter();
    ItemFilter& filter = doc().getItemFilter();
    CPymElementCursor document(doc(), PYMW("document"));
    WriteNoteInfo(document);
    document.writeItemText(mhNote, PYMW("form"), "Form");
    ItemFilter probe;
    if (document.writeItemNoteRef(mhNote, PYMW("parent"), "$REF", &probe)) {
        filter.Add("$REF");
        if (zphItemInfo(mhNote, "$Conflict", 9, nullptr, nullptr, nullptr, nullptr) == 0)
            document.addAttribute(PYMW("conflict"), PYMW("true"));
        else document.addAttribute(PYMW("response"), PYMW("true"));
        filter.Add("$Conflict");
    }
    if (header<std::uint16_t>(mhNote, ZNOTE_FIELD_FLAGS) & 0x0002)
        document.addAttribute(PYMW("truncated"), PYMW("true"));
    doc().markCanStreamOpen(document);
    WriteItems(document, &filter);
    doc().markCanStreamClose(document);
}

void NoteConverter::WriteNoteInfo(CPymElementCursor& element) {
    writeRootAttributes(element);
    CPymElementCursor info(element, PYMW("noteinfo"));
    std::uint32_t id = header<std::uint32_t>(mhNote, ZNOTE_FIELD_ID);
    ZOID oid = header<ZOID>(mhNote, ZNOTE_FIELD_OID);
    char text[16];
    std::snprintf(text, sizeof text, "%x", id);
    info.addAttributeAscii(PYMW("noteid"), text);
    std::uint32_t unid[4] = {oid.unid.fileLow, oid.unid.fileHigh, oid.unid.note.time, oid.unid.note.date};
    info.writeUnid(PYMW("unid"), unid);
    std::snprintf(text, sizeof text, "%u", oid.sequence);
    info.addAttributeAscii(PYMW("sequence"), text);
    info.writeDatetime(PYMW("created"), oid.unid.note);
    info.writeDatetime(PYMW("modified"), header<ZTIME>(mhNote, ZNOTE_FIELD_MODIFIED));
    info.writeDatetime(PYMW("revised"), oid.sequenceTime);
    info.writeDatetime(PYMW("lastaccessed"), header<ZTIME>(mhNote, ZNOTE_FIELD_ACCESSED));
    info.writeDatetime(PYMW("addedtofile"), header<ZTIME>(mhNote, ZNOTE_FIELD_ADDED));
}

// ---- the item walk ---------------------------------------------------------------------

void NoteConverter::WriteItems(CPymElementCursor& parent, ItemFilter* filter) {
    ZBLOCKID item{};
    ZSTATUS s = zphItemInfo(mhNote, nullptr, 0, &item, nullptr, nullptr, nullptr);
    if (s == ZERR_ITEM_NOT_FOUND) return;
    check(s);
    mAbsorbed.clear();
    mConvertedNames.clear();
    while (writeItem(parent, filter, item)) {}
    mAbsorbed.clear();
    mConvertedNames.clear();
}

bool NoteConverter::writeItem(CPymElementCursor& parent, ItemFilter* filter, ZBLOCKID& item) {
    char name[256];  // the longest name the store takes, and its terminator
    ItemValue v;
    v.item = item;
    v.name = name;
    ZBLOCKID value{};
    std::uint32_t valueLength = 0;
    check(zphItemQuery(mhNote, item, name, sizeof name, &v.nameLength, &v.flags, &v.type, &value, &valueLength));
    bool skip = mAbsorbed.count(item.pool) != 0 || (filter && filter->IsExcluded(name, v.flags, v.type));
    if (!skip) {
        CPymPlace place(std::string_view(name, v.nameLength));
        CPymElementCursor element(parent, PYMW("item"));
        writeItemAttributes(element, v);
        LockedValue locked(value);
        v.data = locked.get() && valueLength >= 2 ? locked.get() + 2 : nullptr;
        v.length = v.data ? valueLength - 2 : 0;
        writeItemValue(parent, element, v);
    }
    ZBLOCKID next{};
    ZSTATUS s = zphItemInfoNext(mhNote, item, nullptr, 0, &next, nullptr, nullptr, nullptr);
    if (s == ZERR_ITEM_NOT_FOUND) return false;
    check(s);
    item = next;
    return true;
}

void NoteConverter::writeItemAttributes(CPymElementCursor& element, const ItemValue& v) {
    element.addAttributeGmbcs(PYMW("name"), v.name, v.nameLength);
    std::uint16_t group = v.type & 0xFF00;
    bool summaryByDefault = group == 0x0500 || group == 0x0300 || group == 0x0400;
    bool summary = (v.flags & ZITEM_SUMMARY) != 0;
    if (summary != summaryByDefault) element.writeBoolean(PYMW("summary"), summary);
    std::uint32_t rest = element.writeFlagsTrue(v.flags & ~ZITEM_SUMMARY, kItemFlags, nullptr);
    if (rest && (mFlags & kPymExportUnknownValues)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", rest);
        element.addAttributeAscii(u"x.flags", hex);
    }
}

void NoteConverter::writeItemValue(CPymElementCursor& parent, CPymElementCursor& element, const ItemValue& v) {
    switch (v.type) {
        case ZTYPE_NUMBER: {
            double number = 0;
            if (v.length >= 8) std::memcpy(&number, v.data, 8);
            // A number the text form has no word for (not a number, infinite) is its bytes.
            if (v.length >= 8 && std::isfinite(number)) {
                CPymElementCursor e(element, PYMW("number"));
                e.addNumberText(number);
            } else {
                writeRaw(element, v.type, v.data, v.length);
            }
            break;
        }
        case ZTYPE_NUMBER_RANGE: writeNumberList(element, v); break;
        case ZTYPE_TIME: {
            ZTIME t{};
            if (v.length >= sizeof t) std::memcpy(&t, v.data, sizeof t);
            if (v.length >= sizeof t && timeIsPresent(t)) writeDatetimeElement(element, t);
            else writeRaw(element, v.type, v.data, v.length);
            break;
        }
        case ZTYPE_TIME_RANGE: writeTimeList(element, v); break;
        case ZTYPE_TEXT: writeTextValue(parent, element, v); break;
        case ZTYPE_TEXT_LIST: writeTextList(element, v); break;
        case ZTYPE_FORMULA: element.writeFormula(v.data, v.length); break;
        case ZTYPE_COMPOSITE: writeRichText(element, v.item, v.name, v.nameLength, v.data, v.length); break;
        case ZTYPE_NOTELINK_LIST:
            // A link table is its count and 40 bytes a link, however it is written.
            if (v.length < 2 || 2u + 40u * u16At(v.data) != v.length) refuseDamaged(v.name, v.nameLength);
            writeRaw(element, v.type, v.data, v.length);
            break;
        default: writeRaw(element, v.type, v.data, v.length); break;
    }
}

void NoteConverter::listCounts(const ItemValue& v, std::uint16_t* count, std::uint16_t* ranges) {
    if (v.length < 4) refuseDamaged(v.name, v.nameLength);  // no room for its counts
    *count = u16At(v.data);
    *ranges = u16At(v.data + 2);
    if (4u + 8u * *count + 16u * *ranges > v.length) refuseDamaged(v.name, v.nameLength);
}

void NoteConverter::writeNumberList(CPymElementCursor& element, const ItemValue& v) {
    std::uint16_t count = 0, ranges = 0;
    listCounts(v, &count, &ranges);
    for (std::uint16_t i = 0; i < count; ++i) {
        double number;
        std::memcpy(&number, v.data + 4 + 8 * i, 8);
        if (!std::isfinite(number)) return writeRaw(element, v.type, v.data, v.length);
    }
    CPymElementCursor list(element, PYMW("numberlist"));
    for (std::uint16_t i = 0; i < count; ++i) {
        double number;
        std::memcpy(&number, v.data + 4 + 8 * i, 8);
        CPymElementCursor e(list, PYMW("number"));
        e.addNumberText(number);
    }
}

void NoteConverter::writeTimeList(CPymElementCursor& element, const ItemValue& v) {
    std::uint16_t count = 0, ranges = 0;
    listCounts(v, &count, &ranges);
    for (std::uint32_t i = 0; i < count + 2u * ranges; ++i) {
        ZTIME t;
        std::memcpy(&t, v.data + 4 + 8 * i, sizeof t);
        if (!timeHasText(t)) return writeRaw(element, v.type, v.data, v.length);
    }
    CPymElementCursor list(element, PYMW("datetimelist"));
    for (std::uint16_t i = 0; i < count; ++i) {
        ZTIME t;
        std::memcpy(&t, v.data + 4 + 8 * i, sizeof t);
        writeDatetimeElement(list, t);
    }
    for (std::uint16_t i = 0; i < ranges; ++i) {
        ZTIMEPAIR pair;
        std::memcpy(&pair, v.data + 4 + 8 * count + 16 * i, sizeof pair);
        CPymElementCursor p(list, PYMW("datetimepair"));
        writeDatetimeElement(p, pair.begin);
        writeDatetimeElement(p, pair.end);
    }
}

void NoteConverter::writeTextValue(CPymElementCursor& parent, CPymElementCursor& element, const ItemValue& v) {
    bool dollar = v.name[0] == '$';
    if (dollar && v.nameLength > 3 && v.name[v.nameLength - 2] == '_' && v.name[v.nameLength - 1] == 'O') {
        writeRaw(element, v.type, v.data, v.length);
    } else if (dollar && v.length >= sizeof kScriptMark - 1 &&
               std::memcmp(v.data, kScriptMark, sizeof kScriptMark - 1) == 0) {
        writeRaw(element, v.type, v.data, v.length);
        writeScriptParts(parent, element, v);
    } else if (isPlainText(v.data, v.length)) {
        writeText(element, v.data, v.length);
    } else {
        writeRaw(element, v.type, v.data, v.length);
    }
}

void NoteConverter::writeScriptParts(CPymElementCursor& parent, CPymElementCursor& element, const ItemValue& v) {
    // Under the no-uninterpreted flag nothing of them is written.
    ZBLOCKID part = v.item;
    ZBLOCKID partValue{};
    std::uint16_t partType = 0;
    std::uint32_t partLength = 0;
    while (zphItemInfoNext(mhNote, part, v.name, v.nameLength, &part, &partType, &partValue, &partLength) == 0) {
        mAbsorbed.insert(part.pool);
        if (mFlags & kPymExportNoUninterpreted) continue;
        CPymElementCursor sibling(doc(), PYMW("item"), CPymUnattached{});
        for (CPymDomAttribute* a = element.element()->getFirstAttribute(); a;
             a = static_cast<CPymDomAttribute*>(a->getNextSibling()))
            sibling.addAttribute(a->getName(), a->getValue(), static_cast<int>(a->getValueLength()));
        parent.appendChild(sibling);
        LockedValue more(partValue);
        const unsigned char* p = more.get() && partLength >= 2 ? more.get() + 2 : nullptr;
        writeRaw(sibling, partType, p, p ? partLength - 2 : 0);
    }
}

void NoteConverter::writeTextList(CPymElementCursor& element, const ItemValue& v) {
    if (v.length < 2 || zphListCheck(v.data, 0, v.length) != 0) refuseDamaged(v.name, v.nameLength);
    std::uint16_t count = zphListGetCount(v.data, 0);
    bool plain = true;
    for (std::uint16_t i = 0; i < count && plain; ++i) {
        const char* text = nullptr;
        std::uint16_t n = 0;
        plain = zphListGetEntry(v.data, 0, i, &text, &n) == 0 &&
                isPlainText(reinterpret_cast<const unsigned char*>(text), n);
    }
    if (!plain) {
        writeRaw(element, v.type, v.data, v.length);
        return;
    }
    CPymElementCursor list(element, PYMW("textlist"));
    for (std::uint16_t i = 0; i < count; ++i) {
        const char* text = nullptr;
        std::uint16_t n = 0;
        check(zphListGetEntry(v.data, 0, i, &text, &n));
        writeText(list, reinterpret_cast<const unsigned char*>(text), n);
    }
}

void NoteConverter::refuseDamaged(const char* name, std::uint16_t nameLength) {
    PymThrowDamagedIn(mhNote, std::string_view(name, nameLength));
}

void NoteConverter::writeText(CPymElementCursor& parent, const unsigned char* data, std::uint32_t length) {
    CPymElementCursor text(parent, PYMW("text"));
    if (data && length) text.addTextWithBreaks(reinterpret_cast<const char*>(data), static_cast<int>(length));
}

void NoteConverter::writeRaw(CPymElementCursor& item, std::uint16_t type, const unsigned char* data,
                             std::uint32_t length) {
    if (mFlags & kPymExportNoUninterpreted) {
        item.getNode()->setFlags(CPymDomNode::transparent);
        return;
    }
    CPymElementCursor itemdata(item, PYMW("itemdata"));
    itemdata.writeHex(PYMW("type"), type);
    Base64Encoder encoder(itemdata);
    if (type == ZTYPE_OBJECT) {
        std::uint16_t valueLength = static_cast<std::uint16_t>(length);
        std::uint16_t objectClass = 0, privileges = 0;
        std::uint32_t size = 0, objectId = 0;
        ZDBHANDLE db = header<ZDBHANDLE>(mhNote, ZNOTE_FIELD_DB);
        if (length >= 6) std::memcpy(&objectId, data + 2, 4);
        check(zphObjectGetInfo(db, objectId, &size, &objectClass, &privileges));
        encoder.Encode(&valueLength, 2);
        encoder.Encode(&objectClass, 2);
        encoder.Encode(&privileges, 2);
        encoder.Encode(data, length);
        if (size != 0) {
            ZMEMHANDLE contents = 0;
            check(zphObjectRead(db, objectId, 0, size, &contents));
            std::uint32_t n = 0;
            zphMemSize(contents, &n);
            const void* p = zphMemLock(contents);
            encoder.Encode(p, n);
            zphMemUnlock(contents);
            zphMemFree(contents);
        }
    } else if (data) {
        encoder.Encode(data, length);
    }
    encoder.Finish();
}

void NoteConverter::writeRichText(CPymElementCursor& item, ZBLOCKID block, const char* name, std::uint16_t nameLength,
                                  const unsigned char* data, std::uint32_t length) {
    std::string itemName(name, nameLength);
    bool interpret = !(mFlags & kPymExportRawRichText);
    if (interpret && mClass != kclDocument) interpret = strcasecmp(itemName.c_str(), "$Body") == 0;
    else if (interpret) interpret = itemName != "$Info" && itemName != "$Body";
    if (!interpret) {
        // Damaged records are refused interpreted or not: the import would take them as they are.
        if (data) PymCheckRecordFraming(mhNote, itemName, data, length);
        writeRaw(item, ZTYPE_COMPOSITE, data, length);
        return;
    }
    for (const std::string& done : mConvertedNames) {
        if (done == itemName) {
            item.getNode()->setFlags(CPymDomNode::transparent);
            return;
        }
    }
    mConvertedNames.push_back(itemName);
    // The stream reads every item of the name, so the value locked for this item is not needed.
    CdStream stream(mhNote, block);
    RichTextConverter converter(mhNote, &stream, &item);
    converter.Run();
}
