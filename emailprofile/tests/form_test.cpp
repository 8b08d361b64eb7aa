// The profile form built from the engine's seed on the offscreen platform,
// checked as the tree of controls inside its frame.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include "emailprofile/emailmodule.h"
#include "emailprofile/form.h"
#include "platform/ui/ui.h"
#include "testsupport/engine.h"
#include "testsupport/profilefixture.h"
#include "testsupport/tempdir.h"

namespace {

using tolvane::Variant;

// "name kind text [off]" for each control of the frame, in creation order.
std::vector<std::string> tree(QWidget* frame) {
    // Only direct children that are widgets count, in the order Qt lists them; other child objects
    // are skipped. A kind with no branch below, such as a plain QFrame, keeps an empty text, and
    // the space after the kind stays, so Line0 comes out as "Line0 QFrame " with a trailing space.
    std::vector<std::string> out;
    for (QObject* o : frame->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr) continue;
        std::string kind = w->metaObject()->className();
        std::string text;
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text().toStdString();
        else if (auto* b = qobject_cast<QPushButton*>(w)) text = b->text().toStdString();
        else if (auto* c = qobject_cast<QCheckBox*>(w)) text = c->isChecked() ? "ticked" : "";
        else if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text().toStdString();
        else if (auto* c = qobject_cast<QComboBox*>(w)) text = c->currentText().toStdString();
        else if (auto* l = qobject_cast<QListWidget*>(w)) text = std::to_string(l->count());
        // An unticked box, an empty edit and a combo with nothing selected also give an empty
        // text. A list widget gives its item count, so "Kv_Keywords QListWidget 2" means two
        // items, not a caption.
        out.push_back(w->objectName().toStdString() + " " + kind + " " + text + (w->isEnabled() ? "" : " [off]"));
    }
    return out;
}

// Reads the rectangle stored on the control as a property rather than its pixel geometry, so the
// expected numbers do not depend on the screen's resolution. A control without the property gives
// a null rectangle. The widget must not be null.
QRect twips(QWidget* w) { return w->property("twips").toRect(); }

template <class T>
T* named(QWidget* frame, const char* name) {
    // The search stays at the frame's own children and returns the first match, or nullptr. Many
    // rows share the names "ctlText" and "ctlCombo", so those have to be fetched with findChildren
    // and told apart by position or Tag.
    return frame->findChild<T*>(name, Qt::FindDirectChildrenOnly);
}

// Each test gets its own logged-on session and UI environment. A test's form is a local of the
// test body, so it is destroyed before the fixture releases ui_.
class MabrickForm : public testsupport::ProfileTest {
protected:
    // Qt reads QT_QPA_PLATFORM when the application object is created, so the variable is set
    // before anything of the UI is built. A failed assertion inside logOn would only leave logOn
    // itself; the wrapper makes it end SetUp as well, so no test runs without a session.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        useConfig();
        ui_ = std::make_unique<pvo::ui::UiCall>();
        ASSERT_TRUE(ui_->ok()) << ui_->error();
        ASSERT_NO_FATAL_FAILURE(logOn());
    }

    // Needs the session from SetUp. The caller sets whatever else the form depends on, such as the
    // mail item or the classification, before setCaption, because the tests read the finished
    // controls right after that call, even without show.
    std::unique_ptr<mabrick::ProfileForm> form(int definition) {
        auto f = std::make_unique<mabrick::ProfileForm>();
        f->strSession = session_;
        f->strTimeZone = "CET";
        f->lFilePlanComponentDefinitionID = Variant::i4(definition);
        return f;
    }

    std::unique_ptr<pvo::ui::UiCall> ui_;
};

// The form is never shown here: names, texts, enabled states and stored rectangles can be read
// without it. Checks of isVisible would need show, as the later tests do.
TEST_F(MabrickForm, TheTopControlsOfADocumentRecord) {
    auto f = form(20);
    f->setCaption("Document profile");
    EXPECT_EQ(f->windowTitle().toStdString(), "Document profile");
    // The user's stored profile 101 and default 200; a profile in force places its own rows.
    EXPECT_EQ(f->profileId().int32(), 101);
    EXPECT_EQ(f->defaultId().int32(), 200);
    // The first twelve entries, up to Line1, are the fixed top part; the later document tests skip
    // them with begin() + 12. The last three close the form, and the rows between come from the
    // profile. The order is that of creation, so both combos stand before their labels.
    std::vector<std::string> expected = {
        "ctlProfileCombo QComboBox Vital",
        "ctlDefaultCombo QComboBox Finance defaults",
        "Profile QLabel Profile",
        "ctlProfileApply QPushButton Apply",
        "Default QLabel Defaults",
        "ctlDefaultApply QPushButton Apply",
        "Line0 QFrame ",
        "Classification QLabel Classification *",
        "ctlTextClassification QLineEdit ",
        "ctlAutoClassify QPushButton Auto Classify",
        "ctlFind QPushButton Browse",
        "Line1 QFrame ",
        // Profile 101's rows, captioned by the fields (its entries carry no display names).
        "FlPlnCmpntNmLabel QLabel Name *",
        "ctlText QLineEdit ",
        "VtlRecFlgLabel QLabel Vital record",
        "VtlRecFlg QCheckBox ",
        "VtlRecRvwPrdUntLabel QLabel Review period unit",
        "ctlCombo QComboBox ",
        "VtlRecRvwPrdAmntLabel QLabel Review period",
        "ctlText QLineEdit ",
        "LastVtlRecRvwDtLabel QLabel Last review",
        "ctlText QLineEdit ",
        "NextVtlRecRvwDtLabel QLabel Next review",
        "ctlText QLineEdit ",
        "RecHsIDLabel QLabel Record host *",
        "ctlCombo QComboBox ",
        "XtRecIDLabel QLabel Repository reference",
        "ctlText QLineEdit ",
        "FlPlnCmpntDefIDLabel QLabel Record type",
        "ctlText QLineEdit  [off]",
        "FlPlnCmpntCrtDtLabel QLabel Date filed",
        "ctlText QLineEdit  [off]",
        "Line2 QFrame ",
        "ctlOK QPushButton OK",
        "ctlCancel QPushButton Cancel",
    };
    QWidget* frame = f->containerFrame();
    EXPECT_EQ(tree(frame), expected);
    // Entry order 1 stands one row below the first all-fields row.
    EXPECT_EQ(twips(named<QLabel>(frame, "FlPlnCmpntNmLabel")).top(), 1320 + 400 + 250 + 1000);
    // The top rows are 610 apart: profile at 100, defaults at 710, classification at 1320. When a
    // row is left out, those below it move up by 610, which the e-mail and no-profile tests rely
    // on.
    EXPECT_EQ(twips(named<QLabel>(frame, "Default")), QRect(100, 710, 3000, 350));
    // Fields start at 3150, to the right of labels that run from 100 to 3100.
    EXPECT_EQ(twips(named<QLineEdit>(frame, "ctlTextClassification")), QRect(3150, 1320, 5000, 400));
    EXPECT_EQ(twips(named<QPushButton>(frame, "ctlFind")), QRect(10050, 1320, 1500, 400));
    // The closing line follows the last row (entry order 10 at 1970 + 5500).
    EXPECT_EQ(twips(named<QPushButton>(frame, "ctlOK")), QRect(8350, 1970 + 5500 + 350 + 200 + 150, 1500, 400));
    // The two buttons share one line: OK ends at 8350 + 1500 = 9850, and Cancel starts 200 further
    // on, in the same column as ctlFind.
    EXPECT_EQ(twips(named<QPushButton>(frame, "ctlCancel")).left(), 10050);
}

// A getProfileById reply wrapping a profile of these entries.
std::string profileReply(const std::vector<std::string>& entries) {
    // Each entry is pasted in as a ready attribute list, so it must already be well-formed XML.
    std::string image = "<Fields>";
    for (const std::string& e : entries) image += "<Field " + e + "/>";
    image += "</Fields>";
    // The profile image is XML carried as the text of a field. Escaping keeps it text for the
    // outer parse, and reading that text back gives a second document to parse. Unescaped, its
    // elements would become children of the outer field. The id 100 matches the one passed to
    // Reload.
    return "<Fields><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntPrflDefID\">100</Field>"
           "<Field FlPlnCmpntAttrDefColNm=\"PrflDefImage\">" +
           pvo::xml::escape(image) + "</Field></Fields>";
}

TEST_F(MabrickForm, AProfilePlacesItsEntriesByTheirOrder) {
    // The mask has to change before the form loads, since the form works from the structure it
    // reads then.
    engine_->exec("UPDATE attr_def SET mask=4 WHERE def_id=20 AND no=103");  // Amount may not be edited
    auto f = form(20);
    f->setCaption("Document profile");
    f->show();
    // Injected after the form's first load, so that the Reload below is the call that meets this
    // reply. The entries are deliberately out of order: controls are created in reply order, while
    // PrflCtrlOrd decides where a row stands and supplies the number in names such as Header2.
    engine_->injectResult(
        "getProfileById",
        profileReply({
            R"(PrflCtrlTyp="4" PrflCtrlOrd="9")",  // a separator first
            R"(PrflCtrlTyp="1" PrflCtrlOrd="0" FlPlnCmpntAttrDefNo="-2" PrflCtrlDsplyNm="Subject")",
            R"(PrflCtrlTyp="0" PrflCtrlOrd="1" FlPlnCmpntAttrDefNo="103" PrflCtrlStyl="1")",  // mask 4, style 1
            R"(PrflCtrlTyp="2" PrflCtrlOrd="3" FlPlnCmpntAttrDefNo="104" PrflCtrlDsplyNm="Pages" PrflCtrlStyl="2")",
            R"(PrflCtrlTyp="5" PrflCtrlOrd="2" PrflCtrlDsplyNm="Section")",
            R"(PrflCtrlTyp="7" PrflCtrlOrd="4")",                                             // creates nothing
            R"(PrflCtrlTyp="1" PrflCtrlOrd="4" FlPlnCmpntAttrDefNo="999")",                   // no such field
            R"(PrflCtrlTyp="1" PrflCtrlOrd="4" FlPlnCmpntAttrDefNo="-1" PrflCtrlStyl="2")",   // mandatory, read-only
            R"(PrflCtrlTyp="1" PrflCtrlOrd="4" FlPlnCmpntAttrDefNo="105" PrflCtrlStyl="2")",  // the same row
            R"(PrflCtrlTyp="3" PrflCtrlOrd="5")",
            R"(PrflCtrlTyp="4" PrflCtrlOrd="6")",  // after the blank line
            R"(PrflCtrlTyp="3" PrflCtrlOrd="7")",  // the layout ends empty
        }));
    f->Reload(Variant::i4(100), Variant::i4(0));
    QWidget* frame = f->containerFrame();
    std::vector<std::string> t = tree(frame);
    // Guards the begin() + 12 below, which would run past the end if the top part were incomplete.
    ASSERT_GT(t.size(), 12u);
    // Types 0, 1 and 2 all give a field row here; type 7 and the unknown field 999 leave no trace.
    // Style 1 adds the star to Amount, while its mask 4 keeps the box off. Style 2 turns a field
    // off but leaves an existing star, as on Name.
    EXPECT_EQ(std::vector<std::string>(t.begin() + 12, t.end()),
              (std::vector<std::string>{
                  "Separator9 QFrame ", "FlPlnCmpntTtlLabel QLabel Subject", "ctlText QLineEdit ",
                  "Kv_AmountLabel QLabel Amount *", "ctlText QLineEdit  [off]", "Kv_PagesLabel QLabel Pages",
                  "ctlText QLineEdit  [off]", "Header2 QLabel Section", "FlPlnCmpntNmLabel QLabel Name *",
                  "ctlText QLineEdit  [off]", "Kv_ConfidentialLabel QLabel Confidential",
                  "Kv_Confidential QCheckBox  [off]", "BlankLine5 QLabel ", "Separator6 QFrame ", "BlankLine7 QLabel ",
                  "Line2 QFrame ", "ctlOK QPushButton OK", "ctlCancel QPushButton Cancel"}));

    // Row tops: classification box bottom (1720) + 250 + (order + 1) x 500.
    const int base = 1320 + 400 + 250;
    // A separator ignores its order and goes 700 below the top of the row placed before it. This
    // one comes first, so it follows the classification row at 1320 and lands at 2020; by order 9
    // it would have been at 1970 + 5000 = 6970.
    EXPECT_EQ(twips(named<QFrame>(frame, "Separator9")), QRect(50, 1320 + 350 + 350, 11600, 15));
    EXPECT_EQ(twips(named<QLabel>(frame, "FlPlnCmpntTtlLabel")), QRect(100, base + 500, 3000, 350));
    // Order 1 gives 1970 + 2 x 500 = 2970. Pages was listed before Section but has order 3, so it
    // stands at 3970, below the header at 3470.
    EXPECT_EQ(twips(named<QLabel>(frame, "Kv_AmountLabel")).top(), base + 1000);
    EXPECT_EQ(twips(named<QLabel>(frame, "Kv_PagesLabel")).top(), base + 2000);
    EXPECT_EQ(twips(named<QLabel>(frame, "FlPlnCmpntNmLabel")).top(), base + 2500);
    // Confidential has order 4 like Name, so both stand at 4470. Equal orders share a row; the
    // second is not pushed down.
    EXPECT_EQ(twips(named<QCheckBox>(frame, "Kv_Confidential")).topLeft(), QPoint(3150, base + 2500));
    auto* header = named<QLabel>(frame, "Header2");
    EXPECT_EQ(twips(header), QRect(100, base + 1500, 11450, 350));
    // Meaningful only because the form was shown: a child of a hidden window is never visible. The
    // same goes for the blank line below, which is hidden in its own right.
    EXPECT_TRUE(header->isVisible());
    EXPECT_TRUE(header->font().bold() && header->font().underline());
    EXPECT_EQ(header->alignment(), Qt::AlignCenter);
    auto* blank = named<QLabel>(frame, "BlankLine5");
    // A blank line is a hidden label that still takes up its row. Order 5 gives base + 3000, and
    // Separator6 is measured from there.
    EXPECT_EQ(twips(blank).top(), base + 3000);
    EXPECT_FALSE(blank->isVisible());
    EXPECT_EQ(twips(named<QFrame>(frame, "Separator6")).top(), base + 3000 + 700);
    // The trailing blank line of order 7 counts as the last row: its top is base + 4000, and the
    // closing line follows 550 below, at 6520.
    EXPECT_EQ(twips(named<QFrame>(frame, "Line2")).top(), base + 4000 + 350 + 200);

    // Style 1 made Amount required in the structure; the row kept its Tag from before.
    std::string mask;
    // Looks the field up by number in the form's structure. If it were absent, mask would stay
    // empty and the comparison would fail.
    for (pvo::xml::Node n = f->structure().selectSingleNode("Fields").firstChild(); n; n = n.nextSibling())
        if (n.getAttribute("FlPlnCmpntAttrDefNo") == "103") mask = n.getAttribute("AttrCntrlMsk");
    EXPECT_EQ(mask, "1");
    // Answer files find the field by its column.
    auto* amountBox = frame->findChildren<QLineEdit*>("ctlText", Qt::FindDirectChildrenOnly).value(1);
    ASSERT_NE(amountBox, nullptr);
    EXPECT_EQ(amountBox->accessibleName(), "Kv_Amount");
    EXPECT_NE(amountBox->property("Tag").toString().indexOf("AttrCntrlMsk=\"4\""), -1);
}

TEST_F(MabrickForm, AllFieldsOfADocumentRecordWithTheirValueLists) {
    auto f = form(20);
    f->setCaption("Document profile");
    f->show();  // a rebuild runs on the visible form, where 0 finds "All Fields"
    f->Reload(Variant::i4(0), Variant::i4(200));
    EXPECT_EQ(f->profileId().int32(), 0);
    QWidget* frame = f->containerFrame();
    const std::vector<std::string> expected = {
        "FlPlnCmpntNmLabel QLabel Name *",
        "ctlText QLineEdit ",
        "FlPlnCmpntTtlLabel QLabel Title",
        "ctlText QLineEdit ",
        "Kv_DepartmentLabel QLabel Department",
        "ctlCombo QComboBox Finance",
        "ctlCheckFull0 QCheckBox ",
        "Kv_KeywordsLabel QLabel Keywords",
        "Kv_Keywords QListWidget 2",
        "ctlButton0 QPushButton ...",
        "Kv_AmountLabel QLabel Amount",
        "ctlText QLineEdit ",
        "Kv_PagesLabel QLabel Pages",
        "ctlText QLineEdit ",
        "Kv_ConfidentialLabel QLabel Confidential",
        "Kv_Confidential QCheckBox ",
        "Kv_RemarksLabel QLabel Remarks",
        "ctlText QLineEdit ",
        "Kv_DocDateLabel QLabel Document date",
        "ctlText QLineEdit ",
        "Kv_RateLabel QLabel Rate",
        "ctlText QLineEdit ",
        "DsplAthrtyIDLabel QLabel Disposal authority",
        "ctlCombo QComboBox DA-7",
        "LfCclCdIDLabel QLabel Life-cycle code",
        "ctlCombo QComboBox Keep 7 years",
        "LfCclPhsIDLabel QLabel Life-cycle phase",
        "ctlCombo QComboBox ",
        "BarCodeLabel QLabel Bar code",
        "ctlText QLineEdit ",
        "VtlRecFlgLabel QLabel Vital record",
        "VtlRecFlg QCheckBox ",
        "VtlRecRvwPrdUntLabel QLabel Review period unit",
        "ctlCombo QComboBox ",
        "VtlRecRvwPrdAmntLabel QLabel Review period",
        "ctlText QLineEdit ",
        "LastVtlRecRvwDtLabel QLabel Last review",
        "ctlText QLineEdit ",
        "NextVtlRecRvwDtLabel QLabel Next review",
        "ctlText QLineEdit ",
        "Line2 QFrame ",
        "ctlOK QPushButton OK",
        "ctlCancel QPushButton Cancel",
    };
    std::vector<std::string> t = tree(frame);
    ASSERT_GT(t.size(), 12u);
    // The four system columns RecHsID, XtRecID, FlPlnCmpntDefID and FlPlnCmpntCrtDt get no row.
    EXPECT_EQ(std::vector<std::string>(t.begin() + 12, t.end()), expected);

    // Rows at 500 twips from the classification box down, fields beside their labels.
    EXPECT_EQ(twips(named<QLabel>(frame, "FlPlnCmpntNmLabel")), QRect(100, 1320 + 400 + 250, 3000, 350));
    // Without a profile, rows are counted from 0 with no extra step: row n stands at 1970 + n x
    // 500, so Department, the third, is at 2970. A profile entry of order n stands one row lower,
    // at 1970 + (n + 1) x 500.
    EXPECT_EQ(twips(named<QLabel>(frame, "Kv_DepartmentLabel")).top(), 1970 + 1000);
    EXPECT_EQ(twips(named<QListWidget>(frame, "Kv_Keywords")).topLeft(), QPoint(3150, 1970 + 1500));
    // The button starts 200 to the right of the 5000 wide field column, 3150 + 5000 + 200 = 8350,
    // and shares the list's row.
    EXPECT_EQ(twips(named<QPushButton>(frame, "ctlButton0")), QRect(8350, 1970 + 1500, 300, 400));
    EXPECT_EQ(named<QPushButton>(frame, "ctlButton0")->property("Tag").toString(), "2");
    EXPECT_EQ(named<QCheckBox>(frame, "ctlCheckFull0")->property("Tag").toString(), "1");

    // Value lists: the list field's default values, a built-in list and a pick list with their item data.
    auto* keywords = named<QListWidget>(frame, "Kv_Keywords");
    EXPECT_EQ(keywords->item(1)->text().toStdString(), "2003");
    QList<QComboBox*> combos = frame->findChildren<QComboBox*>("ctlCombo", Qt::FindDirectChildrenOnly);
    ASSERT_EQ(combos.size(), 5);  // RecHsID (-4) takes no row
    // The five combos share one object name, so each is recognised by the column in its Tag, which
    // holds the field as XML. The profile and default combos have names of their own and are not
    // among them.
    for (QComboBox* c : combos) {
        pvo::xml::Document tag;
        ASSERT_TRUE(tag.loadXML(c->property("Tag").toString().toStdString()));
        std::string column = tag.documentElement().getAttribute("FlPlnCmpntAttrDefColNm");
        if (column == "VtlRecRvwPrdUnt") {
            EXPECT_EQ(c->count(), 6) << column;
        } else {
            EXPECT_GT(c->count(), 0) << column;
        }
        if (column == "DsplAthrtyID") {
            // The item data is the value behind the caption: the combo shows "DA-7" but carries 1.
            EXPECT_EQ(c->currentData().toInt(), 1);
        }
        // Comparing two booleans checks both directions: these two columns must have no selection,
        // and every other combo must have one. The life-cycle phase does have items, but none is
        // chosen.
        EXPECT_EQ(c->currentIndex() == -1, column == "LfCclPhsID" || column == "VtlRecRvwPrdUnt") << column;
    }
    QList<QLineEdit*> texts = frame->findChildren<QLineEdit*>("ctlText", Qt::FindDirectChildrenOnly);
    EXPECT_EQ(texts.size(), 11);

    // Taller than five sixths of the offscreen screen: the scroll bar moves the frame.
    QScrollBar* bar = f->scrollBar();
    ASSERT_TRUE(bar->isVisible());
    // The top is read before scrolling so that it can serve twice: for the move by 300, which
    // shows that one scroll bar step is one twip, and for the return after the rebuild. The frame
    // pointer is still used after Reload, so a rebuild must keep the frame itself.
    const int top = twips(frame).top();
    bar->setValue(bar->minimum() + 300);
    EXPECT_EQ(twips(frame).top(), top - 300);
    // A rebuild puts it back at its laid-out top.
    f->Reload(Variant::i4(0), Variant::i4(200));
    EXPECT_EQ(twips(frame).top(), top);
    EXPECT_EQ(f->scrollBar()->value(), f->scrollBar()->minimum());
}

TEST_F(MabrickForm, AnEmailRecordFilledFromTheMail) {
    // The form is handed the address of this local, so the mail is declared first and outlives the
    // form.
    mabrick::StoredMailItem mail;
    mail.senderName = "Ann Lee";
    mail.to = "Bob Ray";
    mail.cc = "";
    mail.bcc = "";
    mail.subject = "Invoice 17";
    mail.sentOn = 1070000000;
    mail.receivedTime = 1070000600;
    auto f = form(21);
    f->objMailItem = &mail;
    f->strClassification = "/Finance/Invoices";
    f->setCaption("Wendra Profile");
    f->show();
    f->Reload(Variant::i4(0), Variant::i4(0));
    QWidget* frame = f->containerFrame();
    std::vector<std::string> t = tree(frame);
    // No defaults for e-mail records: no default row, "Line0" follows the profile combo.
    ASSERT_GT(t.size(), 9u);
    // Nine controls stand before Line1 here instead of eleven: the "Default" label and its Apply
    // button are missing. ctlDefaultCombo is still created, with nothing in it, so code looking it
    // up by name finds it.
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 9),
              (std::vector<std::string>{"ctlProfileCombo QComboBox All Fields", "ctlDefaultCombo QComboBox ",
                                        "Profile QLabel Profile", "ctlProfileApply QPushButton Apply", "Line0 QFrame ",
                                        "Classification QLabel Classification *",
                                        "ctlTextClassification QLineEdit /Finance/Invoices",
                                        "ctlAutoClassify QPushButton Auto Classify", "ctlFind QPushButton Browse"}));
    EXPECT_EQ(twips(named<QLabel>(frame, "Classification")).top(), 710);
    // Finds a text box by the column in its Tag. The quotes around the name make it match a whole
    // attribute value, not part of a longer column name. It searches afresh on each call, because
    // Reload rebuilds the rows and a pointer kept from before would be stale.
    auto textOf = [&](const std::string& column) -> QLineEdit* {
        for (QLineEdit* e : frame->findChildren<QLineEdit*>("ctlText", Qt::FindDirectChildrenOnly))
            if (e->property("Tag").toString().toStdString().find("\"" + column + "\"") != std::string::npos) return e;
        return nullptr;
    };
    ASSERT_NE(textOf("Kv_From"), nullptr);
    EXPECT_EQ(textOf("Kv_From")->text().toStdString(), "Ann Lee");
    EXPECT_EQ(textOf("Kv_Addressees")->text().toStdString(), "Bob Ray");
    // The subject goes into the record's built-in title column, while sender and recipients go
    // into columns of this record type.
    EXPECT_EQ(textOf("FlPlnCmpntTtl")->text().toStdString(), "Invoice 17");
    EXPECT_FALSE(textOf("Kv_EmailReceivedDate")->text().isEmpty());
    // A received mail's dates are locked; the other mapped columns are not.
    EXPECT_FALSE(textOf("Kv_EmailSentDate")->isEnabled());
    EXPECT_FALSE(textOf("Kv_EmailReceivedDate")->isEnabled());
    EXPECT_TRUE(textOf("Kv_From")->isEnabled());

    // Being sent: only the sent date is locked; an attachment's profile locks neither.
    f->bSend = true;
    // Which dates are locked is decided while the rows are built, so a changed flag shows only
    // after a Reload.
    f->Reload(Variant::i4(0), Variant::i4(0));
    EXPECT_FALSE(textOf("Kv_EmailSentDate")->isEnabled());
    EXPECT_TRUE(textOf("Kv_EmailReceivedDate")->isEnabled());
    f->bAttachment = true;
    // bSend is still true here, so this also shows that the attachment flag wins over it.
    f->Reload(Variant::i4(0), Variant::i4(0));
    EXPECT_TRUE(textOf("Kv_EmailSentDate")->isEnabled());
    EXPECT_TRUE(textOf("Kv_EmailReceivedDate")->isEnabled());
}

TEST_F(MabrickForm, ClosingTheWindowReturnsNothing) {
    // A named local, so that it lasts until the end of the test and covers the modal loop.
    pvo::ui::AnsweredInProcess closedHere;
    auto f = form(30);  // no profiles or defaults: the classification row first
    f->setCaption("Wendra Profile");
    EXPECT_EQ(twips(named<QLabel>(f->containerFrame(), "Classification")).top(), 100);
    EXPECT_EQ(named<QLabel>(f->containerFrame(), "FlPlnCmpntNmLabel")->text().toStdString(), "Name *");
    // Must be queued before runModal, which blocks until the form closes. The zero timer fires
    // once that loop handles events, and f as its context drops the call if the form is gone.
    QTimer::singleShot(0, f.get(), [&] { f->close(); });
    EXPECT_EQ(f->runModal(), pvo::ui::IDCANCEL);
    EXPECT_FALSE(f->bOK);
    EXPECT_EQ(f->strResultXml, "");
}

}  // namespace

namespace {

// The open profile form, seen from inside the modal loop, then closed by its close box.
struct SeenForm {
    std::string title, classification;
    // Adds up over calls, so one SeenForm used for two forms in turn ends at 2.
    int shown = 0;
};
// Call this before the blocking call, once for each form expected, since the timer fires a single
// time. The callback keeps a reference to seen, which therefore has to live until the timer has
// fired.
void closeWhenShown(SeenForm& seen) {
    QTimer::singleShot(0, [&seen] {
        // The module creates the form itself and the test holds no pointer to it, so it is found
        // by object name among the visible top-level windows. Qt returns the list by value, so
        // closing a window does not disturb the loop.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != "frmProfile" || !w->isVisible()) continue;
            ++seen.shown;
            seen.title = w->windowTitle().toStdString();
            // The search is recursive here, because the box sits inside the form's frame and is
            // not a direct child of the window.
            if (auto* box = w->findChild<QLineEdit*>("ctlTextClassification"))
                seen.classification = box->text().toStdString();
            w->close();
        }
    });
}

TEST_F(MabrickForm, EmailModuleShowsAFreshFormEachTime) {
    pvo::ui::AnsweredInProcess closedHere;
    // The class has to be registered before its ProgID can be resolved and an instance created.
    mabrick::registerClasses();
    std::string clsid;
    ASSERT_EQ(pvo::com::clsidFromProgId("Mabrick.EmailModule", clsid), S_OK);
    std::shared_ptr<mabrick::EmailModule> module;
    ASSERT_EQ(pvo::com::createInstance(clsid, module), S_OK);
    EXPECT_FALSE(module->bSend() || module->bOK() || module->bAttachment());
    EXPECT_EQ(module->strCaption(), "Wendra Profile");
    EXPECT_EQ(module->lFilePlanComponentDefinitionID().type(), pvo::com::VT_I2);
    EXPECT_EQ(module->objMailItem(), nullptr);

    auto mail = std::make_shared<mabrick::StoredMailItem>();
    mail->subject = "Invoice 17";
    module->putref_objMailItem(mail);
    module->put_strSession(session_);
    module->put_lFilePlanComponentDefinitionID(Variant::i4(21));
    // Set to true beforehand so that the false found after ShowProfile shows that the call reset
    // it, not that it was never set.
    module->put_bOK(true);
    // From here on the log holds only what the two ShowProfile calls cause, which the counts at
    // the end depend on.
    engine_->clearLog();
    std::string classification = "/Records/Finance/Invoices 2003";
    SeenForm seen;
    closeWhenShown(seen);
    EXPECT_EQ(module->ShowProfile(classification), "");
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.title, "Wendra Profile");
    EXPECT_EQ(seen.classification, "/Records/Finance/Invoices 2003");  // shown, though the load saw none
    // Closing the form leaves the caller's string as it was, so the same variable can go into the
    // second call.
    EXPECT_EQ(classification, "/Records/Finance/Invoices 2003");
    EXPECT_FALSE(module->bOK());

    // A second call builds a new form with a new key cache.
    module->put_strCaption("E-mail profile");
    closeWhenShown(seen);
    EXPECT_EQ(module->ShowProfile(classification), "");
    EXPECT_EQ(seen.shown, 2);
    EXPECT_EQ(seen.title, "E-mail profile");
    // Two calls, two requests of each kind: each form loads the controller and the structure once
    // for itself. Anything reused from the first form would leave a count at 1.
    EXPECT_EQ(engine_->requests("getFilePlanComponentControllerAsString").size(), 2u);
    EXPECT_EQ(engine_->requests("getFilePlanComponentStructure").size(), 2u);
}

}  // namespace
