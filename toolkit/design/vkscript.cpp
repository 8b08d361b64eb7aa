// Script code values: copy-on-write bodies and the stored form of event code.

#include "toolkit/design/vkscript.h"

#include <algorithm>
#include <cstring>

#include "platform/zephrin/zephrin.h"

namespace {

constexpr std::uint16_t kEventStructure = 637;
constexpr std::uint16_t kBlobStructure = 695;

// Makes the handle's body one of its own: a new empty one, or a copy of a shared one.
template <typename Body>
Body* ownBody(VkSmartPtr& handle, VkBody*& slot, void (*copy)(const Body&, Body&)) {
    auto* body = static_cast<Body*>(slot);
    if (body && body->RefCount == 1) return body;
    auto* fresh = new Body();
    if (body) copy(*body, *fresh);
    handle = fresh;
    return fresh;
}

std::uint32_t even(std::uint32_t n) { return (n + 1) & ~1u; }

}  // namespace

// ---- Script -----------------------------------------------------------------------------

VkHevraScript::VkHevraScript(const VkString& source) { Own()->Source = source; }

VkHevraScript::VkHevraScript(const VkString& source, const void* objectCode, std::uint32_t size) {
    VkHevraScriptBody* body = Own();
    body->Source = source;
    if (size) body->ObjectCode.assign(static_cast<const char*>(objectCode), size);
}

VkHevraScript::VkHevraScript(const char* text, int length, const void* objectCode, std::uint32_t size) {
    VkHevraScriptBody* body = Own();
    body->Source =
        length > 0 ? VkString::FromGMBCS(text, static_cast<std::uint32_t>(length)) : VkString::FromGMBCS("", 0);
    if (size) body->ObjectCode.assign(static_cast<const char*>(objectCode), size);
}

VkHevraScriptBody* VkHevraScript::Own() {
    return ownBody<VkHevraScriptBody>(*this, Body, [](const VkHevraScriptBody& from, VkHevraScriptBody& to) {
        to.Source = from.Source;
        to.ObjectCode = from.ObjectCode;
    });
}

VkString VkHevraScript::GetSource() const {
    if (!Body) {
        VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        return VkString();
    }
    return GetScriptBody()->Source;
}

std::uint32_t VkHevraScript::GetSourceByteCount() const {
    if (!Body) {
        VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        return 0;
    }
    return GetScriptBody()->Source.IsNull() ? 0 : GetScriptBody()->Source.GetByteCount();
}

const void* VkHevraScript::GetObjectCode() const {
    if (!Body) {
        VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        return nullptr;
    }
    return GetScriptBody()->ObjectCode.empty() ? nullptr : GetScriptBody()->ObjectCode.data();
}

std::uint32_t VkHevraScript::GetObjectCodeSize() const {
    if (!Body) {
        VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        return 0;
    }
    return static_cast<std::uint32_t>(GetScriptBody()->ObjectCode.size());
}

bool VkHevraScript::HasSource() const {
    return Body && !GetScriptBody()->Source.IsNull() && GetScriptBody()->Source.GetByteCount() > 0;
}

bool VkHevraScript::HasObjectCode() const { return Body && !GetScriptBody()->ObjectCode.empty(); }

VKSTATUS VkHevraScript::SetSource(const VkString& source) {
    Own()->Source = source;
    return 0;
}

VKSTATUS VkHevraScript::SetObjectCode(const void* code, std::uint32_t size) {
    if (size && !code) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkHevraScriptBody* body = Own();
    if (size) body->ObjectCode.assign(static_cast<const char*>(code), size);
    else body->ObjectCode.clear();
    return 0;
}

VKSTATUS VkHevraScript::ResizeObjectCode(std::uint32_t size) {
    Own()->ObjectCode.resize(size, '\0');
    return 0;
}

// ---- JavaScript ---------------------------------------------------------------------------

bool VkJavaScriptBody::IsEmpty() const {
    for (const VkString& e : Events)
        if (!e.IsNull() && e.GetByteCount()) return false;
    return true;
}

VkJavaScriptBody* VkJavaScript::Own() {
    return ownBody<VkJavaScriptBody>(*this, Body, [](const VkJavaScriptBody& from, VkJavaScriptBody& to) {
        for (int i = 0; i < VkJavaScriptBody::kEvents; ++i) to.Events[i] = from.Events[i];
    });
}

VkString VkJavaScript::GetEventCode(int index) const {
    if (index < 0 || index >= VkJavaScriptBody::kEvents) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
    if (!Body) return VkString::FromGMBCS("", 0);
    return GetJavaScriptBody()->Events[index];
}

VKSTATUS VkJavaScript::SetEventCode(int index, const VkString& text) {
    if (index < 0 || index >= VkJavaScriptBody::kEvents) return VkRaiseStatus(VKERR_SUBSCRIPT_RANGE);
    Own()->Events[index] = text;
    return 0;
}

void VkJavaScript::Clear() {
    if (!Body) return;
    VkJavaScriptBody* body = Own();
    for (VkString& e : body->Events) e = VkString::FromGMBCS("", 0);
}

std::uint32_t VkJavaScript::GetRecordsSize() const {
    if (!Body) return 0;
    std::uint32_t total = 0;
    for (const VkString& e : GetJavaScriptBody()->Events) {
        std::uint32_t bytes = e.IsNull() ? 0 : e.GetByteCount();
        if (!bytes) continue;
        total += zphOdsLength(kEventStructure);
        for (std::uint32_t left = bytes + 1; left;) {
            std::uint32_t piece = std::min(left, kPieceSize);
            total += zphOdsLength(kBlobStructure) + even(piece);
            left -= piece;
        }
    }
    return total;
}

VKSTATUS VkJavaScript::WriteEventRecords(std::uint8_t* buffer, std::uint8_t** end) const {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!buffer || (reinterpret_cast<std::uintptr_t>(buffer) & 1) || !end)
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint8_t* p = buffer;
    const VkJavaScriptBody* body = GetJavaScriptBody();
    for (int i = 0; i < VkJavaScriptBody::kEvents; ++i) {
        const VkString& e = body->Events[i];
        std::uint32_t bytes = e.IsNull() ? 0 : e.GetByteCount();
        if (!bytes) continue;
        std::uint8_t event[32] = {};
        std::uint16_t eventLength = zphOdsLength(kEventStructure), kind = 4, type = IndexToEventType(i);
        std::uint32_t codeLength = bytes + 1;
        std::memcpy(event, &kEventSignature, 2);
        std::memcpy(event + 2, &eventLength, 2);
        std::memcpy(event + 8, &type, 2);
        std::memcpy(event + 10, &kind, 2);
        std::memcpy(event + 12, &codeLength, 4);
        void* out = p;
        if (ZSTATUS s = zphOdsWrite(&out, kEventStructure, event, 1)) return VkRaiseStatus(s);
        p = static_cast<std::uint8_t*>(out);
        // The text with its terminating zero, in pieces.
        std::string text(e.GetTextPtr(), bytes);
        text.push_back('\0');
        for (std::uint32_t offset = 0; offset < text.size();) {
            std::uint32_t piece = std::min<std::uint32_t>(static_cast<std::uint32_t>(text.size()) - offset, kPieceSize);
            std::uint8_t header[18] = {};
            std::uint16_t dataLength = static_cast<std::uint16_t>(even(piece));
            std::uint16_t recordLength = static_cast<std::uint16_t>(zphOdsLength(kBlobStructure) + dataLength);
            std::uint16_t maxPiece = kPieceSize;
            std::memcpy(header, &kBlobSignature, 2);
            std::memcpy(header + 2, &recordLength, 2);
            std::memcpy(header + 4, &kEventSignature, 2);
            std::memcpy(header + 6, &dataLength, 2);
            std::memcpy(header + 8, &maxPiece, 2);
            out = p;
            if (ZSTATUS s = zphOdsWrite(&out, kBlobStructure, header, 1)) return VkRaiseStatus(s);
            p = static_cast<std::uint8_t*>(out);
            std::memset(p, 0, dataLength);
            std::memcpy(p, text.data() + offset, piece);
            p += dataLength;
            offset += piece;
        }
    }
    *end = p;
    return 0;
}

int VkJavaScript::EventTypeToIndex(std::uint16_t type) {
    if (type < 1 || type > VkJavaScriptBody::kEvents) VkThrowStatus(VKERR_OUT_OF_RANGE);
    return type - 1;
}

std::uint16_t VkJavaScript::IndexToEventType(int index) {
    if (index < 0 || index >= VkJavaScriptBody::kEvents) VkThrowStatus(VKERR_INVALID_PARAMETER);
    return static_cast<std::uint16_t>(index + 1);
}
