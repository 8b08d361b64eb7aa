#pragma once
// What the services' operations share: identities and components of the store, list blocks,
// and the table that each service's file adds its operations to.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "records/qvrrights.h"
#include "servers/records-engine/service.h"

namespace engine::ops {

using I = std::int64_t;

inline constexpr const char* kHostSeparator = "::@%@::";

[[noreturn]] inline void fail(int code, const std::string& message) { throw EngineError(code, message); }

inline std::string num(I v) { return std::to_string(v); }
std::string inList(const std::set<I>& ids);  // "1,2,3" for SQL's IN (...), "NULL" when empty
std::string today(bool withTime = false);

// Identities.

struct Host {
    I id;
    std::string name, pwhash;
};

bool isAdmin(Store& db, I user);
I actionMask(Store& db, I user);  // the user's global action mask (the administrator: all bits)
std::set<I> principalsOf(Store& db, I user, const std::set<I>& loginGroups);
std::set<I> principalsForUser(Call& c, I userId);
I effectiveMask(Store& db, I user, const std::set<I>& who, I comp);
I callerMask(Call& c, I comp);
std::optional<Host> hostBy(Store& db, const char* column, const std::string& value);
void requireDataSource(Store& db, const std::string& name);
std::string repositoryName(const std::string& name);
I integrationUser(Store& db, const std::string& name, const Host& host);
std::set<I> loginGroups(Store& db, const std::string& listXml, const Host& host);
std::optional<I> principalByName(Call& c, const std::string& name);
I userArg(Call& c, std::size_t i);  // a user id argument, 0 meaning the caller

// Components.

struct Component {
    I id = 0, def = 0, homeView = 0, parent = 0, creator = 0;
    bool superseded = false;
    std::string supersededDate;
};

std::optional<Component> findComponent(Store& db, I id);
Component needComponent(Store& db, I id);
std::vector<std::string> valuesOf(Store& db, I comp, const std::string& col);
std::string joined(const std::vector<std::string>& v);
std::string nameOf(Store& db, I comp);
std::string titleOf(Store& db, I comp);
void needView(Store& db, I view);
void needDefinition(Store& db, I def);
std::optional<std::string> engineValue(Store& db, const std::string& key);
I engineNumber(Store& db, const std::string& key);
std::string fullPath(Store& db, I comp, I view);

// Attribute definitions of a structure, in form order.
struct AttrDef {
    I id, def, no;
    std::string col, caption;
    I dtype, maxlen, mask;
    bool multi;
    std::optional<I> picklist;
    std::string defaultText;
};

std::vector<AttrDef> structureOf(Store& db, I def);
void structureRow(ListWriter& w, const AttrDef& a, bool withIds);

// Lists and records.

// Rows blockStart.. (blockSize 0 = all).
// The block's first and end positions among `count` rows.
inline std::pair<std::size_t, std::size_t> blockRange(std::size_t count, I start, I size) {
    if (start < 0) start = 0;
    if (static_cast<std::size_t>(start) >= count) return {count, count};
    std::size_t last =
        size > 0 && static_cast<std::size_t>(start + size) < count ? static_cast<std::size_t>(start + size) : count;
    return {static_cast<std::size_t>(start), last};
}

template <class Row>
std::vector<Row> blockOf(std::vector<Row> rows, I start, I size) {
    auto [first, last] = blockRange(rows.size(), start, size);
    return std::vector<Row>(rows.begin() + static_cast<std::ptrdiff_t>(first),
                            rows.begin() + static_cast<std::ptrdiff_t>(last));
}

std::string columnFields(const std::vector<std::pair<std::string, std::string>>& cols);
I addItem(Call& c, const std::string& kind, I owner, const std::string& xml);
// The component a kept object of the kind names (its FlPlnCmpntID); nothing for an unknown id.
std::optional<I> keptItemComponent(Store& db, const std::string& kind, I id);
std::optional<XmlNode> itemXml(Store& db, const std::string& kind, I id);
std::string itemList(Store& db, const std::string& kind, const char* idCol, std::optional<I> owner,
                     const std::function<bool(const XmlNode&)>& shown = nullptr);
std::string itemFields(Store& db, const std::string& kind, const char* idCol, I id, const char* what);

// The table.

using R = ResultKind;
inline Param S(const char* n) { return {n, "string"}; }
inline Param L(const char* n) { return {n, "long"}; }
inline Param N(const char* n) { return {n, "int"}; }
inline Param B(const char* n) { return {n, "boolean"}; }
inline Param D(const char* n) { return {n, "dateTime"}; }

struct Table {
    std::vector<Operation> rows;
    void add(const char* service, const char* name, std::vector<Param> params, R result, Handler h) {
        rows.push_back({service, name, std::move(params), result, std::move(h)});
    }
};

// One per service, in the table's order.
void loginOperations(Table& t);
void clientOperations(Table& t);
void configurationOperations(Table& t);
void componentDesignOperations(Table& t);
void definitionOperations(Table& t);
void filePlanComponentOperations(Table& t);
void filePlanDesignOperations(Table& t);
void lifeCycleOperations(Table& t);
void toolsOperations(Table& t);
void userOperations(Table& t);
void recordsOperations(Table& t);

// The file plan component service offers it too.
std::string addComponentDefinition(Call& c);

}  // namespace engine::ops
