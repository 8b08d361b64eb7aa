/*
 * Asks the server for classification paths that suit the form's current field values and puts one
 * into the classification box. The number of rows in the reply decides the course: none gives a
 * message, one is taken without asking, and several are listed in a modal dialog. The dialog's OK
 * handler records whether a row was selected, and the form reads the path from it after the dialog
 * closes. Standard exceptions from these steps end in ShowServerError.
 */
#include "emailprofile/autoclassify.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>

#include "emailprofile/form.h"
#include "emailprofile/server.h"
#include "emailprofile/vb.h"
#include "platform/ui/ui.h"

namespace mabrick {

// snprintf cuts the text to 63 characters plus the terminator, so a huge value is shortened rather
// than written past the buffer.
std::string PercentText(double fraction) {
    char out[64];
    std::snprintf(out, sizeof out, "%.2f%%", fraction * 100.0);
    return out;
}

AutoClassifyResultDialog::AutoClassifyResultDialog() : pvo::ui::Dialog(nullptr, "frmAutoClassifyResult") {
    setWindowTitle("Auto-Classify Results");
    setFixedSize(Px(6990), Px(3270));
    ctlListView = new QTreeWidget(this);
    ctlListView->setObjectName("ctlListView");
    ctlListView->setRootIsDecorated(false);
    ctlListView->setColumnCount(3);
    ctlListView->setHeaderLabels({"FullPath", "Weight", "Relevence"});
    ctlListView->setGeometry(Px(120), Px(120), Px(6735), Px(2535));
    ctlListView->setColumnWidth(0, Px(3900));
    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setGeometry(Px(4320), Px(2760), Px(1215), Px(375));
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setGeometry(Px(5640), Px(2760), Px(1215), Px(375));
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        // In Qt the current row need not be selected, so both are checked. OK without a selected
        // row still closes the dialog but leaves bOK false, and the caller then changes nothing,
        // as after Cancel.
        bOK = ctlListView->currentItem() != nullptr && ctlListView->currentItem()->isSelected();
        done(pvo::ui::IDOK);
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        bOK = false;
        done(pvo::ui::IDCANCEL);
    });
}

void AutoClassifyResultDialog::addRow(const std::string& fullPath, const std::string& weight,
                                      const std::string& relevance) {
    // Passing the tree as parent appends the row and gives the tree ownership, so the item needs
    // no delete here.
    new QTreeWidgetItem(ctlListView, {QString::fromStdString(fullPath), QString::fromStdString(weight),
                                      QString::fromStdString(relevance)});
}

std::string AutoClassifyResultDialog::chosen() const {
    QTreeWidgetItem* row = ctlListView->currentItem();
    return row != nullptr && row->isSelected() ? row->text(0).toStdString() : std::string();
}

void ProfileForm::OnAutoClassify() {
    try {
        const std::string request = GetFieldValuesXml();
        if (request.empty()) return;  // its failure was reported
        Server server(strSession, objDatadictionary);
        pvo::xml::Document reply;
        std::vector<pvo::xml::Node> rows;
        if (reply.loadXML(server.autoClassify(request)))
            if (pvo::xml::Node list = reply.selectSingleNode("List"))
                for (pvo::xml::Node n = list.firstChild(); n; n = n.nextSibling())
                    if (n.type() == pvo::xml::NodeType::Element) rows.push_back(n);
        // A false result from loadXML, a missing List and a List without element children all
        // leave rows empty and end in this message.
        if (rows.empty()) {
            pvo::ui::messageBox(nullptr, "Your Auto-Classification Rules Returned No Rows", kDefaultCaption,
                                pvo::ui::MB_OK | pvo::ui::MB_ICONINFORMATION);
            return;
        }
        if (rows.size() == 1) {
            if (auto path = rows[0].attribute("PrimaryFullPath"))
                ctlTextClassification->setText(QString::fromStdString(*path));
            return;
        }
        AutoClassifyResultDialog dialog;
        // A row without PrimaryFullPath stops the whole list before the dialog is shown. The
        // weight is listed as received, while a ranking that converts to 0.5 is listed as 50.00%.
        for (const pvo::xml::Node& n : rows) {
            auto path = n.attribute("PrimaryFullPath");
            if (!path) throw pvo::com::ComError(E_FAIL, "A suggestion has no PrimaryFullPath");
            dialog.addRow(*path, n.getAttribute("RuleWeight"),
                          PercentText(vb::Dbl(n.getAttribute("RelevenceRanking"))));
        }
        dialog.runModal();
        if (dialog.bOK && !dialog.chosen().empty())
            ctlTextClassification->setText(QString::fromStdString(dialog.chosen()));
    } catch (const pvo::com::ComError& e) {
        // Caught ahead of std::exception so that the error is passed on as it is; other standard
        // exceptions are wrapped with E_FAIL.
        ShowServerError(e);
    } catch (const std::exception& e) {
        ShowServerError(pvo::com::ComError(E_FAIL, e.what()));
    }
    pvo::com::clearErrorInfo();
}

}  // namespace mabrick
