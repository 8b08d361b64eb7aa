#pragma once
// The record that one declaration or export of a groupware document fills
// step by step and hands, by pointer, to every module of the chain and to the
// outside declaration and linking modules.
//
// The field order and names are the ones those modules are built against;
// the byte offsets are this platform's own (qzinfo.cpp checks them), not the
// 32-bit ones of the original modules.
//
// The entry point owns the record, calls OxbyInitiallizeQzInfostruct before
// use and OxbyCleanupQzInfostruct at the end. The lists and their nodes
// belong to the record.

#include <cstdint>

#include "platform/connector/rz.h"
#include "platform/export.h"

// Filing modes (QzInfostruct::mode).
enum : int { Oxby_SINGLE_PART = 0, Oxby_MULTIPLE_PARTS = 1, Oxby_BOTH_PARTS = 2 };

// Part numbers of PartNode::partNumber.
enum : int { Oxby_PART_PYM = 3, Oxby_PART_FILE = 4 };

struct AttributeNode {
    RzString name;
    RzString value;
    AttributeNode* next = nullptr;
};

struct PartNode {
    RzString file;  // full path of the file to store as one part
    RzString type;  // "PYM", the upper-cased file suffix, or "OLE"
    std::int32_t partNumber = 0;
    PartNode* next = nullptr;
};

// Nobody here makes these; cleanup frees them.
struct BlockIdNode {
    std::int32_t blockId[2] = {};
    BlockIdNode* next = nullptr;
};

struct PVO_EXPORT QzInfostruct {
    QzInfostruct() = default;
    ~QzInfostruct();  // frees what cleanup has not freed
    QzInfostruct(const QzInfostruct&) = delete;
    QzInfostruct& operator=(const QzInfostruct&) = delete;

    RzString server;
    RzString itemType;
    RzString user;
    RzString password;
    RzString itemPid;
    RzString libSer;
    RzString molHost;
    RzString molDB;
    RzString reservedText1;
    RzString reservedText2;
    RzString reservedText3;
    std::int32_t reservedInt = 0;
    std::int32_t hostId = 0;
    RzString hostPw;
    RzString outlookItemType;
    RzString reservedText4;
    std::int32_t mode = 0;
    AttributeNode* attributes = nullptr;
    std::int32_t attributeCount = 0;
    PartNode* parts = nullptr;
    std::int32_t partCount = 0;
    AttributeNode* molAttributes = nullptr;
    std::int32_t molAttributeCount = 0;
    BlockIdNode* blockIds = nullptr;
    std::int32_t fileItemCount = 0;
    std::int32_t serverFromForm = 0;
    std::int32_t keyFromForm = 0;
    std::int32_t databaseFromForm = 0;
    RzString componentNameBase;
    RzString keyBase;
    std::int32_t pymMimeTypeId = 0;
};

// Empties the logon values, item type, item id and record name base, and
// zeroes mode, lists, counts, flags and the MIME type id. Frees nothing; 0.
PVO_EXPORT int OxbyInitiallizeQzInfostruct(QzInfostruct* record);
// Frees the repository attributes, the parts, the records attributes and the
// block ids (in that order) and wipes the two passwords; 1.
PVO_EXPORT int OxbyCleanupQzInfostruct(QzInfostruct* record);
// Copies the list from source into new nodes at *target, in order. A null
// source leaves *target untouched. 0.
PVO_EXPORT int OxbyCopyPartList(const PartNode* source, PartNode** target);
// Frees every node from head to the end; 0.
PVO_EXPORT int OxbyClearPartList(PartNode* head);

namespace sabrel {
// Appends {name, value} behind the count-th node of the list and counts it.
PVO_EXPORT void appendAttribute(AttributeNode*& head, std::int32_t& count, const RzString& name, const RzString& value);
// Appends a part at the end of the record's part list and counts it.
PVO_EXPORT void appendPart(QzInfostruct* record, const RzString& file, const RzString& type, std::int32_t partNumber);
// Overwrites the text's bytes before emptying it.
PVO_EXPORT void wipe(RzString& text);
// Writes a connector exception (error id, texts, source locations, class) to the
// debug output, each line starting with the module tag ("modD: ").
PVO_EXPORT void debugException(const char* tag, const RzException& e);
}  // namespace sabrel
