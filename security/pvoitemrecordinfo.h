#pragma once
// What a repository item holds now, as the security synchronisation finds it:
// its id, its ACL, its parts' ACL names and the records it is declared as
// (the record-id text of its attribute WendraID: "2::17:42:").

#include "platform/connector/rzbase.h"
#include "platform/export.h"

#include <cstdint>
#include <vector>

class PVO_EXPORT PvoItemRecordInfo {
public:
    PvoItemRecordInfo() = default;
    PvoItemRecordInfo(const PvoItemRecordInfo&) = default;
    PvoItemRecordInfo& operator=(const PvoItemRecordInfo&) = default;
    virtual ~PvoItemRecordInfo() = default;

    // Decodes the record-id text into the record count and ids. False, with no
    // ids, when the text is malformed (see pvosec::decodeRecordIds).
    bool DecodeRecordIds();
    // Writes the record-id text anew from the ids.
    void EncodeRecordIds();
    // Takes the first id equal to `recordId` out of the list and rewrites the
    // text; an id that is not listed (0 included) changes nothing.
    void RemoveRecId(std::int32_t recordId);

    // Colon lists, as the bookkeeping keeps them. False when fewer elements than `count`.
    static bool DecodeStrings(int count, const RzString& list, std::vector<RzString>& out);
    static void EncodeStrings(const std::vector<RzString>& elements, RzString& list);

    bool m_retrieved = false;
    RzString m_itemId;
    RzString m_aclName;
    std::int32_t m_aclCode = 0;
    int m_partCount = 0;
    std::vector<RzString> m_partAclNames;
    RzString m_recordIdText;
    std::int16_t m_recordCount = 0;
    std::vector<std::int32_t> m_recordIds;
};
