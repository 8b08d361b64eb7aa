// Handles, bodies and the conversion session.

#include "toolkit/api/pymbody.h"

#include <new>

#include "toolkit/cppapi/memory.h"

PymBase::~PymBase() = default;

double PymBase::getLibraryVersion() { return 1.0; }

double PymBase::getLibraryBuild() { return 72.0; }

double PymBase::getSchemaVersion() { return 1.01; }

// ---- PymHandle -------------------------------------------------------------------------

PymHandle::PymHandle(PymBody* b) : body(b) {
    if (body) ++body->refCount;
}

PymHandle::PymHandle(const PymHandle& other) : PymBase(other), body(other.body) {
    // A new handle has no earlier body to release, so it counts itself here without setBody.
    if (body) ++body->refCount;
}

PymHandle& PymHandle::operator=(const PymHandle& other) {
    if (this != &other) setBody(other.body);
    return *this;
}

PymHandle::~PymHandle() { unlinkBody(); }

bool PymHandle::isNull() const { return body == nullptr; }

void PymHandle::setBody(PymBody* b) {
    if (b == body) return;
    // Counted first, so that releasing the old body can never free the new one.
    if (b) ++b->refCount;
    unlinkBody();
    body = b;
}

void PymHandle::unlinkBody() {
    PymBody* b = body;
    // Cleared before the count drops, so the handle no longer points at a body that is being
    // deleted. Of two handles, the first to go brings the count to 1 and the second to 0, which
    // deletes.
    body = nullptr;
    if (b && --b->refCount == 0) delete b;
}

// ---- PymBody ---------------------------------------------------------------------------

PymBody::~PymBody() {
    if (sessionUses) {
        // However many uses are outstanding, one release must now reach zero and end an owned
        // session.
        sessionUses = 1;
        releaseSession();
    }
}

VkTamselSession* PymBody::acquireSession() {
    VKSTATUS status = 0;
    VkTamselSession* s = tryAcquireSession(&status);
    if (!s) PymThrowStatus(status);
    return s;
}

// The session is chosen on the first use and kept while uses remain; nested calls just raise the
// count, so a successful call needs its own releaseSession. A failure leaves the session null and
// the count unchanged.
VkTamselSession* PymBody::tryAcquireSession(VKSTATUS* status) {
    *status = 0;
    if (!session) {
        VkTamselSession* current = VkIsInitialized() ? VkGetCurrentSession() : nullptr;
        if (current && current->IsInitialized() && current->GetLibraryVersion() == VK_API_VERSION) {
            session = current;
            ownsSession = false;
        } else {
            VkTamselSession* own = nullptr;
            try {
                own = new VkTamselSession();
            } catch (...) {
                *status = kPymNoMemory;
                return nullptr;
            }
            VKSTATUS s = 0;
            try {
                s = own->Init(1);
            } catch (VKSTATUS thrown) {
                // Init may return its status or throw it; both end in s, so a failed session is
                // deleted in one place.
                s = thrown;
            }
            if (s) {
                delete own;
                *status = s;
                return nullptr;
            }
            session = own;
            ownsSession = true;
        }
    }
    ++sessionUses;
    return session;
}

void PymBody::releaseSession() {
    // The test keeps an extra release from wrapping the unsigned count.
    if (sessionUses > 0) --sessionUses;
    if (sessionUses != 0) return;
    if (ownsSession && session) {
        if (session->IsInitialized()) session->Term(false);
        delete session;
        ownsSession = false;
    }
    // A borrowed session is only forgotten, and the next acquire chooses again.
    session = nullptr;
}
