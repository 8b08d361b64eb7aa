// The "database" element (the target, its replica identity, its children and its
// properties) and the "acl" element.

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkacl.h"
#include "toolkit/api/pymbody.h"
#include "toolkit/importer/importstate.h"
#include "toolkit/importer/parse.h"
#include "toolkit/importer/pymimporter.h"
#include "toolkit/importer/readers.h"

using namespace pymimport;

// Called at the start of every reading of the file. The child order is followed afresh each time,
// but the database is opened on the first pass alone and stays open for the later ones.
void PymImporter::beginDatabase(DOMElement* element, bool firstPass) {
    databaseStage = 0;
    if (!firstPass) return;
    databaseOpenedHere = false;
    // A database that is already set is used as it is, and the path in the file is not even read.
    if (!database) {
        bool present = false;
        Text path = attributeValue(element, u"path", &present);
        if (!present) fail(PYM_ERROR_NO_DATABASE);
        char server[256] = {}, file[256] = {};
        std::string native = toNative(path);
        zcheck(zphPathParse(native.c_str(), nullptr, server, file));
        // A name given by the caller replaces only the server part of the path; the file part
        // still comes from the document.
        std::string serverName = databaseName.isNull() ? std::string(server) : databaseName.getNativeString();
        auto* db = new VkDatabase;
        database = db;
        try {
            vk(session.getTamselSession()->GetDatabase(VkString(file), db, VkString(serverName.c_str())));
            openDatabase(*database);
        } catch (VKSTATUS status) {
            // The low 14 bits hold the error code, so both sides are masked before they are
            // compared. Anything but a database not found under a caller's name goes up unchanged.
            if (databaseName.isNull() || (status & 0x3FFF) != (ZERR_DB_NOT_FOUND & 0x3FFF)) throw;
            // The string form names a server, where the Java twin names a database: say which
            // way the string was read, since a file name here is the usual slip.
            PymImportException e = PymExceptionFactory::asImport(PymExceptionFactory::fromStatus(status));
            PymExceptionFactory::setMessage(
                e, PymString((std::string(e.getMessage().getNativeString()) + " (\"" + serverName +
                              "\" was taken as the server of the file's database path; to import into a database, "
                              "pass a PymDatabase)")
                                 .c_str()));
            throw e;
        }
        // Reached only after a successful open. endDatabase closes and deletes the database only
        // if this is set, so without closeDatabase it stays open after the import.
        databaseOpenedHere = closeDatabase;
    }
}

// "databaseinfo" and "acl" first, then the shared fields, then the subforms (so that a form
// registers the fields of the subforms it names, wherever they stand), then the rest in the
// order they come; a file whose shared fields or subforms come later is read three times
// (Early, Subforms, then Rest).
void PymImporter::processDatabaseChild(DOMElement* e, DatabasePass pass) {
    // Called for each child on each pass; the pass decides whether the child is handled now or
    // skipped. Progress is counted only where a child is handled, so several readings do not count
    // it twice.
    Text name = nameOf(e);
    int stage = databaseChildStage(databaseStage, name.c_str());
    bool all = pass == DatabasePass::All, early = all || pass == DatabasePass::Early;
    bool rest = all || pass == DatabasePass::Rest;
    if (stage < 3) {
        // Kept even when this pass skips the element, since the stage of the next child is worked
        // out from it.
        databaseStage = stage;
        if (!early) return;
        if (stage == 2) {
            processAcl(e);
            return;
        }
        bool present = false;
        Text replica = attributeValue(e, u"replicaid", &present);
        if (present) {
            // The replica identity is parsed into two 32-bit words, which are copied in memory
            // order, the first word first, to form the eight bytes the database calls use.
            std::uint32_t words[2];
            parseHex64(replica, words);
            std::uint8_t id[8];
            std::memcpy(id, &words[0], 4);
            std::memcpy(id + 4, &words[1], 4);
            if (unidMap) unidMap->setFileReplica(id);
            // A database made by this import takes over the file's replica identity, and the
            // file's note identities are kept. An existing one is left alone, and they are kept
            // only if it already is the same replica.
            if (databaseCreated) {
                vk(database->SetReplicaID(id));
                keepUnids = true;
            } else {
                const std::uint8_t* current = database->GetReplicaID();
                keepUnids = current && std::memcmp(current, id, 8) == 0;
            }
        }
        return;
    }
    databaseStage = stage;
    if (name == u"sharedfield") {
        if (!early) return;
        processSharedField(e);
        if (progressHandler) progressHandler(progressData, ++progressDone, progressTotal);
        return;
    }
    if (name == u"subform") {
        if (!all && pass != DatabasePass::Subforms) return;
        processSubform(e);
        if (progressHandler) progressHandler(progressData, ++progressDone, progressTotal);
        return;
    }
    if (!rest) return;
    if (name == u"note") processNote(e);
    else if (name == u"document") processDocument(e, false);
    else if (name == u"agent") return;
    else if (!processDesignElement(e, name)) fail(PYM_ERROR_CODE(10), u"database", name);
    if (progressHandler) progressHandler(progressData, ++progressDone, progressTotal);
}

// Attributes become properties only for a new database or when the caller asked for replacement.
// Otherwise they are not looked at, so an unknown name raises error 1 only in those two cases.
void PymImporter::endDatabase(DOMElement* element) {
    if (databaseCreated || options.getReplaceDbProperties()) {
        for (DOMAttr* a : attributesOf(element)) {
            Text name = a->getName(), value = a->getValue();
            if (name == u"title") {
                vk(database->SetTitle(toVkString(value, true)));
            } else if (name == u"categories") {
                // Split at commas, so "a,b" gives two categories. A null value leaves the list
                // empty, and setting that clears the categories.
                VkText list;
                VkString all = toVkString(value, true);
                if (!all.IsNull()) vk(all.Split(VkString::FromGMBCS(","), &list, 0));
                vk(database->SetCategories(list));
            } else if (name == u"templatename") {
                vk(database->SetTemplateName(toVkString(value, true)));
            } else if (name == u"fromtemplate") {
                vk(database->SetDesignTemplateName(toVkString(value, true)));
            } else if (name != u"path" && name != u"version" && name != u"xmlns") {
                fail(PYM_ERROR_CODE(1), u"database", name);
            }
        }
    }

    if (databaseOpenedHere) {
        // Reset before the close, so that a close that throws is not tried again by a later call.
        databaseOpenedHere = false;
        vk(database->Close());
        delete database;
        database = nullptr;
        closeDatabase = false;
    }
}

// ---- the ACL -----------------------------------------------------------------------------------

namespace {

// The position in the table is the level itself: "noaccess" is 0, "reader" 2 and "manager" 6. The
// order of the words must not change.
std::uint16_t accessLevelFromWord(const char16_t* element, const char16_t* attribute, const Text& value) {
    static const char16_t* const words[] = {u"noaccess", u"depositor", u"reader", u"author",
                                            u"editor",   u"designer",  u"manager"};
    for (std::uint16_t i = 0; i < 7; ++i)
        if (value == words[i]) return i;
    fail(PYM_ERROR_CODE(3), element, attribute, value);
}

// Refused as an invalid value (error 3), the message naming the value and the bound it passes.
[[noreturn]] void tooLong(const char16_t* element, const Text& value, const std::string& why) {
    auto native = [](const char16_t* text) {
        return std::string(PymString(reinterpret_cast<const unsigned short*>(text)).getNativeString());
    };
    // Built from code 3 first and given its own text afterwards, so callers that test the code
    // still see an invalid value while the message says how long the name was.
    PymException e = PymExceptionFactory::fromCode(PYM_ERROR_CODE(3), element, u"name", value.c_str());
    const std::string message =
        "<" + native(element) + "> name is too long: '" + native(value.c_str()) + "' (" + why + ")";
    PymExceptionFactory::setMessage(e, PymString(message.c_str()));
    PymThrow(e);
}

// A role as the file writes it: "[Name]" or "(Name)" are the name alone.
VkString roleName(const DOMElement* role) {
    Text text = elementText(role);
    if (text.empty()) fail(PYM_ERROR_CODE(5), u"role");
    // "[Admin]" becomes "Admin". The size test keeps a lone bracket as it is, where size() - 2
    // would wrap around.
    if ((text.front() == u'[' || text.front() == u'(') && text.size() >= 2) text = text.substr(1, text.size() - 2);
    VkString name = toVkString(text, true);
    // The limit counts the two brackets, which are no longer in the name, and it counts bytes of
    // the converted string, so accented letters may use up more than one.
    if (name.GetByteCount() + 2 > ZACL_ROLE_NAME_MAX)
        tooLong(u"role", text,
                std::to_string(name.GetByteCount()) + " bytes; a role name holds at most " +
                    std::to_string(ZACL_ROLE_NAME_MAX - 2) + " bytes without its brackets");
    return name;
}

// An entry name the ACL can hold: its canonical form within the store's bound. A name that
// does not canonicalize is left to the entry's own calls to refuse.
void checkEntryName(const Text& name, const VkString& bytes) {
    // The length that matters is that of the canonical form, which can be longer than what the
    // file says. The buffer is large so that an overlong name can still be measured and reported
    // with its real size.
    char canonical[4096] = {};
    std::size_t n = bytes.GetByteCount();
    if (zphNameCanonicalize(0, nullptr, bytes.GetTextPtr(), canonical, sizeof canonical, nullptr) == 0)
        n = std::strlen(canonical);
    else if (n <= ZACL_ENTRY_NAME_MAX) return;
    if (n > ZACL_ENTRY_NAME_MAX)
        tooLong(u"aclentry", name,
                std::to_string(n) + " bytes in canonical form; an ACL entry name holds at most " +
                    std::to_string(ZACL_ENTRY_NAME_MAX));
}

// A setting put aside while the ACL object is open and applied to the list afterwards by
// processAcl. For the default entry the name is not used, as that entry is found by its position.
struct ReleaseLocked {
    std::string name;
    bool isDefault;
    bool on;
};

// Pairs an attribute with the setter it drives. The rows of the table below have to follow the
// order of slots 4 to 12 in processAclEntry, which picks them by number.
struct Privilege {
    const char16_t* word;
    void (VkACLEntry::*set)(bool);
};

// The right to create script and Java agents has two words: the one the exporter writes
// and the older one.
const Privilege kPrivileges[] = {
    {u"createdocs", &VkACLEntry::SetCanCreateDocuments},
    {u"deletedocs", &VkACLEntry::SetCanDeleteDocuments},
    {u"createpersonalagents", &VkACLEntry::SetCanCreatePersonalAgents},
    {u"createpersonalviews", &VkACLEntry::SetCanCreatePersonalViews},
    {u"createsharedviews", &VkACLEntry::SetCanCreateSharedViews},
    {u"createlsjavaagents", &VkACLEntry::SetCanCreateScriptAgents},
    {u"createhsjavaagents", &VkACLEntry::SetCanCreateScriptAgents},
    {u"readpublicdocs", &VkACLEntry::SetCanReadPublicDocuments},
    {u"writepublicdocs", &VkACLEntry::SetCanWritePublicDocuments},
};

// Applies one "aclentry" to the open list: it finds or creates the entry, sets its level, type,
// rights and roles, and adds to releases what has to wait. Attributes that are absent leave an
// existing entry's rights untouched.
void processAclEntry(DOMElement* element, VkACL& acl, std::vector<ReleaseLocked>* releases) {
    // Each slot receives the position of its attribute in the list, or -1 if it is absent. The
    // code below refers to slots by number, so a new one must not be put in between.
    AttributeSlot slots[] = {{u"name", -1},
                             {u"default", -1},
                             {u"type", -1},
                             {u"level", -1},
                             {u"createdocs", -1},
                             {u"deletedocs", -1},
                             {u"createpersonalagents", -1},
                             {u"createpersonalviews", -1},
                             {u"createsharedviews", -1},
                             {u"createlsjavaagents", -1},
                             {u"createhsjavaagents", -1},
                             {u"readpublicdocs", -1},
                             {u"writepublicdocs", -1},
                             {u"releaselockeddocs", -1},
                             {nullptr, -1}};
    std::vector<DOMAttr*> attributes = attributesOf(element);
    matchAttributes(slots, attributes, element, true, true);
    // Call it only for a slot whose index is not negative: -1 would turn into a huge subscript.
    auto value = [&](int slot) { return Text(attributes[static_cast<std::size_t>(slots[slot].index)]->getValue()); };
    Text name = value(0);
    bool isDefault = slots[1].index >= 0 && parseBoolean(value(1));
    // Without the attribute the type is 5, "unspecified". The values are positions in the table
    // below, and 6, one past its end, marks a word that was not found.
    std::uint32_t type = 5;
    if (slots[2].index >= 0) {
        static const char16_t* const types[] = {u"person",      u"server",      u"mixedgroup",
                                                u"persongroup", u"servergroup", u"unspecified"};
        Text t = value(2);
        type = 6;
        for (std::uint32_t i = 0; i < 6; ++i)
            if (t == types[i]) type = i;
        if (type == 6) fail(PYM_ERROR_CODE(3), u"aclentry", u"type", t);
    }
    if (name.empty() || slots[3].index < 0) fail(PYM_ERROR_CODE(6), u"aclentry", u"level");
    std::uint16_t level = accessLevelFromWord(u"aclentry", u"level", value(3));
    VkACLEntry entry;
    VkString vkName = toVkString(name, true);
    checkEntryName(name, vkName);
    // The default entry is fetched by its own call and not by name; it is changed and never
    // created.
    if (isDefault) {
        vk(acl.GetDefaultEntry(&entry));
        vk(entry.SetLevel(level));
    } else {
        bool found = true;
        // GetEntry reports a missing name by a thrown status, which is turned into a flag here. A
        // name that stands twice in the file therefore updates the entry made the first time.
        try {
            vk(acl.GetEntry(vkName, &entry));
        } catch (VKSTATUS) {
            found = false;
        }
        if (found) vk(entry.SetLevel(level));
        else vk(acl.CreateEntry(vkName, level, &entry));
    }
    vk(entry.SetUserType(type));
    // Slot 4 goes with row 0 and slot 12 with row 8. Slots 9 and 10 set the same right, so if both
    // are given the second, "createhsjavaagents", decides.
    for (int i = 4; i <= 12; ++i)
        if (slots[i].index >= 0) (entry.*kPrivileges[i - 4].set)(parseBoolean(value(i)));
    vk(entry.Update());
    for (DOMElement* r = firstElementChild(element); r; r = nextElementSibling(r)) {
        if (!isNamed(r, u"role")) fail(PYM_ERROR_CODE(9), u"aclentry", nameOf(r));
        vk(entry.EnableRole(roleName(r)));
    }
    if (slots[13].index >= 0) {
        // The list keeps hierarchical names canonical; the release right finds its entry so.
        std::string stored(vkName.GetTextPtr(), vkName.GetByteCount());
        char canonical[256] = {};
        if (!isDefault && zphNameCanonicalize(0, nullptr, stored.c_str(), canonical, sizeof canonical, nullptr) == 0)
            stored = canonical;
        releases->push_back({stored, isDefault, parseBoolean(value(13))});
    }
}

}  // namespace

// Works in two steps: the object layer rebuilds or updates the list and is closed, then the
// settings it lacks are made through a list handle. With the ignore option it returns before
// reading anything, so even a faulty element passes.
void PymImporter::processAcl(DOMElement* element) {
    PYMIMPORTOPTION option = options.getACLOption();
    if (option == PYMIMPORTOPTION_IGNORE) return;
    if (!database) fail(PYM_ERROR_NO_DATABASE);
    if (option != PYMIMPORTOPTION_REPLACE && option != PYMIMPORTOPTION_UPDATE)
        fail(PYM_ERROR_INTERNAL, u"PymImporter::processAcl: unexpected PYMIMPORTION value");

    // Everything the element says is checked before the list changes at all.
    AttributeSlot slots[] = {{u"adminserver", -1},   {u"adminreaderauthor", -1},
                             {u"consistentacl", -1}, {u"maxinternetaccess", -1},
                             {u"version", -1},       {u"xmlns", -1},
                             {nullptr, -1}};
    std::vector<DOMAttr*> attributes = attributesOf(element);
    matchAttributes(slots, attributes, element, false, true);
    auto value = [&](int slot) { return Text(attributes[static_cast<std::size_t>(slots[slot].index)]->getValue()); };
    bool adminReaderAuthor = slots[1].index >= 0 && parseBoolean(value(1));
    bool uniformGiven = slots[2].index >= 0;
    bool uniform = uniformGiven && parseBoolean(value(2));
    // -1 stands for not given, because 0 is a level of its own, "noaccess".
    int maxInternet = slots[3].index >= 0 ? accessLevelFromWord(u"acl", u"maxinternetaccess", value(3)) : -1;

    DOMElement* child = firstElementChild(element);
    std::vector<DOMElement*> roles, entries;
    // The three loops share one cursor and so enforce the order: roles, entries, log entries. Each
    // stops at the first element of another name, and whatever is left after the last is an error.
    for (; isNamed(child, u"role"); child = nextElementSibling(child)) roles.push_back(child);
    for (; isNamed(child, u"aclentry"); child = nextElementSibling(child)) entries.push_back(child);
    if (entries.empty()) fail(PYM_ERROR_CODE(11), u"acl", u"aclentry");
    // Log entries are accepted but not imported.
    for (; isNamed(child, u"logentry"); child = nextElementSibling(child)) {}
    if (child) fail(PYM_ERROR_CODE(9), u"acl", nameOf(child));

    VkACL acl;
    vk(database->GetACL(&acl));
    // Entries go first, then the roles. Under the update option both stay, and the file's roles
    // and entries are added to them or change them.
    if (option == PYMIMPORTOPTION_REPLACE) {
        vk(acl.DeleteAllEntries());
        VkACLRoleArray existing;
        vk(acl.GetRoles(&existing));
        std::vector<VkString> names;
        // The names are gathered first, so that no role is deleted while the array is still being
        // walked.
        for (std::uint16_t i = 0; i < existing.GetCount(); ++i) names.push_back(existing.GetRole(i));
        for (const VkString& n : names) vk(acl.DeleteRole(n));
    }
    // An empty attribute clears the administration server, while an absent one leaves it as it is.
    if (slots[0].index >= 0) {
        Text server = value(0);
        if (server.empty()) vk(acl.ClearAdminServer());
        else vk(acl.SetAdminServer(toVkString(server, true)));
    }
    if (uniformGiven) vk(acl.SetUniformAccess(uniform));
    // Roles are created before the entries because processAclEntry enables them by name.
    for (DOMElement* r : roles) {
        try {
            vk(acl.CreateRole(roleName(r)));
        } catch (VKSTATUS status) {
            // One status, 0x47B in the low 14 bits, is passed over and the loop goes on with the
            // next role; any other ends the import of the list.
            if ((status & 0x3FFF) != 0x47B) throw;
        }
    }
    std::vector<ReleaseLocked> releases;
    for (DOMElement* e : entries) processAclEntry(e, acl, &releases);
    vk(acl.Reload());
    VkString adminServer = acl.GetAdminServer();
    // Copied out before the list is closed; it is compared further down with the names of the
    // entries being changed.
    std::string admin(adminServer.GetTextPtr(), adminServer.GetByteCount());
    vk(acl.Close());

    ZDBHANDLE db = database->GetDatabaseHandle(true);
    if (adminReaderAuthor || !releases.empty()) {
        // Settings the object layer does not offer, applied to the stored list; only the
        // bits they name change.
        ZACLHANDLE h = 0;
        zcheck(zphAclRead(db, &h));
        // Frees the list on every way out of the block, also when one of the checks below throws.
        struct Freed {
            ZACLHANDLE h;
            ~Freed() { zphMemFree(h); }
        } freed{h};
        if (adminReaderAuthor) {
            std::uint32_t flags = 0;
            zcheck(zphAclGetFlags(h, &flags));
            zcheck(zphAclSetFlags(h, flags | ZACL_ADMIN_READER_AUTHOR));
        }
        for (const ReleaseLocked& r : releases) {
            // The callback is a plain function pointer and cannot capture, so the wanted entry and
            // the result travel through its context argument.
            struct Find {
                const ReleaseLocked* want;
                int index = 0;
                bool found = false;
                std::uint16_t flags = 0;
            } find{&r};
            ZSTATUS walked = zphAclEnumEntries(
                h,
                [](void* ctx, const char* name, std::uint16_t, std::uint8_t*, std::uint16_t flags) {
                    auto* f = static_cast<Find*>(ctx);
                    // The default entry is the first one enumerated, so it is matched by index 0;
                    // the others are matched by their exact stored name.
                    bool match = f->want->isDefault ? f->index == 0 : std::strcmp(name, f->want->name.c_str()) == 0;
                    ++f->index;
                    if (match) {
                        f->found = true;
                        f->flags = flags;
                        // A value other than 0 ends the walk and comes back as its result. That is
                        // why 1 is not treated as an error after the call.
                        return 1;
                    }
                    return 0;
                },
                &find);
            if (walked != 1) zcheck(walked);
            if (!find.found) continue;
            // The bit is cleared first and set again only if wanted: with flags 0x1021, off gives
            // 0x0021 and on gives 0x1021 again.
            std::uint16_t flags = static_cast<std::uint16_t>(find.flags & ~0x1000u);
            if (r.on) flags |= 0x1000;
            if (!r.isDefault && r.name == admin) flags |= 0x8000;
            // A null name addresses the default entry.
            zcheck(zphAclUpdateEntry(h, r.isDefault ? nullptr : r.name.c_str(), 0x0008, nullptr, 0, nullptr, flags));
        }
        // The calls above change the list held by h. This one writes it to the database, once for
        // all settings, so a failure before it leaves the stored list without any of them.
        zcheck(zphAclStore(db, h, 0, 0));
    }
    // Kept with the database and not in the list, so it is set even if the block above was
    // skipped.
    if (maxInternet >= 0) zcheck(zphDbSetMaxInternetLevel(db, static_cast<std::uint16_t>(maxInternet)));
}
