// Script code values: copy-on-write bodies and the stored form of event code.

#include "toolkit/design/vkscript.h"

#include <algorithm>
#include <cstring>

#include <vector>

#include "platform/zephrin/zephrin.h"
#include "toolkit/richtext/vkrtobj.h"

namespace {

// Structure numbers for zphOdsLength and zphOdsWrite. They differ from kEventSignature and
// kBlobSignature, which are the values stored in the records themselves.
constexpr std::uint16_t kEventStructure = 637;
constexpr std::uint16_t kBlobStructure = 695;

// Makes the handle's body one of its own: a new empty one, or a copy of a shared one.
template <typename Body>
Body* ownBody(VkSmartPtr& handle, VkBody*& slot, void (*copy)(const Body&, Body&)) {
    // With a count of 1 this handle is the sole holder and may write in place. Otherwise the copy
    // is filled before the handle is switched to it, and the other holders keep the old body.
    auto* body = static_cast<Body*>(slot);
    if (body && body->RefCount == 1) return body;
    auto* fresh = new Body();
    if (body) copy(*body, *fresh);
    handle = fresh;
    return fresh;
}

// Rounds up to an even count: 5 gives 6, and 6 stays 6.
std::uint32_t even(std::uint32_t n) { return (n + 1) & ~1u; }

}  // namespace

// ---- Script -----------------------------------------------------------------------------

VkHevraScript::VkHevraScript(const VkString& source) { Own()->Source = source; }

VkHevraScript::VkHevraScript(const VkString& source, const void* objectCode, std::uint32_t size) {
    VkHevraScriptBody* body = Own();
    body->Source = source;
    // With size 0 the pointer is not touched, so it may then be null.
    if (size) body->ObjectCode.assign(static_cast<const char*>(objectCode), size);
}

VkHevraScript::VkHevraScript(const char* text, int length, const void* objectCode, std::uint32_t size) {
    VkHevraScriptBody* body = Own();
    // The test also keeps a negative length from turning into a huge unsigned count.
    body->Source =
        length > 0 ? VkString::FromGMBCS(text, static_cast<std::uint32_t>(length)) : VkString::FromGMBCS("", 0);
    if (size) body->ObjectCode.assign(static_cast<const char*>(objectCode), size);
}

// Every change to the body goes through here first, or it would show in other handles that share
// it. A field added to the body must be added to this copy step too, or it is lost when a shared
// value is changed.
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
    // The pointer leads into the body's own string, so it holds only until the object code is
    // changed or the body is released. Empty code gives null, not a pointer to a terminator.
    return GetScriptBody()->ObjectCode.empty() ? nullptr : GetScriptBody()->ObjectCode.data();
}

std::uint32_t VkHevraScript::GetObjectCodeSize() const {
    if (!Body) {
        VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        return 0;
    }
    return static_cast<std::uint32_t>(GetScriptBody()->ObjectCode.size());
}

// Unlike the getters, the two Has tests raise nothing for a handle without a body; they answer
// false.
bool VkHevraScript::HasSource() const {
    return Body && !GetScriptBody()->Source.IsNull() && GetScriptBody()->Source.GetByteCount() > 0;
}

bool VkHevraScript::HasObjectCode() const { return Body && !GetScriptBody()->ObjectCode.empty(); }

VKSTATUS VkHevraScript::SetSource(const VkString& source) {
    Own()->Source = source;
    return 0;
}

VKSTATUS VkHevraScript::SetObjectCode(const void* code, std::uint32_t size) {
    // Tested before Own, so a refused call neither creates a body nor separates a shared one.
    if (size && !code) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkHevraScriptBody* body = Own();
    if (size) body->ObjectCode.assign(static_cast<const char*>(code), size);
    else body->ObjectCode.clear();
    return 0;
}

VKSTATUS VkHevraScript::ResizeObjectCode(std::uint32_t size) {
    // Growing appends zero bytes and shrinking cuts the tail: from 3 bytes, a size of 5 adds two
    // zeros and a size of 2 drops the last byte.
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
    // Thrown because a text result cannot carry a status; SetEventCode returns the same code
    // through VkRaiseStatus. The range is checked even when there is no body.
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
    // Separates the value first, so copies that shared the body keep their texts.
    VkJavaScriptBody* body = Own();
    for (VkString& e : body->Events) e = VkString::FromGMBCS("", 0);
}

// Must follow WriteEventRecords step for step, since callers size their buffer by it: empty events
// are skipped and the terminating zero is counted. A text of 20000 bytes makes 20001, cut into
// 20000 and 1; the 1 is padded to 2, so the event takes one event header, two blob headers and
// 20002 data bytes.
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

// The buffer must hold GetRecordsSize bytes, as no length is passed to check against. On an error
// *end is left unset, though part of the buffer may be written.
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
        // ReadFromContainer accepts no kind but 4 and takes the type from offset 8 and the kind
        // from offset 10, so these offsets must change in both places. Bytes 4 to 7 stay zero.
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
            // The stored lengths include the padding, which keeps the next record at an even
            // address. For "ab" with its zero the piece is 3 and dataLength 4; a piece of at most
            // 20000 bytes fits the 16-bit field.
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
            // Clears the area first, so the padding byte after an odd piece is zero.
            std::memset(p, 0, dataLength);
            std::memcpy(p, text.data() + offset, piece);
            p += dataLength;
            offset += piece;
        }
    }
    *end = p;
    return 0;
}

VKSTATUS VkJavaScript::WriteToContainer(VkRTContainer* out) const {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // The records as WriteEventRecords lays them out, then one record object each.
    std::vector<std::uint16_t> words(GetRecordsSize() / 2 + 1);
    auto* bytes = reinterpret_cast<std::uint8_t*>(words.data());
    std::uint8_t* end = nullptr;
    if (VKSTATUS status = WriteEventRecords(bytes, &end)) return status;
    // Records are gathered in a local container, so *out stays unchanged if any step fails.
    VkRTContainer container(new VkRTContainerBody(0));
    // Both record kinds keep their full length at offset 2, and a blob's length covers its data,
    // so one step moves past header and text together.
    for (std::uint8_t* p = bytes; p < end;) {
        std::uint16_t signature = 0, length = 0;
        std::memcpy(&signature, p, 2);
        std::memcpy(&length, p + 2, 2);
        auto* body = new VkRTObjectBody(signature);
        VkRTObject record(body);
        body->SetType(signature == kEventSignature ? VKRTTYPE_EVENT_RECORD : VKRTTYPE_BLOB_RECORD);
        VKSTATUS status = body->WriteBytes(length, p, 0, length);
        if (!VkIsError(status)) status = container.AddChild(record);
        if (VkIsError(status)) return VkRaiseStatus(status);
        p += even(length);
    }
    *out = container;
    return 0;
}

VKSTATUS VkJavaScript::ReadFromContainer(const VkRTContainer& container) {
    VkRTContainerBody* from = container.IsNull() ? nullptr : container.GetRTContainerBody();
    // A null or childless container counts as no event code: it succeeds and leaves this value as
    // it was.
    if (!from || !from->HasChildren()) return 0;
    VkRTObject child;
    if (from->GetFirstChild(&child) != 0 || child.IsNull()) return VKWARN_NO_MATCH;
    VkJavaScriptBody* body = Own();
    auto advance = [&child] {
        VkRTObject next;
        if (child.GetNextSibling(&next) != 0) next = VkRTObject();
        child = next;
    };
    const std::uint32_t eventLength = zphOdsLength(kEventStructure), blobLength = zphOdsLength(kBlobStructure);
    bool readOne = false;
    while (!child.IsNull()) {
        VkRTObjectBody* record = child.GetRTObjectBody();
        std::uint32_t length = 0;
        // Other records before the first event are skipped; after an event has been read, the
        // first record that is not an event ends the search.
        if (record->GetCDSignature(&length) != kEventSignature) {
            if (readOne) break;  // the event run is over
            advance();
            continue;
        }
        std::uint8_t event[32] = {};
        // The record must hold the whole event structure and still fit the 32-byte buffer it is
        // read into.
        if (length < eventLength || length > sizeof event) return VkRaiseStatus(VKERR_CORRUPT);
        if (VKSTATUS status = record->ReadBytes(length, event, 0)) return VkRaiseStatus(status);
        std::uint16_t type = 0, kind = 0;
        std::memcpy(&type, event + 8, 2);
        std::memcpy(&kind, event + 10, 2);
        advance();
        if (kind != 4 || child.IsNull()) return VkRaiseStatus(VKERR_CORRUPT);
        // A type outside 1 to 21 leaves by a throw here, not by a returned status.
        const int index = EventTypeToIndex(type);
        std::string text;
        // Gathers the blob records behind the event. A record of another kind breaks out before
        // the advance, so the outer loop still sees it; it may be the next event.
        for (bool first = true; !child.IsNull(); advance(), first = false) {
            VkRTObjectBody* piece = child.GetRTObjectBody();
            if (piece->GetCDSignature(&length) != kBlobSignature) break;
            std::uint8_t header[18] = {};
            if (length < blobLength) return VkRaiseStatus(VKERR_CORRUPT);
            if (VKSTATUS status = piece->ReadBytes(sizeof header, header, 0)) return VkRaiseStatus(status);
            std::uint16_t owner = 0, dataLength = 0;
            std::memcpy(&owner, header + 4, 2);
            std::memcpy(&dataLength, header + 6, 2);
            // The writer's smallest piece is a lone zero padded to 2 bytes, hence the lower limit.
            // The data must also lie wholly inside its record before it is read.
            if (owner != kEventSignature || dataLength < 2 || blobLength + dataLength > length)
                return VkRaiseStatus(VKERR_CORRUPT);
            std::string data(dataLength, '\0');
            if (VKSTATUS status = piece->ReadBytes(dataLength, data.data(), blobLength)) return VkRaiseStatus(status);
            // Cuts at the first zero, dropping terminator and padding: "ab" with two zeros becomes
            // 2 bytes. A full piece without a zero keeps its whole length.
            data.resize(std::strlen(data.c_str()));
            text = first ? data : text + data;
            body->Events[index] = VkString::FromGMBCS(text.data(), static_cast<std::uint32_t>(text.size()));
        }
        readOne = true;
    }
    return 0;
}

// Event types count from 1 and indexes from 0: type 1 gives 0 and type 21 gives 20.
// IndexToEventType is the reverse.
int VkJavaScript::EventTypeToIndex(std::uint16_t type) {
    if (type < 1 || type > VkJavaScriptBody::kEvents) VkThrowStatus(VKERR_OUT_OF_RANGE);
    return type - 1;
}

std::uint16_t VkJavaScript::IndexToEventType(int index) {
    if (index < 0 || index >= VkJavaScriptBody::kEvents) VkThrowStatus(VKERR_INVALID_PARAMETER);
    return static_cast<std::uint16_t>(index + 1);
}
