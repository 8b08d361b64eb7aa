#include "config/toolstate.h"

#include <cstring>

#include "platform/ui/ui.h"
#include "platform/yarrow/yarrow.h"
#include "repository/jopsession.h"
#include "trace/oxbytrace.h"

namespace rastel {

void SessionEnd::operator()(Qvrinterfaces* session) const {
    if (session == nullptr) return;
    if (session->IsLoggedIn()) {
        try {
            session->logout();
        } catch (const std::exception& e) {
            OxbyOutputTrace(1, kModule, "SessionEnd", "logout failed: %s", e.what());
        }
    }
    delete session;
}

void wipe(std::string& secret) {
    if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

void wipe(RzString& secret) {
    if (secret.length() > 0) ::explicit_bzero(secret.data(), static_cast<std::size_t>(secret.length()));
    secret = "";
}

void wipeSecrets(OxbycfgInfo_t& c) {
    wipe(c.MolPwd);
    wipe(c.HostPW);
    wipe(c.PvoPwd);
}

ToolState::~ToolState() {
    wipe(qzPassword);
    wipeSecrets(cfgInfo);
    qvrConn.reset();
    if (datastore && datastore->isConnected()) Joplogoff(datastore.get());
}

std::string text(unsigned id) { return PvoLoadString(id); }

void errorBox(QWidget* parent, const std::string& message, const std::string& caption) {
    pvo::ui::messageBox(parent, message, caption, pvo::ui::MB_OK | pvo::ui::MB_ICONERROR);
}

std::string dialogTitle(unsigned id) { return text(id) + " - " + text(1122); }

}  // namespace rastel
