/*
 * Keeps the ACL bookkeeping in three repository item types: one row per ACL entry, one info row
 * per ACL with its reference and pair counts, and one row per declared item. Methods build a query
 * text, run it and copy attributes between the found items and plain row structs. Connector
 * exceptions are caught and turned into return codes chosen by the operation. Updates query with
 * check-out and rely on CheckOutGuard to release the items. Create and Delete combine the
 * single-table methods for the entry and info rows of one ACL.
 */
#include "security/pvoacltable.h"

#include "security/codec.h"
#include "security/repo.h"
#include "security/returncodes.h"

#include <algorithm>

using namespace pvosec;

namespace {

constexpr const char* kListType = "PvoSecList";
constexpr const char* kInfoType = "PvoSecInfo";
constexpr const char* kItemType = "PvoSecItem";

// An empty name or list is kept as ":" so that the attribute always holds a text.
constexpr const char* kEmptyStored = ":";

// Code 0 selects the whole type: byCode(kInfoType, 0) gives "/PvoSecInfo", which RetrieveInfoAll
// relies on, while code 12 gives "/PvoSecInfo[@PvoAclCode = 12]". The delete methods use the same
// text, so passing them 0 removes every row of the type.
std::string byCode(const char* type, std::int32_t code) {
    if (code == 0) return std::string("/") + type;
    return std::string("/") + type + "[@PvoAclCode = " + std::to_string(code) + "]";
}

// " AND (@PvoAclCode=a OR @PvoAclCode=b)", or nothing for no candidates.
std::string candidateChain(const std::vector<std::int32_t>& candidates) {
    // No candidates means no restriction, not an empty result.
    if (candidates.empty()) return "";
    std::string chain = " AND (";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) chain += " OR ";
        chain += "@PvoAclCode=" + std::to_string(candidates[i]);
    }
    return chain + ")";
}

// The id is text, so it goes through quoteLiteral, unlike the numeric codes that are put into
// queries directly.
std::string byItemId(const RzString& itemId) {
    return std::string("/") + kItemType + "[@PvoItemId = " + quoteLiteral(itemId.str()) + "]";
}

// storedName and readName are a pair: an empty name is written as ":" and comes back empty. A
// change to the marker must reach both, and rows already stored hold the old one.
RzString storedName(const RzString& name) { return name.length() == 0 ? RzString(kEmptyStored) : name; }
RzString readName(const RzString& stored) { return stored == kEmptyStored ? RzString() : stored; }

// Checks in whatever a query for update checked out, on every path. Items that
// were checked in already are not held any more, which the datastore ignores.
class CheckOutGuard {
public:
    // Keeps references, so the datastore and the query result must outlive the guard. Callers
    // declare it after the result, which makes it go first.
    CheckOutGuard(RzDatastoreJop& datastore, const rzCollection& items) : ds_(datastore), items_(items) {}
    ~CheckOutGuard() {
        for (std::int32_t i = 1; i <= items_.count(); ++i) {
            // The try sits inside the loop so that one failed check-in does not keep the remaining
            // items checked out. An exception must not leave the destructor, as that would end the
            // program.
            try {
                if (RzDDO* item = itemAt(items_, i)) ds_.checkIn(item);
            } catch (const RzException&) {
                // The transaction's end or the connection's end releases it.
            }
        }
    }

private:
    RzDatastoreJop& ds_;
    const rzCollection& items_;
};

// One attribute to write. The name is a borrowed pointer, for which the callers pass string
// literals.
struct Value {
    const char* name;
    RzAny value;
};

// A new item of the type with the values in order; false at the first
// attribute the type lacks, and nothing is added then.
bool addRow(RzDatastoreJop& datastore, const char* type, const std::vector<Value>& values) {
    // Owned here, so the object is freed on the early return and when a call throws. It reaches
    // the repository through add(), after the last value was written.
    std::unique_ptr<RzDDO> item(datastore.createDDO(type, RZ_KIND_ITEM));
    for (const Value& v : values) {
        if (!writeValue(*item, v.name, v.value)) return false;
    }
    item->add();
    return true;
}

// Deletes every item the query finds; 1 when there is none.
std::int32_t deleteAll(RzDatastoreJop& datastore, const std::string& query) {
    RzAny result = runQuery(datastore, query, kQueryRead);
    // Refers to the collection inside result, so result has to stay in scope for the whole loop.
    const rzCollection& items = result.asCollection();
    if (items.count() == 0) return rc::NothingGiven;
    for (std::int32_t i = 1; i <= items.count(); ++i) {
        if (RzDDO* item = itemAt(items, i)) item->del();
    }
    return rc::Ok;
}

// A null datastore, a missing attribute and a connector exception all come back as the caller's
// failure code. The null test comes first in the condition, so addRow is not reached without a
// datastore.
std::int32_t insertRow(RzDatastoreJop* datastore, const char* type, const std::vector<Value>& values,
                       std::int32_t failure) {
    try {
        return datastore && addRow(*datastore, type, values) ? rc::Ok : failure;
    } catch (const RzException&) {
        return failure;
    }
}

// Passes on NothingGiven from deleteAll when no item matched. Callers decide what that means:
// Delete accepts it, DeletePvoAclItemInfo turns it into TableNoRow and DeletePvoAclItemInfoAll
// into Ok.
std::int32_t deleteRows(RzDatastoreJop* datastore, const std::string& query, std::int32_t failure) {
    try {
        return datastore ? deleteAll(*datastore, query) : failure;
    } catch (const RzException&) {
        return failure;
    }
}

std::vector<std::int32_t> aclCodesOf(const rzCollection& items) {
    std::vector<std::int32_t> codes;
    for (std::int32_t i = 1; i <= items.count(); ++i) {
        // Reset for each item, so a null element contributes code 0 and the list stays as long as
        // the collection.
        std::int32_t code = 0;
        if (RzDDO* item = itemAt(items, i)) readLong(*item, "PvoAclCode", code);
        codes.push_back(code);
    }
    return codes;
}

// The ACL codes of the items the query finds; failure, and no codes, when the repository throws.
std::int32_t queryCodes(RzDatastoreJop* datastore, const std::string& query, std::int32_t failure,
                        std::vector<std::int32_t>& codes) {
    // Leaves codes untouched, which is why the callers clear the list before calling.
    if (!datastore) return failure;
    try {
        RzAny result = runQuery(*datastore, query, kQueryRead);
        codes = aclCodesOf(result.asCollection());
        return rc::Ok;
    } catch (const RzException&) {
        codes.clear();
        return failure;
    }
}

// The readers' results are not checked, so an attribute that cannot be read does not fail the row.
// readList works the same way, and both match the function pointer that readRows takes.
void readInfo(const RzDDO& item, PvoAclInfo& info) {
    readLong(item, "PvoAclCode", info.m_aclCode);
    readShort(item, "PvoRefCount", info.m_refCount);
    readShort(item, "PvoCountPairs", info.m_pairCount);
    readTimestamp(item, "TIMESTAMP", info.m_timestamp);
}

void readList(const RzDDO& item, PvoAclList& row) {
    readLong(item, "PvoAclCode", row.m_aclCode);
    readLong(item, "PvoPrivSetId", row.m_privSetId);
    readShort(item, "PvoUserKind", row.m_userKind);
    readText(item, "PvoUserName", row.m_userName);
}

// False when a part list holds fewer elements than the part count says.
bool readItemInfo(const RzDDO& item, PvoAclItemInfo& row) {
    RzString text;
    readText(item, "PvoItemId", row.m_itemId);
    readLong(item, "PvoAclCode", row.m_aclCode);
    if (readText(item, "PvoAclName", text)) row.m_aclName = readName(text);
    readLong(item, "PvoOrgQzAclCode", row.m_orgAclCode);
    if (readText(item, "PvoOrgQzAclName", text)) row.m_orgAclName = readName(text);
    readShort(item, "PvoCountRecords", row.m_recordCount);
    readText(item, "PvoRecordIds", row.m_recordIdText);
    // A malformed record-id text does not fail the row: m_recordIdText keeps the raw text and
    // m_recordIds is assigned only when decoding succeeds.
    if (auto ids = decodeRecordIds(row.m_recordIdText.str())) row.m_recordIds = *ids;
    readShort(item, "PvoCountParts", row.m_partCount);
    // Cleared before the count is looked at, so a reused row does not keep parts from an earlier
    // read.
    row.m_partAclCodes.clear();
    row.m_partAclNames.clear();
    row.m_partOrgAclNames.clear();
    // Without parts the stored lists are just the ":" marker, so they are not decoded.
    if (row.m_partCount <= 0) return true;
    RzString codes, names, orgNames;
    readText(item, "PvoPartAclCodes", codes);
    readText(item, "PvoPartAclNames", names);
    readText(item, "PvoPartOrgAclNm", orgNames);
    // The three lists run in parallel: element i of each describes part i, so all are decoded with
    // the same count. With count 2, codes "12:40:" and names "A:B:" fit, but original names "C:"
    // make the row fail.
    return PvoAclItemInfo::DecodeNumbers(row.m_partCount, codes, row.m_partAclCodes) &&
           PvoAclItemInfo::DecodeStrings(row.m_partCount, names, row.m_partAclNames) &&
           PvoAclItemInfo::DecodeStrings(row.m_partCount, orgNames, row.m_partOrgAclNames);
}

// The values of a PvoSecItem but its id, in the order they are written.
std::vector<Value> itemInfoValues(const PvoAclItemInfo& row) {
    // The counts and the record-id text are written as the row holds them, not derived from the
    // vectors. Whoever fills a row must therefore keep m_partCount equal to the length of the part
    // lists, and m_recordIdText in step with m_recordIds, which is not written itself. The item id
    // is left out because updates look the row up by it; the insert puts it in front.
    RzString codes, names, orgNames;
    PvoAclItemInfo::EncodeNumbers(row.m_partAclCodes, codes);
    PvoAclItemInfo::EncodeStrings(row.m_partAclNames, names);
    PvoAclItemInfo::EncodeStrings(row.m_partOrgAclNames, orgNames);
    return {{"PvoAclCode", RzAny(row.m_aclCode)},          {"PvoAclName", RzAny(storedName(row.m_aclName))},
            {"PvoOrgQzAclCode", RzAny(row.m_orgAclCode)},  {"PvoOrgQzAclName", RzAny(storedName(row.m_orgAclName))},
            {"PvoCountRecords", RzAny(row.m_recordCount)}, {"PvoRecordIds", RzAny(row.m_recordIdText)},
            {"PvoCountParts", RzAny(row.m_partCount)},     {"PvoPartAclCodes", RzAny(storedName(codes))},
            {"PvoPartAclNames", RzAny(storedName(names))}, {"PvoPartOrgAclNm", RzAny(storedName(orgNames))}};
}

// Every item the query finds, read as one row each; -403 on a connector failure.
template <typename Row>
std::int32_t readRows(RzDatastoreJop* datastore, const std::string& query, void (*read)(const RzDDO&, Row&),
                      std::vector<Row>& rows) {
    rows.clear();
    try {
        if (!datastore) return rc::TableQueryFailed;
        RzAny result = runQuery(*datastore, query, kQueryRead);
        const rzCollection& items = result.asCollection();
        for (std::int32_t i = 1; i <= items.count(); ++i) {
            // A fresh row per item, so values cannot carry over from the previous one.
            Row row;
            if (RzDDO* item = itemAt(items, i)) read(*item, row);
            rows.push_back(row);
        }
        return rc::Ok;
    } catch (const RzException&) {
        // Drops the rows read so far, so a failure does not leave a partial list.
        rows.clear();
        return rc::TableQueryFailed;
    }
}

// Keeps the first occurrence and the order: 5, 3, 5 becomes 5, 3.
void removeRepeats(std::vector<std::int32_t>& codes) {
    std::vector<std::int32_t> unique;
    for (std::int32_t c : codes) {
        if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
    }
    codes.swap(unique);
}

}  // namespace

void PvoAclItemInfo::EncodeNumbers(const std::vector<std::int32_t>& numbers, RzString& list) {
    list = RzString(encodeColonList(numbers));
}

void PvoAclItemInfo::EncodeStrings(const std::vector<RzString>& texts, RzString& list) {
    std::vector<std::string> elements;
    for (const RzString& t : texts) elements.push_back(t.str());
    list = RzString(encodeColonList(elements));
}

// Fails when the list has fewer than count colons or count is negative, and then leaves numbers
// empty. An element without digits is no failure; it reads as 0.
bool PvoAclItemInfo::DecodeNumbers(int count, const RzString& list, std::vector<std::int32_t>& numbers) {
    numbers.clear();
    auto decoded = decodeColonNumbers(count, list.str());
    if (!decoded) return false;
    numbers = std::move(*decoded);
    return true;
}

// As DecodeNumbers, with the elements taken over as text, including empty ones: count 2 and "A::"
// give "A" and "".
bool PvoAclItemInfo::DecodeStrings(int count, const RzString& list, std::vector<RzString>& texts) {
    texts.clear();
    auto decoded = decodeColonList(count, list.str());
    if (!decoded) return false;
    texts.assign(decoded->begin(), decoded->end());
    return true;
}

// Adds one row for one entry of an ACL. An ACL with three entries has three rows with the same
// code, and no check is made for a row that exists already.
std::int32_t RzPvoAclTable::InsertPvoAclListTable(std::int32_t aclCode, std::int32_t privSetId, std::int16_t userKind,
                                                  const RzString& userName) {
    return insertRow(m_datastore, kListType,
                     {{"PvoAclCode", RzAny(aclCode)},
                      {"PvoPrivSetId", RzAny(privSetId)},
                      {"PvoUserKind", RzAny(userKind)},
                      {"PvoUserName", RzAny(userName)}},
                     rc::ConnectorFailure);
}

// Removes all entry rows of the ACL and returns NothingGiven when it had none.
std::int32_t RzPvoAclTable::DeleteOnPvoAclListTable(std::int32_t aclCode) {
    return deleteRows(m_datastore, byCode(kListType, aclCode), rc::ConnectorFailure);
}

std::int32_t RzPvoAclTable::Retrieve(std::int32_t privSetId, std::int16_t userKind, const RzString& userName,
                                     const std::vector<std::int32_t>& candidates, std::vector<std::int32_t>& codes) {
    // codes and candidates must be different vectors: clearing a shared one would empty the
    // candidates, and the query would then search all ACLs. For the same reason a caller that
    // narrows a list step by step has to stop once no candidate is left.
    codes.clear();
    // Privilege set 7, kind 1 and candidates 12 and 40 give a condition on the set, the kind and
    // the name, followed by " AND (@PvoAclCode=12 OR @PvoAclCode=40)".
    const std::string query = std::string("/") + kListType + "[@PvoPrivSetId = " + std::to_string(privSetId) +
                              " AND @PvoUserKind = " + std::to_string(userKind) +
                              " AND @PvoUserName = " + quoteLiteral(userName.str()) + candidateChain(candidates) + "]";
    return queryCodes(m_datastore, query, rc::TableQueryFailed, codes);
}

std::int32_t RzPvoAclTable::Retrieve(std::int16_t userKind, const RzString& userName,
                                     std::vector<std::int32_t>& codes) {
    codes.clear();
    // A user and a group may share a name; they are two principals.
    const std::string query = std::string("/") + kListType + "[@PvoUserKind = " + std::to_string(userKind) +
                              " AND @PvoUserName = " + quoteLiteral(userName.str()) + "]";
    const std::int32_t r = queryCodes(m_datastore, query, rc::TableQueryFailed, codes);
    // An ACL can give the same principal several privilege sets, one row each, so its code may be
    // found more than once. After a failed query the list is empty and this does nothing.
    removeRepeats(codes);
    return r;
}

// Keeps the candidates that have exactly rowCount entry rows, using one query per candidate. With
// rowCount 2, an ACL with two rows stays and one with three is dropped, even if two of its rows
// are the wanted ones. Unlike in the other searches, an empty candidate list gives an empty result
// here.
std::int32_t RzPvoAclTable::Retrieve(int rowCount, const std::vector<std::int32_t>& candidates,
                                     std::vector<std::int32_t>& codes) {
    codes.clear();
    try {
        for (std::int32_t code : candidates) {
            RzAny result = runQuery(datastore(), byCode(kListType, code), kQueryRead);
            if (result.asCollection().count() == rowCount) codes.push_back(code);
        }
        return rc::Ok;
    } catch (const RzException&) {
        codes.clear();
        return rc::TableQueryFailed;
    }
}

// An ACL without entries gives Ok and no rows; code 0 reads the entries of all ACLs.
std::int32_t RzPvoAclTable::RetrieveList(std::int32_t aclCode, std::vector<PvoAclList>& rows) {
    return readRows(m_datastore, byCode(kListType, aclCode), readList, rows);
}

// Stores the time stamp along with the counts. UpdatePvoAclInfoTable does not write it again, so
// it stays as it was at creation, and the name made from that moment can still be matched.
std::int32_t RzPvoAclTable::InsertPvoAclInfoTable(const PvoAclInfo& info) {
    return insertRow(m_datastore, kInfoType,
                     {{"PvoAclCode", RzAny(info.m_aclCode)},
                      {"PvoRefCount", RzAny(info.m_refCount)},
                      {"PvoCountPairs", RzAny(info.m_pairCount)},
                      {"TIMESTAMP", RzAny(info.m_timestamp)}},
                     rc::ConnectorFailure);
}

std::int32_t RzPvoAclTable::DeleteOnPvoAclInfoTable(std::int32_t aclCode) {
    return deleteRows(m_datastore, byCode(kInfoType, aclCode), rc::ConnectorFailure);
}

std::int32_t RzPvoAclTable::UpdatePvoAclInfoTable(const PvoAclInfo& info) {
    try {
        RzAny result = runQuery(datastore(), byCode(kInfoType, info.m_aclCode), kQueryUpdate);
        const rzCollection& items = result.asCollection();
        // Declared after result, so it is destroyed while the collection still exists. It covers
        // each return below, including the one for several rows, where every found item was
        // checked out.
        CheckOutGuard guard(datastore(), items);
        if (items.count() == 0) return rc::TableNoRow;
        if (items.count() > 1) return rc::TableMoreThanOneRow;
        RzDDO* item = itemAt(items, 1);
        if (!item || !writeValue(*item, "PvoAclCode", RzAny(info.m_aclCode)) ||
            !writeValue(*item, "PvoRefCount", RzAny(info.m_refCount)) ||
            !writeValue(*item, "PvoCountPairs", RzAny(info.m_pairCount)))
            return rc::TableInfoUpdateFailed;
        item->update();
        // Checked in inside the try, so that a failure here is reported. The guard tries once more
        // afterwards, which does no harm.
        datastore().checkIn(item);
        return rc::Ok;
    } catch (const RzException&) {
        return rc::TableInfoUpdateFailed;
    }
}

// Expects exactly one row. With none or several, info keeps what the caller put in, and the code
// tells the two cases apart.
std::int32_t RzPvoAclTable::RetrieveInfo(std::int32_t aclCode, PvoAclInfo& info) {
    try {
        RzAny result = runQuery(datastore(), byCode(kInfoType, aclCode), kQueryRead);
        const rzCollection& items = result.asCollection();
        if (items.count() == 0) return rc::TableNoRow;
        if (items.count() > 1) return rc::TableMoreThanOneRow;
        if (RzDDO* item = itemAt(items, 1)) readInfo(*item, info);
        return rc::Ok;
    } catch (const RzException&) {
        return rc::TableInfoReadFailed;
    }
}

// Compares the pair count recorded by Create, so one query is enough, whereas Retrieve with a row
// count counts the entry rows of each candidate. No candidates means that all ACLs are searched.
std::int32_t RzPvoAclTable::RetrieveInfo(std::int16_t pairCount, const std::vector<std::int32_t>& candidates,
                                         std::vector<std::int32_t>& codes) {
    codes.clear();
    const std::string query = std::string("/") + kInfoType + "[@PvoCountPairs = " + std::to_string(pairCount) +
                              candidateChain(candidates) + "]";
    return queryCodes(m_datastore, query, rc::TableInfoReadFailed, codes);
}

std::int32_t RzPvoAclTable::RetrieveInfoAll(std::vector<PvoAclInfo>& rows) {
    return readRows(m_datastore, byCode(kInfoType, 0), readInfo, rows);
}

// Adds delta, which may be negative, to the stored count. The count is read from the item that was
// checked out for the update, not taken from the caller. newCount is set only on success.
std::int32_t RzPvoAclTable::UpdateRefCount(std::int32_t aclCode, std::int16_t delta, std::int16_t& newCount) {
    try {
        RzAny result = runQuery(datastore(), byCode(kInfoType, aclCode), kQueryUpdate);
        const rzCollection& items = result.asCollection();
        CheckOutGuard guard(datastore(), items);
        if (items.count() == 0) return rc::TableNoRow;
        if (items.count() > 1) return rc::TableMoreThanOneRow;
        RzDDO* item = itemAt(items, 1);
        std::int16_t count = 0;
        if (!item || !readShort(*item, "PvoRefCount", count)) return rc::TableInfoUpdateFailed;
        const int updated = count + delta;
        // Summed as int, so a negative result shows: count 1 and delta -2 give -1, and the row is
        // left unchanged. Count 1 and delta -1 store 0; the row is not removed here.
        if (updated < 0) return rc::TableCountBelowZero;
        writeValue(*item, "PvoRefCount", RzAny(static_cast<std::int16_t>(updated)));
        item->update();
        datastore().checkIn(item);
        newCount = static_cast<std::int16_t>(updated);
        return rc::Ok;
    } catch (const RzException&) {
        return rc::TableInfoUpdateFailed;
    }
}

std::int32_t RzPvoAclTable::GetRefCount(std::int32_t aclCode, std::int16_t& count) {
    PvoAclInfo info;
    const std::int32_t code = RetrieveInfo(aclCode, info);
    // -1 marks a failed read, since 0 is a count that UpdateRefCount can store.
    count = code == rc::Ok ? info.m_refCount : -1;
    return code;
}

// Sets the code and both counts in info, but not the time stamp, which the caller must have filled
// in before. Rows already added stay when a later one fails; undoing them is left to the caller.
std::int32_t RzPvoAclTable::Create(const RzAccessControlListJop* acl, PvoAclInfo& info) {
    const rzCollection* entries = acl ? acl->getEntries() : nullptr;
    if (!entries) return rc::TableNoEntryCollection;
    info.m_aclCode = acl->getCode();
    info.m_refCount = 1;
    info.m_pairCount = static_cast<std::int16_t>(entries->count());
    if (InsertPvoAclInfoTable(info) != rc::Ok) return rc::TableCreateFailed;
    for (std::int32_t i = 1; i <= entries->count(); ++i) {
        // Gives null for an element that is missing or of another class, which fails the creation
        // below.
        const auto* entry = dynamic_cast<const RzACLData*>(entries->elementAt(i));
        if (!entry || InsertPvoAclListTable(info.m_aclCode, entry->getPrivilegeSet()->getCode(), entry->getEntryKind(),
                                            entry->getUserName()) != rc::Ok)
            return rc::TableCreateFailed;
    }
    return rc::Ok;
}

std::int32_t RzPvoAclTable::Delete(std::int32_t aclCode) {
    // Tests for a negative code because NothingGiven is positive: an ACL without rows counts as
    // deleted. Entries go first, so when that step fails the info row is still there for another
    // try.
    if (DeleteOnPvoAclListTable(aclCode) < 0) return rc::TableDeleteFailed;
    if (DeleteOnPvoAclInfoTable(aclCode) < 0) return rc::TableDeleteFailed;
    return rc::Ok;
}

std::int32_t RzPvoAclTable::InsertPvoAclItemInfo(const PvoAclItemInfo& row) {
    std::vector<Value> values{{"PvoItemId", RzAny(row.m_itemId)}};
    // The id goes first, then the values that updates write as well, so insert and update share
    // one list of attributes.
    for (Value& v : itemInfoValues(row)) values.push_back(std::move(v));
    return insertRow(m_datastore, kItemType, values, rc::TableItemInsertFailed);
}

std::int32_t RzPvoAclTable::DeletePvoAclItemInfo(const RzString& itemId) {
    const std::int32_t code = deleteRows(m_datastore, byItemId(itemId), rc::TableItemDeleteFailed);
    // The caller named one item, so finding none is reported as a missing row.
    return code == rc::NothingGiven ? rc::TableNoRow : code;
}

std::int32_t RzPvoAclTable::DeletePvoAclItemInfoAll() {
    const std::int32_t code = deleteRows(m_datastore, std::string("/") + kItemType, rc::TableItemDeleteFailed);
    // An empty table is what was asked for, so nothing to delete counts as success.
    return code == rc::NothingGiven ? rc::Ok : code;
}

std::int32_t RzPvoAclTable::UpdatePvoAclItemInfo(const PvoAclItemInfo& row) {
    try {
        RzAny result = runQuery(datastore(), byItemId(row.m_itemId), kQueryUpdate);
        const rzCollection& items = result.asCollection();
        CheckOutGuard guard(datastore(), items);
        if (items.count() == 0) return rc::TableNoRow;
        if (items.count() > 1) return rc::TableMoreThanOneRow;
        RzDDO* item = itemAt(items, 1);
        if (!item) return rc::TableItemUpdateFailed;
        // update() is reached only after every attribute was written, so a missing attribute
        // leaves the stored row as it was.
        for (const Value& v : itemInfoValues(row)) {
            if (!writeValue(*item, v.name, v.value)) return rc::TableItemUpdateFailed;
        }
        item->update();
        datastore().checkIn(item);
        return rc::Ok;
    } catch (const RzException&) {
        return rc::TableItemUpdateFailed;
    }
}

// An item without a row is no error: the result is Ok with m_found false, so callers must check
// both. When several rows match, the first is used. After a failed read the row may be partly
// filled, and m_found stays false.
std::int32_t RzPvoAclTable::RetrievePvoAclItemInfo(const RzString& itemId, PvoAclItemInfo& row) {
    row.m_found = false;
    try {
        RzAny result = runQuery(datastore(), byItemId(itemId), kQueryRead);
        const rzCollection& items = result.asCollection();
        RzDDO* item = items.count() > 0 ? itemAt(items, 1) : nullptr;
        if (!item) return rc::Ok;
        if (!readItemInfo(*item, row)) return rc::TableItemReadFailed;
        row.m_found = true;
        return rc::Ok;
    } catch (const RzException&) {
        return rc::TableItemReadFailed;
    }
}

// Reads the rows of all items or none: one unreadable row empties the list and fails the call. An
// empty table gives TableNoRow here, unlike the lookup of a single item.
std::int32_t RzPvoAclTable::RetrievePvoAclItemInfo(std::vector<PvoAclItemInfo>& rows) {
    rows.clear();
    try {
        RzAny result = runQuery(datastore(), std::string("/") + kItemType, kQueryRead);
        const rzCollection& items = result.asCollection();
        if (items.count() == 0) return rc::TableNoRow;
        for (std::int32_t i = 1; i <= items.count(); ++i) {
            PvoAclItemInfo row;
            RzDDO* item = itemAt(items, i);
            if (!item || !readItemInfo(*item, row)) {
                rows.clear();
                return rc::TableItemReadFailed;
            }
            row.m_found = true;
            rows.push_back(row);
        }
        return rc::Ok;
    } catch (const RzException&) {
        rows.clear();
        return rc::TableItemReadFailed;
    }
}
