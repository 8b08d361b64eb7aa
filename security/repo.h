#pragma once
// Small helpers over the connector that the security classes share: attribute
// access by name, the ACL name property, queries with the options the
// bookkeeping uses, and query text literals.

#include "platform/connector/rz.h"
#include "platform/export.h"
#include "trace/oxbytrace.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Every security class traces at level 3 under one module word.
#define DRUBECK_TRACE(function, ...) OxbyOutputTrace(3, "Drubeck", function, __VA_ARGS__)

namespace pvosec {

inline constexpr const char* kAttrNameSpace = "ATTR";
inline constexpr const char* kAclProperty = "SYSROOTATTRS.ACLCODE";
inline constexpr const char* kPartsItem = "RzParts";
inline constexpr const char* kPublicUser = "JopPUBLC";
inline constexpr const char* kDefaultAcl = "DEFAULTACL";

inline constexpr std::int32_t kQueryRead = 2050;
inline constexpr std::int32_t kQueryUpdate = 18434;

// A text literal of the path query language: in double quotes, an inner double quote written twice.
PVO_EXPORT std::string quoteLiteral(std::string_view text);

// Runs a path query with "MAX_RESULTS" "0" and the given retrieve option. The
// RzAny owns the collection of items.
PVO_EXPORT RzAny runQuery(RzDatastoreJop& datastore, const std::string& query, std::int32_t retrieveOption);
// The item at 1-based position of a query result (or a parts collection); null when it is not an item.
PVO_EXPORT RzDDO* itemAt(const rzCollection& items, std::int32_t position);

// The attribute's id in "ATTR", 0 when the item type lacks it.
PVO_EXPORT std::int16_t attrId(const RzDDO& item, const char* name);
// Whether the attribute exists and holds a value; the value read through `out`.
PVO_EXPORT bool readText(const RzDDO& item, const char* name, RzString& out);
PVO_EXPORT bool readLong(const RzDDO& item, const char* name, std::int32_t& out);
PVO_EXPORT bool readShort(const RzDDO& item, const char* name, std::int16_t& out);
PVO_EXPORT bool readTimestamp(const RzDDO& item, const char* name, RzTimestamp& out);
// Sets the attribute; false when the item type lacks it.
PVO_EXPORT bool writeValue(RzDDO& item, const char* name, const RzAny& value);

// The ACL name of an item or part (the text of "SYSROOTATTRS.ACLCODE").
PVO_EXPORT RzString aclNameOf(const RzDDO& object);
PVO_EXPORT void setAclName(RzDDO& object, const RzString& name);

// The item's parts collection, null when the item type has none.
PVO_EXPORT rzCollection* partsOf(const RzDDO& item);

// Owned results of the authorization management.
using AclPtr = std::unique_ptr<RzAccessControlListJop>;
using PrivSetPtr = std::unique_ptr<RzPrivilegeSetJop>;

// Deletes the elements of a list result, then the collection.
PVO_EXPORT void freeList(rzCollection* list);

}  // namespace pvosec
