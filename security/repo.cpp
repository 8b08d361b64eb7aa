/*
 * Wraps the connector's id-based access so that callers can work with names. Attribute reads share
 * one lookup that treats a missing attribute and a null value alike, while a write only needs the
 * attribute to exist. Query results are owned by the RzAny that runQuery returns, and itemAt picks
 * single items out of them.
 */
#include "security/repo.h"

namespace pvosec {

std::string quoteLiteral(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Doubling keeps an inner quote from ending the literal: a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

RzAny runQuery(RzDatastoreJop& datastore, const std::string& query, std::int32_t retrieveOption) {
    // No length is passed along, so the pair named End has to stay last.
    const RzNVPair options[] = {RzNVPair("MAX_RESULTS", RzAny("0")), RzNVPair("RETRIEVE_OPTION", RzAny(retrieveOption)),
                                RzNVPair("End")};
    return datastore.evaluate(RzString(query), RZ_QUERY_PATH, options);
}

RzDDO* itemAt(const rzCollection& items, std::int32_t position) {
    return dynamic_cast<RzDDO*>(items.elementAt(position));
}

std::int16_t attrId(const RzDDO& item, const char* name) { return item.dataId(kAttrNameSpace, name); }

namespace {

// The value of an existing, non-null attribute.
std::optional<RzAny> valueOf(const RzDDO& item, const char* name) {
    const std::int16_t id = attrId(item, name);
    if (id == 0) return std::nullopt;
    RzAny value = item.getData(id);
    if (value.isNull()) return std::nullopt;
    return value;
}

}  // namespace

bool readText(const RzDDO& item, const char* name, RzString& out) {
    const std::optional<RzAny> v = valueOf(item, name);
    // On a miss `out` keeps what the caller put there, so a default set beforehand survives; the
    // other readers do the same.
    if (v) out = v->asString();
    return v.has_value();
}

bool readLong(const RzDDO& item, const char* name, std::int32_t& out) {
    const std::optional<RzAny> v = valueOf(item, name);
    if (v) out = v->asLong();
    return v.has_value();
}

bool readShort(const RzDDO& item, const char* name, std::int16_t& out) {
    const std::optional<RzAny> v = valueOf(item, name);
    if (v) out = v->asShort();
    return v.has_value();
}

bool readTimestamp(const RzDDO& item, const char* name, RzTimestamp& out) {
    const std::optional<RzAny> v = valueOf(item, name);
    if (v) out = v->asTimestamp();
    return v.has_value();
}

bool writeValue(RzDDO& item, const char* name, const RzAny& value) {
    const std::int16_t id = attrId(item, name);
    if (id == 0) return false;
    item.setData(id, value);
    return true;
}

RzString aclNameOf(const RzDDO& object) {
    const std::int16_t id = object.propertyId(kAclProperty);
    return id == 0 ? RzString() : object.getProperty(id).asString();
}

void setAclName(RzDDO& object, const RzString& name) {
    object.setProperty(object.propertyId(kAclProperty), RzAny(name));
}

rzCollection* partsOf(const RzDDO& item) {
    const std::int16_t id = item.dataId(kPartsItem);
    if (id == 0) return nullptr;
    RzAny parts = item.getData(id);
    return parts.isCollection() ? &parts.asCollection() : nullptr;
}

// Deletes the elements as well as the collection, so the caller must own both. A query result
// belongs to its RzAny and must not come here.
void freeList(rzCollection* list) {
    if (!list) return;
    while (list->count() > 0) delete list->removeElementAt(1);
    delete list;
}

}  // namespace pvosec
