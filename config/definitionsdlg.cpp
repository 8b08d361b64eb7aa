// The five records definitions, kept as engine configuration values of the
// records server and read and written through the administrator session.
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "config/dialogs.h"
#include "config/form.h"
#include "trace/oxbytrace.h"

namespace rastel {

namespace {

const char* const kFn = "DefinitionsDlgProc";

struct Definition {
    const char* key;
    int box;
    int label;
    unsigned textId;
    RzString ToolState::*value;
};
// In the order the values are read and written.
const Definition kDefinitions[] = {
    {"QzDocumentID", IDC_DEF_DOCUMENT, 1026, 1127, &ToolState::qzDocId},
    {"QzEmailID", IDC_DEF_EMAIL, 1027, 1128, &ToolState::qzEmailId},
    {"QzSprsdViewID", IDC_DEF_SUPERSEDES, 1029, 1130, &ToolState::qzSprsdViewId},
    {"QzCrsRefViewID", IDC_DEF_CROSSREF, 1028, 1129, &ToolState::qzCrsRefViewId},
    {"QzVersionViewID", IDC_DEF_VERSIONS, 1030, 1131, &ToolState::qzVersionViewId},
};

}  // namespace

DefinitionsDlg::DefinitionsDlg(ToolState& state, QWidget* parent) : Dialog(parent, "DefinitionsDlg"), state_(state) {
    auto* grid = new QGridLayout;
    // Rows top to bottom by box id; boxes_ follows the order of kDefinitions.
    for (int box = IDC_DEF_DOCUMENT; box <= IDC_DEF_VERSIONS; ++box) {
        for (int i = 0; i < 5; ++i) {
            if (kDefinitions[i].box != box) continue;
            boxes_[i] = form::addEdit(this, grid, kDefinitions[i].label, box, 120);
            form::digitsOnly(boxes_[i], 49);
        }
    }
    form::finish(this, grid);
    connect(form::saveButton(this), &QPushButton::clicked, this, [this] { onSave(); });
}

void DefinitionsDlg::onInitDialog() {
    OxbyOutputTrace(3, kModule, kFn, "WM_INITDIALOG");
    for (const Definition& d : kDefinitions) form::setLabel(this, d.label, d.textId);
    form::setButtonsAndTitle(this, 1116);
    for (int i = 0; i < 5; ++i) {
        const Definition& d = kDefinitions[i];
        try {
            if (!state_.qvrConn) throw QvrError("no records-server session");
            const std::string value = state_.qvrConn->getEngineConfigValue(d.key, 0);
            state_.*d.value = RzString(value);
            form::setText(boxes_[i], value);
        } catch (const QvrError& e) {
            OxbyOutputTrace(2, kModule, kFn, "reading %s failed: %s", d.key, e.text());
            readFailed_[i] = true;
        }
    }
}

void DefinitionsDlg::onSave() {
    for (int i = 0; i < 5; ++i) state_.*kDefinitions[i].value = RzString(boxes_[i]->text().toStdString());
    OxbyOutputTrace(3, kModule, kFn,
                    "QzDocumentID = %s, QzEmailID = %s, QzSprsdViewID = %s, QzCrsRefViewID = %s, "
                    "QzVersionViewID = %s",
                    state_.qzDocId.c_str(), state_.qzEmailId.c_str(), state_.qzSprsdViewId.c_str(),
                    state_.qzCrsRefViewId.c_str(), state_.qzVersionViewId.c_str());
    for (int i = 0; i < 5; ++i) {
        const Definition& d = kDefinitions[i];
        // A value that could not be read is written only when the administrator filled its box,
        // so a passing read failure does not wipe it on the server.
        if (readFailed_[i] && boxes_[i]->text().isEmpty()) {
            OxbyOutputTrace(3, kModule, kFn, "%s was not read and is left as it is", d.key);
            continue;
        }
        try {
            if (!state_.qvrConn) throw QvrError("no records-server session");
            state_.qvrConn->setEngineConfigValue(d.key, 0, (state_.*d.value).str());
        } catch (const QvrError& e) {
            OxbyOutputTrace(1, kModule, kFn, "writing %s failed: %s", d.key, e.text());
            errorBox(this, text(3028), text(1116));
            done(-1);
            return;
        }
    }
    done(1);
}

}  // namespace rastel
