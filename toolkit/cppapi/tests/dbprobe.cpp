// Opens one database through the object layer in a process of its own and prints what it
// holds, so that tests can see what a store kept across processes.
//   dbprobe <stand-in home> <path> [server] [--note <id>]... [--acl]
// Prints one "name=value" line per property, then for each note asked for its class and
// its items in order as they are stored ("item.<id>.<n>=<name>|<flags>|<value in hex>");
// exits 0, or 1 with "status=0x..." when the database or a note cannot be
// opened.
// With --view <name> it prints the decoded design of that view or folder, opened design
// only ("view.<line>", see viewdump.h).
// With --acl it prints the ACL: each entry in order
// ("acl.entry.<n>=<name>|<level>|<flags>|<roles>"), the roles, the administration server
// and the flag word.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkacl.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vkview.h"
#include "toolkit/cppapi/tests/viewdump.h"

namespace {

// Gives two lower-case digits per byte with nothing between them, so bytes 0x0A 0xFF come out as
// "0aff". A count of 0 gives an empty string without reading the pointer.
std::string hex(const std::uint8_t* bytes, int n) {
    std::string out;
    char b[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        out += b;
    }
    return out;
}

// Callback that dumpNote hands to zphNoteScanItems. The context is a pair of the note's id and the
// index of the next item, and each call prints one line and moves the index on. The name is
// printed by its length and not up to a terminator.
uint16_t printItem(uint16_t flags, const char* name, uint16_t nameLen, const void* value, uint32_t valueLen,
                   void* ctx) {
    auto* state = static_cast<std::pair<std::uint32_t, int>*>(ctx);
    std::printf("item.%u.%d=%.*s|%u|%s\n", state->first, state->second++, nameLen, name, flags,
                hex(static_cast<const std::uint8_t*>(value), static_cast<int>(valueLen)).c_str());
    return 0;
}

// Prints one note and returns 1 if it cannot be opened, otherwise 0, so that main can OR the
// result into its exit code. A note that fails still gets a line, with its status in place of
// class and id.
int dumpNote(ZDBHANDLE db, std::uint32_t id) {
    ZNOTEHANDLE note = 0;
    if (ZSTATUS s = zphNoteOpen(db, id, 0, &note)) {
        std::printf("note.%u=status 0x%X\n", id, s);
        return 1;
    }
    std::uint16_t cls = 0;
    ZOID oid{};
    zphNoteGetHeader(note, ZNOTE_FIELD_CLASS, &cls);
    zphNoteGetHeader(note, ZNOTE_FIELD_OID, &oid);
    // The 16 bytes are printed in the order they have in memory, not as numbers.
    std::printf("note.%u=%u|%s\n", id, cls, hex(reinterpret_cast<const std::uint8_t*>(&oid.unid), 16).c_str());
    // Each note starts again at 0, so its lines run item.<id>.0, item.<id>.1 and so on.
    std::pair<std::uint32_t, int> state{id, 0};
    zphNoteScanItems(note, printItem, &state);
    zphNoteClose(note);
    return 0;
}

// State carried through the entry enumeration: the ACL whose role names are looked up, and the
// number of the next entry to print.
struct AclWalk {
    ZACLHANDLE acl;
    int n = 0;
};

int printEntry(void* ctx, const char* name, uint16_t level, uint8_t* privileges, uint16_t flags) {
    auto* walk = static_cast<AclWalk*>(ctx);
    std::string roles;
    // The 80 slots are the bits of ten bytes, lowest bit first: slot 11 is bit 3 of byte 1. A slot
    // whose bit is set but whose name cannot be read is left out of the list.
    for (std::uint16_t slot = 0; slot < 80; ++slot) {
        char role[256] = {};
        if ((privileges[slot / 8] >> (slot % 8) & 1) && zphAclGetPrivName(walk->acl, slot, role) == 0)
            roles += (roles.empty() ? "" : ",") + std::string(role);
    }
    std::printf("acl.entry.%d=%s|%u|0x%04X|%s\n", walk->n++, name, level, flags, roles.c_str());
    return 0;
}

// Reads the ACL twice. Roles and administration server come from the object layer, flag word and
// entries from the C interface through a handle of its own, which must stay valid until the
// enumeration is over because printEntry asks it for role names.
void dumpAcl(VkDatabase& db) {
    VkACL acl;
    db.GetACL(&acl);
    VkACLRoleArray roles;
    acl.GetRoles(&roles);
    std::string names;
    for (std::uint32_t i = 0; i < roles.GetCount(); ++i)
        names += (i ? "," : "") + std::string(roles.GetRole(i).GetTextPtr());
    std::printf("acl.roles=%s\n", names.c_str());
    std::printf("acl.admin=%s\n", acl.GetAdminServer().IsNull() ? "" : acl.GetAdminServer().GetTextPtr());
    ZACLHANDLE raw = 0;
    zphAclRead(db.GetDatabaseHandle(), &raw);
    std::uint32_t flags = 0;
    zphAclGetFlags(raw, &flags);
    std::printf("acl.flags=0x%X\n", flags);
    AclWalk walk{raw};
    zphAclEnumEntries(raw, printEntry, &walk);
    zphMemFree(raw);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint32_t> notes;
    std::vector<std::string> views;
    const char* server = nullptr;
    bool acl = false;
    // Home and path are the two fixed arguments, so options start at 3. The first bare word is the
    // server; a second one sets argc to 0, which ends the loop and leads to the usage text with
    // exit code 2. Note ids are parsed with base 0, so 0x8FA and 2298 name the same note.
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) == "--acl") acl = true;
        else if (std::string(argv[i]) == "--view" && i + 1 < argc) views.push_back(argv[++i]);
        else if (std::string(argv[i]) == "--note" && i + 1 < argc)
            notes.push_back(static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 0)));
        else if (!server) server = argv[i];
        else argc = 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: dbprobe <home> <path> [server] [--note <id>]... [--view <name>]... [--acl]\n");
        return 2;
    }
    VkTamselSession session;
    if (VKSTATUS s = session.Init(argv[1])) {
        std::printf("status=0x%X\n", s);
        return 1;
    }
    int rc = 0;
    {
        // With throwing off, GetDatabase and Open hand back statuses that can be printed. The
        // enclosing block destroys the database object first, then restores the mode, and both
        // happen before the session is ended.
        VkThrowModeScope off(false);
        VkDatabase db;
        VKSTATUS s =
            session.GetDatabase(VkString::FromGMBCS(argv[2]), &db, server ? VkString::FromGMBCS(server) : VkString());
        if (s == 0) s = db.Open();
        if (s) {
            std::printf("status=0x%X\n", s);
            rc = 1;
        } else {
            // Some calls throw a status even with the throw mode off, so the whole dump is
            // guarded; lines printed before the throw stay in the output.
            try {
                VkDatabaseBody* body = db.GetDatabaseBody();
                std::printf("title=%s\n", db.GetTitle().GetTextPtr());
                std::printf("categories=%s\n", body->GetCategories().GetTextPtr());
                std::printf("template=%s\n", db.GetTemplateName().GetTextPtr());
                std::printf("designTemplate=%s\n", body->GetDesignTemplateName().GetTextPtr());
                std::printf("replica=%s\n", hex(db.GetReplicaID(), 8).c_str());
                std::printf("instance=%s\n", hex(db.GetDatabaseID(), 8).c_str());
                int indexed = 0;
                zphDbGetFTIndexState(db.GetDatabaseHandle(), &indexed, nullptr, nullptr);
                std::printf("ftindex=%d\n", indexed);
                // A note that fails sets the exit code to 1 but does not stop the ones after it.
                for (std::uint32_t id : notes) rc |= dumpNote(db.GetDatabaseHandle(), id);
                for (const std::string& name : views) {
                    VkViewFolder view;
                    VKSTATUS v = db.GetViewFolder(VkString::FromGMBCS(name.c_str()), &view);
                    // Only the design is opened, which is all that describe is given to work on. A
                    // view that fails is reported and skipped, and the next one is still tried.
                    if (v == 0) v = view.Open(VKVFOPENFLAGS_DESIGN_ONLY);
                    if (v) {
                        std::printf("view=status 0x%X\n", v);
                        rc = 1;
                        continue;
                    }
                    for (const std::string& line : viewdump::describe(view)) std::printf("view.%s\n", line.c_str());
                    view.Close();
                }
                if (acl) dumpAcl(db);
            } catch (VKSTATUS st) {
                std::printf("status=0x%X\n", st);
                rc = 1;
            }
            // Reached after a caught status too, so an opened database is closed on both paths.
            db.Close();
        }
    }
    session.Term(false);
    return rc;
}
