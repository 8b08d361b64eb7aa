// PymDatabase.

#include "toolkit/api/pymbody.h"
#include "toolkit/cppapi/memory.h"

namespace {

// Runs an object-layer call and gives its status whether the call returns it or throws it;
// exceptions of other types pass through. A lambda whose call yields a value stores it in a
// captured variable and returns 0. Where the result is ignored, a failure leaves that variable as
// it was.
template <typename F>
VKSTATUS statusOf(F f) {
    try {
        return f();
    } catch (VKSTATUS thrown) {
        return thrown;
    }
}

const char* const kNoteHandleSwitch = "PymDatabaseHandleIsNoteHandle";

PymString fromLayer(const VkString& text) {
    std::string bytes;
    statusOf([&] {
        const char* p = text.GetPlatformText();
        bytes.assign(p ? p : "", text.GetPlatformByteCount());
        return VKSTATUS(0);
    });
    return PymString(bytes.c_str());
}

}  // namespace

// ---- PymDatabaseBody -------------------------------------------------------------------

PymDatabaseBody::PymDatabaseBody() {
    // A new session makes itself the thread's current one; the caller's stays current.
    VkTamselSession* previous = VkGetCurrentSession();
    vkSession = new VkTamselSession();
    VkSetCurrentSession(previous);
}

VKSTATUS PymDatabaseBody::start() {
    return statusOf([&] { return vkSession->Init(1); });
}

// The database is let go first, while the body's own session still exists, and only then is the
// session terminated and deleted.
PymDatabaseBody::~PymDatabaseBody() {
    if (vkDatabase.GetBody()) {
        if (openedHere) {
            statusOf([&] { return vkDatabase.Close(); });
        } else if (!wrapsLayer && vkDatabase.IsOpen()) {
            // The caller's handle: taken away from the object layer, so it stays open.
            statusOf([&] {
                vkDatabase.GetDatabaseHandle(false);
                return VKSTATUS(0);
            });
        }
        // Released by hand, because the member's own destructor would run only after the session
        // is deleted below.
        vkDatabase.ReleaseBody();
    }
    VkTamselSession* previous = VkGetCurrentSession();
    if (vkSession->IsInitialized()) statusOf([&] { return vkSession->Term(false); });
    delete vkSession;
    // If the deleted session was itself the current one, there is no earlier session to put back.
    if (previous != vkSession) VkSetCurrentSession(previous);
}

// The lock is held while open runs, so a second thread waits and then just raises the count. The
// callback must not call beginUse or endUse on the same body, as the mutex is not recursive.
bool PymDatabaseBody::beginUse(const std::function<void()>& open) {
    std::lock_guard<std::mutex> hold(useLock);
    if (users == 0) {
        // With no users counted, an open database was opened outside this scheme. A false result
        // must not be followed by endUse, a true one must.
        if (vkDatabase.IsOpen()) return false;
        open();  // a failure leaves it unused
    }
    ++users;
    return true;
}

void PymDatabaseBody::endUse(const std::function<void()>& close) {
    std::lock_guard<std::mutex> hold(useLock);
    // With two users the first end leaves 1 and the database open; the second reaches 0 and closes
    // it, still under the lock, so that a new beginUse waits for the close.
    if (users > 0 && --users == 0) close();
}

// ---- PymDatabase -----------------------------------------------------------------------

PymDatabase::~PymDatabase() = default;

PymDatabase::PymDatabase(const PymString& server, const PymString& path) {
    auto* b = new PymDatabaseBody;
    // The handle takes the body before anything can fail, so a throw further down releases it
    // together with its session.
    setBody(b);
    if (VKSTATUS s = b->start()) PymThrowStatus(s);
    VKSTATUS s = statusOf([&] {
        return b->vkSession->GetDatabase(VkString(path.getNativeString()), &b->vkDatabase,
                                         VkString(server.getNativeString()));
    });
    if (s) PymThrowStatus(s);
}

PymDatabase::PymDatabase(unsigned int databaseHandle) {
    auto* b = new PymDatabaseBody;
    setBody(b);
    if (VKSTATUS s = b->start()) PymThrowStatus(s);
    VkString name = VkString::FromGMBCS(kNoteHandleSwitch);
    VkString value;
    statusOf([&] {
        value = b->vkSession->GetEnvironmentString(name);
        return VKSTATUS(0);
    });
    if (!value.IsNull() && VkStringCompare(value, VkString::FromGMBCS("1"), 0) == 0) {
        // The switch acts once: the handle is a note's, and the database is the note's.
        statusOf([&] { return b->vkSession->SetEnvironmentString(name, VkString()); });
        ZDBHANDLE db = 0;
        // The switch is reset before this call can throw, so a bad note handle does not leave it
        // set for the next construction.
        if (ZSTATUS s = zphNoteGetHeader(databaseHandle, ZNOTE_FIELD_DB, &db)) PymThrowStatus(s);
        b->noteHandle = databaseHandle;
        databaseHandle = db;
    }
    // openedHere stays false, so the destructor detaches an open handle instead of closing it.
    VKSTATUS s = statusOf([&] { return b->vkSession->GetDatabaseFromHandle(databaseHandle, &b->vkDatabase); });
    if (s) PymThrowStatus(s);
}

PymDatabase::PymDatabase(const VkDatabase& database) {
    auto* b = new PymDatabaseBody;
    setBody(b);
    // start is not called here: the body's own session stays uninitialised, and the destructor
    // skips its Term.
    b->wrapsLayer = true;
    b->vkDatabase = database;
}

PymDatabaseBody* PymDatabase::databaseBody() const { return static_cast<PymDatabaseBody*>(getBody()); }

void PymDatabase::open(const PymString& userName) const {
    PymDatabaseBody* b = databaseBody();
    if (!b) PymThrowCode(PYM_ERROR_UNINITIALIZED_OBJECT);
    // openedHere is left as it is, so a database that the caller opened does not become one the
    // destructor closes.
    if (b->vkDatabase.IsOpen()) return;
    bool remote = false;
    if (VKSTATUS s = statusOf([&] {
            remote = b->vkDatabase.IsRemote();
            return VKSTATUS(0);
        }))
        PymThrowStatus(s);
    VKSTATUS s = 0;
    // A user name goes with local databases only. Without one, a program that runs as the server
    // is refused a local database, while a remote one is opened as usual.
    if (userName.isNull()) {
        if (!remote && PymRunsAsServer(*b->vkSession)) PymThrowCode(PYM_ERROR_SERVER_NEEDS_USER);
        s = statusOf([&] { return b->vkDatabase.Open(); });
    } else {
        if (remote) PymThrowCode(PYM_ERROR_REMOTE_WITH_USER);
        s = statusOf([&] { return b->vkDatabase.Open(VkString(userName.getNativeString())); });
    }
    if (s) PymThrowStatus(s);
    b->openedHere = true;
}

// Closes the database whoever opened it. The status is dropped, and openedHere is cleared even
// when the close fails.
void PymDatabase::close() const {
    PymDatabaseBody* b = databaseBody();
    if (!b || !b->vkDatabase.IsOpen()) return;
    statusOf([&] { return b->vkDatabase.Close(); });
    b->openedHere = false;
}

bool PymDatabase::isOpen() const { return databaseBody() && databaseBody()->vkDatabase.IsOpen(); }

unsigned int PymDatabase::getDatabaseHandle() const {
    if (!isOpen()) return 0;
    // Stays 0 when the layer throws, the same answer as for a database that is not open.
    ZDBHANDLE h = 0;
    statusOf([&] {
        h = databaseBody()->vkDatabase.GetDatabaseHandle(true);
        return VKSTATUS(0);
    });
    return h;
}

// Needs a body but not an open database, unlike getTitle, which gives a null string until the
// database is open.
PymString PymDatabase::getFileName() const {
    PymDatabaseBody* b = databaseBody();
    return b ? fromLayer(b->vkDatabase.GetFilepath()) : PymString();
}

PymString PymDatabase::getServerName() const {
    PymDatabaseBody* b = databaseBody();
    if (!b) return PymString();
    VkString server;
    statusOf([&] {
        server = b->vkDatabase.GetServer();
        return VKSTATUS(0);
    });
    return fromLayer(server);
}

PymString PymDatabase::getTitle() const {
    if (!isOpen()) return PymString();
    VkString title;
    statusOf([&] {
        title = databaseBody()->vkDatabase.GetTitle();
        return VKSTATUS(0);
    });
    return fromLayer(title);
}

VkDatabase PymDatabase::getVkDatabase() const {
    PymDatabaseBody* b = databaseBody();
    return b ? b->vkDatabase : VkDatabase();
}
