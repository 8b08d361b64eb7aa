// Items of every type, and the "document" element; rich text has a file of its own.

#include <cstring>
#include <vector>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vkitem.h"
#include "toolkit/cppapi/vklists.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/importer/importstate.h"
#include "toolkit/importer/pymimporter.h"
#include "toolkit/importer/readers.h"

using namespace pymimport;

namespace {

// Both are passed as CreateItem's mode. Appending leaves items of the same name in place, so the
// item branches call deleteItem first; only "$REF" uses the replacing mode.
constexpr std::uint32_t kAppend = 0x10000;
constexpr std::uint32_t kReplace = 0x20000;
// Marks flags for which the file gave no "summary" attribute. It travels with the item's own bits:
// appendRaw, the object branch and the rich text branch take it out, while the typed CreateItem
// calls pass it on.
constexpr std::uint16_t kSummaryUndecided = 0x0008;

// Where the file says nothing, texts, numbers and times are summary items, as the object
// layer writes its typed values; the flag is dropped when the note's summary is full.
ZSTATUS appendRaw(ZNOTEHANDLE note, std::uint16_t flags, const VkString& name, std::uint16_t type,
                  const std::uint8_t* data, std::uint32_t length) {
    std::uint16_t group = type & 0xFF00;
    // The mask clears the lowest bit, so each test accepts a pair of type words: 0x0500 and
    // 0x0501, 0x0300 and 0x0301, 0x0400 and 0x0401.
    bool summaryType = (type & 0xFFFE) == 0x0500 || (type & 0xFFFE) == 0x0300 || (type & 0xFFFE) == 0x0400;
    (void)group;
    if (flags & kSummaryUndecided) {
        // Cleared before either append below, so the marker is not stored as an item flag from
        // here.
        flags = static_cast<std::uint16_t>(flags & ~kSummaryUndecided);
        if (summaryType) {
            ZSTATUS s = zphItemAppend(note, flags | ZITEM_SUMMARY, name.GetTextPtr(),
                                      static_cast<std::uint16_t>(name.GetByteCount()), type, data, length);
            // The two top bits of the status do not count. Only 0x231 falls through to the second
            // append without the summary bit; success and every other error return here.
            if ((s & 0x3FFF) != 0x231) return s;
        }
    }
    // Reached with flags the file decided, which are used as given, with a type that is not a
    // summary type, or as the second try.
    return zphItemAppend(note, flags, name.GetTextPtr(), static_cast<std::uint16_t>(name.GetByteCount()), type, data,
                         length);
}

// Lists stay lists when the note is saved, even of one entry, so that a value keeps its type.
void createValue(VkNote& note, const VkString& name, std::uint16_t type, const void* data, std::uint32_t length,
                 std::uint16_t flags) {
    // Receives the new item, because the keep-as-list mark is set on the item's body after
    // creation.
    VkItem made;
    vk(note.CreateItem(name, type, data, length, flags, kAppend, &made));
    bool list = type == ZTYPE_TEXT_LIST || type == ZTYPE_NUMBER_RANGE || type == ZTYPE_TIME_RANGE;
    if (list && made.GetItemBody()) made.GetItemBody()->SetKeepAsList(true);
}

// The store's texts mark a line break with a zero byte.
void lineBreaksToZeros(std::uint8_t* p, std::size_t n) {
    // Works byte by byte, so it may only be given text; a binary length word holding the byte 10
    // would be damaged.
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] == '\n') p[i] = 0;
}

// Reads the low byte first whatever the alignment: bytes 0x34 0x12 give 0x1234.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// ---- items ---------------------------------------------------------------------------------------

void PymImporter::processItems(DOMElement* element) {
    if (!element) return;
    // What the note's own body still holds to write (a new design element's "$Info") goes
    // in first, so that the file's item of that name replaces it rather than join it.
    if (note && note->IsOpen()) note->GetNoteHandle(true);
    // The set lives on this call's stack and deletedItems merely points at it, so each run over an
    // element starts with no names, and the pointer must be reset on both ways out.
    std::unordered_set<std::string> deleted;
    deletedItems = &deleted;
    // Items are the note's own children; a search of the whole subtree would also cost
    // the parser's list of every earlier search.
    try {
        // Only direct children named "item" are taken; other elements are passed over without an
        // error.
        for (DOMElement* item = firstElementChild(element); item; item = nextElementSibling(item))
            if (isNamed(item, u"item")) processItem(item);
    } catch (...) {
        // Without this reset a failing item would leave the member pointing at a destroyed set.
        deletedItems = nullptr;
        throw;
    }
    deletedItems = nullptr;
}

// Clears away what the note held under a name before the file's first item of that name is
// appended. With two "Body" items in the file, the first call deletes the old ones and the second
// does nothing, so both new items stay.
void PymImporter::deleteItem(const VkString& name) {
    // The set exists only while processItems runs, so a call from elsewhere is an internal error.
    if (!deletedItems) fail(PYM_ERROR_INTERNAL, u"PymImporter::deleteItem -- DeletedItems is 0");
    // Names match byte for byte, as an exact comparison of the texts does.
    std::string key(name.GetTextPtr() ? name.GetTextPtr() : "", name.GetByteCount());
    if (deletedItems->count(key)) return;
    if (note->HasItem(name)) vk(note->DeleteItem(name));
    // Noted even when the note had no such item; otherwise the file's second item of the name
    // would delete its first.
    deletedItems->insert(std::move(key));
}

// Reads the attributes into a name and flags, then chooses a branch by the first child element.
// The branches for text, number, time and formula values parse the value before deleteItem, so a
// value that cannot be parsed leaves the old item in place.
void PymImporter::processItem(DOMElement* element) {
    VkString name;
    // Undecided until a "summary" attribute turns up, whatever the order of the attributes.
    std::uint16_t flags = kSummaryUndecided;
    static const struct {
        const char16_t* word;
        std::uint16_t bit;
    } bits[] = {{u"sign", 0x0001},        {u"seal", 0x0002},      {u"summary", 0x0004},
                {u"authors", 0x0020},     {u"names", 0x0040},     {u"readers", 0x0400},
                {u"placeholder", 0x0100}, {u"protected", 0x0200}, {u"unchanged", 0x1000}};
    for (DOMAttr* a : attributesOf(element)) {
        Text attr = a->getName(), value = a->getValue();
        if (attr == u"name") {
            if (value.empty()) fail(PYM_ERROR_CODE(3), u"item", u"name", value);
            name = toVkString(value, true);
            continue;
        }
        if (attr == u"x.flags") {
            // The flags the exporter has no word for, in hexadecimal: kept as they were.
            std::uint32_t rest = parseHex(value);
            if (rest > 0xFFFF) fail(PYM_ERROR_CODE(3), u"item", attr, value);
            // The undecided bit is masked out because the importer uses it as its own marker: "18"
            // adds 0x10 and drops 0x08. The rest is combined with the bits of the named
            // attributes.
            flags |= static_cast<std::uint16_t>(rest & ~kSummaryUndecided);
            continue;
        }
        bool known = false;
        for (const auto& b : bits) {
            if (attr != b.word) continue;
            known = true;
            // Naming "summary" settles the question even when its value is false, in which case
            // neither the marker nor the summary bit remains.
            if (b.bit == 0x0004) flags = static_cast<std::uint16_t>(flags & ~kSummaryUndecided);
            if (parseBoolean(value)) flags |= b.bit;
        }
        // An attribute that is neither the name, the raw flags nor in the table fails the item.
        if (!known) fail(PYM_ERROR_CODE(1), u"item", attr);
    }
    // Only the first child element counts as the value; later ones are not looked at.
    DOMElement* value = firstElementChild(element);
    // The DTD allows an item without a value: an empty text.
    Text kind = value ? nameOf(value) : Text(u"text");
    if (!value) {
        VkText empty;
        vk(empty.SetValue(VkString::FromGMBCS(""), true));
        deleteItem(name);
        vk(note->CreateItem(name, empty, flags, kAppend, nullptr));
    } else if (kind == u"text") {
        VkText text;
        vk(text.SetValue(elementVkString(value, true), true));
        deleteItem(name);
        vk(note->CreateItem(name, text, flags, kAppend, nullptr));
    } else if (kind == u"textlist") {
        VkText list = textList(value);
        // An empty "textlist" becomes a list with one null entry, so the item has at least one
        // entry.
        if (list.GetCount() == 0) vk(list.Append(VkString()));
        // A list of one entry stays a list.
        std::vector<std::uint8_t> bytes;
        std::uint32_t count = list.GetCount();
        VkItemBody* body = list.GetItemBody();
        // The text value may hold a real list or a plain text. Both branches end with the same
        // bytes: count word, one length word for each entry, then the texts without separators.
        // Entries "ab" and "c" give 2, 2, 1 and "abc", 9 bytes.
        if (body->GetDataType() == ZTYPE_TEXT_LIST) {
            // The list's own value after its type word, read in one go: reading it entry by
            // entry costs each read the entries before it.
            bytes.resize(body->GetValueSize() - 2);
            vk(body->GetValueBytes(2, static_cast<std::uint32_t>(bytes.size()), bytes.data()));
        } else {
            bytes.resize(2 + 2 * count);
            bytes[0] = static_cast<std::uint8_t>(count);
            bytes[1] = static_cast<std::uint8_t>(count >> 8);
            // The strings are held here because all length words must precede the first text,
            // which takes two passes.
            std::vector<VkString> entries;
            for (std::uint32_t i = 0; i < count; ++i) {
                entries.push_back(list[i].GetText());
                std::uint32_t n = entries.back().GetByteCount();
                bytes[2 + 2 * i] = static_cast<std::uint8_t>(n);
                bytes[3 + 2 * i] = static_cast<std::uint8_t>(n >> 8);
            }
            for (const VkString& e : entries)
                bytes.insert(bytes.end(), e.GetTextPtr(), e.GetTextPtr() + e.GetByteCount());
        }
        // Skips the count and length words, so that an entry of 10 bytes does not have its length
        // taken for a line break. With three entries the texts start at byte 8.
        lineBreaksToZeros(bytes.data() + 2 + 2 * count, bytes.size() - 2 - 2 * count);
        deleteItem(name);
        createValue(*note, name, ZTYPE_TEXT_LIST, bytes.data(), static_cast<std::uint32_t>(bytes.size()), flags);
    } else if (kind == u"number") {
        VkNumbers numbers;
        vk(numbers.SetValue(parseNumberText(value)));
        deleteItem(name);
        vk(note->CreateItem(name, numbers, flags, kAppend, nullptr));
    } else if (kind == u"numberlist") {
        std::vector<double> values;
        // Child elements and bare text nodes are both read as numbers, in document order; a node
        // without a value is parsed as empty text.
        for (DOMNode* c = value->getFirstChild(); c; c = c->getNextSibling()) {
            if (c->getNodeType() == DOMNode::ELEMENT_NODE)
                values.push_back(parseNumberText(static_cast<DOMElement*>(c)));
            else values.push_back(parseNumber(Text(c->getNodeValue() ? c->getNodeValue() : u"")));
        }
        // The range form of the store: list count, range count, the numbers.
        std::vector<std::uint8_t> bytes(4 + 8 * values.size());
        // Only the list count is filled in; the range count in bytes 2 and 3 keeps the vector's
        // zero. Two numbers take 4 + 16 = 20 bytes.
        std::uint16_t count = static_cast<std::uint16_t>(values.size());
        std::memcpy(bytes.data(), &count, 2);
        for (std::size_t i = 0; i < values.size(); ++i) std::memcpy(bytes.data() + 4 + 8 * i, &values[i], 8);
        deleteItem(name);
        createValue(*note, name, ZTYPE_NUMBER_RANGE, bytes.data(), static_cast<std::uint32_t>(bytes.size()), flags);
    } else if (kind == u"datetime") {
        ZTIME t = parseDatetimeValue(value);
        deleteItem(name);
        vk(note->CreateItem(name, ZTYPE_TIME, &t, sizeof t, flags, kAppend, nullptr));
    } else if (kind == u"datetimelist") {
        // Single times and pairs are gathered apart because the stored value holds all singles
        // before all pairs; a pair standing before a single in the file therefore ends up behind
        // it.
        std::vector<ZTIME> times;
        std::vector<ZTIMEPAIR> pairs;
        for (DOMNode* c = value->getFirstChild(); c; c = c->getNextSibling()) {
            if (isNamed(c, u"datetime") && c->getNodeType() == DOMNode::ELEMENT_NODE) {
                times.push_back(parseDatetimeValue(static_cast<DOMElement*>(c)));
            } else if (isNamed(c, u"datetimepair") && c->getNodeType() == DOMNode::ELEMENT_NODE) {
                VkDatetimeRange range = parseDatetimePair(static_cast<DOMElement*>(c));
                pairs.push_back(*range.GetTimedatePair());
            } else {
                // A node of any other kind fails the item.
                fail(PYM_ERROR_CODE(10), u"datetimelist", nameOf(c));
            }
        }
        // Two times and one pair take 4 + 16 + 16 = 36 bytes. The factors 8 and 16 must stay equal
        // to the sizes of ZTIME and ZTIMEPAIR, whose arrays are copied whole.
        std::vector<std::uint8_t> bytes(4 + 8 * times.size() + 16 * pairs.size());
        std::uint16_t n = static_cast<std::uint16_t>(times.size()), r = static_cast<std::uint16_t>(pairs.size());
        std::memcpy(bytes.data(), &n, 2);
        std::memcpy(bytes.data() + 2, &r, 2);
        if (!times.empty()) std::memcpy(bytes.data() + 4, times.data(), 8 * times.size());
        if (!pairs.empty()) std::memcpy(bytes.data() + 4 + 8 * times.size(), pairs.data(), 16 * pairs.size());
        deleteItem(name);
        createValue(*note, name, ZTYPE_TIME_RANGE, bytes.data(), static_cast<std::uint32_t>(bytes.size()), flags);
    } else if (kind == u"formula") {
        // Built before deleteItem, and stored in its compiled form.
        VkFormula formula = processFormulaElement(value);
        deleteItem(name);
        vk(note->CreateItem(name, ZTYPE_FORMULA, formula.GetCompiledFormula(), formula.GetCompiledSize(), flags,
                            kAppend, nullptr));
    } else if (kind == u"itemdata") {
        processItemData(value, name, flags);
    } else if (kind == u"richtext") {
        // Rich text is a summary item only when the file says so.
        deleteItem(name);
        const auto richFlags = static_cast<std::uint16_t>(flags & ~kSummaryUndecided);
        // The direct road is tried first; when it returns false the object tree road writes the
        // item. Both get the same flags, and the old item is already gone.
        if (!writeRichTextDirect(value, name, richFlags)) processRichTextItem(value, name, richFlags);
    } else {
        fail(PYM_ERROR_CODE(10), u"item", kind);
    }
}

// Stores a value given as raw bytes with a hexadecimal type word. Objects are recreated in the
// target database, list types go through createValue, and everything else is appended to the note
// handle unchanged.
void PymImporter::processItemData(DOMElement* value, const VkString& name, std::uint16_t flags) {
    Text typeText = onlyAttribute(value, u"type");
    std::uint32_t type = parseHex(typeText);
    // The type word of an item has 16 bits, so "10000" is refused rather than cut to 0.
    if (type > 0xFFFF) fail(PYM_ERROR_CODE(3), u"itemdata", u"type", typeText);
    std::vector<std::uint8_t> block = decodeBase64(value);
    deleteItem(name);
    ZNOTEHANDLE h = note->GetNoteHandle(true);
    // An object type with no bytes has no header to read and takes the plain branch.
    if (type == ZTYPE_OBJECT && !block.empty()) {
        // Header: value length, object class, a word not read; then the value and the
        // object's bytes. Checked whole before anything is written.
        constexpr std::uint32_t kDescriptor = 2 + 4;  // the descriptor's word, then the object id
        // Smallest block allowed: 6 header bytes and a 6 byte descriptor, 12 in all. It also makes
        // the two header reads below stay inside the block.
        if (block.size() < 6 + kDescriptor) fail(PYM_ERROR_CODE(28));
        std::uint16_t valueLength = u16(block.data());
        std::uint16_t objectClass = u16(block.data() + 2);
        // The length the header claims is checked as well. A 20 byte block claiming a value of 10
        // leaves 20 - 6 - 10 = 4 bytes of object content.
        if (block.size() < 6u + valueLength || valueLength < kDescriptor) fail(PYM_ERROR_CODE(28));
        std::uint32_t contentLength = static_cast<std::uint32_t>(block.size() - 6 - valueLength);
        ZDBHANDLE db = database->GetDatabaseHandle(true);
        std::uint32_t objectId = 0;
        // The object must exist before the item, since the item's descriptor has to carry the new
        // id.
        zcheck(zphObjectAlloc(db, contentLength, objectClass, 0, &objectId));
        if (contentLength) {
            const std::uint8_t* content = block.data() + 6 + valueLength;
            // One buffer for the whole content is tried first. If that cannot be had, content
            // above 0x100000 bytes goes in pieces of 0x40000, smaller content in quarters rounded
            // up: 10 bytes give pieces of 3, 3, 3 and 1.
            std::uint32_t chunk = contentLength;
            ZMEMHANDLE buffer = 0;
            if (zphMemAlloc(0x3300, chunk, &buffer) != 0) {
                chunk = contentLength > 0x100000 ? 0x40000 : (contentLength + 3) / 4;
                zcheck(zphMemAlloc(0x3300, chunk, &buffer));
            }
            ZSTATUS s = 0;
            // Stops at the first failed write. The status is checked only after the buffer is
            // freed, so an error does not leak it.
            for (std::uint32_t offset = 0; offset < contentLength && s == 0; offset += chunk) {
                std::uint32_t n = std::min(chunk, contentLength - offset);
                auto* p = static_cast<std::uint8_t*>(zphMemLock(buffer));
                std::memcpy(p, content + offset, n);
                zphMemUnlock(buffer);
                s = zphObjectWrite(db, objectId, buffer, offset, n);
            }
            zphMemFree(buffer);
            zcheck(s);
        }
        // The descriptor names the new object: its id sits after the descriptor's first word.
        std::vector<std::uint8_t> descriptor(block.begin() + 6, block.begin() + 6 + valueLength);
        std::memcpy(descriptor.data() + 2, &objectId, 4);
        // As with rich text, an object is a summary item only when the file says so.
        std::uint16_t itemFlags = static_cast<std::uint16_t>(flags & ~kSummaryUndecided);
        vk(note->CreateItem(name, ZTYPE_OBJECT, descriptor.data(), valueLength, itemFlags, kAppend, nullptr));
    } else {
        // 0xFFFD bytes and the two byte type word in front of a stored value make 0xFFFF, the most
        // a 16-bit length can express.
        if (block.size() > 0xFFFD) fail(PYM_ERROR_CODE(28));
        if (type == ZTYPE_TEXT_LIST || type == ZTYPE_NUMBER_RANGE || type == ZTYPE_TIME_RANGE) {
            createValue(*note, name, static_cast<std::uint16_t>(type), block.data(),
                        static_cast<std::uint32_t>(block.size()), flags);
            // List types are none of the link types tested at the end, so returning early loses
            // nothing.
            return;
        }
        // appendRaw writes to the handle behind the object layer's back, so the layer's pending
        // work is flushed first and its items are synchronised afterwards.
        vk(note->Flush());
        zcheck(appendRaw(h, flags, name, static_cast<std::uint16_t>(type), block.data(),
                         static_cast<std::uint32_t>(block.size())));
        vk(note->SyncItems());
    }
    // These are the types LinkRewriter::rewrite handles and fixupUnids looks for; the three lists
    // have to agree, or a note's links keep their old ids.
    if (!block.empty() && (type == 1 || type == 4 || type == 5 || type == 7 || type == 19)) noteHasLinks = true;
}

// ---- documents --------------------------------------------------------------------------------

void PymImporter::processDocument(DOMElement* element, bool attributesHandled) {
    PYMIMPORTOPTION option = options.getDocumentsOption();
    // Returns before beginNote, so an ignored document does not define its key.
    if (option == PYMIMPORTOPTION_IGNORE) return;
    // Must come first: it resets the state of the previous note and reads noteUnid, which the
    // lookup below depends on.
    beginNote(element);
    VkDocument document;
    // Points at a local, so each normal way out has to clear it: the caller's branch does so
    // itself, the other leaves it to endNote.
    note = &document;
    bool intoCaller = targetNoteHandle != 0;
    if (intoCaller) {
        vk(database->GetNoteFromHandle(targetNoteHandle, &document));
    } else {
        bool create = true;
        // An existing document is looked for only when the file's universal id is to be kept;
        // otherwise even replacing or updating creates a new one.
        if (option != PYMIMPORTOPTION_CREATE && noteUnid && keepUnids) {
            bool found = false;
            try {
                vk(database->GetNoteByUNID(noteUnid, &document));
                // A deletion stub can answer to the id too, and counts as not found.
                found = !document.IsDeleted();
            } catch (VKSTATUS) {
                found = false;
            }
            if (found) {
                vk(document.Open());
                // Replacing empties the document. Otherwise its items stay, and deleteItem removes
                // just those the file names.
                if (option == PYMIMPORTOPTION_REPLACE) vk(document.DeleteAllItems());
                create = false;
            } else {
                // Drops whatever the failed lookup left in the handle.
                document = VkDocument();
            }
        }
        if (create) {
            vk(database->CreateDocument(&document));
            // With the create option the document keeps the id it was given, and endNote pairs the
            // file's id with it instead.
            if (option != PYMIMPORTOPTION_CREATE) changeUnid();
        }
    }
    // processNote has read the attributes itself and passes true; the form and parent rules below
    // then do not apply.
    if (!attributesHandled) {
        bool parent = false, response = false, conflict = false;
        for (DOMAttr* a : attributesOf(element)) {
            Text name = a->getName(), value = a->getValue();
            if (name == u"form") {
                vk(document.SetForm(toVkString(value, true)));
            } else if (name == u"parent") {
                ZUNID unid{};
                // The parent may be a key not defined yet; its placeholder is stored now and
                // replaced by fixupUnids.
                getUnidOrKey(value.c_str(), &unid);
                std::uint8_t ref[18];
                std::uint16_t one = 1;
                // The value is a count word of 1 and one 16 byte id, 18 bytes together.
                std::memcpy(ref, &one, 2);
                std::memcpy(ref + 2, &unid, 16);
                vk(document.CreateItem(VkString::FromGMBCS("$REF"), ZTYPE_NOTEREF_LIST, ref, sizeof ref, 0x0004,
                                       kReplace, nullptr));
                parent = true;
            } else if (name == u"response") {
                response = parseBoolean(value);
            } else if (name == u"conflict") {
                conflict = parseBoolean(value);
            } else if (name != u"version" && name != u"xmlns" && name != u"truncated") {
                fail(PYM_ERROR_CODE(1), u"document", name);
            }
        }
        VkString conflictName = VkString::FromGMBCS("$Conflict");
        if (response || conflict) {
            // Checked after the loop, since the attributes may come in any order.
            if (!parent) fail(PYM_ERROR_CODE(36));
            // Queues the document for fixupUnids, because the parent's id may change during the
            // run.
            noteHasLinks = true;
            if (conflict) {
                // An empty list, just a zero count word: the item's presence is what marks a
                // conflict.
                std::uint16_t none = 0;
                vk(document.CreateItem(conflictName, ZTYPE_TEXT_LIST, &none, sizeof none, 0x0008, kAppend, nullptr));
            } else if (document.HasItem(conflictName)) {
                // An updated document may still carry the mark from before, and a plain response
                // must not.
                vk(document.DeleteItem(conflictName));
            }
        } else {
            // A parent is accepted only together with "response" or "conflict". A document with
            // none of them loses a "$REF" it had.
            if (parent) fail(PYM_ERROR_CODE(35));
            VkString ref = VkString::FromGMBCS("$REF");
            if (document.HasItem(ref)) vk(document.DeleteItem(ref));
        }
    }
    // Runs after the attributes, so an item of the file named "$REF" replaces the one written
    // above.
    processItems(element);
    if (intoCaller) {
        // A caller's note is flushed but not saved, and endNote is not run: no id pair is recorded
        // and the note is not queued for link rewriting.
        vk(document.Flush());
        document.GetNoteHandle(false);
        note = nullptr;
        // The handle serves one document; the next one goes to the database again.
        targetNoteHandle = 0;
        return;
    }
    // Saved before endNote, which reads the note's ids for the maps and then closes it.
    vk(document.Save(0));
    endNote();
}
