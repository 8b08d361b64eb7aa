// Program code as "code" elements: script sections and event records.

#include "toolkit/exporter/pymo/codeconv.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/richtext.h"

namespace {

constexpr std::string_view kScriptHeader = "'++HevraScript Development Environment:";
constexpr ZSTATUS kWrongItemType = 575;
constexpr std::uint16_t kOdsEvent = 637;
constexpr std::uint16_t kOdsBlobPart = 695;

const PymEnumAttr kEventNames[] = {
    {1, u"onClick"},     {2, u"onDblClick"}, {3, u"onMouseDown"}, {4, u"onMouseUp"}, {5, u"onMouseOver"},
    {6, u"onMouseMove"}, {7, u"onMouseOut"}, {8, u"onKeyPress"},  {9, u"onKeyDown"}, {10, u"onKeyUp"},
    {11, u"onFocus"},    {12, u"onBlur"},    {13, u"onLoad"},     {14, u"onUnload"}, {15, u"jsheader"},
    {16, u"onSubmit"},   {17, u"onReset"},   {18, u"onChange"},   {19, u"onError"},  {20, u"onHelp"},
    {21, u"onSelect"},   {0, nullptr},
};

// The colon-separated fields after the header word, up to the end of the line.
std::vector<std::string_view> headerFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at <= line.size()) {
        std::size_t colon = line.find(':', at);
        if (colon == std::string_view::npos) colon = line.size();
        fields.push_back(line.substr(at, colon - at));
        at = colon + 1;
    }
    return fields;
}

}  // namespace

void PymWriteScriptCode(CPymElementCursor& parent, const char* text, std::uint32_t length, const char* plainEvent) {
    if (!text || !length) return;
    std::string_view all(text, length);
    // A value stored with its terminating zero ends there.
    if (std::size_t zero = all.find('\0'); zero != std::string_view::npos) all = all.substr(0, zero);
    std::size_t start = all.find(kScriptHeader);
    if (start == std::string_view::npos && plainEvent && !all.empty()) {
        CPymElementCursor code(parent, PYMW("code"));
        code.addAttributeAscii(PYMW("event"), plainEvent);
        CPymElementCursor script(code, u"hevrascript");
        script.addTextGmbcs(all.data(), static_cast<int>(all.size()));
        return;
    }
    while (start != std::string_view::npos) {
        std::size_t fieldsAt = start + kScriptHeader.size();
        std::size_t lineEnd = all.find('\n', fieldsAt);
        if (lineEnd == std::string_view::npos) return;
        std::size_t next = all.find(kScriptHeader, lineEnd + 1);
        std::string_view body = all.substr(lineEnd + 1, next == std::string_view::npos ? next : next - lineEnd - 1);
        std::string_view line = all.substr(fieldsAt, lineEnd - fieldsAt);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = next;
        if (body == "\n") continue;
        std::vector<std::string_view> fields = headerFields(line);
        // Field 1 is skipped and field 2 not used; field 3 names the event, an odd field 5
        // marks a section that is not written.
        if (fields.size() < 5) continue;
        if (std::strtol(std::string(fields[4]).c_str(), nullptr, 10) & 1) continue;
        std::string event;
        for (char c : fields[2]) {
            if (c == '(' || c == ')') continue;
            if (event.size() == 99) break;
            event += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        CPymElementCursor code(parent, PYMW("code"));
        code.addAttributeAscii(PYMW("event"), event.c_str(), static_cast<int>(event.size()));
        CPymElementCursor script(code, u"hevrascript");
        script.addTextGmbcs(body.data(), static_cast<int>(body.size()));
    }
}

void PymWriteScriptItem(ZNOTEHANDLE note, const char* itemName, CPymElementCursor& parent) {
    std::uint16_t type = 0;
    ZBLOCKID value{};
    std::uint32_t length = 0;
    ZSTATUS status =
        zphItemInfo(note, itemName, static_cast<std::uint16_t>(std::strlen(itemName)), nullptr, &type, &value, &length);
    if (status == ZERR_ITEM_NOT_FOUND) return;
    if (status) throw TamselStatusException(status);
    if (type != ZTYPE_TEXT) throw TamselStatusException(kWrongItemType);
    const char* p = static_cast<const char*>(zphBlockLock(value));
    if (!p) return;
    if (length > 2) PymWriteScriptCode(parent, p + 2, length - 2);
    zphBlockUnlock(value);
}

void CdConverter::WriteEventCode(CPymElementCursor& parent) {
    std::uint16_t eventType = R16(8), actionType = R16(10);
    std::uint32_t remaining = R32(12);
    if (actionType == 2) return;
    // An event or a language that no event record holds: the record is damaged, and a code
    // element without its event or language would be no code at all.
    const PymEnumAttr* event = kEventNames;
    while (event->name && event->value != eventType) ++event;
    if (!event->name || (actionType != 1 && actionType != 3 && actionType != 4)) RefuseDamaged();
    CPymElementCursor code(parent, PYMW("code"));
    code.writeEnum(PYMW("event"), eventType, kEventNames);
    const PymChar* language = actionType == 1 ? PYMW("formula") : actionType == 3 ? u"hevrascript" : u"javascript";
    CPymElementCursor program(code, language);
    while (remaining > 0) {
        // The record gives the code's length: blob parts of the event that end before it, or
        // hold less than they claim, are a value cut short and the code would be lost.
        if (!NextRecord() || (mSignature & 0xFF) != 0xDC || R16(4) != 0xFFF9) RefuseDamaged();
        std::uint32_t take = std::min<std::uint32_t>(R16(6), remaining);
        std::uint32_t got = 0;
        const char* p = RBytes(zphOdsLength(kOdsBlobPart), take, &got);
        if (got < take) RefuseDamaged();
        std::uint32_t n = got;
        if (n && p[n - 1] == '\0') --n;
        if (n) program.addTextGmbcs(p, static_cast<int>(n));
        remaining -= take;
    }
}
