/*
 * Keeps the data objects of the repository, items with their parts and child components, in memory
 * and moves them to and from the SQL store. A DdoState holds one object's values, collections, ids
 * and change flags; setters touch just this state, while add, update, retrieve and del open a read
 * or write on the connection, check privileges against an ACL and run the SQL. Code that writes
 * does not change the flags and ids at once but queues callbacks in an After list, which add and
 * update run once the write has succeeded, so a failed write leaves the object still marked as
 * changed. An object needs a datastore before any of these calls, and an item must be checked out
 * before update.
 */
#include "platform/connector/ddoimpl.h"

#include <climits>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

using namespace rzimpl;

namespace rzimpl {

namespace {

// The order matters: propertyNameOf picks names by position. The persistent id must stay second,
// because children use index 1 of this array, and the check-out user must stay last, because parts
// expose just the first six.
const char* const PROPERTY_NAMES[] = {"SYSROOTATTRS.ACLCODE", "RZSYS.PID",     "RZSYS.CREATEDBY",   "RZSYS.CREATED",
                                      "RZSYS.CHANGEDBY",      "RZSYS.CHANGED", "RZSYS.CHECKEDOUTBY"};

// Counts the characters of UTF-8 text by skipping continuation bytes, whose top two bits are 10.
// For "é", bytes C3 A9, C3 masks to C0 and counts, A9 masks to 80 and does not, giving 1.
std::size_t codePoints(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Returns all bytes of a client file or throws; an empty file gives an empty string. The file is
// opened at its end so that tellg gives the size.
std::string readClientFile(const std::string& path) {
    // Read straight into one string of the file's size: a stream buffer and its copy would hold
    // a large file twice.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) RZ_RAISE(rzerr::kClientFileUnreadable, "cannot read client file " + path);
    const std::streamoff size = in.tellg();
    std::string bytes;
    if (size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        in.seekg(0);
        in.read(bytes.data(), size);
        // A file that shrank since tellg delivers fewer bytes than asked; cutting to gcount drops
        // the unread zero bytes at the end.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
    }
    // A short read sets the fail and end flags but not bad, so a shrunken file is accepted here. A
    // negative size means tellg itself failed.
    if (in.bad() || size < 0) RZ_RAISE(rzerr::kClientFileUnreadable, "cannot read client file " + path);
    // A file that grew while it was read keeps the rest.
    if (in && in.peek() != std::char_traits<char>::eof()) {
        std::ostringstream rest;
        rest << in.rdbuf();
        bytes += rest.str();
    }
    return bytes;
}

// Builds the empty data items in a fixed order: attributes, then the parts collection, then one
// collection per component type. Data ids are positions in this list plus one, so dataId relies on
// the attributes standing first. With 3 attributes and parts, ids 1 to 3 are attributes and id 4
// is "RzParts".
void initLayout(DdoState& s) {
    s.items.clear();
    for (std::size_t i = 0; i < s.attrs().size(); ++i) {
        DataItem d;
        d.name = s.attrs()[i].full;
        d.ns = RZ_DATA_ATTRIBUTE;
        // Index into attrs(), through which value type, length and attribute id are looked up
        // later.
        d.attr = static_cast<int>(i);
        s.items.push_back(std::move(d));
    }
    if (s.kind == K_ITEM && s.type) {
        // Item types without relations get no parts collection at all, which is why callers of
        // partsItem test for null.
        if (!s.type->relations.empty()) {
            DataItem d;
            d.name = "RzParts";
            d.ns = RZ_DATA_PARTS;
            s.items.push_back(std::move(d));
        }
        for (const auto& c : s.type->components) {
            DataItem d;
            d.name = c.name;
            d.ns = RZ_DATA_CHILDREN;
            s.items.push_back(std::move(d));
        }
    }
}

// The pointer goes into s.items and is valid until that list is rebuilt. Null means that the
// object cannot hold parts.
DataItem* partsItem(DdoState& s) {
    for (auto& d : s.items)
        if (d.ns == RZ_DATA_PARTS) return &d;
    return nullptr;
}

// Turns a stored value into an RzAny of the attribute's own type; a null column gives a null
// RzAny. Time stamps are stored as text and parsed through RzAny.
RzAny valueFromColumn(const AttrDef& a, Stmt& q, int col) {
    if (q.isNull(col)) return RzAny();
    switch (a.valueType) {
        case RZ_VALUE_SHORT: return RzAny(static_cast<std::int16_t>(q.integer(col)));
        case RZ_VALUE_LONG: return RzAny(static_cast<std::int32_t>(q.integer(col)));
        case RZ_VALUE_TIMESTAMP: return RzAny(RzAny(RzString(q.text(col))).asTimestamp());
        default: return RzAny(RzString(q.text(col)));
    }
}

// Counterpart of valueFromColumn: the two must agree on the stored form of each value type, or
// values written here will not read back.
void bindValue(Stmt& q, int index, const AttrDef& a, const RzAny& v) {
    if (v.isNull()) {
        q.bindNull(index);
        return;
    }
    switch (a.valueType) {
        case RZ_VALUE_SHORT: q.bind(index, static_cast<std::int64_t>(v.asShort())); break;
        case RZ_VALUE_LONG: q.bind(index, static_cast<std::int64_t>(v.asLong())); break;
        case RZ_VALUE_TIMESTAMP: q.bind(index, v.asTimestamp().asString().str()); break;
        default: q.bind(index, v.asString().str()); break;
    }
}

// A null value is stored as a missing row, not as a row holding null. loadObject depends on this:
// it sets all values to null first and then fills in those it finds rows for.
void writeValue(Connection& c, std::int64_t objectId, const AttrDef& a, const RzAny& v) {
    if (v.isNull()) {
        Stmt(c.db, "DELETE FROM attr_values WHERE object_id = ?1 AND attr_id = ?2")
            .bind(1, objectId)
            .bind(2, a.id)
            .run();
        return;
    }
    Stmt q(c.db, "INSERT OR REPLACE INTO attr_values(object_id, attr_id, value) VALUES(?1, ?2, ?3)");
    q.bind(1, objectId).bind(2, a.id);
    bindValue(q, 3, a, v);
    q.run();
}

// For newly inserted objects only: it leaves nulls out without deleting anything, which is right
// just while the object has no value rows yet.
void writeAllValues(Connection& c, std::int64_t objectId, DdoState& s) {
    for (auto& d : s.items)
        if (d.ns == RZ_DATA_ATTRIBUTE && !d.value.isNull()) writeValue(c, objectId, s.attrs()[d.attr], d.value);
}

// Builds the text form of a persistent id, for example "Invoice" and 42 give "Invoice.42".
std::string pidOf(const std::string& type, std::int64_t id) { return type + "." + std::to_string(id); }

// Resolves a name to the code stored in acl_code. "DEFAULTACL" is refused here even if the lookup
// knows it, since it has meaning for parts only, and bindPartAcl handles it before calling this.
std::int64_t aclCodeForName(Connection& c, const std::string& name) {
    auto code = c.aclCodeByName(name);
    if (!code || name == "DEFAULTACL") RZ_RAISE(rzerr::kAclNotFound, "access control list " + name + " not found");
    return *code;
}

// A part's stored ACL column: null for "DEFAULTACL".
void bindPartAcl(Connection& c, Stmt& q, int index, const std::string& name) {
    // A null column makes effectiveAcl fall back to the ACL of the item that holds the part.
    if (name == "DEFAULTACL" || name.empty()) q.bindNull(index);
    else q.bind(index, aclCodeForName(c, name));
}

// Collections take any RzDDO through setData, so the class of each element is checked when it is
// used as a part.
RzLobJop* asPart(RzObject* o) {
    auto* p = dynamic_cast<RzLobJop*>(o);
    if (!p) RZ_RAISE(rzerr::kInvalidArgument, "the parts collection holds an object that is not a part");
    return p;
}

// The kind is tested before comp is followed, because only children have a component definition.
// Definitions are compared by id, so two separately loaded copies of the same type still match.
RzDDO* asChild(RzObject* o, const ComponentDef& comp) {
    auto* d = dynamic_cast<RzDDO*>(o);
    if (!d || Access::state(*d).kind != K_CHILD || Access::state(*d).comp->id != comp.id)
        RZ_RAISE(rzerr::kInvalidArgument, "the child collection " + comp.name + " holds an object of another type");
    return d;
}

// Finds the relation that lets this item type hold this part type. A part without a type fails
// here too, so insertPart can follow p.type after this call.
const RelationDef& relationFor(const DdoState& item, const DdoState& part) {
    for (const auto& r : item.type->relations)
        if (part.type && r.partTypeId == part.type->id) return r;
    RZ_RAISE(rzerr::kInvalidArgument, "item type " + item.typeName + " holds no parts of type " + part.typeName);
}

using After = std::vector<std::function<void()>>;

// Gives the position after the highest one in use, or 1 when there is none: positions 1, 2 and 4
// lead to 5. Gaps left by deleted objects are not filled, so the stored order holds.
std::int64_t nextPosition(Connection& c, std::int64_t rootId, int kind) {
    Stmt q(c.db, "SELECT COALESCE(MAX(position), 0) + 1 FROM objects WHERE root_id = ?1 AND kind = ?2");
    q.bind(1, rootId).bind(2, static_cast<std::int64_t>(kind));
    q.step();
    return q.integer(0);
}

// Writes one part row with its content and queues the matching state change. The callback keeps a
// reference to the part's state, so the part must stay in its collection until the callbacks have
// run.
void insertPart(Connection& c, DdoState& item, std::int64_t itemId, RzLobJop* part, std::int64_t position,
                const std::string& now, After& after) {
    DdoState& p = Access::state(*part);
    const RelationDef& rel = relationFor(item, p);
    // A name set on the part wins over the default of the relation.
    std::string acl = p.aclSet ? p.aclName : rel.defaultAcl;
    Stmt q(c.db,
           "INSERT INTO objects(kind, type_id, root_id, position, acl_code, part_number, mime, created_by, created,"
           " changed_by, changed) VALUES(2, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?7, ?8)");
    q.bind(1, p.type->id).bind(2, itemId).bind(3, position);
    bindPartAcl(c, q, 4, acl);
    q.bind(5, static_cast<std::int64_t>(p.partNumber)).bind(6, p.mime).bind(7, c.user).bind(8, now);
    q.run();
    std::int64_t id = lastInsertId(c);
    // A file's bytes go from the file into the store and are not kept here afterwards.
    const bool fromFile = p.contentDirty && !p.contentFile.empty();
    if (fromFile) writeContentFromFile(c.db, id, p.contentFile);
    else writeContent(c.db, id, p.content);
    std::string user = c.user;
    after.push_back([&p, id, itemId, acl, fromFile, user, now] {
        p.id = id;
        p.rootId = itemId;
        p.pid.setPidString(pidOf(p.typeName, id).c_str());
        p.aclName = p.storedAcl = acl;
        p.aclSet = false;
        p.contentLoaded = !fromFile;
        // Content that came from a file is now in the store only; getContent fetches it from there
        // when asked.
        p.contentInStore = fromFile;
        p.contentDirty = p.partDirty = false;
        p.contentFile.clear();
        p.createdBy = p.changedBy = user;
        p.created = p.changed = now;
    });
}

// Children are stored without ACL, author or time stamps of their own; effectiveAcl takes the
// rights from the item they belong to.
void insertChild(Connection& c, DdoState& child, std::int64_t itemId, std::int64_t position, After& after) {
    Stmt q(c.db, "INSERT INTO objects(kind, type_id, root_id, position) VALUES(3, ?1, ?2, ?3)");
    q.bind(1, child.comp->id).bind(2, itemId).bind(3, position);
    q.run();
    std::int64_t id = lastInsertId(c);
    writeAllValues(c, id, child);
    after.push_back([&child, id, itemId] {
        child.id = id;
        child.rootId = itemId;
        child.pid.setPidString(pidOf(child.typeName, id).c_str());
        for (auto& d : child.items) d.changed = false;
    });
}

// Deletes an object and everything whose root it is. Values and content go before the object rows,
// because their subqueries find the dependent ids through those rows. For a part or child only the
// statements on its own id have work to do.
void deleteObjectTree(Connection& c, std::int64_t id) {
    Stmt(c.db, "DELETE FROM attr_values WHERE object_id IN (SELECT id FROM objects WHERE root_id = ?1)")
        .bind(1, id)
        .run();
    Stmt(c.db, "DELETE FROM attr_values WHERE object_id = ?1").bind(1, id).run();
    Stmt(c.db, "DELETE FROM part_content WHERE object_id IN (SELECT id FROM objects WHERE root_id = ?1 AND ?1 <> 0)")
        .bind(1, id)
        .run();
    Stmt(c.db, "DELETE FROM part_content WHERE object_id = ?1").bind(1, id).run();
    // The test against 0 keeps an id of 0 from matching every row whose root_id is 0.
    Stmt(c.db, "DELETE FROM objects WHERE root_id = ?1 AND ?1 <> 0").bind(1, id).run();
    Stmt(c.db, "DELETE FROM objects WHERE id = ?1").bind(1, id).run();
    Stmt(c.db, "DELETE FROM checkouts WHERE item_id = ?1").bind(1, id).run();
}

// The root item must be checked out by this connection for an update (7031, or 7030 for another holder).
void requireHeld(Connection& c, std::int64_t itemId, const std::string& what) {
    // Differs from refuseOtherHolder in that an item nobody holds is refused as well.
    Connection::Holder holder = c.checkoutHolder(itemId, true);
    if (holder == Connection::Holder::Mine) return;
    if (holder == Connection::Holder::Other)
        RZ_RAISE(rzerr::kCheckedOutElsewhere, what + " is checked out by another connection");
    RZ_RAISE(rzerr::kNotCheckedOut, what + " is not checked out by this connection");
}

// Lets an item pass that is free or held by this connection; del uses it, so deleting needs no
// check-out.
void refuseOtherHolder(Connection& c, std::int64_t itemId, const std::string& what) {
    if (c.checkoutHolder(itemId, true) == Connection::Holder::Other)
        RZ_RAISE(rzerr::kCheckedOutElsewhere, what + " is checked out by another connection");
}

// Writes a stored part's changes (content, ACL, MIME type, part number).
void savePart(Connection& c, DdoState& p, const std::string& now, After& after) {
    // Read before anything is written: all checks below use the ACL in force before this save,
    // even when the save itself replaces that ACL.
    std::int64_t acl = effectiveAcl(c, p.id);
    std::string what = p.pid.pidString().str();
    if (p.contentDirty) {
        c.require(acl, P_SETUSERATTR, what);
        // Content marked changed but never read is written back as the store holds it: nothing
        // to copy.
        const bool fromFile = !p.contentFile.empty();
        // Three cases: a pending client file is copied in, loaded bytes are written, and content
        // that is merely marked changed causes no write but still updates the change stamp below.
        if (fromFile) writeContentFromFile(c.db, p.id, p.contentFile);
        else if (p.contentLoaded) writeContent(c.db, p.id, p.content);
        after.push_back([&p, fromFile] {
            // Bytes from an earlier load are dropped, since the file's content has replaced them
            // in the store.
            if (fromFile) {
                p.content.clear();
                p.contentLoaded = false;
                p.contentInStore = true;
            }
            p.contentDirty = false;
            p.contentFile.clear();
        });
    }
    if (p.partDirty) {
        c.require(acl, P_SETUSERATTR, what);
        Stmt(c.db, "UPDATE objects SET mime = ?1, part_number = ?2 WHERE id = ?3")
            .bind(1, p.mime)
            .bind(2, static_cast<std::int64_t>(p.partNumber))
            .bind(3, p.id)
            .run();
        after.push_back([&p] { p.partDirty = false; });
    }
    // Setting the name the part already has counts as no change and needs no privilege.
    if (p.aclSet && p.aclName != p.storedAcl) {
        c.require(acl, P_SETSYSATTR, what);
        Stmt q(c.db, "UPDATE objects SET acl_code = ?1 WHERE id = ?2");
        bindPartAcl(c, q, 1, p.aclName);
        q.bind(2, p.id).run();
        after.push_back([&p] {
            p.storedAcl = p.aclName;
            p.aclSet = false;
        });
    }
    // The flags tested here are still set, because the callbacks that clear them run only after
    // the write. Clearing them directly above would lose the change stamp.
    if (p.contentDirty || p.partDirty || (p.aclSet && p.aclName != p.storedAcl)) {
        Stmt(c.db, "UPDATE objects SET changed_by = ?1, changed = ?2 WHERE id = ?3")
            .bind(1, c.user)
            .bind(2, now)
            .bind(3, p.id)
            .run();
    }
}

// Writes just the changed attributes, including those set to null, which writeValue turns into a
// deleted row. The caller has checked the privilege.
void saveChildValues(Connection& c, DdoState& child, After& after) {
    bool any = false;
    for (auto& d : child.items)
        if (d.ns == RZ_DATA_ATTRIBUTE && d.changed) {
            writeValue(c, child.id, child.attrs()[d.attr], d.value);
            any = true;
        }
    if (any)
        after.push_back([&child] {
            for (auto& d : child.items) d.changed = false;
        });
}

// Children have attributes only, so looking at the changed flags covers the whole object.
bool childChanged(const DdoState& child) {
    for (const auto& d : child.items)
        if (d.changed) return true;
    return false;
}

// Saves an item with its parts and children. It first works out what is new, changed or removed
// and deletes the removed objects, then checks the remaining privileges and writes. Some rows may
// already be gone when a later check throws, so it must run inside c.write, as in update().
void updateItem(Connection& c, DdoState& s, After& after) {
    StoredRow row = requireStored(c, s);
    std::string what = s.pid.pidString().str();
    requireHeld(c, s.id, what);
    std::int64_t acl = row.aclCode;
    std::string now = nowText();
    bool userChange = false;

    for (auto& d : s.items)
        if (d.ns == RZ_DATA_ATTRIBUTE && d.changed) userChange = true;

    // Parts: new ones, changed ones, and the ones missing from a collection that was set back.
    std::set<std::int64_t> present;
    // An id of 0 marks a part not yet stored, which sorts it into newParts; others are compared
    // with the ids seen at the last load.
    std::vector<DdoState*> newParts, oldParts;
    if (DataItem* parts = partsItem(s)) {
        for (std::int32_t i = 1; i <= parts->coll.count(); ++i) {
            DdoState& p = Access::state(*asPart(parts->coll.elementAt(i)));
            if (p.id == 0) newParts.push_back(&p);
            else {
                present.insert(p.id);
                oldParts.push_back(&p);
            }
        }
        if (!newParts.empty()) userChange = true;
        // Removal needs both a loaded collection and a setData on it. Without the first, unloaded
        // parts would look removed; without the second, nobody has confirmed the collection as
        // complete. Example: loaded 11, 12, 13, set back with 11 and 13, so 12 is deleted.
        if (s.partsLoaded && parts->setBack)
            for (std::int64_t id : s.loadedParts)
                if (!present.count(id)) {
                    // Each removed part is checked under its own ACL, which may differ from the
                    // item's.
                    std::int64_t partAcl = effectiveAcl(c, id);
                    c.require(partAcl, P_DELETEPART, pidOf("part", id));
                    deleteObjectTree(c, id);
                }
    }

    // Child components.
    for (auto& d : s.items) {
        if (d.ns != RZ_DATA_CHILDREN) continue;
        const ComponentDef* comp = s.type->component(d.name);
        std::set<std::int64_t> kept;
        for (std::int32_t i = 1; i <= d.coll.count(); ++i) {
            // Also checks that every element has the component type of this collection, before
            // anything of it is written.
            DdoState& ch = Access::state(*asChild(d.coll.elementAt(i), *comp));
            if (ch.id == 0 || childChanged(ch)) userChange = true;
            if (ch.id != 0) kept.insert(ch.id);
        }
        if (s.childrenLoaded && d.setBack)
            for (std::int64_t id : s.loadedChildren) {
                // loadedChildren mixes the ids of all component types, so the stored type decides
                // whether a missing id belongs to this collection. Without that test, each pass
                // would delete the children of the other components.
                StoredRow r = storedRow(c, id);
                if (r.typeId == comp->id && !kept.count(id)) {
                    c.require(acl, P_SETUSERATTR, what);
                    deleteObjectTree(c, id);
                }
            }
    }

    // One check covers changed attributes, new parts and new or changed children, all under the
    // item's ACL as it stood before this update.
    if (userChange) c.require(acl, P_SETUSERATTR, what);
    std::int64_t newAcl = acl;
    if (s.aclSet && s.aclName != s.storedAcl) {
        c.require(acl, P_SETSYSATTR, what);
        // The new code is resolved here but stored with the final UPDATE of the item row.
        newAcl = aclCodeForName(c, s.aclName);
    }

    for (auto& d : s.items)
        if (d.ns == RZ_DATA_ATTRIBUTE && d.changed) writeValue(c, s.id, s.attrs()[d.attr], d.value);
    for (DdoState* p : oldParts) {
        // A root id of 0 is let through; any other must be this item, so a part cannot be saved by
        // way of a foreign item's collection.
        if (p->rootId != s.id && p->rootId != 0)
            RZ_RAISE(rzerr::kInvalidArgument, "part of another item in the parts collection");
        savePart(c, *p, now, after);
    }
    // Computed after the removals and before the first insert, then counted up locally for the new
    // parts.
    std::int64_t position = nextPosition(c, s.id, K_PART);
    if (DataItem* parts = partsItem(s))
        for (std::int32_t i = 1; i <= parts->coll.count(); ++i) {
            auto* part = asPart(parts->coll.elementAt(i));
            if (Access::state(*part).id == 0) insertPart(c, s, s.id, part, position++, now, after);
        }
    for (auto& d : s.items) {
        if (d.ns != RZ_DATA_CHILDREN) continue;
        const ComponentDef* comp = s.type->component(d.name);
        // Asked again for each component, because children of all components share one position
        // sequence; the query sees the rows the previous pass inserted.
        std::int64_t childPos = nextPosition(c, s.id, K_CHILD);
        for (std::int32_t i = 1; i <= d.coll.count(); ++i) {
            DdoState& ch = Access::state(*asChild(d.coll.elementAt(i), *comp));
            if (ch.id == 0) insertChild(c, ch, s.id, childPos++, after);
            else saveChildValues(c, ch, after);
        }
    }
    // Runs even if nothing changed, so every update renews the item's change stamp. Without an ACL
    // change newAcl is the old code.
    Stmt(c.db, "UPDATE objects SET acl_code = ?1, changed_by = ?2, changed = ?3 WHERE id = ?4")
        .bind(1, newAcl)
        .bind(2, c.user)
        .bind(3, now)
        .bind(4, s.id)
        .run();
    std::string user = c.user;
    // Must be queued last: it reads the ids of parts and children, and for new ones these are set
    // by the callbacks of insertPart and insertChild queued before it.
    after.push_back([&s, user, now] {
        for (auto& d : s.items) {
            d.changed = false;
            d.setBack = false;
        }
        if (s.aclSet) s.storedAcl = s.aclName;
        s.aclSet = false;
        s.changedBy = user;
        s.changed = now;
        // The saved collections become the baseline against which the next update looks for
        // removed objects.
        s.loadedParts.clear();
        s.loadedChildren.clear();
        for (auto& d : s.items)
            for (std::int32_t i = 1; i <= d.coll.count(); ++i) {
                const DdoState& e = Access::state(*static_cast<RzDDO*>(d.coll.elementAt(i)));
                (d.ns == RZ_DATA_PARTS ? s.loadedParts : s.loadedChildren).push_back(e.id);
            }
    });
}

}  // namespace

// A missing row is no error here: the result keeps its initial values, and callers take kind 0 as
// "not found".
StoredRow storedRow(Connection& c, std::int64_t id) {
    Stmt q(c.db, "SELECT kind, type_id, root_id, acl_code FROM objects WHERE id = ?1");
    q.bind(1, id);
    StoredRow r;
    if (q.step()) {
        r.kind = static_cast<int>(q.integer(0));
        r.typeId = q.integer(1);
        r.rootId = q.integer(2);
        // Tells a part without its own ACL from one with a code, since a null column reads as 0
        // below.
        r.hasAcl = !q.isNull(3);
        r.aclCode = q.integer(3);
    }
    return r;
}

// The stored row of an object, checked against what the object says it is (7010 otherwise).
StoredRow requireStored(Connection& c, DdoState& s) {
    if (s.id == 0) RZ_RAISE(rzerr::kBadPid, "object not bound to a stored item");
    StoredRow r = storedRow(c, s.id);
    // Kind and type are compared too, so an id that belongs to another sort of object is reported
    // as not found instead of being read or changed.
    bool ok = r.kind == s.kind;
    if (ok && s.kind == K_CHILD) ok = s.comp && s.comp->id == r.typeId;
    else if (ok) ok = s.type && s.type->id == r.typeId;
    if (!ok) RZ_RAISE(rzerr::kObjectNotFound, "object " + s.pid.pidString().str() + " not found");
    // Refreshes the root id as a side effect; update() uses it right afterwards to check who holds
    // the item.
    s.rootId = r.rootId;
    return r;
}

// A child has both a component and its item's type, so the component must be asked first, or the
// child would get the attributes of the item.
const std::vector<AttrDef>& DdoState::attrs() const {
    static const std::vector<AttrDef> none;
    if (comp) return comp->attrs;
    return type ? type->attrs : none;
}

std::int64_t sqlite3_last_insert_rowid_of(Connection& c);

// Creates an unstored object of the right class, owned by the caller. For a child, comp points
// into the component list of type, so both must come from the same definition.
RzDDO* newObject(RzDatastoreJop* ds, ObjKind kind, TypePtr type, const ComponentDef* comp) {
    RzDDO* out = kind == K_PART ? new RzLobJop() : new RzDDO();
    DdoState& s = Access::state(*out);
    s.ds = ds;
    s.kind = kind;
    s.type = std::move(type);
    s.comp = comp;
    s.typeName = comp ? comp->name : s.type ? s.type->name : std::string();
    initLayout(s);
    return out;
}

// Creates an object for a stored id without reading its attributes; loadObject does that. With
// mustExist false a missing id gives null instead of an exception. The caller owns the result.
RzDDO* boundObject(RzDatastoreJop* ds, std::int64_t id, bool mustExist) {
    Connection& c = ds->connection();
    StoredRow r = storedRow(c, id);
    if (r.kind == 0) {
        if (mustExist) RZ_RAISE(rzerr::kObjectNotFound, "object " + std::to_string(id) + " not found");
        return nullptr;
    }
    RzDDO* out = nullptr;
    if (r.kind == K_CHILD) {
        // A child's row names its component type, not an item type, so the definition is reached
        // through the root item.
        StoredRow root = storedRow(c, r.rootId);
        TypePtr t = c.typeById(root.typeId);
        const ComponentDef* comp = nullptr;
        for (const auto& cd : t->components)
            if (cd.id == r.typeId) comp = &cd;
        if (!comp) RZ_RAISE(rzerr::kObjectNotFound, "component type of object " + std::to_string(id) + " not found");
        out = newObject(ds, K_CHILD, t, comp);
    } else {
        out = newObject(ds, static_cast<ObjKind>(r.kind), c.typeById(r.typeId), nullptr);
    }
    DdoState& s = Access::state(*out);
    s.id = id;
    s.rootId = r.rootId;
    s.pid.setPidString(pidOf(s.typeName, id).c_str());
    return out;
}

// Gives the ACL code that decides on access: an item's own, a part's own if it has one, otherwise
// the item's. A part with a null column in an item with code 5 gives 5, and so does each child of
// that item.
std::int64_t effectiveAcl(Connection& c, std::int64_t objectId) {
    StoredRow r = storedRow(c, objectId);
    if (r.kind == 0) RZ_RAISE(rzerr::kObjectNotFound, "object " + std::to_string(objectId) + " not found");
    if (r.kind == K_ITEM || (r.kind == K_PART && r.hasAcl)) return r.aclCode;
    return storedRow(c, r.rootId).aclCode;
}

void checkOutItem(Connection& c, std::int64_t itemId, const std::string& what) {
    Connection::Holder holder = c.checkoutHolder(itemId, true);
    // Checking out twice is allowed and adds no second entry; the privilege is not asked again.
    if (holder == Connection::Holder::Mine) return;
    if (holder == Connection::Holder::Other)
        RZ_RAISE(rzerr::kCheckedOutElsewhere, what + " is checked out by another connection");
    c.require(effectiveAcl(c, itemId), P_CHECKINOUT, what);
    c.insertCheckout(itemId);
}

// Negative values and unknown bits are refused before the store is touched.
void checkRetrieveOption(std::int32_t option) {
    const std::int32_t known =
        RZ_RETRIEVE_ATTRIBUTES | RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CONTENT | RZ_RETRIEVE_CHILDREN | RZ_RETRIEVE_CHECKOUT;
    if (option < 0 || (option & ~known) != 0)
        RZ_RAISE(rzerr::kInvalidArgument, "unknown retrieve option " + std::to_string(option));
}

// Replaces the object's state by what is stored, discarding unsaved changes and the former
// collections. It checks no privileges; retrieve does so before calling it. For items it calls
// itself for each part and child.
void loadObject(Connection& c, DdoState& s, std::int32_t option) {
    Stmt q(c.db,
           "SELECT acl_code, part_number, mime, created_by, created, changed_by, changed, root_id FROM objects "
           "WHERE id = ?1");
    q.bind(1, s.id);
    if (!q.step()) RZ_RAISE(rzerr::kObjectNotFound, "object " + s.pid.pidString().str() + " not found");
    // A part's null column is shown as "DEFAULTACL", the name bindPartAcl turns back into null.
    // Children have no ACL name.
    if (s.kind == K_ITEM) s.aclName = c.aclName(q.integer(0));
    else if (s.kind == K_PART) s.aclName = q.isNull(0) ? "DEFAULTACL" : c.aclName(q.integer(0));
    // The baseline for telling later whether a newly set ACL name is a real change.
    s.storedAcl = s.aclName;
    s.aclSet = false;
    s.partNumber = static_cast<std::int32_t>(q.integer(1));
    s.mime = q.text(2);
    s.createdBy = q.text(3);
    s.created = q.text(4);
    s.changedBy = q.text(5);
    s.changed = q.text(6);
    s.rootId = q.integer(7);
    s.checkedOutBy = s.kind == K_ITEM ? c.checkoutUser(s.id) : std::string();

    for (auto& d : s.items) {
        d.value = RzAny();
        d.changed = false;
        d.setBack = false;
        d.coll = rzCollection(true);
    }
    Stmt v(c.db, "SELECT attr_id, value FROM attr_values WHERE object_id = ?1");
    v.bind(1, s.id);
    while (v.step()) {
        std::int64_t attrId = v.integer(0);
        // Rows for attributes that the definition does not list find no match and are skipped.
        for (auto& d : s.items)
            if (d.ns == RZ_DATA_ATTRIBUTE && s.attrs()[d.attr].id == attrId)
                d.value = valueFromColumn(s.attrs()[d.attr], v, 1);
    }

    if (s.kind == K_PART) {
        s.contentDirty = s.partDirty = false;
        s.contentFile.clear();
        // The bytes are read when they are asked for (getContent), not here.
        s.contentLoaded = false;
        // Only notes that the caller asked for the content. setContentChanged needs this to know
        // whether the content counts as retrieved.
        s.contentInStore = (option & RZ_RETRIEVE_CONTENT) != 0;
        // Swapping with an empty string gives the memory back, which clear() need not do.
        std::string().swap(s.content);
    }
    // Parts and children hold no collections, which also ends the recursion after one level.
    if (s.kind != K_ITEM) return;

    s.loadedParts.clear();
    s.loadedChildren.clear();
    s.partsLoaded = (option & RZ_RETRIEVE_PARTS) != 0;
    s.childrenLoaded = (option & RZ_RETRIEVE_CHILDREN) != 0;
    if (s.partsLoaded)
        if (DataItem* parts = partsItem(s)) {
            Stmt p(c.db, "SELECT id FROM objects WHERE root_id = ?1 AND kind = 2 ORDER BY position, id");
            p.bind(1, s.id);
            std::vector<std::int64_t> ids;
            while (p.step()) ids.push_back(p.integer(0));
            // The ids were collected first, so the query is done before the nested loads start
            // their own. The pointer frees the part if loading throws; after release the
            // collection holds it.
            for (std::int64_t id : ids) {
                std::unique_ptr<RzDDO> part(boundObject(s.ds, id, true));
                loadObject(c, Access::state(*part), option & RZ_RETRIEVE_CONTENT);
                parts->coll.addElement(part.release());
                s.loadedParts.push_back(id);
            }
        }
    if (s.childrenLoaded) {
        Stmt ch(c.db, "SELECT id, type_id FROM objects WHERE root_id = ?1 AND kind = 3 ORDER BY position, id");
        ch.bind(1, s.id);
        std::vector<std::pair<std::int64_t, std::int64_t>> ids;
        while (ch.step()) ids.emplace_back(ch.integer(0), ch.integer(1));
        // Puts each child into the collection of its component type; a child whose type the
        // definition does not list is left out and not noted as loaded.
        for (auto [id, compId] : ids) {
            for (auto& d : s.items) {
                if (d.ns != RZ_DATA_CHILDREN) continue;
                const ComponentDef* comp = s.type->component(d.name);
                if (!comp || comp->id != compId) continue;
                std::unique_ptr<RzDDO> child(newObject(s.ds, K_CHILD, s.type, comp));
                DdoState& cs = Access::state(*child);
                cs.id = id;
                cs.pid.setPidString(pidOf(cs.typeName, id).c_str());
                loadObject(c, cs, 0);
                d.coll.addElement(child.release());
                s.loadedChildren.push_back(id);
            }
        }
    }
}

}  // namespace rzimpl

// ---------------------------------------------------------------- RzDDO

RzDDO::RzDDO() : d_(std::make_unique<DdoState>()) {}
// Copies the whole state with id and persistent id, so the copy stands for the same stored object
// and not for a new one.
RzDDO::RzDDO(const RzDDO& other) : RzObject(), d_(std::make_unique<DdoState>(*other.d_)) {}
RzDDO& RzDDO::operator=(const RzDDO& other) {
    if (this != &other) *d_ = *other.d_;
    return *this;
}
RzDDO::~RzDDO() = default;
RzDDO* RzDDO::copy() const { return new RzDDO(*this); }

RzString RzDDO::objectType() const { return RzString(d_->typeName); }
RzPidJop& RzDDO::getPidObject() { return d_->pid; }
const RzPidJop& RzDDO::getPidObject() const { return d_->pid; }
RzString RzDDO::pidString() const { return d_->pid.pidString(); }
RzDatastoreJop* RzDDO::getDatastore() const { return d_->ds; }

std::int16_t RzDDO::dataCount() const { return static_cast<std::int16_t>(d_->items.size()); }

namespace {
// Checks a one-based data id and returns the item: id 1 is items[0], while 0 and ids above the
// count throw.
const DataItem& itemAt(const DdoState& s, std::int16_t id) {
    if (id < 1 || static_cast<std::size_t>(id) > s.items.size())
        RZ_RAISE(rzerr::kIndexOutOfRange, "data item id " + std::to_string(id) + " out of range");
    return s.items[static_cast<std::size_t>(id - 1)];
}
}  // namespace

RzString RzDDO::dataName(std::int16_t id) const { return RzString(itemAt(*d_, id).name); }

RzString RzDDO::dataNameSpace(std::int16_t id) const {
    switch (itemAt(*d_, id).ns) {
        case RZ_DATA_PARTS: return "PARTS";
        case RZ_DATA_CHILDREN: return "CHILD";
        default: return "ATTR";
    }
}

// Searches attributes, then parts, then children, so an attribute hides a component of the same
// name. 0 means not found.
std::int16_t RzDDO::dataId(const RzString& name) const {
    std::int16_t id = dataId("ATTR", name);
    if (id == 0) id = dataId("PARTS", name);
    if (id == 0) id = dataId("CHILD", name);
    return id;
}

std::int16_t RzDDO::dataId(const RzString& nameSpace, const RzString& name) const {
    std::string ns = nameSpace.str(), n = name.str();
    if (ns == "ATTR") {
        int idx = resolveAttribute(d_->attrs(), n);
        // Works without a search because initLayout puts attribute 0 at data id 1.
        return static_cast<std::int16_t>(idx + 1);  // attributes come first
    }
    std::int16_t want = ns == "PARTS" ? RZ_DATA_PARTS : ns == "CHILD" ? RZ_DATA_CHILDREN : 0;
    if (want == 0) return 0;
    for (std::size_t i = 0; i < d_->items.size(); ++i)
        if (d_->items[i].ns == want && d_->items[i].name == n) return static_cast<std::int16_t>(i + 1);
    return 0;
}

RzAny RzDDO::getData(std::int16_t id) const {
    const DataItem& d = itemAt(*d_, id);
    // Collections are handed out by reference, not as a copy: elements added through it are seen
    // by add and update, and it must not be used after this object is gone.
    if (d.ns != RZ_DATA_ATTRIBUTE) return RzAny::reference(const_cast<rzCollection*>(&d.coll));
    return d.value;
}

// Stores a value converted to the attribute's type, or takes over a collection. Setting a
// collection also confirms it as complete, which permits updateItem to delete loaded objects
// missing from it.
void RzDDO::setData(std::int16_t id, const RzAny& value) {
    DataItem& d = const_cast<DataItem&>(itemAt(*d_, id));
    if (d.ns != RZ_DATA_ATTRIBUTE) {
        rzCollection& given = value.asCollection();
        // The collection obtained from getData may be set back as it is; then there is nothing to
        // copy and only the mark is set.
        if (&given != &d.coll) {
            rzCollection copy(true);
            for (std::int32_t i = 1; i <= given.count(); ++i) {
                RzObject* e = given.elementAt(i);
                if (!dynamic_cast<RzDDO*>(e))
                    RZ_RAISE(rzerr::kInvalidArgument, "a data item collection holds data objects only");
                // copy() is virtual, so a part stays an RzLobJop, which asPart insists on. The
                // copies are gathered in a local collection first; if an element is refused, the
                // present one stays untouched.
                copy.addElement(e->copy());
            }
            d.coll = copy;
        }
        d.setBack = true;
        return;
    }
    if (value.isNull()) {
        setNull(id);
        return;
    }
    // Conversion and checks come before the assignment at the end, so a bad value throws and
    // leaves the old value and its changed flag alone.
    const AttrDef& a = d_->attrs()[d.attr];
    RzAny converted;
    switch (a.valueType) {
        case RZ_VALUE_SHORT: converted = RzAny(value.asShort()); break;
        case RZ_VALUE_LONG: converted = RzAny(value.asLong()); break;
        case RZ_VALUE_TIMESTAMP: {
            RzTimestamp t = value.asTimestamp();
            if (!t.isValid()) RZ_RAISE(rzerr::kBadValue, "invalid time stamp for " + a.full);
            converted = RzAny(t);
            break;
        }
        default: {
            RzString text = value.asString();
            // The limit counts characters, not bytes: five "é" take 10 bytes but fit a length of
            // 5. A length of 0 means no limit.
            if (a.length > 0 && codePoints(text.str()) > static_cast<std::size_t>(a.length))
                RZ_RAISE(rzerr::kTextTooLong, "text for " + a.full + " longer than " + std::to_string(a.length));
            converted = RzAny(text);
        }
    }
    d.value = converted;
    d.changed = true;
}

void RzDDO::setNull(std::int16_t id) {
    DataItem& d = const_cast<DataItem&>(itemAt(*d_, id));
    // An attribute can be set to null whatever its type; a collection is emptied through its
    // elements instead.
    if (d.ns != RZ_DATA_ATTRIBUTE) RZ_RAISE(rzerr::kInvalidArgument, "a collection cannot be null");
    d.value = RzAny();
    d.changed = true;
}

std::int16_t RzDDO::dataPropertyCount(std::int16_t id) const {
    const DataItem& d = itemAt(*d_, id);
    // Collections have type and value type; attributes add "nullable", and text attributes also
    // "length". dataPropertyName depends on these counts for its range check.
    if (d.ns != RZ_DATA_ATTRIBUTE) return 2;
    return d_->attrs()[d.attr].valueType == RZ_VALUE_TEXT ? 4 : 3;
}

RzString RzDDO::dataPropertyName(std::int16_t id, std::int16_t index) const {
    if (index < 1 || index > dataPropertyCount(id))
        RZ_RAISE(rzerr::kIndexOutOfRange, "data property index out of range");
    const DataItem& d = itemAt(*d_, id);
    if (index == 1) return "type";
    if (index == 2) return "valuetype";
    // Index 3 depends on the type: for a text attribute it is "length" and "nullable" moves to 4,
    // for a number it is "nullable".
    if (d.ns == RZ_DATA_ATTRIBUTE && d_->attrs()[d.attr].valueType == RZ_VALUE_TEXT && index == 3) return "length";
    return "nullable";
}

RzAny RzDDO::getDataProperty(std::int16_t id, std::int16_t index) const {
    // This call also validates id and index, so the lookups below need no checks of their own.
    std::string name = dataPropertyName(id, index).str();
    const DataItem& d = itemAt(*d_, id);
    if (name == "type") return RzAny(d.ns);
    if (name == "valuetype")
        return RzAny(d.ns == RZ_DATA_ATTRIBUTE ? d_->attrs()[d.attr].valueType : RZ_VALUE_COLLECTION);
    if (name == "length") return RzAny(d_->attrs()[d.attr].length);
    return RzAny(static_cast<std::int16_t>(1));
}

// These counts must match those in propertyNameOf, which does its own range check.
std::int16_t RzDDO::propertyCount() const {
    switch (d_->kind) {
        case K_ITEM: return 7;
        case K_PART: return 6;
        case K_CHILD: return 1;
        default: return 0;
    }
}

namespace {
// Property index -> its name (children carry only the persistent id).
const char* propertyNameOf(const DdoState& s, std::int16_t index) {
    int count = s.kind == K_ITEM ? 7 : s.kind == K_PART ? 6 : s.kind == K_CHILD ? 1 : 0;
    if (index < 1 || index > count)
        RZ_RAISE(rzerr::kIndexOutOfRange, "property index " + std::to_string(index) + " out of range");
    return s.kind == K_CHILD ? PROPERTY_NAMES[1] : PROPERTY_NAMES[index - 1];
}

RzAny timeProperty(const std::string& text) {
    // No stored time, as for an object not yet added, gives a null value instead of a parse error.
    if (text.empty()) return RzAny();
    return RzAny(RzAny(RzString(text)).asTimestamp());
}
}  // namespace

RzString RzDDO::propertyName(std::int16_t index) const { return propertyNameOf(*d_, index); }

RzAny RzDDO::getProperty(std::int16_t index) const {
    std::string n = propertyNameOf(*d_, index);
    if (n == "SYSROOTATTRS.ACLCODE") return RzAny(RzString(d_->aclName));
    if (n == "RZSYS.PID") return RzAny(d_->pid.pidString());
    if (n == "RZSYS.CREATEDBY") return RzAny(RzString(d_->createdBy));
    if (n == "RZSYS.CREATED") return timeProperty(d_->created);
    if (n == "RZSYS.CHANGEDBY") return RzAny(RzString(d_->changedBy));
    if (n == "RZSYS.CHANGED") return timeProperty(d_->changed);
    return RzAny(RzString(d_->checkedOutBy));
}

// Searches just the names this kind of object has; 0 means it has no such property.
std::int16_t RzDDO::propertyId(const RzString& name) const {
    for (std::int16_t i = 1; i <= propertyCount(); ++i)
        if (name == propertyNameOf(*d_, i)) return i;
    return 0;
}

void RzDDO::setProperty(std::int16_t index, const RzAny& value) {
    std::string n = propertyNameOf(*d_, index);
    // For a child the only property is the persistent id, so setting one there ends here.
    if (n != "SYSROOTATTRS.ACLCODE") RZ_RAISE(rzerr::kReadOnlyProperty, "property " + n + " is read-only");
    // The name is not looked up here; an unknown one is reported by add or update.
    d_->aclName = value.asString().str();
    d_->aclSet = true;
}

// Stores a new item with its parts and children in one write. State is changed only after that
// write has succeeded, so a failed add leaves an id of 0 and can be repeated.
void RzDDO::add() {
    RZ_FAULT("add");
    DdoState& s = *d_;
    if (!s.ds) RZ_RAISE(rzerr::kBadPid, "object not bound to a datastore");
    Connection& c = s.ds->connection();
    if (s.kind != K_ITEM)
        RZ_RAISE(rzerr::kInvalidArgument, "only items are added; parts and children go with their item");
    if (s.id != 0) RZ_RAISE(rzerr::kInvalidArgument, "object " + s.pid.pidString().str() + " is already stored");
    After after;
    c.write([&] {
        std::string what = "new item of " + s.typeName;
        // The item has no ACL yet, so the rights come from the ACL of its type, both for creating
        // it and for choosing a different ACL.
        c.require(s.type->aclCode, P_CREATE, what);
        std::int64_t acl = s.type->aclCode;
        if (s.aclSet) {
            c.require(s.type->aclCode, P_SETSYSATTR, what);
            acl = aclCodeForName(c, s.aclName);
        }
        std::string now = nowText();
        Stmt(c.db,
             "INSERT INTO objects(kind, type_id, acl_code, created_by, created, changed_by, changed) "
             "VALUES(1, ?1, ?2, ?3, ?4, ?3, ?4)")
            .bind(1, s.type->id)
            .bind(2, acl)
            .bind(3, c.user)
            .bind(4, now)
            .run();
        // Taken right after the insert, before further inserts move it on; parts and children are
        // linked to the item by this id.
        std::int64_t id = lastInsertId(c);
        writeAllValues(c, id, s);
        std::int64_t position = 1;
        if (DataItem* parts = partsItem(s))
            for (std::int32_t i = 1; i <= parts->coll.count(); ++i)
                insertPart(c, s, id, asPart(parts->coll.elementAt(i)), position++, now, after);
        // Counted on across all component types, so children share one sequence while parts have
        // their own.
        std::int64_t childPos = 1;
        for (auto& d : s.items) {
            if (d.ns != RZ_DATA_CHILDREN) continue;
            const ComponentDef* comp = s.type->component(d.name);
            for (std::int32_t i = 1; i <= d.coll.count(); ++i)
                insertChild(c, Access::state(*asChild(d.coll.elementAt(i), *comp)), id, childPos++, after);
        }
        // Read back from the code, so the object also shows a name when the type's ACL was used.
        std::string aclName = c.aclName(acl), user = c.user;
        after.push_back([&s, id, aclName, user, now] {
            s.id = id;
            s.pid.setPidString(pidOf(s.typeName, id).c_str());
            s.aclName = s.storedAcl = aclName;
            s.aclSet = false;
            s.createdBy = s.changedBy = user;
            s.created = s.changed = now;
            // The memory now equals the store, so a later update can detect removed parts and
            // children without a retrieve.
            s.partsLoaded = s.childrenLoaded = true;
            s.loadedParts.clear();
            s.loadedChildren.clear();
            for (auto& d : s.items) {
                d.changed = false;
                d.setBack = false;
            }
        });
    });
    for (auto& f : after) f();
    // Ids of parts and children are known only now.
    for (auto& d : s.items)
        for (std::int32_t i = 1; i <= d.coll.count(); ++i)
            (d.ns == RZ_DATA_PARTS ? s.loadedParts : s.loadedChildren)
                .push_back(Access::state(*static_cast<RzDDO*>(d.coll.elementAt(i))).id);
}

// Leaves out the content; getContent can still fetch it part by part.
void RzDDO::retrieve() { retrieve(RZ_RETRIEVE_ATTRIBUTES | RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CHILDREN); }

void RzDDO::retrieve(std::int32_t option) {
    RZ_FAULT("retrieve");
    checkRetrieveOption(option);
    DdoState& s = *d_;
    if (!s.ds) RZ_RAISE(rzerr::kBadPid, "object not bound to a datastore");
    Connection& c = s.ds->connection();
    if ((option & RZ_RETRIEVE_CHECKOUT) && s.kind != K_ITEM)
        RZ_RAISE(rzerr::kInvalidArgument, "only items are checked out");
    // Rights and check-out come before loadObject, so a refusal leaves values and collections as
    // they were, and the loaded check-out user already reflects a check-out made here.
    auto load = [&] {
        requireStored(c, s);
        std::string what = s.pid.pidString().str();
        c.require(effectiveAcl(c, s.id), P_QUERY, what);
        if (option & RZ_RETRIEVE_CHECKOUT) checkOutItem(c, s.id, what);
        // When content is asked for, each part must be readable under its own ACL or the whole
        // call fails. Without that option the check is made later, when the content of a part is
        // read.
        if (s.kind == K_ITEM && (option & RZ_RETRIEVE_PARTS) && (option & RZ_RETRIEVE_CONTENT)) {
            Stmt p(c.db, "SELECT id FROM objects WHERE root_id = ?1 AND kind = 2");
            p.bind(1, s.id);
            std::vector<std::int64_t> ids;
            while (p.step()) ids.push_back(p.integer(0));
            for (std::int64_t id : ids) c.require(effectiveAcl(c, id), P_QUERY, pidOf("part", id));
        }
        loadObject(c, s, option);
    };
    // A check-out adds a row and so needs a write; otherwise a read is enough.
    if (option & RZ_RETRIEVE_CHECKOUT) c.write(load);
    else c.read(load);
}

// Writes the changes of an item with everything it holds, or of a single part or child. In each
// case it is the root item that must be checked out by this connection.
void RzDDO::update() {
    RZ_FAULT("update");
    DdoState& s = *d_;
    if (!s.ds) RZ_RAISE(rzerr::kBadPid, "object not bound to a datastore");
    Connection& c = s.ds->connection();
    After after;
    c.write([&] {
        if (s.kind == K_ITEM) {
            updateItem(c, s, after);
            return;
        }
        // Must precede requireHeld, since it sets the root id used there.
        requireStored(c, s);
        std::string what = s.pid.pidString().str();
        requireHeld(c, s.rootId, what);
        if (s.kind == K_PART) {
            savePart(c, s, nowText(), after);
        } else {
            if (childChanged(s)) c.require(effectiveAcl(c, s.id), P_SETUSERATTR, what);
            saveChildValues(c, s, after);
        }
    });
    // Reached only if the write did not throw; the order of the callbacks must be kept, as later
    // ones use ids set by earlier ones.
    for (auto& f : after) f();
}

// Deletes the stored object; for an item, its parts, children and check-out go too. The object in
// memory keeps its id, so add() refuses it afterwards.
void RzDDO::del() {
    RZ_FAULT("del");
    DdoState& s = *d_;
    if (!s.ds) RZ_RAISE(rzerr::kBadPid, "object not bound to a datastore");
    Connection& c = s.ds->connection();
    c.write([&] {
        StoredRow row = requireStored(c, s);
        std::string what = s.pid.pidString().str();
        // Check-outs are held on items, so for a part or child the root item is asked.
        std::int64_t item = s.kind == K_ITEM ? s.id : row.rootId;
        refuseOtherHolder(c, item, what);
        // The privilege depends on the kind: removing a child counts as changing the item's
        // attributes, while parts and items have delete privileges of their own.
        if (s.kind == K_ITEM) c.require(row.aclCode, P_DELETE, what);
        else if (s.kind == K_PART) c.require(effectiveAcl(c, s.id), P_DELETEPART, what);
        else c.require(effectiveAcl(c, s.id), P_SETUSERATTR, what);
        deleteObjectTree(c, s.id);
    });
}

// ---------------------------------------------------------------- RzLobJop

RzLobJop::RzLobJop() = default;
// Parts keep all their data in the shared DdoState, so the base class copies everything.
RzLobJop::RzLobJop(const RzLobJop& other) : RzDDO(other) {}
RzLobJop& RzLobJop::operator=(const RzLobJop& other) {
    RzDDO::operator=(other);
    return *this;
}
RzLobJop::~RzLobJop() = default;
RzLobJop* RzLobJop::copy() const { return new RzLobJop(*this); }

// Only marks the part; the type is stored by add or update. The limit counts characters, not
// bytes.
void RzLobJop::setMimeType(const RzString& mimeType) {
    if (codePoints(mimeType.str()) > 128) RZ_RAISE(rzerr::kTextTooLong, "MIME type longer than 128 characters");
    d_->mime = mimeType.str();
    d_->partDirty = true;
}

RzString RzLobJop::getMimeType() const { return RzString(d_->mime); }

void RzLobJop::setPartNumber(std::int32_t number) {
    if (number < 0) RZ_RAISE(rzerr::kBadValue, "part number below 0");
    d_->partNumber = number;
    d_->partDirty = true;
}

std::int32_t RzLobJop::getPartNumber() const { return d_->partNumber; }

// Just remembers the path. The file is read on add or update, or by getContent, so it must still
// exist then, and a missing file is reported there and not here.
void RzLobJop::setContentFromFile(const RzString& path) {
    d_->contentFile = path.str();
    d_->content.clear();
    d_->contentLoaded = false;
    d_->contentInStore = false;
    d_->contentDirty = true;
}

// Replaces a pending client file; of the two setters the last call wins.
void RzLobJop::setContent(const std::string& bytes) {
    d_->content = bytes;
    d_->contentFile.clear();
    d_->contentLoaded = true;
    d_->contentInStore = false;
    d_->contentDirty = true;
}

namespace {
// Runs f on the stored part once its reader is known to hold "ItemQuery" on it.
template <class F>
void readStoredContent(DdoState& s, F&& f) {
    // Needs a part with a datastore and an id; both callers test this first. The privilege is
    // checked at each read, since it may have changed since the part was loaded.
    Connection& c = s.ds->connection();
    c.read([&] {
        requireStored(c, s);
        c.require(effectiveAcl(c, s.id), P_QUERY, s.pid.pidString().str());
        f(c.db);
    });
}
}  // namespace

// Looks in order at the bytes in memory, a pending client file and the store. A client file is
// read anew each time and not kept, whereas stored bytes stay in memory for the next call. A part
// that is not stored and has no content gives an empty string.
std::string RzLobJop::getContent() {
    DdoState& s = *d_;
    if (s.contentLoaded) return s.content;
    if (!s.contentFile.empty()) return readClientFile(s.contentFile);
    if (s.id == 0 || !s.ds) return std::string();
    readStoredContent(s, [&](sqlite3* db) { s.content = readContent(db, s.id); });
    // Set after the read, so an exception leaves the part unloaded and the next call tries again.
    s.contentLoaded = true;
    s.contentInStore = false;
    return s.content;
}

void RzLobJop::setContentChanged() {
    // The ACL property is written whenever it changed; the content again when it was retrieved.
    if (d_->contentLoaded || d_->contentInStore) d_->contentDirty = true;
}

void RzLobJop::writeContentToFile(const RzString& path) {
    RZ_FAULT("writeContentToFile");
    DdoState& s = *d_;
    // Copies directly only when the store holds the current content; unsaved bytes or a pending
    // client file take the path below.
    if (!s.contentLoaded && s.contentFile.empty() && s.id != 0 && s.ds) {
        // Stored bytes go from the store to the file a chunk at a time.
        readStoredContent(s, [&](sqlite3* db) { copyContentToFile(db, s.id, path.str()); });
        return;
    }
    // The bytes are fetched before the output is opened, because opening empties the file, and the
    // path may be that of the pending client file itself.
    std::string bytes = getContent();
    std::ofstream out(path.str(), std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        RZ_RAISE(rzerr::kClientFileUnreadable, "cannot write file " + path.str());
}
