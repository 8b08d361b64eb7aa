#pragma once
// Makes sure the shared record holds a repository server, user and password
// that log on, and an item type that can be declared. What the document's
// form gave is used as it is; only what is missing or wrong is asked, in the
// logon dialog ("OxbyInfoDlg") and the item-type dialog ("OxbyInxClsInfoDlg"),
// answered from the UI layer's answer file in unattended mode.

#include "groupware/sabrel/qzinfo.h"
#include "platform/export.h"

// Control ids of the two dialogs.
enum : int {
    IDD_OPALIX_LOGON = 101,
    IDD_OPALIX_ITEMTYPE = 102,
    IDC_OPALIX_SERVERS = 1000,
    IDC_OPALIX_USER = 1001,
    IDC_OPALIX_PASSWORD = 1002,
    IDC_OPALIX_SERVER = 1003,
    IDC_OPALIX_ITEMTYPES = 1004,
    IDC_OPALIX_HELP = 1005,
    IDC_OPALIX_SERVER_LABEL = 1007,
    IDC_OPALIX_USER_LABEL = 1008,
    IDC_OPALIX_PASSWORD_LABEL = 1009,
    IDC_OPALIX_ITEMTYPE_LABEL = 1010
};

// 0 when server, user, password and item type are valid; -2 when the user
// cancelled a dialog; -1 for any other failure (after an error box).
PVO_EXPORT int OxbyInfoPrompt(QzInfostruct* record);
// Connects the library's datastore; 0, or the connector's error id.
PVO_EXPORT int QzLogon(const char* server, const char* user, const char* password);
PVO_EXPORT void QzLogoff();
// Reads the declarable item types of the connected repository; 0, or the error id.
PVO_EXPORT int GetQzIndexClasses();
// Opens the help page of a dialog topic (7 logon, 8 filing mode, 9 item type).
PVO_EXPORT void showContextHelp(int topic);
