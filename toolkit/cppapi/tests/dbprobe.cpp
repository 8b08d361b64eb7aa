// Opens one database through the object layer in a process of its own and prints what it
// holds, so that tests can see what a store kept across processes.
//   dbprobe <stand-in home> <path> [server]
// Prints one "name=value" line per property; exits 0, or 1 with "status=0x..." when the
// database cannot be opened.

#include <cstdio>
#include <string>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkdbbody.h"

namespace {

std::string hex(const std::uint8_t* bytes, int n) {
    std::string out;
    char b[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        out += b;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: dbprobe <home> <path> [server]\n");
        return 2;
    }
    VkTamselSession session;
    if (VKSTATUS s = session.Init(argv[1])) {
        std::printf("status=0x%X\n", s);
        return 1;
    }
    int rc = 0;
    {
        VkThrowModeScope off(false);
        VkDatabase db;
        VKSTATUS s = session.GetDatabase(VkString::FromGMBCS(argv[2]), &db,
                                         argc > 3 ? VkString::FromGMBCS(argv[3]) : VkString());
        if (s == 0)
            s = db.Open();
        if (s) {
            std::printf("status=0x%X\n", s);
            rc = 1;
        } else {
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
            } catch (VKSTATUS st) {
                std::printf("status=0x%X\n", st);
                rc = 1;
            }
            db.Close();
        }
    }
    session.Term(false);
    return rc;
}
