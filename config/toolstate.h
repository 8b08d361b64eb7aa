#pragma once
// The configuration tool's state for one run: the configuration record, the
// repository connection of the logon, the records-server administrator
// session, the flags that set the main dialog's buttons, and the texts the
// dialogs share. One object, owned by the program (or a test), handed to
// every dialog.

#include <memory>
#include <string>
#include <vector>

#include "platform/connector/rz.h"
#include "records/qvrinterfaces.h"
#include "repository/oxbycfg.h"

class QDialog;
class QWidget;

namespace rastel {

inline constexpr const char* kModule = "Rastel";

// Ends a records-server session: logged out first, so its key does not stay
// valid on the server until it times out; a failing logout is only traced.
struct SessionEnd {
    void operator()(Qvrinterfaces* session) const;
};
using SessionPtr = std::unique_ptr<Qvrinterfaces, SessionEnd>;

// Overwrites a secret's bytes before the text is emptied.
void wipe(std::string& secret);
void wipe(RzString& secret);
// The passwords of a configuration record.
void wipeSecrets(OxbycfgInfo_t& c);

struct ToolState {
    OxbycfgInfo_t cfgInfo;
    std::unique_ptr<RzDatastoreJop> datastore;  // a new one for every logon attempt
    SessionPtr qvrConn;                         // logged in as the administrator, or not, or none
    int registered = 0;                         // 1 while qvrConn is a logged-in session
    int loggedOn = 0;                           // 1 while the repository logon holds
    std::string qzServer;                       // repository server of the logon
    std::string qzPassword;                     // the logon's password (of "pvoadmin")
    // The five records definitions as the definitions dialog last read or saved them.
    RzString qzDocId, qzEmailId, qzSprsdViewId, qzCrsRefViewId, qzVersionViewId;
    std::vector<std::string> dbAliases;  // the records server's data sources of the last query
    // Whether a configuration item was in the repository when this tool last read or stored it
    // (read whole or not): a Save that finds none then knows another instance removed it.
    bool itemSeen = false;

    ToolState() = default;
    ToolState(const ToolState&) = delete;
    ToolState& operator=(const ToolState&) = delete;
    ~ToolState();
};

// Stores what a dialog changed: each field of `edited` that differs from `shown` (the record
// the dialog opened with) is set on the record as it is stored now, read and written in one
// repository transaction, so a field another instance changed meanwhile, or one this tool could
// not read, is kept. 0 with the tool's record taking what was stored. Else nothing was stored,
// the tool's record is unchanged and `why` is the message for the user, a question for -3 to
// -5: -3 when the stored record was sealed with another key file (3035), -4 when it is damaged
// (3038), -5 when it was removed since this tool read it (3039); -2 when the stored record could
// not be read (text 3032 and the reason), -1 when it could not be stored (3015), -6 when the
// repository's disk is full (2009, naming the store file). `yesTo` is the
// refusal whose question the administrator answered Yes: -3 replaces the sealed record, -4 the
// damaged one (keeping what still reads), -5 stores the changes as a new record.
int storeChanges(ToolState& state, const OxbycfgInfo_t& shown, const OxbycfgInfo_t& edited, std::string& why,
                 int yesTo = 0);
// storeChanges for a dialog's Save: true when stored. Else its message is shown under the
// title text; a record that could not be stored ends the dialog with -1, one that could not be
// read leaves it open for another Save. A record sealed with another key file, a damaged one or
// one removed since it was read is replaced only when the administrator answers Yes.
bool saveChanges(QDialog* dialog, ToolState& state, const OxbycfgInfo_t& shown, const OxbycfgInfo_t& edited,
                 unsigned titleId, const char* function);

// A text of the resource library.
std::string text(unsigned id);
// A text whose "%s" is the key file in use.
std::string withKeyFile(unsigned id);
// A text whose "%s" is `value`.
std::string textWith(unsigned id, const std::string& value);
// A failure message box: error icon, the given caption.
void errorBox(QWidget* parent, const std::string& message, const std::string& caption);
// "<text a> - <tool name>", the title of every configuration dialog.
std::string dialogTitle(unsigned id);

}  // namespace rastel
