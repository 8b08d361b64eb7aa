// Items shared by forms, pages and subforms.

#include "toolkit/design/vkformitems.h"

#include <cstring>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/design/recbytes.h"
#include "toolkit/richtext/vkrtobj.h"

// Sets only the Color value; the other members keep their defaults, including a Length of 24 and a
// NameLength of 0, which suit a record with no text behind it.
VkDocumentRecord VkDocumentRecord::White() {
    VkDocumentRecord r;
    r.Color.flags = 0x0001;
    r.Color.red = r.Color.green = r.Color.blue = 255;
    return r;
}

namespace vkform {

// Returns the item's value with the type kept apart in r.type. A null note or a failed lookup
// gives the empty result, so callers must test found before they rely on type or data.
RawItem readRaw(ZNOTEHANDLE note, const char* name) {
    RawItem r;
    ZBLOCKID item{}, value{};
    std::uint32_t length = 0;
    if (!note ||
        zphItemInfo(note, name, static_cast<std::uint16_t>(std::strlen(name)), &item, &r.type, &value, &length) != 0)
        return r;
    r.found = true;
    // The flags need a query of their own; VkWriteFieldSummaryItem reads them to tell a
    // placeholder from a stored value.
    zphItemQuery(note, item, nullptr, 0, nullptr, &r.flags, nullptr, nullptr, nullptr);
    const char* bytes = static_cast<const char*>(zphBlockLock(value));
    // The first two bytes are the type word, so a 10-byte value gives 8 bytes of data. A shorter
    // value, or one that cannot be locked, leaves data empty although found is true.
    if (bytes && length >= 2) r.data.assign(bytes + 2, length - 2);
    zphBlockUnlock(value);
    return r;
}

bool splitRecords(const std::string& data, std::vector<Record>* out) {
    out->clear();
    std::size_t at = 0;
    // A signature takes two bytes, so a single byte left at the end is taken as padding and ends
    // the loop.
    while (at + 2 <= data.size()) {
        std::uint32_t length = 0;
        const std::uint16_t signature = VkGetCDRecordSignature(data.data() + at, &length);
        // A length below 2 could leave the loop standing still, and one past the end would cut the
        // record short. On false, out still holds the records split before the bad one.
        if (length < 2 || at + length > data.size()) return false;
        out->push_back({signature, data.substr(at, length)});
        // Records start at even offsets: one of 7 bytes moves the position by 8, and its pad byte
        // is not kept in bytes.
        at += vkrec::even(length);
    }
    return true;
}

std::string joinRecords(const std::vector<Record>& records) {
    std::string out;
    for (const Record& r : records) {
        out += r.bytes;
        // Each record starts at an even offset, so the total is odd just when this record's size
        // is. The last record is padded too.
        if (out.size() % 2) out += '\0';
    }
    return out;
}

std::vector<std::string> textEntries(const RawItem& raw) {
    std::vector<std::string> out;
    if (!raw.found) return out;
    // A plain text item counts as a list of one entry, even when its text is empty. Other types,
    // and a list that fails its check, give no entries.
    if (raw.type == ZTYPE_TEXT) {
        out.push_back(raw.data);
    } else if (raw.type == ZTYPE_TEXT_LIST &&
               zphListCheck(raw.data.data(), 0, static_cast<std::uint32_t>(raw.data.size())) == 0) {
        for (std::uint16_t i = 0; i < zphListGetCount(raw.data.data(), 0); ++i) {
            const char* entry = nullptr;
            std::uint16_t n = 0;
            if (zphListGetEntry(raw.data.data(), 0, i, &entry, &n) == 0) out.emplace_back(entry, n);
        }
    }
    return out;
}

bool readFormulaItem(ZNOTEHANDLE note, const char* name, VkFormula* formula) {
    VK_ASSERT(name && *name && formula, "design/vkformitems.cpp");
    const RawItem raw = readRaw(note, name);
    if (!raw.found || raw.type != ZTYPE_FORMULA) return false;
    // An item holding only its type word is an empty formula.
    if (raw.data.empty()) *formula = VkFormula();
    else if (VKSTATUS s = formula->SetCompiledFormula(raw.data.data(), static_cast<std::uint32_t>(raw.data.size()), 1))
        VkThrowStatus(s);
    return true;
}

// Gives 0 when there is no compiled code to store, which writeFormulaItem takes as the sign to
// delete the item. A status thrown while the code is fetched also counts as 0.
std::uint32_t compiledSize(const VkFormula& formula) {
    if (formula.IsNull() || !formula.GetBody()) return 0;
    try {
        return formula.GetCompiledFormula() ? formula.GetCompiledSize() : 0;
    } catch (VKSTATUS) {
        return 0;
    }
}

// LoadFields and writeMarker call this without checking that the item exists, and pass a nonzero
// status on as a failure.
VKSTATUS deleteItem(VkNoteBody* body, const char* name) { return body->DeleteItem(VkString::FromGMBCS(name), true); }

VKSTATUS writeFormulaItem(VkNoteBody* body, const char* name, const VkFormula& formula) {
    const std::uint32_t size = compiledSize(formula);
    if (!size) return deleteItem(body, name);
    return body->CreateItem(VkString::FromGMBCS(name), ZTYPE_FORMULA, formula.GetCompiledFormula(), size, ZITEM_SIGN,
                            VkNoteBody::kReplace, nullptr);
}

VKSTATUS writeTextList(VkNoteBody* body, const char* name, const std::vector<std::string>& entries,
                       std::uint16_t itemFlags) {
    const std::string value = VkTextListValue(entries);
    return body->CreateItem(VkString::FromGMBCS(name), ZTYPE_TEXT_LIST, value.data(),
                            static_cast<std::uint32_t>(value.size()), itemFlags, VkNoteBody::kReplace, nullptr);
}

VKSTATUS writeMarker(VkNoteBody* body, const char* name, bool on, std::uint16_t itemFlags) {
    if (!on) return deleteItem(body, name);
    // Only presence counts: an item already there keeps its value and flags, whatever they are.
    if (body->HasItem(VkString::FromGMBCS(name))) return 0;
    return writeTextList(body, name, {"1"}, itemFlags);
}

VKSTATUS readStructureItem(ZNOTEHANDLE note, const char* name, std::uint16_t signature, std::uint16_t type,
                           void* record, std::string* trailing) {
    const RawItem raw = readRaw(note, name);
    std::vector<Record> records;
    // A missing item, a value that does not parse and a wrong first signature all give the same
    // status, so callers cannot tell them apart.
    if (!raw.found || !splitRecords(raw.data, &records) || records.empty() || records[0].signature != signature)
        return VKERR_NO_MATCH;
    const std::string& bytes = records[0].bytes;
    const std::uint16_t length = zphOdsLength(type);
    // Checked before the conversion, which would otherwise read past the end of a short record.
    if (bytes.size() < length) return VKERR_CORRUPT;
    const void* p = bytes.data();
    if (ZSTATUS s = zphOdsRead(&p, type, record, 1)) return s;
    // Trailing bytes come from the first record alone; later records are ignored. With a 24-byte
    // structure, a 30-byte record leaves 6.
    if (trailing) trailing->assign(bytes, length, std::string::npos);
    return 0;
}

VKSTATUS writeStructureItem(VkNoteBody* body, const char* name, std::uint16_t type, const void* record,
                            const std::string& trailing) {
    // Sized by the stored layout, not by the structure in memory, because zphOdsWrite fills it in
    // that form.
    std::string value(zphOdsLength(type), '\0');
    void* p = value.data();
    if (ZSTATUS s = zphOdsWrite(&p, type, record, 1)) return VkRaiseStatus(s);
    value += trailing;
    // The pad byte is outside the length the caller put in the record, so splitRecords drops it on
    // reading: 24 bytes and 5 trailing ones are stored as 30.
    if (value.size() % 2) value += '\0';
    return body->CreateItem(VkString::FromGMBCS(name), ZTYPE_COMPOSITE, value.data(),
                            static_cast<std::uint32_t>(value.size()), ZITEM_SIGN, VkNoteBody::kReplace, nullptr);
}

VKSTATUS readDocumentRecord(ZNOTEHANDLE note, VkDocumentRecord* record, std::string* trailing) {
    return readStructureItem(note, "$Info", kDocumentSignature, 114, record, trailing);
}

// The caller's record is changed in place and keeps the new lengths even if the write fails.
VKSTATUS writeDocumentRecord(VkNoteBody* body, VkDocumentRecord* record, const std::string& trailing) {
    record->NameLength = static_cast<std::uint16_t>(trailing.size());
    record->Length = static_cast<std::uint8_t>(zphOdsLength(114) + trailing.size());
    return writeStructureItem(body, "$Info", 114, record, trailing);
}

// The position in kFormActionEvents is the number in the item name: event 30 is slot 2,
// "$$FormAction2". An event outside the table gives -1, which must not be used as an index.
int formActionSlot(std::uint32_t event) {
    for (int i = 0; i < 8; ++i)
        if (kFormActionEvents[i] == event) return i;
    return -1;
}

// A slot whose item is missing or is no formula keeps what the caller passed in, so pass fresh
// formulas to get just the stored ones.
void readFormActions(ZNOTEHANDLE note, VkFormula actions[8]) {
    for (int i = 0; i < 8; ++i) readFormulaItem(note, ("$$FormAction" + std::to_string(i)).c_str(), &actions[i]);
}

// Stops at the first failure; the slots before it stay written.
VKSTATUS writeFormActions(VkNoteBody* body, const VkFormula actions[8]) {
    for (int i = 0; i < 8; ++i)
        if (VKSTATUS s = writeFormulaItem(body, ("$$FormAction" + std::to_string(i)).c_str(), actions[i])) return s;
    return 0;
}

VKSTATUS appendName(VkNoteBody* body, const char* item, const std::string& name, bool* added) {
    std::vector<std::string> names = textEntries(readRaw(body->GetNoteHandle(), item));
    *added = false;
    // Compares exact bytes, whereas VkSubformBody::RegisterField matches names through
    // VkStringCompare.
    for (const std::string& n : names)
        if (n == name) return 0;
    // From here added is true even if the write fails: it tells that the name was not listed, so
    // check the status as well.
    names.push_back(name);
    *added = true;
    return writeTextList(body, item, names, VKITEM_SUMMARY_IF_ROOM);
}

VKSTATUS readScriptPair(VkNoteBody* body, const ScriptPair& pair, VkHevraScript* script) {
    *script = VkHevraScript();
    if (!body->HasItem(VkString::FromGMBCS(pair.source))) return 0;
    const VKSTATUS s = body->ReadScript(VkString::FromGMBCS(pair.source), VkString::FromGMBCS(pair.object), script);
    // Warnings are dropped, so a nonzero result is an error.
    return VkIsError(s) ? s : 0;
}

VKSTATUS writeScriptPair(VkNoteBody* body, const ScriptPair& pair, const VkHevraScript& script) {
    return body->WriteScript(script, VkString::FromGMBCS(pair.source), VkString::FromGMBCS(pair.object), true);
}

VkText textListOf(const std::vector<std::string>& entries) {
    VkText list;
    for (const std::string& e : entries)
        if (VKSTATUS s = list.Append(gmbcs(e))) VkThrowStatus(s);
    return list;
}

std::vector<std::string> entriesOf(const VkText& list) {
    std::vector<std::string> out;
    VkText copy = list;
    // A null text becomes an empty string instead of being skipped, which keeps the entries at
    // their positions.
    for (std::uint32_t i = 0; i < copy.GetCount(); ++i) out.push_back(textOf(copy[i].GetText()));
    return out;
}

bool isJavaScriptRecord(std::uint16_t signature) {
    return signature == VkJavaScript::kEventSignature || signature == VkJavaScript::kBlobSignature;
}

// Rebuilds each matching record as a rich text object in a scratch container, then lets the value
// parse that container as a whole.
VKSTATUS readJavaScript(const std::vector<Record>& records, VkJavaScript* out) {
    VkRTContainer scratch(new VkRTContainerBody(0));
    bool any = false;
    for (const Record& r : records) {
        if (!isJavaScriptRecord(r.signature)) continue;
        auto* body = new VkRTObjectBody(r.signature);
        VkRTObject record(body);
        body->SetType(r.signature == VkJavaScript::kEventSignature ? VKRTTYPE_EVENT_RECORD : VKRTTYPE_BLOB_RECORD);
        const auto length = static_cast<std::uint32_t>(r.bytes.size());
        VKSTATUS s = body->WriteBytes(length, r.bytes.data(), 0, length);
        if (!VkIsError(s)) s = scratch.AddChild(record);
        if (VkIsError(s)) return s;
        any = true;
    }
    // With no matching record, out is left untouched and the result is still 0.
    return any ? out->ReadFromContainer(scratch) : 0;
}

VKSTATUS javaScriptRecords(const VkJavaScript& js, std::vector<Record>* out) {
    out->clear();
    if (js.IsNull() || js.GetJavaScriptBody()->IsEmpty()) return 0;
    // Written at an even address, as the records lie in an item.
    std::vector<std::uint16_t> words(js.GetRecordsSize() / 2 + 1);
    auto* start = reinterpret_cast<std::uint8_t*>(words.data());
    std::uint8_t* end = nullptr;
    if (VKSTATUS s = js.WriteEventRecords(start, &end)) return s;
    // Splits only up to end. The buffer has one or two bytes more than GetRecordsSize gives (7
    // need 8, 8 get 10), and two spare bytes would be taken for another record.
    return splitRecords(std::string(reinterpret_cast<const char*>(start), end - start), out) ? 0 : VKERR_CORRUPT;
}

}  // namespace vkform
