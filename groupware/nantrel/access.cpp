/*
 * Logs on to the repository with the record's server, user and password, reads the configuration
 * and copies six of its values into the record. Copying starts only after the read has succeeded,
 * so a failed logon or read leaves those six values as they were. A connector exception is turned
 * into a message by its code, unless the repository's disk is full. A null record returns -1
 * without a box.
 */
#include "groupware/nantrel/nantrel.h"

#include <cctype>
#include <string>

#include "platform/ui/ui.h"
#include "platform/win32/debugout.h"
#include "platform/yarrow/yarrow.h"
#include "repository/jopsession.h"
#include "repository/oxbycfg.h"

namespace {

const char* const kTag = "modB: ";

void debug(const std::string& line) { pvo::win32::OutputDebugString(kTag + line + "\n"); }

void errorBox(const std::string& message) {
    pvo::ui::UiCall call;
    if (!call.ok()) {
        // With no user interface the message still reaches the debug output.
        debug("no error box can be shown (" + call.error() + "): " + message);
        return;
    }
    pvo::ui::messageBox(nullptr, message, PvoLoadString(3054), pvo::ui::MB_OK | pvo::ui::MB_ICONERROR);
}

void errorBox(unsigned message) { errorBox(PvoLoadString(message)); }

}  // namespace

namespace nantrel {

unsigned messageFor(const std::string& texts) {
    std::size_t at = texts.find("FRN=");
    if (at == std::string::npos) return 2004;
    // At most four characters after the first mark are read, up to the first one that is not a
    // digit: "FRN=30" followed by a line break gives 30 and so the default message.
    std::string digits = texts.substr(at + 4, 4);
    int code = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        code = code * 10 + (c - '0');
    }
    switch (code) {
        case 3011: return 2002;
        case 3013: return 2001;
        case 6288: return 3084;
        default: return 2004;
    }
}

}  // namespace nantrel

int OxbyExtractMolAccessInfo(QzInfostruct* record) {
    debug("OxbyExtractMolAccessInfo begins");
    if (!record) return -1;
    try {
        RzDatastoreJop datastore;
        debug("connecting to " + record->server.str() + " as " + record->user.str());
        datastore.connect(record->server, record->user, record->password, RzString(""));
        OxbycfgInfo_t info;
        if (GetOxbycfgInfo(&datastore, info) != 0) {
            debug("the product configuration cannot be read");
            errorBox(3080);
            return -1;
        }
        record->libSer = info.LibSer;
        record->molHost = info.MolHost;
        record->molDB = info.MolDB;
        record->hostId = info.HostID;
        record->hostPw = info.HostPW;
        record->outlookItemType = info.Outlook;
        // The host password is wiped only after the record has taken its value; the other two
        // passwords are not passed on at all.
        sabrel::wipe(info.MolPwd);
        sabrel::wipe(info.HostPW);
        sabrel::wipe(info.PvoPwd);
        datastore.disconnect();
    } catch (const RzException& e) {
        std::string texts;
        // All texts are joined because the code may stand in a later one than the first.
        for (std::int32_t i = 0; i < e.textCount(); ++i) texts += "Error text: " + e.text(i).str() + "\n";
        debug(texts);
        // The full disk is asked about first, since the choice by code would hide it behind a more
        // general message; an empty text means another cause.
        const std::string full = RepositoryDiskFullText(e, record->server.str(), "Nantrel", "OxbyExtractMolAccessInfo");
        if (!full.empty()) errorBox(full);
        else errorBox(nantrel::messageFor(texts));
        return -1;
    } catch (const std::exception& e) {
        debug(std::string("failed: ") + e.what());
        errorBox(2004);
        return -1;
    }
    debug("OxbyExtractMolAccessInfo ends");
    return 0;
}
