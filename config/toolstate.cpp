#include "config/toolstate.h"

#include <cstring>

#include <QDialog>

#include "platform/crypto/secrets.h"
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

namespace {

void takeChanged(const OxbycfgInfo_t& shown, const OxbycfgInfo_t& edited, OxbycfgInfo_t& into) {
    for (RzString OxbycfgInfo_t::*f : {&OxbycfgInfo_t::LibSer, &OxbycfgInfo_t::MolHost, &OxbycfgInfo_t::MolDB,
                                       &OxbycfgInfo_t::MolPwd, &OxbycfgInfo_t::MolURL, &OxbycfgInfo_t::MolSURL,
                                       &OxbycfgInfo_t::HostPW, &OxbycfgInfo_t::Outlook, &OxbycfgInfo_t::PvoPwd})
        if ((edited.*f).str() != (shown.*f).str()) {
            if (f == &OxbycfgInfo_t::MolPwd || f == &OxbycfgInfo_t::HostPW || f == &OxbycfgInfo_t::PvoPwd)
                wipe(into.*f);
            into.*f = edited.*f;
        }
    for (std::int32_t OxbycfgInfo_t::*f : {&OxbycfgInfo_t::MolORB, &OxbycfgInfo_t::HostID})
        if (edited.*f != shown.*f) into.*f = edited.*f;
}

}  // namespace

int storeChanges(ToolState& state, const OxbycfgInfo_t& shown, const OxbycfgInfo_t& edited, std::string& why,
                 bool replaceSealed) {
    OxbycfgInfo_t stored = state.cfgInfo;  // the base when no item is stored
    std::string reason;
    const int r = kintrel::UpdateOxbycfgInfo(
        state.datastore.get(), [&](OxbycfgInfo_t& now) { takeChanged(shown, edited, now); }, stored, reason,
        replaceSealed);
    if (r == 0) {
        wipeSecrets(state.cfgInfo);
        state.cfgInfo = stored;
        wipeSecrets(stored);
        why.clear();
        return 0;
    }
    wipeSecrets(stored);
    OxbyOutputTrace(1, kModule, "storeChanges", "the configuration was not stored: %s", reason.c_str());
    if (r == -3) {
        why = withKeyFile(3035);
        return -3;
    }
    why = r == -2 ? text(3032) + "\n" + reason : text(3015);
    return r == -2 ? -2 : -1;
}

bool saveChanges(QDialog* dialog, ToolState& state, const OxbycfgInfo_t& shown, const OxbycfgInfo_t& edited,
                 unsigned titleId, const char* function) {
    std::string why;
    int stored = storeChanges(state, shown, edited, why);
    if (stored == -3) {
        const int answer = pvo::ui::messageBox(dialog, why, text(titleId), pvo::ui::MB_YESNO | pvo::ui::MB_ICONWARNING);
        if (answer != pvo::ui::IDYES) return false;
        OxbyOutputTrace(1, kModule, function,
                        "the administrator replaces a configuration sealed with another key file");
        stored = storeChanges(state, shown, edited, why, true);
    }
    if (stored == 0) return true;
    if (stored == -1) OxbyOutputTrace(1, kModule, function, "SetOxbycfgInfo() failed!");
    errorBox(dialog, why, text(titleId));
    if (stored == -1) dialog->done(-1);
    return false;
}

std::string text(unsigned id) { return PvoLoadString(id); }

std::string withKeyFile(unsigned id) {
    std::string message = text(id);
    const std::size_t at = message.find("%s");
    if (at != std::string::npos) message.replace(at, 2, pvocrypto::keyFilePath());
    return message;
}

void errorBox(QWidget* parent, const std::string& message, const std::string& caption) {
    pvo::ui::messageBox(parent, message, caption, pvo::ui::MB_OK | pvo::ui::MB_ICONERROR);
}

std::string dialogTitle(unsigned id) { return text(id) + " - " + text(1122); }

}  // namespace rastel
