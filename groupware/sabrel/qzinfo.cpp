/*
 * Keeps the memory of the shared record in order: it gives the record a known start, builds and
 * copies its linked lists, and frees them while overwriting the two passwords. The freeing helpers
 * take the list head by reference and leave it null, so cleanup followed by the destructor frees
 * nothing twice. Compile-time checks ahead of the functions stop the build when a checked field
 * moves from the offset the outside modules are built against. The debug lines of the Oxby
 * functions name the step reached and carry no field values.
 */
#include "groupware/sabrel/qzinfo.h"

#include <cstddef>
#include <string>

#include "platform/win32/debugout.h"

// The layout the outside modules are built against on this platform: the
// fields in their order, each where the one before it ends (with alignment).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace {
constexpr std::size_t S = sizeof(RzString);
constexpr std::size_t P = sizeof(void*);
// Rounds an offset up to the next multiple of align: up(124, 8) is 131 / 8 * 8 = 128, and an
// offset already aligned stays as it is.
constexpr std::size_t up(std::size_t at, std::size_t align) { return (at + align - 1) / align * align; }
// Fourteen texts and the two 32-bit numbers reservedInt and hostId lie before mode. A field added
// ahead of mode must be counted here.
constexpr std::size_t kMode = 14 * S + 8;
// Each pointer is followed by a 32-bit count, so the next pointer starts at the rounded-up end of
// that pair. With 8-byte pointers, a list at 128 ends with its count at 140, and the next list
// starts at 144.
constexpr std::size_t kAttributes = up(kMode + 4, P);
constexpr std::size_t kParts = up(kAttributes + P + 4, P);
constexpr std::size_t kMolAttributes = up(kParts + P + 4, P);
constexpr std::size_t kBlockIds = up(kMolAttributes + P + 4, P);
// The 16 bytes are the four 32-bit numbers from fileItemCount to databaseFromForm, which is why
// the last of them is checked at 12 behind the first.
constexpr std::size_t kComponentNameBase = up(kBlockIds + P + 16, alignof(RzString));
}  // namespace
static_assert(offsetof(QzInfostruct, server) == 0 && offsetof(QzInfostruct, itemPid) == 4 * S);
static_assert(offsetof(QzInfostruct, reservedText3) == 10 * S && offsetof(QzInfostruct, reservedInt) == 11 * S);
static_assert(offsetof(QzInfostruct, hostId) == 11 * S + 4 && offsetof(QzInfostruct, hostPw) == 11 * S + 8);
static_assert(offsetof(QzInfostruct, reservedText4) == 13 * S + 8 && offsetof(QzInfostruct, mode) == kMode);
static_assert(offsetof(QzInfostruct, attributes) == kAttributes && offsetof(QzInfostruct, parts) == kParts);
static_assert(offsetof(QzInfostruct, molAttributes) == kMolAttributes);
static_assert(offsetof(QzInfostruct, blockIds) == kBlockIds && offsetof(QzInfostruct, fileItemCount) == kBlockIds + P);
static_assert(offsetof(QzInfostruct, databaseFromForm) == kBlockIds + P + 12);
static_assert(offsetof(QzInfostruct, componentNameBase) == kComponentNameBase);
static_assert(offsetof(QzInfostruct, keyBase) == kComponentNameBase + S);
static_assert(offsetof(QzInfostruct, pymMimeTypeId) == kComponentNameBase + 2 * S);
static_assert(offsetof(AttributeNode, value) == S && offsetof(AttributeNode, next) == 2 * S);
static_assert(offsetof(PartNode, type) == S && offsetof(PartNode, partNumber) == 2 * S &&
              offsetof(PartNode, next) == up(2 * S + 4, P));
static_assert(offsetof(BlockIdNode, next) == 8);
#pragma GCC diagnostic pop

namespace {

void debug(const std::string& line) { pvo::win32::OutputDebugString("OxbyTools: " + line + "\n"); }

// The successor is read before the delete, since the node may not be touched afterwards. Resetting
// the count together with the head keeps the two in step for later appends.
void freeAttributes(AttributeNode*& head, std::int32_t& count) {
    while (head) {
        AttributeNode* next = head->next;
        delete head;
        head = next;
    }
    count = 0;
}

// OxbyClearPartList gets the pointer by value and cannot reset the record's field, so the head is
// nulled here.
void freeParts(PartNode*& head, std::int32_t& count) {
    OxbyClearPartList(head);
    head = nullptr;
    count = 0;
}

void freeBlockIds(BlockIdNode*& head) {
    while (head) {
        BlockIdNode* next = head->next;
        delete head;
        head = next;
    }
}

}  // namespace

// Covers a record that goes out of scope without cleanup, for example on an early return. After
// cleanup the heads are null and the passwords empty, so the same calls find nothing left to do.
QzInfostruct::~QzInfostruct() {
    freeAttributes(attributes, attributeCount);
    freeParts(parts, partCount);
    freeAttributes(molAttributes, molAttributeCount);
    freeBlockIds(blockIds);
    sabrel::wipe(password);
    sabrel::wipe(hostPw);
}

// A null record is accepted and also gives 0. Fields not named below, such as libSer, hostId,
// hostPw and keyBase, keep their values.
int OxbyInitiallizeQzInfostruct(QzInfostruct* record) {
    debug("OxbyInitiallizeQzInfostruct begins");
    if (record) {
        for (RzString* text : {&record->server, &record->itemType, &record->user, &record->password, &record->itemPid,
                               &record->componentNameBase})
            *text = "";
        for (std::int32_t* number : {&record->mode, &record->attributeCount, &record->partCount,
                                     &record->molAttributeCount, &record->fileItemCount, &record->serverFromForm,
                                     &record->keyFromForm, &record->databaseFromForm, &record->pymMimeTypeId})
            *number = 0;
        // The pointers are overwritten without a look at the nodes, so a record that already holds
        // lists has to go through cleanup first.
        record->attributes = nullptr;
        record->parts = nullptr;
        record->molAttributes = nullptr;
        record->blockIds = nullptr;
    }
    debug("OxbyInitiallizeQzInfostruct ends");
    return 0;
}

// The result is 1 even for a null record, unlike the 0 of the other list functions. Texts other
// than the passwords, itemPid among them, stay readable afterwards.
int OxbyCleanupQzInfostruct(QzInfostruct* record) {
    debug("OxbyCleanupQzInfostruct begins");
    if (record) {
        debug("freeing the repository attribute list");
        freeAttributes(record->attributes, record->attributeCount);
        debug("freeing the part list");
        freeParts(record->parts, record->partCount);
        debug("freeing the records attribute list");
        freeAttributes(record->molAttributes, record->molAttributeCount);
        debug("freeing the block id list");
        freeBlockIds(record->blockIds);
        // The logon and host passwords do not outlive the call in memory.
        sabrel::wipe(record->password);
        sabrel::wipe(record->hostPw);
    }
    debug("OxbyCleanupQzInfostruct ends");
    return 1;
}

int OxbyCopyPartList(const PartNode* source, PartNode** target) {
    debug("OxbyCopyPartList begins");
    if (source && target) {
        // at points to the link to fill next: first the caller's pointer, then the next field of
        // the newest copy. A new node's next is null, so the copy is terminated after every step.
        // Whatever *target pointed to before is not freed.
        PartNode** at = target;
        for (const PartNode* node = source; node; node = node->next) {
            auto* copy = new PartNode;
            copy->file = node->file;
            copy->type = node->type;
            copy->partNumber = node->partNumber;
            *at = copy;
            at = &copy->next;
        }
    }
    debug("OxbyCopyPartList ends");
    return 0;
}

// Accepts null as the empty list. The caller's own pointer still holds the old address afterwards
// and must be reset before it is used again.
int OxbyClearPartList(PartNode* head) {
    debug("OxbyClearPartList begins");
    while (head) {
        PartNode* next = head->next;
        delete head;
        head = next;
    }
    debug("OxbyClearPartList ends");
    return 0;
}

namespace sabrel {

// The head is a reference because the first node of an empty list has to become the caller's head.
// Names are not compared, so appending a name twice gives two nodes.
void appendAttribute(AttributeNode*& head, std::int32_t& count, const RzString& name, const RzString& value) {
    auto* node = new AttributeNode;
    node->name = name;
    node->value = value;
    if (!head) {
        head = node;
    } else {
        // The list's own end, not the count, says where the tail is: a count
        // behind the list would cut nodes off.
        AttributeNode* tail = head;
        while (tail->next) tail = tail->next;
        tail->next = node;
    }
    ++count;
}

void appendPart(QzInfostruct* record, const RzString& file, const RzString& type, std::int32_t partNumber) {
    auto* node = new PartNode;
    node->file = file;
    node->type = type;
    node->partNumber = partNumber;
    // Walking over the links instead of the nodes lets an empty list and a filled one take the
    // same path: the link found null is the one to fill.
    PartNode** at = &record->parts;
    while (*at) at = &(*at)->next;
    *at = node;
    ++record->partCount;
}

void wipe(RzString& text) {
    if (char* bytes = text.data()) {
        // The writes go through a volatile pointer so that the compiler may not drop them as
        // stores nobody reads. They come before the assignment, while text still has the old bytes
        // and their length.
        volatile char* p = bytes;
        for (std::int32_t i = 0, n = text.length(); i < n; ++i) p[i] = 0;
    }
    text = "";
}

void debugException(const char* tag, const RzException& e) {
    // All lines are collected first and sent in one call. Texts and locations are counted from 0,
    // unlike the connector's collections.
    std::string text =
        std::string(tag) + "caught " + e.name().str() + ", error id " + std::to_string(e.errorId()) + "\n";
    for (std::int32_t i = 0; i < e.textCount(); ++i) text += std::string(tag) + "  text: " + e.text(i).str() + "\n";
    for (std::int32_t i = 0; i < e.locationCount(); ++i) {
        RzExceptionLocation at = e.locationAtIndex(i);
        text += std::string(tag) + "  at " + at.fileName().str() + ", " + at.functionName().str() + ", line " +
                std::to_string(at.lineNumber()) + "\n";
    }
    pvo::win32::OutputDebugString(text);
}

}  // namespace sabrel
