// Items shared by forms, pages and subforms.

#include "toolkit/design/vkformitems.h"

#include <cstring>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/design/recbytes.h"

VkDocumentRecord VkDocumentRecord::White() {
    VkDocumentRecord r;
    r.Color.flags = 0x0001;
    r.Color.red = r.Color.green = r.Color.blue = 255;
    return r;
}

namespace vkform {

RawItem readRaw(ZNOTEHANDLE note, const char* name) {
    RawItem r;
    ZBLOCKID item{}, value{};
    std::uint32_t length = 0;
    if (!note ||
        zphItemInfo(note, name, static_cast<std::uint16_t>(std::strlen(name)), &item, &r.type, &value, &length) != 0)
        return r;
    r.found = true;
    zphItemQuery(note, item, nullptr, 0, nullptr, &r.flags, nullptr, nullptr, nullptr);
    const char* bytes = static_cast<const char*>(zphBlockLock(value));
    if (bytes && length >= 2) r.data.assign(bytes + 2, length - 2);
    zphBlockUnlock(value);
    return r;
}

bool splitRecords(const std::string& data, std::vector<Record>* out) {
    out->clear();
    std::size_t at = 0;
    while (at + 2 <= data.size()) {
        std::uint32_t length = 0;
        const std::uint16_t signature = VkGetCDRecordSignature(data.data() + at, &length);
        if (length < 2 || at + length > data.size()) return false;
        out->push_back({signature, data.substr(at, length)});
        at += vkrec::even(length);
    }
    return true;
}

std::string joinRecords(const std::vector<Record>& records) {
    std::string out;
    for (const Record& r : records) {
        out += r.bytes;
        if (out.size() % 2) out += '\0';
    }
    return out;
}

std::vector<std::string> textEntries(const RawItem& raw) {
    std::vector<std::string> out;
    if (!raw.found) return out;
    if (raw.type == ZTYPE_TEXT) {
        out.push_back(raw.data);
    } else if (raw.type == ZTYPE_TEXT_LIST && raw.data.size() >= 2) {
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

std::uint32_t compiledSize(const VkFormula& formula) {
    if (formula.IsNull() || !formula.GetBody()) return 0;
    try {
        return formula.GetCompiledFormula() ? formula.GetCompiledSize() : 0;
    } catch (VKSTATUS) {
        return 0;
    }
}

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
    if (body->HasItem(VkString::FromGMBCS(name))) return 0;
    return writeTextList(body, name, {"1"}, itemFlags);
}

VKSTATUS readDocumentRecord(ZNOTEHANDLE note, VkDocumentRecord* record, std::string* trailing) {
    const RawItem raw = readRaw(note, "$Info");
    std::vector<Record> records;
    if (!raw.found || !splitRecords(raw.data, &records) || records.empty() ||
        records[0].signature != kDocumentSignature)
        return VKERR_NO_MATCH;
    const std::string& bytes = records[0].bytes;
    const std::uint16_t length = zphOdsLength(114);
    if (bytes.size() < length) return VKERR_CORRUPT;
    const void* p = bytes.data();
    if (ZSTATUS s = zphOdsRead(&p, 114, record, 1)) return s;
    if (trailing) trailing->assign(bytes, length, std::string::npos);
    return 0;
}

VKSTATUS writeDocumentRecord(VkNoteBody* body, VkDocumentRecord* record, const std::string& trailing) {
    const std::uint16_t length = zphOdsLength(114);
    record->NameLength = static_cast<std::uint16_t>(trailing.size());
    record->Length = static_cast<std::uint8_t>(length + trailing.size());
    std::string value(length, '\0');
    void* p = value.data();
    if (ZSTATUS s = zphOdsWrite(&p, 114, record, 1)) return VkRaiseStatus(s);
    value += trailing;
    if (value.size() % 2) value += '\0';
    return body->CreateItem(VkString::FromGMBCS("$Info"), ZTYPE_COMPOSITE, value.data(),
                            static_cast<std::uint32_t>(value.size()), ZITEM_SIGN, VkNoteBody::kReplace, nullptr);
}

int formActionSlot(std::uint32_t event) {
    for (int i = 0; i < 8; ++i)
        if (kFormActionEvents[i] == event) return i;
    return -1;
}

void readFormActions(ZNOTEHANDLE note, VkFormula actions[8]) {
    for (int i = 0; i < 8; ++i) readFormulaItem(note, ("$$FormAction" + std::to_string(i)).c_str(), &actions[i]);
}

VKSTATUS writeFormActions(VkNoteBody* body, const VkFormula actions[8]) {
    for (int i = 0; i < 8; ++i)
        if (VKSTATUS s = writeFormulaItem(body, ("$$FormAction" + std::to_string(i)).c_str(), actions[i])) return s;
    return 0;
}

VKSTATUS appendName(VkNoteBody* body, const char* item, const std::string& name, bool* added) {
    std::vector<std::string> names = textEntries(readRaw(body->GetNoteHandle(), item));
    *added = false;
    for (const std::string& n : names)
        if (n == name) return 0;
    names.push_back(name);
    *added = true;
    return writeTextList(body, item, names, VKITEM_SUMMARY_IF_ROOM);
}

}  // namespace vkform
