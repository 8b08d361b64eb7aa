#pragma once
// The mail side's two prompts: the repository logon, asked only when server,
// user or password is missing, and the filing mode of a mail with
// attachments. Both are modal dialogs; in unattended mode they are answered
// from the UI layer's answer file ("OxbyLogonDlg", "OxbyEmailModeDlg").
//
// Results: 0 done, -2 cancelled by the user, -1 the dialog could not be shown.

#include "platform/connector/rz.h"
#include "platform/export.h"

// Control ids of the two dialogs.
enum : int {
    IDC_MODE_SINGLE = 1000,
    IDC_MODE_SEPARATE = 1001,
    IDC_MODE_BOTH = 1002,
    IDC_MODE_GROUP = 1009,
    IDC_LOGON_SERVER = 1003,
    IDC_LOGON_USER = 1004,
    IDC_LOGON_PASSWORD = 1005,
    IDC_LOGON_SERVER_LABEL = 1006,
    IDC_LOGON_USER_LABEL = 1007,
    IDC_LOGON_PASSWORD_LABEL = 1008,
    IDC_HELP = 3
};

// Writes the chosen mode (101, 102 or 103) only on 0.
PVO_EXPORT int OxbyEmailModePrompt(long* mode);

// Connects the datastore with the given server, user and password, showing
// the logon dialog while one is missing or the logon fails. On 0 the three
// pointers are set to the library's kept texts, valid until the next call;
// the caller may empty them in place. errorText keeps the last logon error.
PVO_EXPORT int OxbyLogonPrompt(RzDatastoreJop* datastore, char** server, char** user, char** password,
                               RzString& errorText);
