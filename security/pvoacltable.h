#pragma once
// The memory of the security synchronisation, kept in the repository as items
// of three item types: PvoSecInfo (one per made ACL: reference count, entry
// count, time stamp), PvoSecList (one per entry of a made ACL) and PvoSecItem
// (one per item whose ACLs were replaced, with what was there before).

#include "security/rzpvocontext.h"

#include <cstdint>
#include <vector>

class PVO_EXPORT PvoAclInfo {
public:
    std::int32_t m_aclCode = 0;
    std::int16_t m_refCount = 0;
    std::int16_t m_pairCount = 0;
    RzTimestamp m_timestamp;
};

class PVO_EXPORT PvoAclList {
public:
    std::int32_t m_aclCode = 0;
    std::int32_t m_privSetId = 0;
    std::int16_t m_userKind = 0;
    RzString m_userName;
};

class PVO_EXPORT PvoAclItemInfo {
public:
    PvoAclItemInfo() = default;
    PvoAclItemInfo(const PvoAclItemInfo&) = default;
    PvoAclItemInfo& operator=(const PvoAclItemInfo&) = default;
    virtual ~PvoAclItemInfo() = default;

    // Colon lists: each element followed by ":". Encoding empties the text first.
    static void EncodeNumbers(const std::vector<std::int32_t>& numbers, RzString& list);
    static void EncodeStrings(const std::vector<RzString>& texts, RzString& list);
    // Read `count` elements; false (and nothing read) when the list holds fewer.
    static bool DecodeNumbers(int count, const RzString& list, std::vector<std::int32_t>& numbers);
    static bool DecodeStrings(int count, const RzString& list, std::vector<RzString>& texts);

    bool m_found = false;
    RzString m_itemId;
    std::int32_t m_aclCode = 0;  // the made ACL of the item
    RzString m_aclName;
    std::int32_t m_orgAclCode = 0;  // the item's ACL before
    RzString m_orgAclName;
    std::int16_t m_partCount = 0;
    std::vector<std::int32_t> m_partAclCodes;  // made ACL of each part
    std::vector<RzString> m_partAclNames;
    std::vector<RzString> m_partOrgAclNames;  // each part's ACL before ("DEFAULTACL" as read)
    std::int16_t m_recordCount = 0;
    RzString m_recordIdText;
    std::vector<std::int32_t> m_recordIds;
};

class PVO_EXPORT RzPvoAclTable : public RzPvoContext {
public:
    // datastore: connected, borrowed, outliving this object (or set later, see RzPvoContext).
    RzPvoAclTable() = default;
    explicit RzPvoAclTable(RzDatastoreJop* datastore) : RzPvoContext(datastore) {}
    RzPvoAclTable(const RzPvoAclTable&) = default;
    RzPvoAclTable& operator=(const RzPvoAclTable&) = default;
    virtual ~RzPvoAclTable() = default;

    // PvoSecList
    std::int32_t InsertPvoAclListTable(std::int32_t aclCode, std::int32_t privSetId, std::int16_t userKind,
                                       const RzString& userName);
    std::int32_t DeleteOnPvoAclListTable(std::int32_t aclCode);  // 0: every row
    // Codes of made ACLs with an entry row of this privilege set, kind and
    // name, limited to `candidates` when there are any.
    std::int32_t Retrieve(std::int32_t privSetId, std::int16_t userKind, const RzString& userName,
                          const std::vector<std::int32_t>& candidates, std::vector<std::int32_t>& codes);
    // Codes of made ACLs with an entry row of this kind (the ACL entry kind) and name.
    std::int32_t Retrieve(std::int16_t userKind, const RzString& userName, std::vector<std::int32_t>& codes);
    // Those of `candidates` that have exactly `rowCount` entry rows.
    std::int32_t Retrieve(int rowCount, const std::vector<std::int32_t>& candidates, std::vector<std::int32_t>& codes);
    std::int32_t RetrieveList(std::int32_t aclCode, std::vector<PvoAclList>& rows);  // 0: every row

    // PvoSecInfo
    std::int32_t InsertPvoAclInfoTable(const PvoAclInfo& info);
    std::int32_t DeleteOnPvoAclInfoTable(std::int32_t aclCode);  // 0: every row
    std::int32_t UpdatePvoAclInfoTable(const PvoAclInfo& info);
    std::int32_t RetrieveInfo(std::int32_t aclCode, PvoAclInfo& info);
    // Codes of made ACLs with this many entries, limited to `candidates` when there are any.
    std::int32_t RetrieveInfo(std::int16_t pairCount, const std::vector<std::int32_t>& candidates,
                              std::vector<std::int32_t>& codes);
    std::int32_t RetrieveInfoAll(std::vector<PvoAclInfo>& rows);
    std::int32_t UpdateRefCount(std::int32_t aclCode, std::int16_t delta, std::int16_t& newCount);
    std::int32_t GetRefCount(std::int32_t aclCode, std::int16_t& count);

    // Bookkeeping of a newly made ACL (reference count 1), and its removal.
    std::int32_t Create(const RzAccessControlListJop* acl, PvoAclInfo& info);
    std::int32_t Delete(std::int32_t aclCode);

    // PvoSecItem
    std::int32_t InsertPvoAclItemInfo(const PvoAclItemInfo& row);
    std::int32_t DeletePvoAclItemInfo(const RzString& itemId);
    std::int32_t DeletePvoAclItemInfoAll();
    std::int32_t UpdatePvoAclItemInfo(const PvoAclItemInfo& row);
    std::int32_t RetrievePvoAclItemInfo(const RzString& itemId, PvoAclItemInfo& row);
    std::int32_t RetrievePvoAclItemInfo(std::vector<PvoAclItemInfo>& rows);
};
