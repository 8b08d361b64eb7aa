/*
 * Implements the connector's operations on an SQLite store: logon, data object creation, queries,
 * check-out, transactions, and the administration of access control lists, privilege sets, groups
 * and MIME types. RzDatastoreJop owns the one Connection, and the management objects keep only a
 * pointer to the datastore and ask connection() for it on each store operation, so they fail
 * cleanly with kNotConnected between sessions. Where an operation has an RZ_FAULT point, it comes
 * before the connection is looked up. Grouped reads and changes run as lambdas passed to c.read or
 * c.write. Results are handed to the caller, in lists that do not own their elements.
 */
#include "platform/connector/rzdatastore.h"

#include "platform/connector/ddoimpl.h"
#include "platform/connector/query.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

using namespace rzimpl;

// ---------------------------------------------------------------- RzDatastoreJop

RzDatastoreJop::RzDatastoreJop() = default;

// Does the same work as disconnect(), without its fault point. An exception must not leave a
// destructor, since that would end the process, so a failing rollback or release is swallowed and
// c_ is still destroyed with the object.
RzDatastoreJop::~RzDatastoreJop() {
    try {
        if (c_) {
            c_->rollbackTx();
            c_->inTx = false;
            c_->releaseCheckouts();
        }
    } catch (...) {}
}

bool RzDatastoreJop::isConnected() const { return c_ != nullptr; }

// The gate to the store for the operations here and for the management objects: it turns a missing
// connection into kNotConnected instead of a null dereference. The reference is good only until
// disconnect(), so it is fetched anew in each call and not kept.
Connection& RzDatastoreJop::connection() const {
    if (!c_) RZ_RAISE(rzerr::kNotConnected, "datastore not connected");
    return *c_;
}

// Builds the Connection in a local pointer and moves it into c_ as the last step. A throw at any
// point before that leaves the datastore unconnected, and connect() can be called again.
void RzDatastoreJop::connect(const RzString& dataSource, const RzString& userId, const RzString& password,
                             const RzString& connectString) {
    RZ_FAULT("connect");
    if (c_) RZ_RAISE(rzerr::kAlreadyConnected, "datastore already connected to " + c_->dataSource);
    if (connectString.length() != 0) RZ_RAISE(rzerr::kInvalidArgument, "connect string must be empty");
    std::string dsn = dataSource.str();
    if (dsn.empty()) RZ_RAISE(rzerr::kDataSourceUnknown, "no data source name given");
    const DataSource* found = nullptr;
    // Kept as a named local because found points into it; the vector has to live until the name,
    // path and lock wait have been used.
    std::vector<DataSource> registry = readRegistry();
    // Names are compared without regard to case and the first match wins. From here on the
    // registry's spelling is used, so datastoreName() may differ in case from what the caller
    // passed.
    for (const auto& d : registry)
        if (sameNoCase(d.name, dsn)) {
            found = &d;
            break;
        }
    if (!found) RZ_RAISE(rzerr::kDataSourceUnknown, "data source " + dsn + " is not in the registry " + registryFile());

    auto c = std::make_unique<Connection>();
    c->dataSource = found->name;
    c->storePath = found->path;
    c->lockWaitMs = found->lockWaitMs;
    c->db = takeStore(found->path, found->lockWaitMs);
    // Checked before the first query, because the logon below relies on a users table being there.
    if (!isStore(c->db)) RZ_RAISE(rzerr::kDataSourceUnknown, "file of data source " + found->name + " is not a store");

    // One answer for an unknown user and a wrong password, with the same work done for both.
    std::string salt, stored;
    std::int32_t iterations = 0;
    bool known = false, disabled = false;
    {
        // The name is taken from the row and not from the argument, so userName(), check-out marks
        // and the own-groups test use the stored spelling.
        Stmt q(c->db, "SELECT id, name, hash, salt, iterations, disabled, admin FROM users WHERE name = ?1");
        q.bind(1, userId.str());
        if (q.step()) {
            known = true;
            c->userId = q.integer(0);
            c->user = q.text(1);
            stored = q.blob(2);
            salt = q.blob(3);
            iterations = static_cast<std::int32_t>(q.integer(4));
            disabled = q.integer(5) != 0;
            c->admin = q.integer(6) != 0;
        }
    }
    // An unknown name gets the highest iteration count of the stored users and a placeholder salt
    // and hash, so that one full hash is computed here too. COALESCE turns the NULL that MAX gives
    // for an empty table into 0.
    if (!known) {
        Stmt q(c->db, "SELECT COALESCE(MAX(iterations), 0) FROM users");
        q.step();
        iterations = static_cast<std::int32_t>(q.integer(0));
        salt = std::string(16, '\0');
        stored = std::string(32, '\1');
    }
    const bool matches = known ? passwordMatches(password.str(), salt, iterations, stored)
                               : sameBytes(hashPassword(password.str(), salt, iterations), stored);
    // The test of known is needed besides matches: a comparison against the placeholder hash must
    // never log anyone on, whatever it yields.
    if (!matches || !known) RZ_RAISE(rzerr::kLogonRefused, "logon to " + found->name + " refused");
    // Comes after the password check, so that only a caller who gave the right password is told
    // that the account is disabled.
    if (disabled) RZ_RAISE(rzerr::kAccountDisabled, "account " + c->user + " is disabled");

    // No store write at logon: a transaction of another connection must not hold logons up.
    static std::atomic<std::uint64_t> counter{0};
    // The mark joins host, process id, process start time and a running number. The start time
    // tells apart two processes that got the same id one after the other, and the number tells
    // apart connections within one process: the second logon of process 4711 ends in ":2". The
    // counter is atomic because several threads may log on at once.
    c->markLive(currentHostName() + ":" + std::to_string(currentPid()) + ":" +
                std::to_string(currentProcessStartTime()) + ":" + std::to_string(++counter));
    // Set only when every check has passed; a Connection dropped by one of the throws above is
    // destroyed before this line is reached.
    c->keepDb = true;
    c_ = std::move(c);
}

// Does nothing when not connected, so it can be called twice. An open transaction is rolled back,
// not committed. The rollback comes before the release of the check-outs, so that the release is
// not part of the work being undone, and c_ goes last because both steps need it.
void RzDatastoreJop::disconnect() {
    RZ_FAULT("disconnect");
    if (!c_) return;
    c_->rollbackTx();
    c_->inTx = false;
    c_->releaseCheckouts();
    c_.reset();
}

RzString RzDatastoreJop::datastoreName() const { return RzString(connection().dataSource); }
RzString RzDatastoreJop::userName() const { return RzString(connection().user); }

// Reads the registry and needs no connection, so it can be used to choose a data source before
// connect(). The caller deletes the elements as well as the list.
rzCollection* RzDatastoreJop::listDataSources() const {
    RZ_FAULT("listDataSources");
    auto* out = new rzCollection(false);
    for (const auto& d : readRegistry()) out->addElement(new RzServerDef(d.name.c_str()));
    return out;
}

// Makes a new object in memory, not bound to a stored one. The kind must agree with the type's
// classification: RZ_KIND_PART for types of class RZ_CLASS_PART, RZ_KIND_ITEM for all others; any
// other pairing raises kInvalidArgument.
RzDDO* RzDatastoreJop::createDDO(const RzString& itemType, std::int16_t kind) {
    RZ_FAULT("createDDO");
    Connection& c = connection();
    TypePtr t = c.type(itemType.str());
    if (kind == RZ_KIND_ITEM && t->classification != RZ_CLASS_PART) return newObject(this, K_ITEM, t, nullptr);
    if (kind == RZ_KIND_PART && t->classification == RZ_CLASS_PART) return newObject(this, K_PART, t, nullptr);
    RZ_RAISE(rzerr::kInvalidArgument, "kind " + std::to_string(kind) + " does not fit item type " + t->name);
}

// Binds a new object to the id in the text without loading its attributes. The type name decides
// the object's kind: a part or item type first, then a component type, and otherwise an item
// without a type.
RzDDO* RzDatastoreJop::createDDO(const RzString& pid) {
    RZ_FAULT("createDDO");
    Connection& c = connection();
    std::string text = pid.str();
    // The last dot separates name and number. For "PvoEmail.42" dot is 8 and the size 11, so 11 -
    // 8 = 3 leaves two digits. The limit of 19 includes the dot and so allows at most 18 digits,
    // which fit 64 bits; stoll below therefore cannot overflow. A missing dot, an empty name and
    // an empty number are refused as well.
    std::size_t dot = text.rfind('.');
    bool ok = dot != std::string::npos && dot > 0 && dot + 1 < text.size() && text.size() - dot <= 19 &&
              validTypeName(text.substr(0, dot));
    // Digits only: a sign or a blank, which stoll would accept, makes the id malformed. When ok is
    // already false the loop does not run, so the position computed from a missing dot is never
    // used.
    for (std::size_t i = dot + 1; ok && i < text.size(); ++i) ok = text[i] >= '0' && text[i] <= '9';
    if (!ok) RZ_RAISE(rzerr::kBadPid, "malformed persistent id \"" + text + "\"");
    std::string name = text.substr(0, dot);
    std::int64_t id = std::stoll(text.substr(dot + 1));
    RzDDO* out = nullptr;
    if (TypePtr t = c.findType(name)) {
        out = newObject(this, t->classification == RZ_CLASS_PART ? K_PART : K_ITEM, t, nullptr);
    } else {
        // No item type has this name, so it is looked for among the component types. The first
        // type that has such a component supplies both definitions, and the object becomes a
        // child.
        for (const auto& t2 : c.allTypes())
            if (const ComponentDef* comp = t2->component(name)) {
                out = newObject(this, K_CHILD, t2, comp);
                break;
            }
        // An id of no known type names no stored object: the next store call says so (7010).
        if (!out) out = newObject(this, K_ITEM, nullptr, nullptr);
    }
    // typeName comes from the id and not from the type found, which matters for components and for
    // unknown names. The id's text is kept as given: "PvoEmail.042" binds to id 42 but still reads
    // "PvoEmail.042".
    DdoState& s = Access::state(*out);
    s.typeName = name;
    s.id = id;
    s.pid.setPidString(text.c_str());
    return out;
}

RzDDO* RzDatastoreJop::createDDO(const RzPidJop& pid) { return createDDO(pid.pidString()); }

// The component is looked up within the given item type only, and the new object carries both
// definitions. It is neither stored nor attached to a parent here.
RzDDO* RzDatastoreJop::createChildDDO(const RzString& itemType, const RzString& componentType) {
    RZ_FAULT("createChildDDO");
    Connection& c = connection();
    TypePtr t = c.type(itemType.str());
    const ComponentDef* comp = t->component(componentType.str());
    if (!comp)
        RZ_RAISE(rzerr::kItemTypeNotFound, "item type " + t->name + " has no component type " + componentType.str());
    return newObject(this, K_CHILD, t, comp);
}

// Runs in three steps: read the options, parse the query, then run it in one unit of work that
// filters the hits by privilege, checks items out if asked, and loads the objects. Options and
// query text are checked before the store is searched, so a bad call changes nothing.
RzAny RzDatastoreJop::evaluate(const RzString& query, std::int16_t queryKind, const RzNVPair* options) {
    RZ_FAULT("evaluate");
    Connection& c = connection();
    if (queryKind != RZ_QUERY_PATH)
        RZ_RAISE(rzerr::kInvalidArgument, "query kind " + std::to_string(queryKind) + " is not supported");
    if (!options) RZ_RAISE(rzerr::kInvalidArgument, "no option array");
    // The defaults when an option is not given: no limit on the hits, and attributes and children
    // are loaded.
    std::int32_t maxResults = 0, option = RZ_RETRIEVE_ATTRIBUTES | RZ_RETRIEVE_CHILDREN;
    bool ended = false;
    // The array has no length argument, so the element named "End" closes it and has to be among
    // the first 32. Names are compared exactly, a repeated option overrides the earlier one, and
    // the value of "End" is not looked at.
    for (int i = 0; i < 32 && !ended; ++i) {
        std::string name = options[i].getName().str();
        RzAny value = options[i].getValue();
        if (name == "End") ended = true;
        else if (name == "MAX_RESULTS") maxResults = value.asLong();
        else if (name == "RETRIEVE_OPTION") option = value.asLong();
        else RZ_RAISE(rzerr::kInvalidArgument, "unknown query option \"" + name + "\"");
    }
    if (!ended) RZ_RAISE(rzerr::kInvalidArgument, "option array without \"End\"");
    if (maxResults < 0) RZ_RAISE(rzerr::kInvalidArgument, "MAX_RESULTS below 0");
    checkRetrieveOption(option);

    Query parsed = parseQuery(query.str());
    // Owns its elements, so objects already loaded are deleted when a later one throws.
    rzCollection results(true);
    auto run = [&] {
        std::vector<Hit> hits = runQuery(c, parsed);
        // Two small caches keep the privilege test cheap: item to ACL code, and ACL code to
        // privilege bits. With 200 hits in three items under one ACL, storedRow is called three
        // times and privileges once. They live for one call only, so a changed list takes effect
        // with the next query.
        std::map<std::int64_t, std::uint32_t> privs;  // per ACL, for this call
        std::map<std::int64_t, std::int64_t> itemAcl;
        std::vector<Hit> visible;
        for (const Hit& h : hits) {
            auto acl = itemAcl.find(h.rootId);
            if (acl == itemAcl.end()) acl = itemAcl.emplace(h.rootId, storedRow(c, h.rootId).aclCode).first;
            auto p = privs.find(acl->second);
            if (p == privs.end()) p = privs.emplace(acl->second, c.privileges(acl->second)).first;
            // Both bits are required. A hit that lacks either is left out silently; the caller
            // gets a shorter result and no error.
            if ((p->second & (P_QUERY | P_TYPEQUERY)) != (P_QUERY | P_TYPEQUERY)) continue;
            visible.push_back(h);
            // The limit counts visible hits, not found ones: with MAX_RESULTS 2 and the first of
            // four hits hidden, the second and third are returned. Stopping here also spares the
            // privilege lookups for the rest.
            if (maxResults > 0 && static_cast<std::int32_t>(visible.size()) >= maxResults) break;
        }
        if (option & RZ_RETRIEVE_CHECKOUT) {
            // Several hits can be components of the same item, so each root item is checked out
            // once. This runs on the visible hits only; hidden hits and those beyond the limit are
            // not checked out.
            std::set<std::int64_t> done;
            for (const Hit& h : visible)
                if (done.insert(h.rootId).second)
                    checkOutItem(c, h.rootId, h.type->name + "." + std::to_string(h.rootId));
        }
        for (const Hit& h : visible) {
            // Held by a unique_ptr until results takes it over, so a throwing loadObject does not
            // leak the object.
            std::unique_ptr<RzDDO> ddo(newObject(this, h.comp ? K_CHILD : K_ITEM, h.type, h.comp));
            DdoState& s = Access::state(*ddo);
            s.id = h.id;
            s.pid.setPidString((s.typeName + "." + std::to_string(h.id)).c_str());
            // The check-out bit is taken out because the check-out has already been done above for
            // the root items.
            loadObject(c, s, option & ~RZ_RETRIEVE_CHECKOUT);
            results.addElement(ddo.release());
        }
    };
    // A check-out changes the store and therefore needs the write path; a plain query stays on the
    // read path.
    if (option & RZ_RETRIEVE_CHECKOUT) c.write(run);
    else c.read(run);
    // RzAny copies the collection, and since results owns its elements the copy holds objects of
    // its own. The caller's value therefore outlives the local list.
    return RzAny(results);
}

// Accepts only items created by this datastore; parts and children are refused. The stored object
// is verified in the same write as the check-out.
void RzDatastoreJop::checkOut(RzDDO* ddo) {
    RZ_FAULT("checkOut");
    Connection& c = connection();
    if (!ddo) RZ_RAISE(rzerr::kInvalidArgument, "null data object");
    DdoState& s = Access::state(*ddo);
    if (s.ds != this) RZ_RAISE(rzerr::kInvalidArgument, "data object of another datastore");
    if (s.kind != K_ITEM) RZ_RAISE(rzerr::kInvalidArgument, "only items are checked out");
    c.write([&] {
        requireStored(c, s);
        checkOutItem(c, s.id, s.pid.pidString().str());
    });
    // Set after the write has succeeded, so a failed check-out leaves the object's own mark as it
    // was.
    s.checkedOutBy = c.user;
}

// Unlike checkOut() it does not test the kind, only that the object has an id. Checking in an item
// that nobody holds succeeds without a change.
void RzDatastoreJop::checkIn(RzDDO* ddo) {
    RZ_FAULT("checkIn");
    Connection& c = connection();
    if (!ddo) RZ_RAISE(rzerr::kInvalidArgument, "null data object");
    DdoState& s = Access::state(*ddo);
    if (s.ds != this) RZ_RAISE(rzerr::kInvalidArgument, "data object of another datastore");
    if (s.id == 0) RZ_RAISE(rzerr::kBadPid, "object not bound to a stored item");
    c.write([&] {
        // The holder is read inside the same write as the delete, so the decision and the change
        // belong together. Holder::None leaves only the lambda: the mark on the object is still
        // cleared below, which also tidies up an outdated one.
        Connection::Holder holder = c.checkoutHolder(s.id, true);
        if (holder == Connection::Holder::None) return;
        if (holder == Connection::Holder::Other)
            RZ_RAISE(rzerr::kCheckedOutElsewhere, s.pid.pidString().str() + " is checked out by another connection");
        Stmt(c.db, "DELETE FROM checkouts WHERE item_id = ?1").bind(1, s.id).run();
    });
    s.checkedOutBy.clear();
}

// Transactions do not nest; a second start raises kTransactionOpen and leaves the first one open.
// inTx is set after begin(), so a failed begin does not count as an open transaction.
void RzDatastoreJop::startTransaction() {
    RZ_FAULT("startTransaction");
    Connection& c = connection();
    if (c.inTx) RZ_RAISE(rzerr::kTransactionOpen, "a transaction is already open");
    c.begin();
    c.inTx = true;
}

// Without an open transaction this is a no-op, not an error. inTx is cleared before the store
// call, so inTransaction() gives false afterwards even when commitTx throws.
void RzDatastoreJop::commit() {
    RZ_FAULT("commit");
    Connection& c = connection();
    if (!c.inTx) return;
    c.inTx = false;
    c.commitTx();
}

void RzDatastoreJop::rollback() {
    RZ_FAULT("rollback");
    Connection& c = connection();
    if (!c.inTx) return;
    c.inTx = false;
    c.rollbackTx();
}

bool RzDatastoreJop::inTransaction() const { return c_ && c_->inTx; }

// Created at the first call and then reused; the pointer stays the datastore's and must not be
// deleted. The object may be fetched before connect(), since it looks for the connection only when
// it is used.
RzUserMgmtJop* RzDatastoreJop::userMgmt() {
    if (!users_) users_ = std::make_unique<RzUserMgmtJop>(this);
    return users_.get();
}

RzDatastoreDefJop* RzDatastoreJop::datastoreDef() {
    if (!def_) def_ = std::make_unique<RzDatastoreDefJop>(this);
    return def_.get();
}

namespace {

// Turns an internal type definition into the public one, which shares nothing with it: relations
// are rebuilt and the ACL code is given both as a number and as the name found for it. The caller
// owns the result.
RzItemTypeDefJop* makeTypeDef(Connection& c, const TypeDef& t) {
    std::vector<RzItemTypeRelationDefJop> rels;
    for (const auto& r : t.relations) rels.emplace_back(r.target.c_str(), r.defaultAcl.c_str());
    return new RzItemTypeDefJop(t.name.c_str(), t.classification, c.aclName(t.aclCode).c_str(),
                                static_cast<std::int32_t>(t.aclCode), t.description.c_str(), rels);
}

}  // namespace

rzCollection* RzDatastoreJop::listEntities() {
    RZ_FAULT("listEntities");
    Connection& c = connection();
    auto out = std::make_unique<rzCollection>(false);
    // The list does not own its elements and would not delete them on a throw. The definitions
    // therefore stay in unique_ptrs until all are built and are handed over at the end; the other
    // list operations below use the same pattern.
    std::vector<std::unique_ptr<RzItemTypeDefJop>> defs;
    for (const auto& t : c.allTypes()) defs.emplace_back(makeTypeDef(c, *t));
    for (auto& d : defs) out->addElement(d.release());
    return out.release();
}

RzString* RzDatastoreJop::listEntityNames(std::int32_t& count) {
    Connection& c = connection();
    std::vector<std::string> names;
    for (const auto& t : c.allTypes()) names.push_back(t->name);
    return namesArray(names, count);
}

// Gives the names held in the attributes' full field, in the order of the type definition, and
// sets count through namesArray.
RzString* RzDatastoreJop::listEntityAttrNames(const RzString& itemType, std::int32_t& count) {
    Connection& c = connection();
    TypePtr t = c.type(itemType.str());
    std::vector<std::string> names;
    for (const auto& a : t->attrs) names.push_back(a.full);
    return namesArray(names, count);
}

// ---------------------------------------------------------------- definitions

rzEntityDef::rzEntityDef(const RzString& name) : name_(name) {}
rzEntityDef::~rzEntityDef() = default;

RzItemTypeRelationDefJop::RzItemTypeRelationDefJop(const RzString& target, const RzString& defaultAcl)
    : target_(target), defaultAcl_(defaultAcl) {}
RzItemTypeRelationDefJop* RzItemTypeRelationDefJop::copy() const { return new RzItemTypeRelationDefJop(*this); }

RzItemTypeDefJop::RzItemTypeDefJop(const RzString& name, std::int16_t classification, const RzString& aclName,
                                   std::int32_t aclCode, const RzString& description,
                                   const std::vector<RzItemTypeRelationDefJop>& relations)
    : rzEntityDef(name),
      classification_(classification),
      aclName_(aclName),
      aclCode_(aclCode),
      description_(description),
      relations_(relations) {}

// Gives copies in a list that does not own them, so the caller deletes the elements and the list,
// and changing them does not affect this definition.
rzCollection* RzItemTypeDefJop::retrieveItemTypeRelations() const {
    auto* out = new rzCollection(false);
    for (const auto& r : relations_) out->addElement(r.copy());
    return out;
}

RzItemTypeDefJop* RzItemTypeDefJop::copy() const { return new RzItemTypeDefJop(*this); }

RzDatastoreDefJop::RzDatastoreDefJop(RzDatastoreJop* datastore) : ds_(datastore) {}
RzDatastoreDefJop::~RzDatastoreDefJop() = default;
rzCollection* RzDatastoreDefJop::listEntities() { return ds_->listEntities(); }

RzItemTypeDefJop* RzDatastoreDefJop::retrieveEntity(const RzString& itemType) {
    RZ_FAULT("retrieveEntity");
    Connection& c = ds_->connection();
    return makeTypeDef(c, *c.type(itemType.str()));
}

RzDatastoreExtJop* RzDatastoreDefJop::extension() {
    if (!ext_) ext_ = std::make_unique<RzDatastoreExtJop>(ds_);
    return ext_.get();
}

// Created together with the extension, unlike the objects that are made at first use. That is
// possible without a connection because only the datastore pointer is stored.
RzDatastoreExtJop::RzDatastoreExtJop(RzDatastoreJop* datastore)
    : auth_(std::make_unique<RzAuthorizationMgmtJop>(datastore)) {}
RzDatastoreExtJop::~RzDatastoreExtJop() = default;
RzAuthorizationMgmtJop* RzDatastoreExtJop::authorizationMgmt() { return auth_.get(); }

// ---------------------------------------------------------------- authorization

RzAuthorizationMgmtJop::RzAuthorizationMgmtJop(RzDatastoreJop* datastore) : ds_(datastore) {}

namespace {

// One loader for both keys: byName selects the statement and which of code and name is used; the
// other is ignored. Gives null when there is no such set, and leaves it to the caller whether that
// is an error.
RzPrivilegeSetJop* loadPrivilegeSet(Connection& c, bool byName, std::int64_t code, const std::string& name) {
    Stmt q(c.db, byName ? "SELECT code, name, description FROM privsets WHERE name = ?1"
                        : "SELECT code, name, description FROM privsets WHERE code = ?1");
    if (byName) q.bind(1, name);
    else q.bind(1, code);
    if (!q.step()) return nullptr;
    auto set = std::make_unique<RzPrivilegeSetJop>();
    set->setCode(static_cast<std::int32_t>(q.integer(0)));
    set->setName(q.text(1).c_str());
    set->setDescription(q.text(2).c_str());
    // The position column keeps the order in which addPrivilegeSet() received the names. q stays
    // on its row meanwhile, because its code is the key for this second read.
    Stmt p(c.db, "SELECT name FROM privset_privs WHERE code = ?1 ORDER BY position");
    p.bind(1, q.integer(0));
    while (p.step()) set->addPrivilege(p.text(0).c_str());
    return set.release();
}

RzPrivilegeSetJop* privilegeSetByCode(Connection& c, std::int64_t code) { return loadPrivilegeSet(c, false, code, ""); }

RzAccessControlListJop* loadAcl(Connection& c, bool byName, std::int64_t code, const std::string& name) {
    // This reserved name is never found by name, even if a row carries it. The lookup by code has
    // no such exception.
    if (byName && name == "DEFAULTACL") return nullptr;
    Stmt q(c.db, byName ? "SELECT code, name, description FROM acls WHERE name = ?1"
                        : "SELECT code, name, description FROM acls WHERE code = ?1");
    if (byName) q.bind(1, name);
    else q.bind(1, code);
    if (!q.step()) return nullptr;
    auto acl = std::make_unique<RzAccessControlListJop>();
    acl->setCode(static_cast<std::int32_t>(q.integer(0)));
    acl->setName(q.text(1).c_str());
    acl->setDescription(q.text(2).c_str());
    // The entries with their privilege sets and the sets' privileges in one read (a row per
    // privilege), instead of two queries per entry.
    Stmt e(c.db,
           "SELECT e.rowid, e.name, e.kind, s.code, s.name, s.description, p.name FROM acl_entries e "
           "LEFT JOIN privsets s ON s.code = e.privset_code LEFT JOIN privset_privs p ON p.code = s.code "
           "WHERE e.acl_code = ?1 ORDER BY e.position, e.rowid, p.position");
    e.bind(1, q.integer(0));
    bool more = e.step();
    // Each round consumes all rows of one entry: an entry whose set has three privileges spans
    // three rows and becomes one RzACLData. The rowid marks the change to the next entry.
    while (more) {
        const std::int64_t row = e.integer(0);
        RzACLData entry;
        entry.setUserName(e.text(1).c_str());
        entry.setEntryKind(static_cast<std::int16_t>(e.integer(2)));
        const bool hasSet = !e.isNull(3);
        RzPrivilegeSetJop set;
        if (hasSet) {
            set.setCode(static_cast<std::int32_t>(e.integer(3)));
            set.setName(e.text(4).c_str());
            set.setDescription(e.text(5).c_str());
        }
        // The current row is handled first and the next fetched afterwards. The step has to come
        // before the rowid comparison, so that no column is read once the rows have run out.
        do {
            if (hasSet && !e.isNull(6)) set.addPrivilege(e.text(6).c_str());
        } while ((more = e.step()) && e.integer(0) == row);
        // Added only now because the set has to have its privileges before it is passed on. An
        // entry without a stored set is still listed, with no set assigned.
        if (hasSet) entry.setPrivilegeSet(set);
        acl->addEntry(entry);
    }
    return acl.release();
}

// Checks a list before it is written, inside the caller's write so that the result still holds
// when the rows are stored. selfCode is the list's own code, or -1 for a new one that has none
// yet.
void checkAcl(Connection& c, const RzAccessControlListJop& acl, std::int64_t selfCode) {
    std::string name = acl.getName().str();
    if (!validAclName(name))
        RZ_RAISE(rzerr::kInvalidName, "invalid or reserved access control list name \"" + name + "\"");
    if (acl.getDescription().length() > 254) RZ_RAISE(rzerr::kBadValue, "description longer than 254 characters");
    // The list's own row is left out, so an update that keeps the name is not reported as a
    // duplicate.
    Stmt q(c.db, "SELECT code FROM acls WHERE name = ?1 AND code <> ?2");
    q.bind(1, name).bind(2, selfCode);
    if (q.step()) RZ_RAISE(rzerr::kDuplicateName, "access control list " + name + " already exists");
    const rzCollection* entries = acl.getEntries();
    std::vector<std::pair<std::string, std::int16_t>> seen;
    for (std::int32_t i = 1; entries && i <= entries->count(); ++i) {
        auto* e = static_cast<const RzACLData*>(entries->elementAt(i));
        std::int16_t kind = e->getEntryKind();
        if (kind != RZ_ENTRY_USER && kind != RZ_ENTRY_GROUP && kind != RZ_ENTRY_PUBLIC)
            RZ_RAISE(rzerr::kBadValue, "entry kind " + std::to_string(kind) + " is not 0, 1 or 3");
        // An entry is identified by name, ignoring case, together with kind: "Sales" and "SALES"
        // as two groups are refused, but one user and one group of that name may stand side by
        // side.
        for (const auto& [n, k] : seen)
            if (k == kind && sameNoCase(n, e->getUserName().str()))
                RZ_RAISE(rzerr::kDuplicateAclEntry, "entry " + n + " of kind " + std::to_string(kind) + " twice");
        seen.emplace_back(e->getUserName().str(), kind);
        // Only the code of the set is checked and later stored. The name and privileges in the
        // caller's set object have no effect here.
        Stmt p(c.db, "SELECT 1 FROM privsets WHERE code = ?1");
        p.bind(1, static_cast<std::int64_t>(e->getPrivilegeSet()->getCode()));
        if (!p.step())
            RZ_RAISE(rzerr::kPrivilegeSetNotFound,
                     "privilege set " + std::to_string(e->getPrivilegeSet()->getCode()) + " not found");
    }
}

// Replaces the entries as a whole: the old rows are deleted and the current list inserted, so
// removed and reordered entries need no comparison. For a new list the delete finds nothing. Both
// callers run it inside c.write after checkAcl.
void writeEntries(Connection& c, const RzAccessControlListJop& acl, std::int64_t code) {
    Stmt(c.db, "DELETE FROM acl_entries WHERE acl_code = ?1").bind(1, code).run();
    const rzCollection* entries = acl.getEntries();
    // Collection positions count from 1, and the same number is stored as the position that
    // loadAcl sorts by, so the entries come back in the caller's order.
    for (std::int32_t i = 1; entries && i <= entries->count(); ++i) {
        auto* e = static_cast<const RzACLData*>(entries->elementAt(i));
        Stmt(c.db, "INSERT INTO acl_entries(acl_code, position, name, kind, privset_code) VALUES(?1, ?2, ?3, ?4, ?5)")
            .bind(1, code)
            .bind(2, static_cast<std::int64_t>(i))
            .bind(3, e->getUserName().str())
            .bind(4, static_cast<std::int64_t>(e->getEntryKind()))
            .bind(5, static_cast<std::int64_t>(e->getPrivilegeSet()->getCode()))
            .run();
    }
}

}  // namespace

// An unknown name gives null, not an exception, so callers have to test the result. The list
// returned is the caller's and is not connected to the stored one; changes need
// updateAccessControlList().
RzAccessControlListJop* RzAuthorizationMgmtJop::retrieveAccessControlList(const RzString& name) {
    RZ_FAULT("retrieveAccessControlList");
    Connection& c = ds_->connection();
    RzAccessControlListJop* out = nullptr;
    c.read([&] { out = loadAcl(c, true, 0, name.str()); });
    return out;
}

RzAccessControlListJop* RzAuthorizationMgmtJop::retrieveAccessControlList(std::int32_t code) {
    RZ_FAULT("retrieveAccessControlList");
    Connection& c = ds_->connection();
    RzAccessControlListJop* out = nullptr;
    c.read([&] { out = loadAcl(c, false, code, ""); });
    return out;
}

rzCollection* RzAuthorizationMgmtJop::listAccessControlLists() {
    RZ_FAULT("listAccessControlLists");
    Connection& c = ds_->connection();
    auto out = std::make_unique<rzCollection>(false);
    std::vector<std::unique_ptr<RzAccessControlListJop>> acls;
    c.read([&] {
        // The codes are collected first and each list is then loaded by code, all in one read so
        // that the lists belong to the same state of the store.
        std::vector<std::int64_t> codes;
        Stmt q(c.db, "SELECT code FROM acls ORDER BY code");
        while (q.step()) codes.push_back(q.integer(0));
        for (std::int64_t code : codes) acls.emplace_back(loadAcl(c, false, code, ""));
    });
    for (auto& a : acls) out->addElement(a.release());
    return out.release();
}

// The row of the list has to be inserted first, because its generated code is the key of the
// entries.
void RzAuthorizationMgmtJop::addAccessControlList(RzAccessControlListJop* acl) {
    RZ_FAULT("addAccessControlList");
    Connection& c = ds_->connection();
    if (!acl) RZ_RAISE(rzerr::kInvalidArgument, "null access control list");
    c.requireAdmin("adding an access control list");
    std::int64_t code = 0;
    c.write([&] {
        checkAcl(c, *acl, -1);
        Stmt(c.db, "INSERT INTO acls(name, description) VALUES(?1, ?2)")
            .bind(1, acl->getName().str())
            .bind(2, acl->getDescription().str())
            .run();
        code = lastInsertId(c);
        writeEntries(c, *acl, code);
    });
    // Assigned after the write has ended, so the caller's object never carries the code of a list
    // that was not stored.
    acl->setCode(static_cast<std::int32_t>(code));
}

// The list is identified by its code, so a changed name renames it. Name, description and all
// entries are taken from the object; nothing is merged with what is stored.
void RzAuthorizationMgmtJop::updateAccessControlList(RzAccessControlListJop* acl) {
    RZ_FAULT("updateAccessControlList");
    Connection& c = ds_->connection();
    if (!acl) RZ_RAISE(rzerr::kInvalidArgument, "null access control list");
    c.requireAdmin("changing an access control list");
    c.write([&] {
        // Needed because an UPDATE that matches no row is not an error in SQLite: without it an
        // unknown code would go on to store entries for a list that does not exist.
        Stmt q(c.db, "SELECT 1 FROM acls WHERE code = ?1");
        q.bind(1, static_cast<std::int64_t>(acl->getCode()));
        if (!q.step())
            RZ_RAISE(rzerr::kAclNotFound, "access control list " + std::to_string(acl->getCode()) + " not found");
        checkAcl(c, *acl, acl->getCode());
        Stmt(c.db, "UPDATE acls SET name = ?1, description = ?2 WHERE code = ?3")
            .bind(1, acl->getName().str())
            .bind(2, acl->getDescription().str())
            .bind(3, static_cast<std::int64_t>(acl->getCode()))
            .run();
        writeEntries(c, *acl, acl->getCode());
    });
}

// Only the code of the argument counts. The object itself stays the caller's and is not changed.
void RzAuthorizationMgmtJop::deleteAccessControlList(RzAccessControlListJop* acl) {
    RZ_FAULT("deleteAccessControlList");
    Connection& c = ds_->connection();
    if (!acl) RZ_RAISE(rzerr::kInvalidArgument, "null access control list");
    c.requireAdmin("deleting an access control list");
    std::int64_t code = acl->getCode();
    c.write([&] {
        // The name is read from the store, since the argument's may be outdated, and the search
        // for relations below depends on it.
        Stmt q(c.db, "SELECT name FROM acls WHERE code = ?1");
        q.bind(1, code);
        if (!q.step()) RZ_RAISE(rzerr::kAclNotFound, "access control list " + std::to_string(code) + " not found");
        std::string name = q.text(0);
        // Objects and item types refer to a list by code, relations by name, hence the two
        // parameters. One reference of either sort is enough to refuse the deletion.
        Stmt use(c.db,
                 "SELECT 1 WHERE EXISTS (SELECT 1 FROM objects WHERE acl_code = ?1)"
                 " OR EXISTS (SELECT 1 FROM itemtypes WHERE acl_code = ?1)"
                 " OR EXISTS (SELECT 1 FROM relations WHERE default_acl = ?2)");
        use.bind(1, code).bind(2, name);
        if (use.step()) RZ_RAISE(rzerr::kAclInUse, "access control list " + name + " is in use");
        // Entries go before the list they belong to, so that no entry refers to a missing list
        // between the two statements.
        Stmt(c.db, "DELETE FROM acl_entries WHERE acl_code = ?1").bind(1, code).run();
        Stmt(c.db, "DELETE FROM acls WHERE code = ?1").bind(1, code).run();
    });
}

RzPrivilegeSetJop* RzAuthorizationMgmtJop::retrievePrivilegeSet(const RzString& name) {
    RZ_FAULT("retrievePrivilegeSet");
    Connection& c = ds_->connection();
    RzPrivilegeSetJop* out = nullptr;
    c.read([&] { out = loadPrivilegeSet(c, true, 0, name.str()); });
    return out;
}

rzCollection* RzAuthorizationMgmtJop::listPrivilegeSets() {
    RZ_FAULT("listPrivilegeSets");
    Connection& c = ds_->connection();
    auto out = std::make_unique<rzCollection>(false);
    std::vector<std::unique_ptr<RzPrivilegeSetJop>> sets;
    c.read([&] {
        std::vector<std::int64_t> codes;
        Stmt q(c.db, "SELECT code FROM privsets ORDER BY code");
        while (q.step()) codes.push_back(q.integer(0));
        for (std::int64_t code : codes) sets.emplace_back(privilegeSetByCode(c, code));
    });
    for (auto& s : sets) out->addElement(s.release());
    return out.release();
}

// Finds the sets that hold exactly the given privileges, in whatever order they are stored or
// asked for. The result is sorted by code and may be empty.
rzCollection* RzAuthorizationMgmtJop::listPrivilegeSets(const std::vector<RzString>& privileges) {
    RZ_FAULT("listPrivilegeSets");
    Connection& c = ds_->connection();
    std::vector<std::string> distinct;
    for (const RzString& p : privileges)
        if (std::find(distinct.begin(), distinct.end(), p.str()) == distinct.end()) distinct.push_back(p.str());
    // One pass over the privileges of all sets (a set holds each name once) instead of loading every set.
    std::string sql = "SELECT code FROM privset_privs GROUP BY code HAVING count(*) = ?1 AND sum(name IN (";
    // Parameters 1 and 2 are the two counts, so the names start at 3: two names give "?3, ?4". The
    // values are bound and never become part of the SQL text.
    for (std::size_t i = 0; i < distinct.size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(i + 3);
    sql += ")) = ?2 ORDER BY code";
    // A set without privileges has no row in privset_privs and so forms no group; asking for none
    // needs this query. Its ?1 = ?2 compares 0 with 0 and is there so that both counts can be
    // bound in either case.
    if (distinct.empty())
        sql = "SELECT code FROM privsets WHERE ?1 = ?2 AND code NOT IN (SELECT code FROM privset_privs) ORDER BY code";
    auto out = std::make_unique<rzCollection>(false);
    std::vector<std::unique_ptr<RzPrivilegeSetJop>> sets;
    c.read([&] {
        std::vector<std::int64_t> codes;
        Stmt q(c.db, sql);
        q.bind(1, static_cast<std::int64_t>(privileges.size())).bind(2, static_cast<std::int64_t>(distinct.size()));
        for (std::size_t i = 0; i < distinct.size(); ++i) q.bind(static_cast<int>(i + 3), distinct[i]);
        while (q.step()) codes.push_back(q.integer(0));
        for (std::int64_t code : codes) sets.emplace_back(privilegeSetByCode(c, code));
    });
    for (auto& s : sets) out->addElement(s.release());
    return out.release();
}

// Name, description and privilege names are checked before the write begins, so bad input does not
// take up the store. Only the test for a duplicate name needs the store and is made inside the
// write.
void RzAuthorizationMgmtJop::addPrivilegeSet(RzPrivilegeSetJop* set) {
    RZ_FAULT("addPrivilegeSet");
    Connection& c = ds_->connection();
    if (!set) RZ_RAISE(rzerr::kInvalidArgument, "null privilege set");
    c.requireAdmin("adding a privilege set");
    std::string name = set->getName().str();
    if (!validAclName(name)) RZ_RAISE(rzerr::kInvalidName, "invalid or reserved privilege set name \"" + name + "\"");
    if (set->getDescription().length() > 254) RZ_RAISE(rzerr::kBadValue, "description longer than 254 characters");
    for (const auto& p : set->privileges())
        if (!privilegeByName(p)) RZ_RAISE(rzerr::kUnknownPrivilege, "unknown privilege \"" + p + "\"");
    std::int64_t code = 0;
    c.write([&] {
        Stmt q(c.db, "SELECT 1 FROM privsets WHERE name = ?1");
        q.bind(1, name);
        if (q.step()) RZ_RAISE(rzerr::kDuplicateName, "privilege set " + name + " already exists");
        Stmt(c.db, "INSERT INTO privsets(name, description) VALUES(?1, ?2)")
            .bind(1, name)
            .bind(2, set->getDescription().str())
            .run();
        code = lastInsertId(c);
        // Numbers the privileges from 1 in the order of the object, which is the order
        // loadPrivilegeSet() gives them back in.
        std::int64_t position = 1;
        for (const auto& p : set->privileges())
            Stmt(c.db, "INSERT INTO privset_privs(code, position, name) VALUES(?1, ?2, ?3)")
                .bind(1, code)
                .bind(2, position++)
                .bind(3, p)
                .run();
    });
    set->setCode(static_cast<std::int32_t>(code));
}

// Goes by the set's code; the name in the argument appears only in the message when the set is in
// use.
void RzAuthorizationMgmtJop::deletePrivilegeSet(RzPrivilegeSetJop* set) {
    RZ_FAULT("deletePrivilegeSet");
    Connection& c = ds_->connection();
    if (!set) RZ_RAISE(rzerr::kInvalidArgument, "null privilege set");
    c.requireAdmin("deleting a privilege set");
    std::int64_t code = set->getCode();
    c.write([&] {
        Stmt q(c.db, "SELECT 1 FROM privsets WHERE code = ?1");
        q.bind(1, code);
        if (!q.step()) RZ_RAISE(rzerr::kPrivilegeSetNotFound, "privilege set " + std::to_string(code) + " not found");
        // A single entry that uses the set blocks the deletion. Otherwise that entry would be
        // loaded without a privilege set.
        Stmt use(c.db, "SELECT 1 FROM acl_entries WHERE privset_code = ?1 LIMIT 1");
        use.bind(1, code);
        if (use.step()) RZ_RAISE(rzerr::kPrivilegeSetInUse, "privilege set " + set->getName().str() + " is in use");
        Stmt(c.db, "DELETE FROM privset_privs WHERE code = ?1").bind(1, code).run();
        Stmt(c.db, "DELETE FROM privsets WHERE code = ?1").bind(1, code).run();
    });
}

// ---------------------------------------------------------------- users

RzUserMgmtJop::RzUserMgmtJop(RzDatastoreJop* datastore) : ds_(datastore) {}

// Users may list their own groups; for anyone else the call goes through requireAdmin. An unknown
// user raises kUserNotFound, whereas a known user without groups gives an empty list.
rzCollection* RzUserMgmtJop::listGroupsForUser(const RzString& userId) {
    RZ_FAULT("listGroupsForUser");
    Connection& c = ds_->connection();
    if (!c.admin && !sameNoCase(userId.str(), c.user)) c.requireAdmin("listing another user's groups");
    auto out = std::make_unique<rzCollection>(false);
    std::vector<std::string> names;
    c.read([&] {
        Stmt u(c.db, "SELECT id FROM users WHERE name = ?1");
        u.bind(1, userId.str());
        if (!u.step()) RZ_RAISE(rzerr::kUserNotFound, "user " + userId.str() + " not found");
        // The explicit BINARY collation sorts by bytes whatever collation the column has, so
        // "Zeta" comes before "alpha".
        Stmt g(c.db,
               "SELECT g.name FROM groups g JOIN members m ON m.group_id = g.id WHERE m.user_id = ?1 "
               "ORDER BY g.name COLLATE BINARY");
        g.bind(1, u.integer(0));
        while (g.step()) names.push_back(g.text(0));
    });
    for (const auto& n : names) out->addElement(new RzString(n));
    return out.release();
}

// ---------------------------------------------------------------- MIME types

RzMimeTypeDefJop::RzMimeTypeDefJop(std::int32_t id, const RzString& mimeType, const RzString& suffixes)
    : id_(id), mimeType_(mimeType), suffixes_(suffixes) {}
RzMimeTypeDefJop* RzMimeTypeDefJop::copy() const { return new RzMimeTypeDefJop(*this); }

RzMimeTypeMgmtJop::RzMimeTypeMgmtJop(RzDatastoreJop* datastore) : ds_(datastore) {}

// Reads with a single statement and so does without c.read. The rows are turned into objects as
// they come, in the order of their ids.
rzCollection* RzMimeTypeMgmtJop::listMimeTypes() {
    RZ_FAULT("listMimeTypes");
    Connection& c = ds_->connection();
    auto out = std::make_unique<rzCollection>(false);
    std::vector<std::unique_ptr<RzMimeTypeDefJop>> defs;
    Stmt q(c.db, "SELECT id, mimetype, suffixes FROM mimetypes ORDER BY id");
    while (q.step())
        defs.emplace_back(
            new RzMimeTypeDefJop(static_cast<std::int32_t>(q.integer(0)), q.text(1).c_str(), q.text(2).c_str()));
    for (auto& d : defs) out->addElement(d.release());
    return out.release();
}

// Raises kMimeTypeNotFound when the type is missing, unlike the retrieve calls for access control
// lists and privilege sets, which give null. The result is therefore never null, and the caller
// owns it.
RzMimeTypeDefJop* RzMimeTypeMgmtJop::retrieveMimeType(const RzString& mimeType) {
    RZ_FAULT("retrieveMimeType");
    Connection& c = ds_->connection();
    Stmt q(c.db, "SELECT id, mimetype, suffixes FROM mimetypes WHERE mimetype = ?1");
    q.bind(1, mimeType.str());
    if (!q.step()) RZ_RAISE(rzerr::kMimeTypeNotFound, "MIME type " + mimeType.str() + " not found");
    return new RzMimeTypeDefJop(static_cast<std::int32_t>(q.integer(0)), q.text(1).c_str(), q.text(2).c_str());
}

// The connection is required only at construction; after a later disconnect the MIME type calls
// fail in connection(). A throw from the body destroys mime_, which was already built.
RzDatastoreAdminJop::RzDatastoreAdminJop(RzDatastoreJop* datastore)
    : mime_(std::make_unique<RzMimeTypeMgmtJop>(datastore)) {
    if (!datastore || !datastore->isConnected())
        RZ_RAISE(rzerr::kNotConnected, "the admin object needs a connected datastore");
}
RzDatastoreAdminJop::~RzDatastoreAdminJop() = default;
RzMimeTypeMgmtJop* RzDatastoreAdminJop::mimeTypeMgmt() { return mime_.get(); }
