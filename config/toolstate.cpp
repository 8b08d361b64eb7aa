/*
 * Stores what the configuration dialogs change and overwrites passwords before their memory is
 * given up. saveChanges hands both records to storeChanges, whose merge runs inside the repository
 * update on the record as read there. A refusal that is a question goes back to saveChanges, which
 * asks the administrator and repeats the call with that refusal as yesTo. The tool's own record is
 * replaced after a successful update and otherwise left as it was.
 */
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
        // This runs when a SessionPtr lets go of its session, also within ~ToolState, where an
        // exception that got out would end the program. The session is deleted whether the logout
        // worked or not.
        try {
            session->logout();
        } catch (const std::exception& e) {
            OxbyOutputTrace(1, kModule, "SessionEnd", "logout failed: %s", e.what());
        }
    }
    delete session;
}

void wipe(std::string& secret) {
    // explicit_bzero is used because a plain memset just before the text is emptied may be
    // optimised away. It covers the current length, so it has to come before clear().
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
    // The records session is ended here by hand: left to the member's own destruction, it would
    // log out only after the repository had been logged off below.
    qvrConn.reset();
    if (datastore && datastore->isConnected()) Joplogoff(datastore.get());
}

namespace {

// Whether a field changed is decided by shown against edited, never by what into holds. If another
// instance has set MolHost from "a" to "b" and the dialog still shows "a", the "b" stays. If both
// changed it, this dialog's value wins.
void takeChanged(const OxbycfgInfo_t& shown, const OxbycfgInfo_t& edited, OxbycfgInfo_t& into) {
    // A field is stored only if it is named in this list or in the one for numbers below, so a new
    // field of the record has to be added here.
    for (RzString OxbycfgInfo_t::*f : {&OxbycfgInfo_t::LibSer, &OxbycfgInfo_t::MolHost, &OxbycfgInfo_t::MolDB,
                                       &OxbycfgInfo_t::MolPwd, &OxbycfgInfo_t::MolURL, &OxbycfgInfo_t::MolSURL,
                                       &OxbycfgInfo_t::HostPW, &OxbycfgInfo_t::Outlook, &OxbycfgInfo_t::PvoPwd})
        if ((edited.*f).str() != (shown.*f).str()) {
            // The old password is overwritten first, since the assignment may release its memory
            // with the bytes still in it.
            if (f == &OxbycfgInfo_t::MolPwd || f == &OxbycfgInfo_t::HostPW || f == &OxbycfgInfo_t::PvoPwd)
                wipe(into.*f);
            into.*f = edited.*f;
        }
    for (std::int32_t OxbycfgInfo_t::*f : {&OxbycfgInfo_t::MolORB, &OxbycfgInfo_t::HostID})
        if (edited.*f != shown.*f) into.*f = edited.*f;
}

}  // namespace

int storeChanges(ToolState& state, const OxbycfgInfo_t& shown, const OxbycfgInfo_t& edited, std::string& why,
                 int yesTo) {
    OxbycfgInfo_t stored = state.cfgInfo;  // the base when no item is stored
    if (yesTo == -5) {
        // The other instance's Reset All is taken as this tool's: only the changes go on what
        // a reset keeps.
        stored = OxbycfgInfo_t();
        stored.LibSer = state.cfgInfo.LibSer;
        stored.PvoPwd = state.cfgInfo.PvoPwd;
    }
    kintrel::OxbycfgUpdate how;
    how.replaceSealed = yesTo == -3;
    how.replaceDamaged = yesTo == -4;
    // Expecting the item is what lets the update notice a removal. After a Yes to -5 it is
    // switched off, or the same question would come back.
    how.expectItem = state.itemSeen && yesTo != -5;
    std::string reason;
    const int r = kintrel::UpdateOxbycfgInfo(
        state.datastore.get(), [&](OxbycfgInfo_t& now) { takeChanged(shown, edited, now); }, stored, reason, how);
    if (r == 0) {
        // The old passwords are overwritten before the new record is assigned over them.
        wipeSecrets(state.cfgInfo);
        state.cfgInfo = stored;
        state.itemSeen = true;
        wipeSecrets(stored);
        why.clear();
        return 0;
    }
    wipeSecrets(stored);
    OxbyOutputTrace(1, kModule, "storeChanges", "the configuration was not stored: %s", reason.c_str());
    switch (r) {
        case -3: why = withKeyFile(3035); return -3;
        case -4: {
            // Keeps what follows the first ": " of the reason, so "item: bad length" gives "bad
            // length". Without that mark the whole reason is used.
            const std::string defect =
                reason.substr(reason.find(": ") == std::string::npos ? 0 : reason.find(": ") + 2);
            why = textWith(3038, defect);
            return -4;
        }
        case -5: why = text(3039); return -5;
        case -2: why = text(3032) + "\n" + reason; return -2;
        case -6: why = reason; return -6;
        default: why = text(3015); return -1;
    }
}

bool saveChanges(QDialog* dialog, ToolState& state, const OxbycfgInfo_t& shown, const OxbycfgInfo_t& edited,
                 unsigned titleId, const char* function) {
    std::string why;
    int stored = storeChanges(state, shown, edited, why);
    // Each question once: a Yes may meet another state of the item, which asks its own.
    for (int asked = 0; (stored == -3 || stored == -4 || stored == -5) && asked < 3; ++asked) {
        // The loop ends after three questions, and a refusal still left then is shown as an error.
        // Any answer but Yes returns without storing.
        const int answer = pvo::ui::messageBox(dialog, why, text(titleId), pvo::ui::MB_YESNO | pvo::ui::MB_ICONWARNING);
        if (answer != pvo::ui::IDYES) return false;
        OxbyOutputTrace(1, kModule, function,
                        stored == -3   ? "the administrator replaces a configuration sealed with another key file"
                        : stored == -4 ? "the administrator replaces a damaged configuration by what still reads"
                                       : "the administrator stores the changes after another instance's Reset All");
        // Only the latest refusal is passed on: after a Yes to -3 that meets -5, the next attempt
        // carries -5 alone.
        stored = storeChanges(state, shown, edited, why, stored);
    }
    if (stored == 0) return true;
    if (stored == -1) OxbyOutputTrace(1, kModule, function, "SetOxbycfgInfo() failed!");
    errorBox(dialog, why, text(titleId));
    if (stored == -1) dialog->done(-1);
    return false;
}

std::string text(unsigned id) { return PvoLoadString(id); }

std::string withKeyFile(unsigned id) { return textWith(id, pvocrypto::keyFilePath()); }

std::string textWith(unsigned id, const std::string& value) {
    std::string message = text(id);
    const std::size_t at = message.find("%s");
    // The first "%s" is replaced as plain text, without a format function, so a percent sign in
    // value does no harm. A text without the mark is returned unchanged.
    if (at != std::string::npos) message.replace(at, 2, value);
    return message;
}

void errorBox(QWidget* parent, const std::string& message, const std::string& caption) {
    pvo::ui::messageBox(parent, message, caption, pvo::ui::MB_OK | pvo::ui::MB_ICONERROR);
}

std::string dialogTitle(unsigned id) { return text(id) + " - " + text(1122); }

}  // namespace rastel
