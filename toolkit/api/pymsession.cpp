// PymSession.

#include <cstring>

#include "toolkit/api/pymbody.h"

namespace {

// Runs an object-layer call and answers its status, thrown or returned.
template <typename F>
VKSTATUS statusOf(F f) {
    try {
        return f();
    } catch (VKSTATUS thrown) {
        return thrown;
    }
}

}  // namespace

bool PymRunsAsServer(VkTamselSession& session) {
    // An uninitialised session answers false before its environment is read.
    if (!session.IsInitialized()) return false;
    VkString server = session.GetEnvironmentString(VkString::FromGMBCS("ServerKeyFileName"));
    VkString user = session.GetEnvironmentString(VkString::FromGMBCS("KeyFileName"));
    // Both settings must be present; two missing ones do not count as a match.
    if (server.IsNull() || user.IsNull()) return false;
    return VkStringCompare(server, user, 0) == 0;
}

PymSessionBody::~PymSessionBody() { terminate(); }

void PymSessionBody::terminate() {
    if (!initialized) return;
    // Each kind of initialisation has its own counterpart here. The status is dropped, since the
    // destructor also comes this way and must not throw.
    if (threadMode) statusOf([&] { return vkSession.TermThread(); });
    else statusOf([&] { return vkSession.Term(false); });
    initialized = false;
    userName = PymString();
}

PymSession::~PymSession() = default;

PymSessionBody* PymSession::sessionBody() const { return static_cast<PymSessionBody*>(getBody()); }

void PymSession::initialize(const PymString& userName, bool threadMode) {
    if (!sessionBody()) setBody(new PymSessionBody);
    PymSessionBody* b = sessionBody();
    b->threadMode = threadMode;
    b->userName = userName;
    VKSTATUS s = threadMode ? statusOf([&] { return b->vkSession.InitThread(); })
                            : statusOf([&] { return b->vkSession.Init(0, nullptr); });
    if (s) PymThrowStatus(s);
    // The flag goes up before the server check because terminate() returns at once while it is
    // down, which would leave the object layer initialised when the missing user is refused.
    b->initialized = true;
    if (b->userName.isNull() && PymRunsAsServer(b->vkSession)) {
        b->terminate();
        PymThrowCode(PYM_ERROR_SERVER_NEEDS_USER);
    }
}

void PymSession::init(const PymString& userName) { initialize(userName, false); }

void PymSession::initThread(const PymString& userName) { initialize(userName, true); }

bool PymSession::isInitialized() const { return sessionBody() && sessionBody()->initialized; }

void PymSession::term() {
    if (sessionBody()) sessionBody()->terminate();
}

PymString PymSession::getUserName() const {
    PymSessionBody* b = sessionBody();
    if (!b || !b->initialized) PymThrowCode(PYM_ERROR_SESSION_NOT_INITIALIZED);
    // A name given at initialisation wins; the object layer is asked only without one.
    if (!b->userName.isNull()) return b->userName;
    VkString name;
    VKSTATUS s = statusOf([&] {
        name = b->vkSession.GetUserName();
        return VKSTATUS(0);
    });
    if (s) PymThrowStatus(s);
    // The copy adds a closing zero, which the PymString constructor needs because it is given no
    // length. The cast selects its GMBCS overload.
    std::string bytes(name.GetTextPtr() ? name.GetTextPtr() : "", name.GetByteCount());
    return PymString(reinterpret_cast<const unsigned int*>(bytes.c_str()));
}

PymString PymSession::getSpecifiedUserName() const {
    // Needs a body but not a running session; after term() the answer is a null string.
    if (!sessionBody()) PymThrowCode(PYM_ERROR_SESSION_NOT_INITIALIZED);
    return sessionBody()->userName;
}

VkTamselSession* PymSession::getTamselSession() const {
    PymSessionBody* b = sessionBody();
    // Answers null instead of throwing, so callers must test the pointer.
    return b && b->initialized ? &b->vkSession : nullptr;
}
