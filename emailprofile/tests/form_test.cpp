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

#include "emailprofile/form.h"
#include "platform/ui/ui.h"
#include "testsupport/engine.h"
#include "testsupport/tempdir.h"

namespace {

using tolvane::Variant;

// "name kind text [off]" for each control of the frame, in creation order.
std::vector<std::string> tree(QWidget* frame) {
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
        out.push_back(w->objectName().toStdString() + " " + kind + " " + text + (w->isEnabled() ? "" : " [off]"));
    }
    return out;
}

QRect twips(QWidget* w) { return w->property("twips").toRect(); }

template <class T>
T* named(QWidget* frame, const char* name) {
    return frame->findChild<T*>(name, Qt::FindDirectChildrenOnly);
}

class MabrickForm : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        ui_ = std::make_unique<pvo::ui::UiCall>();
        ASSERT_TRUE(ui_->ok()) << ui_->error();
        tolvane::registerClasses();
        ASSERT_NO_THROW(engine_ = std::make_unique<testsupport::RecordsEngine>());
        ASSERT_TRUE(tolvane::writeEndpointSetting(engine_->endpointUrl()));
        std::shared_ptr<tolvane::_clsLoginManager> login;
        ASSERT_EQ(tolvane::createInstance(tolvane::kLoginManagerClsid, tolvane::kLoginManagerIid, login), S_OK);
        ASSERT_EQ(login->integrationLogin("LIBSRV::@%@::JOE", "joepw", "QMTDB", "", "", session_), S_OK);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    std::unique_ptr<mabrick::ProfileForm> form(int definition) {
        auto f = std::make_unique<mabrick::ProfileForm>();
        f->strSession = session_;
        f->strTimeZone = "CET";
        f->lFilePlanComponentDefinitionID = Variant::i4(definition);
        return f;
    }

    testsupport::TempDir config_;
    std::unique_ptr<testsupport::RecordsEngine> engine_;
    std::string session_;
    std::unique_ptr<pvo::ui::UiCall> ui_;
};

TEST_F(MabrickForm, TheTopControlsOfADocumentRecord) {
    auto f = form(20);
    f->setCaption("Document profile");
    EXPECT_EQ(f->windowTitle().toStdString(), "Document profile");
    // The user's stored profile 101 and default 200; a profile in force places its own rows.
    EXPECT_EQ(f->profileId().int32(), 101);
    EXPECT_EQ(f->defaultId().int32(), 200);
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
        "Line2 QFrame ",
        "ctlOK QPushButton OK",
        "ctlCancel QPushButton Cancel",
    };
    QWidget* frame = f->containerFrame();
    EXPECT_EQ(tree(frame), expected);
    EXPECT_EQ(twips(named<QLabel>(frame, "Default")), QRect(100, 710, 3000, 350));
    EXPECT_EQ(twips(named<QLineEdit>(frame, "ctlTextClassification")), QRect(3150, 1320, 5000, 400));
    EXPECT_EQ(twips(named<QPushButton>(frame, "ctlFind")), QRect(10050, 1320, 1500, 400));
    EXPECT_EQ(twips(named<QPushButton>(frame, "ctlOK")), QRect(8350, 1320 + 350 + 200 + 150, 1500, 400));
    EXPECT_EQ(twips(named<QPushButton>(frame, "ctlCancel")).left(), 10050);
}

TEST_F(MabrickForm, AllFieldsOfADocumentRecordWithTheirValueLists) {
    auto f = form(20);
    f->setCaption("Document profile");
    f->show();  // a rebuild runs on the visible form, where 0 finds "All Fields"
    f->Reload(Variant::i4(0), Variant::i4(200));
    EXPECT_EQ(f->profileId().int32(), 0);
    QWidget* frame = f->containerFrame();
    const std::vector<std::string> expected = {
        "FlPlnCmpntNmLabel QLabel Name *", "ctlText QLineEdit ",
        "FlPlnCmpntTtlLabel QLabel Title", "ctlText QLineEdit ",
        "Kv_DepartmentLabel QLabel Department", "ctlCombo QComboBox Finance", "ctlCheckFull0 QCheckBox ",
        "Kv_KeywordsLabel QLabel Keywords", "Kv_Keywords QListWidget 2", "ctlButton0 QPushButton ...",
        "Kv_AmountLabel QLabel Amount", "ctlText QLineEdit ",
        "Kv_PagesLabel QLabel Pages", "ctlText QLineEdit ",
        "Kv_ConfidentialLabel QLabel Confidential", "Kv_Confidential QCheckBox ",
        "Kv_RemarksLabel QLabel Remarks", "ctlText QLineEdit ",
        "Kv_DocDateLabel QLabel Document date", "ctlText QLineEdit ",
        "Kv_RateLabel QLabel Rate", "ctlText QLineEdit ",
        "DsplAthrtyIDLabel QLabel Disposal authority", "ctlCombo QComboBox DA-7",
        "LfCclCdIDLabel QLabel Life-cycle code", "ctlCombo QComboBox Keep 7 years",
        "LfCclPhsIDLabel QLabel Life-cycle phase", "ctlCombo QComboBox ",
        "BarCodeLabel QLabel Bar code", "ctlText QLineEdit ",
        "VtlRecFlgLabel QLabel Vital record", "VtlRecFlg QCheckBox ",
        "VtlRecRvwPrdUntLabel QLabel Review period unit", "ctlCombo QComboBox ",
        "VtlRecRvwPrdAmntLabel QLabel Review period", "ctlText QLineEdit ",
        "LastVtlRecRvwDtLabel QLabel Last review", "ctlText QLineEdit ",
        "NextVtlRecRvwDtLabel QLabel Next review", "ctlText QLineEdit ",
        "Line2 QFrame ", "ctlOK QPushButton OK", "ctlCancel QPushButton Cancel",
    };
    std::vector<std::string> t = tree(frame);
    ASSERT_GT(t.size(), 12u);
    // The four system columns RecHsID, XtRecID, FlPlnCmpntDefID and FlPlnCmpntCrtDt get no row.
    EXPECT_EQ(std::vector<std::string>(t.begin() + 12, t.end()), expected);

    // Rows at 500 twips from the classification box down, fields beside their labels.
    EXPECT_EQ(twips(named<QLabel>(frame, "FlPlnCmpntNmLabel")), QRect(100, 1320 + 400 + 250, 3000, 350));
    EXPECT_EQ(twips(named<QLabel>(frame, "Kv_DepartmentLabel")).top(), 1970 + 1000);
    EXPECT_EQ(twips(named<QListWidget>(frame, "Kv_Keywords")).topLeft(), QPoint(3150, 1970 + 1500));
    EXPECT_EQ(twips(named<QPushButton>(frame, "ctlButton0")), QRect(8350, 1970 + 1500, 300, 400));
    EXPECT_EQ(named<QPushButton>(frame, "ctlButton0")->property("Tag").toString(), "2");
    EXPECT_EQ(named<QCheckBox>(frame, "ctlCheckFull0")->property("Tag").toString(), "1");

    // Value lists: the list field's default values, a built-in list and a pick list with their item data.
    auto* keywords = named<QListWidget>(frame, "Kv_Keywords");
    EXPECT_EQ(keywords->item(1)->text().toStdString(), "2003");
    QList<QComboBox*> combos = frame->findChildren<QComboBox*>("ctlCombo", Qt::FindDirectChildrenOnly);
    ASSERT_EQ(combos.size(), 5);  // RecHsID (-4) takes no row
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
            EXPECT_EQ(c->currentData().toInt(), 1);
        }
        EXPECT_EQ(c->currentIndex() == -1, column == "LfCclPhsID" || column == "VtlRecRvwPrdUnt") << column;
    }
    QList<QLineEdit*> texts = frame->findChildren<QLineEdit*>("ctlText", Qt::FindDirectChildrenOnly);
    EXPECT_EQ(texts.size(), 11);

    // Taller than five sixths of the offscreen screen: the scroll bar moves the frame.
    QScrollBar* bar = f->scrollBar();
    ASSERT_TRUE(bar->isVisible());
    const int top = twips(frame).top();
    bar->setValue(bar->minimum() + 300);
    EXPECT_EQ(twips(frame).top(), top - 300);
    // A rebuild puts it back at its laid-out top.
    f->Reload(Variant::i4(0), Variant::i4(200));
    EXPECT_EQ(twips(frame).top(), top);
    EXPECT_EQ(f->scrollBar()->value(), f->scrollBar()->minimum());
}

TEST_F(MabrickForm, AnEmailRecordFilledFromTheMail) {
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
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 9),
              (std::vector<std::string>{"ctlProfileCombo QComboBox All Fields", "ctlDefaultCombo QComboBox ",
                                        "Profile QLabel Profile", "ctlProfileApply QPushButton Apply",
                                        "Line0 QFrame ", "Classification QLabel Classification *",
                                        "ctlTextClassification QLineEdit /Finance/Invoices",
                                        "ctlAutoClassify QPushButton Auto Classify", "ctlFind QPushButton Browse"}));
    EXPECT_EQ(twips(named<QLabel>(frame, "Classification")).top(), 710);
    auto textOf = [&](const std::string& column) -> QLineEdit* {
        for (QLineEdit* e : frame->findChildren<QLineEdit*>("ctlText", Qt::FindDirectChildrenOnly))
            if (e->property("Tag").toString().toStdString().find("\"" + column + "\"") != std::string::npos)
                return e;
        return nullptr;
    };
    ASSERT_NE(textOf("Kv_From"), nullptr);
    EXPECT_EQ(textOf("Kv_From")->text().toStdString(), "Ann Lee");
    EXPECT_EQ(textOf("Kv_Addressees")->text().toStdString(), "Bob Ray");
    EXPECT_EQ(textOf("FlPlnCmpntTtl")->text().toStdString(), "Invoice 17");
    EXPECT_FALSE(textOf("Kv_EmailReceivedDate")->text().isEmpty());
    // A received mail's dates are locked; the other mapped columns are not.
    EXPECT_FALSE(textOf("Kv_EmailSentDate")->isEnabled());
    EXPECT_FALSE(textOf("Kv_EmailReceivedDate")->isEnabled());
    EXPECT_TRUE(textOf("Kv_From")->isEnabled());

    // Being sent: only the sent date is locked; an attachment's profile locks neither.
    f->bSend = true;
    f->Reload(Variant::i4(0), Variant::i4(0));
    EXPECT_FALSE(textOf("Kv_EmailSentDate")->isEnabled());
    EXPECT_TRUE(textOf("Kv_EmailReceivedDate")->isEnabled());
    f->bAttachment = true;
    f->Reload(Variant::i4(0), Variant::i4(0));
    EXPECT_TRUE(textOf("Kv_EmailSentDate")->isEnabled());
    EXPECT_TRUE(textOf("Kv_EmailReceivedDate")->isEnabled());
}

TEST_F(MabrickForm, ClosingTheWindowReturnsNothing) {
    auto f = form(30);  // no profiles or defaults: the classification row first
    f->setCaption("Wendra Profile");
    EXPECT_EQ(twips(named<QLabel>(f->containerFrame(), "Classification")).top(), 100);
    EXPECT_EQ(named<QLabel>(f->containerFrame(), "FlPlnCmpntNmLabel")->text().toStdString(), "Name *");
    QTimer::singleShot(0, f.get(), [&] { f->close(); });
    EXPECT_EQ(f->runModal(), pvo::ui::IDCANCEL);
    EXPECT_FALSE(f->bOK);
    EXPECT_EQ(f->strResultXml, "");
}

}  // namespace
