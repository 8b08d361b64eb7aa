#pragma once
// The filing mode of a groupware document with attachments: one record, separate
// records, or both. The dialog ("OxbyModeDlg") has no Cancel button: Escape and
// its close box cancel. In unattended mode it is answered from the answer file.

#include "groupware/sabrel/qzinfo.h"
#include "platform/export.h"

// Control ids of the dialog.
enum : int {
    IDD_RESTOW_MODE = 101,
    IDC_RESTOW_SINGLE = 1000,
    IDC_RESTOW_SEPARATE = 1001,
    IDC_RESTOW_BOTH = 1002,
    IDC_RESTOW_HELP = 1003,
    IDC_RESTOW_GROUP = 1005
};

// 0 with mode set to 0, 1 or 2; -2 when cancelled (mode unchanged); -1 when the
// dialog cannot be shown or ends otherwise.
PVO_EXPORT int OxbyModePrompt(QzInfostruct* record);
