/*
 * Fills one tree widget in turn with views and with components, asking the server for each list. A
 * row's hidden key carries its id between double quotes, and strResult tells which level is
 * showing: empty or equal to the path prefix means the views, anything else an open view. load()
 * has to run first, because it reads that prefix and resets the results; openRow() then moves from
 * level to level, and onOK() turns the selected row into an id and a path. Server errors are shown
 * to the user and, outside load(), leave the dialog open.
 */
#include "emailprofile/find.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include <sstream>

#include "emailprofile/form.h"
#include "emailprofile/server.h"
#include "emailprofile/vb.h"
#include "platform/ui/ui.h"
#include "platform/xml/dom.h"

namespace mabrick {

namespace {

using pvo::xml::Node;

constexpr const char* kTop = "^top";

// openRow() recognises the way back by comparing a whole key with one built here, so every view
// key has to come from this function.
std::string viewKey(std::int32_t id) { return "FlPlnViewID=\"" + std::to_string(id) + "\""; }

// The id between the first and the last double quote of a row's key.
std::int32_t idOfKey(const std::string& key) {
    // For FlPlnCmpntID="57" the quotes are at 13 and 16, so two characters from 14 on are read. No
    // quote, or a single one, is an error.
    const std::size_t a = key.find('"'), b = key.rfind('"');
    if (a == std::string::npos || b <= a) throw pvo::com::ComError(vb::kTypeMismatch, "The row has no id");
    return vb::Lng(key.substr(a + 1, b - a - 1));
}

template <class F>
void eachRow(const std::string& reply, F f) {
    // A reply that does not parse, or has no List, gives no rows and no error. Returning from f
    // only ends the current row.
    pvo::xml::Document doc;
    if (!doc.loadXML(reply)) return;
    Node list = doc.selectSingleNode("List");
    for (Node n = list ? list.firstChild() : Node(); n; n = n.nextSibling())
        if (n.type() == pvo::xml::NodeType::Element) f(n);
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string piece; std::getline(in, piece, ',');) out.push_back(piece);
    // getline yields nothing after a closing comma, so the empty last piece is added by hand:
    // "3,7," gives three pieces, "3,7" two and an empty text none.
    if (!text.empty() && text.back() == ',') out.push_back("");
    return out;
}

}  // namespace

FindDialog::FindDialog(QWidget* owner) : pvo::ui::Dialog(owner, "frmFind") {
    setWindowTitle("Classification Lists");
    // Sizes are in twips, 15 to a pixel: 8805 by 3045 becomes 587 by 203 pixels.
    setFixedSize(Px(8805), Px(3045));
    ctrlListView = new QTreeWidget(this);
    ctrlListView->setObjectName("ctrlListView");
    ctrlListView->setRootIsDecorated(false);
    ctrlListView->setGeometry(Px(120), Px(120), Px(8535), Px(2295));
    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setGeometry(Px(6120), Px(2520), Px(1215), Px(375));
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setGeometry(Px(7440), Px(2520), Px(1215), Px(375));
    connect(ctrlListView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row) { openRow(row); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { onOK(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        // Browsing has already written lViewID and strResult and Cancel leaves them there, so a
        // caller must look at bOK or the return value before using them.
        bOK = false;
        done(pvo::ui::IDCANCEL);
    });
}

int FindDialog::run() {
    if (!load()) return pvo::ui::IDCANCEL;
    return runModal();
}

void FindDialog::addRow(const std::string& name, const std::string& title, const std::string& key) {
    // Giving the tree as parent appends the row and hands it over: clear() deletes it, and a row
    // pointer is dead after that.
    auto* row = new QTreeWidgetItem(ctrlListView, {QString::fromStdString(name), QString::fromStdString(title)});
    row->setData(0, Qt::UserRole, QString::fromStdString(key));
}

bool FindDialog::load() {
    Server server(strSession, *objDatadictionary);
    try {
        strFullPathPrefix = server.engineConfigValue("sysFullPathPrefix");
    } catch (const std::exception&) {
        pvo::com::clearErrorInfo();  // the prefix stays as it was
    }
    try {
        ctrlListView->clear();
        ctrlListView->setColumnCount(2);
        ctrlListView->setHeaderLabels({"Name", "Title"});
        // The tree's width less 110, halved in whole numbers: 4212 twips, or 281 pixels, for each
        // column.
        const int column = Px((8535 - 110) / 2);
        ctrlListView->setColumnWidth(0, column);
        ctrlListView->setColumnWidth(1, column);
        std::vector<std::string> excluded;
        // If this setting cannot be read, no view is excluded and the listing goes on.
        try {
            const std::string value = server.engineConfigValue("sysNavigateExcludeViewIDList");
            if (!value.empty()) excluded = split(value);
        } catch (const std::exception&) {
            pvo::com::clearErrorInfo();
        }
        const std::string views = server.filePlanViewList(false);
        eachRow(views, [&](const Node& v) {
            const std::int32_t id = vb::Lng(v.getAttribute("FlPlnViewID"));
            for (const std::string& x : excluded)
                if (vb::Lng(x) == id) return;
            if (vb::Lng(v.getAttribute("FlPlnViewTyp")) != 1) return;
            addRow(v.getAttribute("FlPlnViewNm"), v.getAttribute("FlPlnViewNm"), viewKey(id));
        });
        // Reset only after the views were read, so a failed load keeps the earlier results. The
        // empty strResult makes openRow() take the next row for a view.
        strResult.clear();
        lViewID = tolvane::Variant::i4(0);
        lFilePlanComponentID = tolvane::Variant::i4(0);
        bNavigableOpened = false;
        cmdOK->setEnabled(false);
        return true;
    } catch (const pvo::com::ComError& e) {
        ShowServerError(e);
    } catch (const std::exception& e) {
        ShowServerError(pvo::com::ComError(E_FAIL, e.what()));
    }
    pvo::com::clearErrorInfo();
    return false;
}

void FindDialog::openRow(QTreeWidgetItem* row) {
    Server server(strSession, *objDatadictionary);
    try {
        if (row == nullptr) throw pvo::com::ComError(pvo::com::hr(0x800A005Bu), "No row is selected");
        // Text, key and id are copied out first, because the clear() calls below delete the row.
        const std::string text = row->text(0).toStdString();
        const std::string key = row->data(0, Qt::UserRole).toString().toStdString();
        const std::int32_t id = idOfKey(key);
        // The name alone is not enough: a component called ^top has a FlPlnCmpntID key and is
        // opened like the others.
        if (text == kTop && key == viewKey(vb::Lng(lViewID))) {
            if (!load()) done(pvo::ui::IDCANCEL);
            return;
        }
        // Only appends, so the tree must be cleared and the ^top row added before it is called.
        auto listComponents = [&](const tolvane::Variant& view, const tolvane::Variant& component) {
            eachRow(server.targetList(view, component), [&](const Node& c) {
                addRow(c.getAttribute("FlPlnCmpntNm"), c.getAttribute("FlPlnCmpntTtl"),
                       "FlPlnCmpntID=\"" + c.getAttribute("FlPlnCmpntID") + "\"");
            });
        };
        if (!strResult.empty() && strResult != strFullPathPrefix) {
            // A view is open: the row is a component.
            ctrlListView->clear();
            addRow(kTop, "", viewKey(vb::Lng(lViewID)));
            const tolvane::Variant component = tolvane::Variant::i4(id);
            const std::int32_t definition = vb::Lng(server.componentField(component, "FlPlnCmpntDefID"));
            bool navigable = false;
            // A component is navigable when its definition number is in the configured list. If
            // the list cannot be read, it counts as not navigable.
            try {
                const std::string list = server.engineConfigValue("sysNaviagateCmpntDefIDList");
                for (const std::string& piece : split(list)) {
                    std::int32_t n = 0;
                    try {
                        n = vb::Lng(piece);
                    } catch (const pvo::com::ComError&) {
                        continue;  // a piece that is no number names no definition
                    }
                    if (n == definition) {
                        navigable = true;
                        break;
                    }
                }
            } catch (const std::exception&) {
                pvo::com::clearErrorInfo();
            }
            // Stays set for all deeper levels until load() clears it, since onOK() must know that
            // a navigable component was passed on the way.
            if (navigable) bNavigableOpened = true;
            listComponents(navigable ? tolvane::Variant::i4(0) : lViewID, component);
        } else {
            // The views are shown: the row is a view.
            lViewID = tolvane::Variant::i4(id);
            ctrlListView->clear();
            addRow(kTop, "", viewKey(id));
            strResult = strFullPathPrefix + text;
            listComponents(lViewID, tolvane::Variant::i4(0));
        }
        cmdOK->setEnabled(true);
    } catch (const pvo::com::ComError& e) {
        ShowServerError(e);
    } catch (const std::exception& e) {
        ShowServerError(pvo::com::ComError(E_FAIL, e.what()));
    }
    pvo::com::clearErrorInfo();
}

void FindDialog::onOK() {
    Server server(strSession, *objDatadictionary);
    try {
        QTreeWidgetItem* row = ctrlListView->currentItem();
        // Without a selected row, or with ^top selected, the open view is the choice. Nothing is
        // written then: after load() and one opened view the component is 0 and strResult the
        // prefix plus the view's name.
        if (row != nullptr && row->isSelected() && row->text(0) != kTop) {
            lFilePlanComponentID = tolvane::Variant::i4(idOfKey(row->data(0, Qt::UserRole).toString().toStdString()));
            tolvane::Variant pathView = lViewID;
            if (bNavigableOpened) {
                const std::int32_t definition = vb::Lng(server.componentField(lFilePlanComponentID, "FlPlnCmpntDefID"));
                pvo::xml::Document d;
                if (d.loadXML(server.componentDefinition(tolvane::Variant::i4(definition)))) {
                    // Below a navigable component the view comes from the first element of the
                    // chosen component's definition, and the path is asked for with view -1. If
                    // the definition does not parse or has no element, lViewID stays.
                    Node fields = d.selectSingleNode("Fields");
                    for (Node n = fields ? fields.firstChild() : Node(); n; n = n.nextSibling())
                        if (n.type() == pvo::xml::NodeType::Element) {
                            lViewID = tolvane::Variant::i4(vb::Lng(n.getAttribute("PrmViewID")));
                            break;
                        }
                }
                pathView = tolvane::Variant::i4(-1);
            }
            strResult = server.fullPath(lFilePlanComponentID, pathView);
        }
        // Reached only when the id and the path were obtained; an exception above skips it and the
        // dialog stays open.
        bOK = true;
        done(pvo::ui::IDOK);
    } catch (const pvo::com::ComError& e) {
        ShowServerError(e);
    } catch (const std::exception& e) {
        ShowServerError(pvo::com::ComError(E_FAIL, e.what()));
    }
    pvo::com::clearErrorInfo();
}

}  // namespace mabrick
