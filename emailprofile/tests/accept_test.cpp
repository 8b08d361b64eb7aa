// Accepting a profile on the offscreen platform against the engine's seed:
// the result XML, every refusal, Browse, Apply and Cancel, pick lists and
// auto-classification. Message boxes and dialogs are answered unattended.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

#include "emailprofile/autoclassify.h"
#include "emailprofile/emailmodule.h"
#include "emailprofile/find.h"
#include "emailprofile/form.h"
#include "emailprofile/vb.h"
#include "platform/ui/ui.h"
#include "platform/ui/unattended.h"
#include "testsupport/engine.h"
#include "testsupport/profilefixture.h"
#include "testsupport/tempdir.h"

namespace {

using pvo::xml::Node;
using tolvane::Variant;

class Accept : public testsupport::ProfileTest {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        useConfig();
        ui_ = std::make_unique<pvo::ui::UiCall>();
        ASSERT_TRUE(ui_->ok()) << ui_->error();
        ASSERT_NO_FATAL_FAILURE(logOn());
    }
    void TearDown() override {
        ::unsetenv("PVO_UI_ANSWERS");
        ::unsetenv("XDG_CONFIG_HOME");
        pvo::ui::unattended::restart();
    }

    // The dialogs and message boxes that come up from here on are answered by these.
    void answers(const std::string& json) {
        testsupport::writeFile(config_.file("answers.json"), json);
        ::setenv("PVO_UI_ANSWERS", config_.file("answers.json").c_str(), 1);
        pvo::ui::unattended::restart();
    }
    // A message box that must come up next, with this text.
    void expectMessage(const std::string& text) {
        answers(R"([{"dialog": "MessageBox", "expect": ")" + escapeJson(text) + R"(", "press": "OK"}])");
    }
    static std::string escapeJson(const std::string& s) {
        std::string out;
        for (char c : s) {
            if (c == '"' || c == '\\') out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out;
    }
    // Every answer was used and none failed.
    void answered(std::size_t count) {
        EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
        EXPECT_EQ(pvo::ui::unattended::transcript().size(), count);
    }

    std::unique_ptr<mabrick::ProfileForm> form(int definition, const std::string& classification) {
        auto f = std::make_unique<mabrick::ProfileForm>();
        f->strSession = session_;
        f->strTimeZone = "UTC";
        f->lFilePlanComponentDefinitionID = Variant::i4(definition);
        f->setCaption("Profile");
        f->strClassification = classification;
        f->ctlTextClassification->setText(QString::fromStdString(classification));
        f->show();
        return f;
    }
    // An e-mail record with the seed's e-mail profile filled from `mail`, named "Report" on the
    // LIBSRV host, and OK pressed.
    std::unique_ptr<mabrick::ProfileForm> acceptedMail(mabrick::StoredMailItem& mail) {
        auto f = std::make_unique<mabrick::ProfileForm>();
        f->strSession = session_;
        f->strTimeZone = "UTC";
        f->objMailItem = &mail;
        f->lFilePlanComponentDefinitionID = Variant::i4(21);
        f->setCaption("Profile");
        f->ctlTextClassification->setText("/Records/Finance/Invoices 2003");
        type(*f, "FlPlnCmpntNm", "Report");
        choose(*f, "RecHsID", "LIBSRV");
        f->OnOK();
        return f;
    }
    static QWidget* field(mabrick::ProfileForm& f, const std::string& column) {
        for (QObject* o : f.containerFrame()->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && w->accessibleName().toStdString() == column) return w;
        return nullptr;
    }
    static void type(mabrick::ProfileForm& f, const std::string& column, const std::string& text) {
        auto* e = qobject_cast<QLineEdit*>(field(f, column));
        ASSERT_NE(e, nullptr) << column;
        e->setText(QString::fromStdString(text));
    }
    static void choose(mabrick::ProfileForm& f, const std::string& column, const std::string& entry) {
        auto* c = qobject_cast<QComboBox*>(field(f, column));
        ASSERT_NE(c, nullptr) << column;
        c->setCurrentIndex(c->findText(QString::fromStdString(entry)));
        ASSERT_GE(c->currentIndex(), 0) << entry;
    }
    static void press(mabrick::ProfileForm& f, const char* button) {
        auto* b = f.containerFrame()->findChild<QPushButton*>(button, Qt::FindDirectChildrenOnly);
        ASSERT_NE(b, nullptr) << button;
        b->click();
        QApplication::processEvents();  // the queued Apply
    }
    // The component as a caller makes it: over this session, for record type 20.
    std::shared_ptr<mabrick::EmailModule> emailModule() {
        mabrick::registerClasses();
        std::string clsid;
        std::shared_ptr<mabrick::EmailModule> module;
        if (pvo::com::clsidFromProgId(mabrick::kEmailModuleProgId, clsid) != S_OK ||
            pvo::com::createInstance(clsid, module) != S_OK)
            return nullptr;
        module->put_strSession(session_);
        module->put_lFilePlanComponentDefinitionID(Variant::i4(20));
        return module;
    }
    static std::string golden(const std::string& name) {
        return testsupport::readFile(testsupport::sourceDir() + "/emailprofile/tests/golden/" + name);
    }

    std::unique_ptr<pvo::ui::UiCall> ui_;
    mabrick::vb::FixedClock clock_{1063180800, "UTC"};  // 2003-09-10 08:00:00
};

TEST_F(Accept, OKGivesTheStructureWithTheValuesAsResult) {
    // An e-mail record with the seed's e-mail profile, filled from a mail.
    mabrick::StoredMailItem mail;
    mail.senderName = "Ann Archer";
    mail.to = "Joe Filer";
    mail.cc = "Bob Reader";
    mail.bcc = "";
    mail.subject = "Quarterly report & minutes";
    mail.sentOn = 1063101600;
    mail.receivedTime = 1063101660;
    auto f = acceptedMail(mail);
    ASSERT_TRUE(f->bOK);
    EXPECT_EQ(f->strClassification, "/Records/Finance/Invoices 2003");
    EXPECT_EQ(f->strResultXml + "\n", golden("email-record.xml"));

    // A subject that starts with U+FEFF keeps it: the character is the mail's, not a byte-order mark.
    const std::string bom = "\xEF\xBB\xBF";
    mail.subject = bom + "Minutes";
    auto b = acceptedMail(mail);
    ASSERT_TRUE(b->bOK);
    EXPECT_NE(b->strResultXml.find(">" + bom + "Minutes</Field>"), std::string::npos) << b->strResultXml;

    // A document record with all fields, the Finance defaults and a typed date.
    auto d = form(20, "/Records/Finance/Invoices 2003");
    d->Reload(Variant::i4(0), Variant::i4(200));
    type(*d, "FlPlnCmpntNm", "Invoice 18");
    type(*d, "Kv_DocDate", "9/1/2003 10:30");
    type(*d, "Kv_Amount", "12.50");
    choose(*d, "LfCclPhsID", "Active");
    // A vital record: its four values typed in count, though only the flag is found by name.
    qobject_cast<QCheckBox*>(field(*d, "VtlRecFlg"))->setChecked(true);
    choose(*d, "VtlRecRvwPrdUnt", "Week");
    type(*d, "VtlRecRvwPrdAmnt", "6");
    type(*d, "LastVtlRecRvwDt", "2003-01-01");
    type(*d, "NextVtlRecRvwDt", "2003-07-01");
    d->OnOK();
    ASSERT_TRUE(d->bOK);
    EXPECT_EQ(d->strResultXml + "\n", golden("document-record.xml"));
    // The box keeps what was typed; the engine's form went into the result.
    EXPECT_EQ(qobject_cast<QLineEdit*>(field(*d, "Kv_DocDate"))->text().toStdString(), "9/1/2003 10:30");
}

TEST_F(Accept, EveryRefusalSaysWhyAndKeepsTheFormOpen) {
    // Pages (5), Document date (10) and Rate (4) required; Title required and at most 10 characters.
    engine_->exec("UPDATE attr_def SET mask=1 WHERE def_id=20 AND no IN (104, 107, 108)");
    engine_->exec("UPDATE attr_def SET mask=1, maxlen=10 WHERE def_id=20 AND no=-2");
    using Fill = std::function<void(mabrick::ProfileForm&)>;
    const Fill good = [](mabrick::ProfileForm& f) {
        type(f, "FlPlnCmpntNm", "Invoice 18");
        type(f, "FlPlnCmpntTtl", "1234567890");
        type(f, "Kv_Pages", "3");
        type(f, "Kv_DocDate", "2003-09-01");
        type(f, "Kv_Rate", "1.5E3");
    };
    auto with = [good](Fill more) {
        return Fill([good, more](mabrick::ProfileForm& f) {
            good(f);
            more(f);
        });
    };
    const std::string invoices = "/Records/Finance/Invoices 2003";
    struct Case {
        const char* what;
        std::string classification;
        Fill fill;
        std::string message;  // "" : accepted
        int profile = 0;
    };
    const std::vector<Case> cases = {
        {"all good, a title of 10 characters", invoices, good, ""},
        {"no classification", "", good, "Classification field could not be left empty !"},
        {"no such view", "/Nowhere/Thing", good, "Invalid view specified."},
        {"required title empty", invoices, with([](auto& f) { type(f, "FlPlnCmpntTtl", ""); }),
         "Missing value for the mandatory field Title"},
        {"name empty", invoices, with([](auto& f) { type(f, "FlPlnCmpntNm", ""); }),
         "Missing value for the mandatory field Name"},
        {"title of 11 characters", invoices, with([](auto& f) { type(f, "FlPlnCmpntTtl", "12345678901"); }),
         "Invalid data specified."},
        {"pages no number", invoices, with([](auto& f) { type(f, "Kv_Pages", "three"); }),
         "The field Pages holds \"three\", which is not a whole number from -2147483648 to 2147483647. Correct it "
         "and press OK again."},
        {"date no date", invoices, with([](auto& f) { type(f, "Kv_DocDate", "2003-02-30"); }),
         "The field Document date holds \"2003-02-30\", which is not a date. Correct it and press OK again."},
        {"rate no decimal", invoices, with([](auto& f) { type(f, "Kv_Rate", "1.2.3"); }),
         "The field Rate holds \"1.2.3\", which is not a number. Correct it and press OK again."},
        // The Name's maximum (199) is of the stored name, which carries " yyyy-mm-ddThh:mm:ssUTC".
        {"name at its maximum with the date and time", invoices,
         with([](auto& f) { type(f, "FlPlnCmpntNm", std::string(176, 'n')); }), ""},
        {"name past its maximum with the date and time", invoices,
         with([](auto& f) { type(f, "FlPlnCmpntNm", std::string(177, 'n')); }),
         "The field Name holds 177 characters, but may hold 176: the stored name takes at most 199, the date and time "
         "added at OK (23) included. Shorten it and press OK again."},
        {"name taken", invoices, with([](auto& f) { type(f, "FlPlnCmpntNm", "Invoice 17"); }),
         "Record with the same name \"Invoice 17\" already exists."},
        {"no relationship", "/Records/Finance", good,
         "You can not create component under:\"\n/Records/Finance\"\nRelationship not defined."},
        {"no right", "/Records/Personnel/Staff files", good,
         "You have no rights to create component under:\"\n/Records/Personnel/Staff files\""},
        {"vital flag alone", invoices,
         with([](auto& f) { qobject_cast<QCheckBox*>(field(f, "VtlRecFlg"))->setChecked(true); }),
         "Not all Vital Records Fields have values."},
        {"vital dates reversed", invoices, with([](auto& f) {
             qobject_cast<QCheckBox*>(field(f, "VtlRecFlg"))->setChecked(true);
             choose(f, "VtlRecRvwPrdUnt", "Week");
             type(f, "VtlRecRvwPrdAmnt", "6");
             type(f, "LastVtlRecRvwDt", "2003-07-02");
             type(f, "NextVtlRecRvwDt", "2003-07-01");
         }),
         "The Last Vital Record Review Date cannot be Later than the Next Vital Record Review Date."},
        {"vital value without the flag", invoices, with([](auto& f) { type(f, "VtlRecRvwPrdAmnt", "6"); }),
         "All Vital Records Fields have to be empty."},
        // Profile 101 shows no Pages row: the stored value is checked at the end.
        {"required value without a row", invoices,
         [](auto& f) {
             type(f, "FlPlnCmpntNm", "Invoice 18");
             choose(f, "RecHsID", "LIBSRV");
         },
         "Invalid data specified for field \nKv_Pages: ", 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = form(20, c.classification);
        f->Reload(Variant::i4(c.profile), Variant::i4(0));
        c.fill(*f);
        if (c.message.empty()) {
            answers("[]");
            f->OnOK();
            EXPECT_TRUE(f->bOK);
            answered(0);
            continue;
        }
        expectMessage(c.message);
        f->OnOK();
        EXPECT_FALSE(f->bOK);
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->strResultXml, "");
        answered(1);
    }

    // A server failure on the way is reported and leaves the form open.
    auto f = form(20, invoices);
    f->Reload(Variant::i4(0), Variant::i4(0));
    good(*f);
    engine_->injectFault("getAllowedTargetList", 1, "Allowed targets unavailable");
    expectMessage("Allowed targets unavailable");
    f->OnOK();
    EXPECT_FALSE(f->bOK);
    answered(1);
}

// A typed number or date is one its field's type holds, required or not: whole numbers of 32 bits
// for Pages, a finite number for Rate and Amount, a real date for Document date. Any other is
// refused naming the field, and the form stays open.
TEST_F(Accept, ATypedValueItsFieldCannotHoldIsRefusedRequiredOrNot) {
    struct Case {
        const char* column;
        const char* value;
        const char* notA;  // "" : accepted
    };
    const char* const whole = "a whole number from -2147483648 to 2147483647";
    const Case cases[] = {
        {"Kv_Pages", "2147483647", ""},
        {"Kv_Pages", "-2147483648", ""},
        {"Kv_Pages", " 12 ", ""},
        {"Kv_Pages", "12abc", whole},
        {"Kv_Pages", "99999999999", whole},
        {"Kv_Pages", "2147483648", whole},
        {"Kv_Pages", "-2147483649", whole},
        {"Kv_Pages", "1.5", whole},
        {"Kv_Pages", "1e999", whole},
        {"Kv_Rate", "1.5E3", ""},
        {"Kv_Rate", "-0.25", ""},
        {"Kv_Rate", "NaN", "a number"},
        {"Kv_Rate", "inf", "a number"},
        {"Kv_Rate", "1e999", "a number"},
        {"Kv_DocDate", "2003-02-28", ""},
        {"Kv_Amount", "12.50", ""},
        {"Kv_Amount", "NaN", "a finite number"},
        {"Kv_Amount", "-Infinity", "a finite number"},
        {"Kv_Amount", "1e999", "a finite number"},
        {"Kv_DocDate", "9999-12-31 23:59", ""},
        {"Kv_DocDate", "2003-13-45", "a date"},
        {"Kv_DocDate", "2003-02-29", "a date"},
        {"Kv_DocDate", "10000-01-01", "a date"},
    };
    const std::map<std::string, std::string> captions = {
        {"Kv_Pages", "Pages"}, {"Kv_Rate", "Rate"}, {"Kv_Amount", "Amount"}, {"Kv_DocDate", "Document date"}};
    for (int mask : {0, 1}) {
        engine_->exec("UPDATE attr_def SET mask=" + std::to_string(mask) +
                      " WHERE def_id=20 AND no IN (103, 104, 107, 108)");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.column) + " " + c.value + ", mask " + std::to_string(mask));
            auto f = form(20, "/Records/Finance/Invoices 2003");
            f->Reload(Variant::i4(0), Variant::i4(0));
            type(*f, "FlPlnCmpntNm", "Invoice 18");
            // The other required values valid.
            type(*f, "Kv_Pages", "3");
            type(*f, "Kv_Rate", "1");
            type(*f, "Kv_Amount", "2");
            type(*f, "Kv_DocDate", "2003-09-01");
            type(*f, c.column, c.value);
            if (*c.notA == '\0') {
                answers("[]");
                f->OnOK();
                EXPECT_TRUE(f->bOK);
                answered(0);
                continue;
            }
            expectMessage("The field " + captions.at(c.column) + " holds \"" + c.value + "\", which is not " + c.notA +
                          ". Correct it and press OK again.");
            f->OnOK();
            EXPECT_FALSE(f->bOK);
            EXPECT_TRUE(f->isVisible());
            EXPECT_EQ(f->strResultXml, "");
            answered(1);
        }
    }
}

// A required multi-valued date, number or date-time field is checked value by value: two good values
// are accepted and handed back as they are, one bad value among them is refused, shown or read-only.
TEST_F(Accept, ARequiredMultiValuedFieldIsCheckedValueByValue) {
    struct Type {
        int code;
        const char* good[2];
        const char* bad;
    };
    const Type types[] = {{3, {"2003-01-01", "2003-03-03"}, "2003-02-30"},
                          {4, {"1.5", "2.25"}, "1e999"},
                          {10, {"2003-01-01T00:00:00UTC", "2003-03-03T10:30:00UTC"}, "2003-13-01T00:00:00UTC"}};
    for (const Type& t : types) {
        for (int mask : {1, 5}) {  // required; required and read-only
            engine_->exec("UPDATE attr_def SET dtype=" + std::to_string(t.code) + ", mask=" + std::to_string(mask) +
                          ", multi=1, maxlen=0, picklist=NULL WHERE def_id=20 AND no=101");
            for (bool withBad : {false, true}) {
                SCOPED_TRACE("type " + std::to_string(t.code) + ", mask " + std::to_string(mask) +
                             (withBad ? ", a bad value" : ""));
                engine_->exec("DELETE FROM default_value WHERE default_id=200 AND attr_no=101");
                engine_->exec("INSERT INTO default_value(default_id, attr_no, ord, text) VALUES (200, 101, 0, '" +
                              std::string(t.good[0]) + "'), (200, 101, 1, '" +
                              std::string(withBad ? t.bad : t.good[1]) + "')");
                auto f = form(20, "/Records/Finance/Invoices 2003");
                f->Reload(Variant::i4(0), Variant::i4(200));
                ASSERT_NE(qobject_cast<QListWidget*>(field(*f, "Kv_Department")), nullptr);
                type(*f, "FlPlnCmpntNm", "Invoice 18");
                if (withBad) {
                    // A shown list is refused in its box; a read-only one at the end of OK.
                    if (mask == 1)
                        expectMessage("The field Department holds \"" + std::string(t.bad) + "\", which is not " +
                                      (t.code == 4 ? "a number" : "a date") + ". Correct it and press OK again.");
                    else if (t.code == 10) expectMessage("Invalid data specified.");
                    else expectMessage("Invalid data specified for field \nKv_Department: " + std::string(t.bad));
                    f->OnOK();
                    EXPECT_FALSE(f->bOK);
                    EXPECT_TRUE(f->isVisible());
                    answered(1);
                    continue;
                }
                answers("[]");
                f->OnOK();
                ASSERT_TRUE(f->bOK);
                answered(0);
                EXPECT_NE(f->strResultXml.find(std::string("<v>") + t.good[0] + "</v><v>" + t.good[1] + "</v>"),
                          std::string::npos)
                    << f->strResultXml;
            }
        }
    }
}

// A text box has no bound of its own: a long value goes out whole, never cut at a line edit's
// default of 32767 characters, and a value beyond its field's maximum is shown whole, not cut.
TEST_F(Accept, LongValuesAreTakenWhole) {
    // A mail to 1,500 recipients.
    std::string to;
    for (int i = 1; i <= 1500; ++i) to += (i > 1 ? "; " : "") + ("recipient" + std::to_string(i) + "@example.org");
    ASSERT_GT(to.size(), 32767u);
    mabrick::StoredMailItem mail;
    mail.senderName = "Ann Archer";
    mail.to = to;
    mail.subject = "To everyone";
    mail.sentOn = 1063101600;
    mail.receivedTime = 1063101660;
    auto f = acceptedMail(mail);
    ASSERT_TRUE(f->bOK);
    EXPECT_NE(f->strResultXml.find(">" + to + "<"), std::string::npos);

    // Prefilled values: 100,000 characters where the field has no maximum, 300 where it has 254.
    const std::string remarks(100000, 'r'), title(300, 't');
    engine_->exec("INSERT INTO default_value(default_id, attr_no, ord, text) VALUES (201, 106, 1, '" + remarks +
                  "'), (201, -2, 1, '" + title + "')");
    auto d = form(20, "/Records/Finance/Invoices 2003");
    d->Reload(Variant::i4(0), Variant::i4(201));
    auto* titleBox = qobject_cast<QLineEdit*>(field(*d, "FlPlnCmpntTtl"));
    ASSERT_NE(titleBox, nullptr);
    EXPECT_EQ(titleBox->text().toStdString(), title);
    type(*d, "FlPlnCmpntNm", "Invoice 18");
    d->OnOK();
    ASSERT_TRUE(d->bOK);
    EXPECT_NE(d->strResultXml.find(">" + remarks + "<"), std::string::npos);
    EXPECT_NE(d->strResultXml.find(">" + title + "<"), std::string::npos);
}

// The result is XML: a mail value holding a character XML cannot hold goes in with U+FFFD in its
// place; a typed one is refused naming its field; and an empty result is never an accepted profile.
TEST_F(Accept, CharactersARecordCannotHoldAreReplacedFromTheMailRefusedWhenTypedAndNeverEmptyTheResult) {
    const std::string kReplacement = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string character;
    };
    const std::vector<Case> cases = {{"ESC", "\x1B"},
                                     {"VT", "\x0B"},
                                     {"U+0001", "\x01"},
                                     {"NUL", std::string(1, '\0')},
                                     {"U+FFFE", "\xEF\xBF\xBE"},
                                     {"U+FFFF", "\xEF\xBF\xBF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mabrick::StoredMailItem mail;
        mail.senderName = "Ann" + c.character + "Archer";
        mail.to = "Joe Filer";
        mail.cc = "";
        mail.bcc = "";
        mail.subject = "a" + c.character + "b";
        mail.sentOn = 1063101600;
        mail.receivedTime = 1063101660;
        answers("[]");
        auto f = acceptedMail(mail);
        ASSERT_TRUE(f->bOK);
        answered(0);
        EXPECT_NE(f->strResultXml.find(">a" + kReplacement + "b</Field>"), std::string::npos) << f->strResultXml;
        EXPECT_NE(f->strResultXml.find(">Ann" + kReplacement + "Archer</Field>"), std::string::npos);

        // Typed into a text box (the name included) or an entry of a list field: refused, naming the field.
        for (const char* column : {"FlPlnCmpntNm", "Kv_Remarks", "Kv_DocDate"}) {
            auto d = form(20, "/Records/Finance/Invoices 2003");
            d->Reload(Variant::i4(0), Variant::i4(0));
            type(*d, "FlPlnCmpntNm", "Invoice 18");
            type(*d, column, "x" + c.character);
            const std::string caption = column == std::string("FlPlnCmpntNm") ? "Name"
                                        : column == std::string("Kv_Remarks") ? "Remarks"
                                                                              : "Document date";
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X",
                          c.character.size() == 1 ? static_cast<unsigned>(static_cast<unsigned char>(c.character[0]))
                                                  : (c.character == "\xEF\xBF\xBE" ? 0xFFFEu : 0xFFFFu));
            expectMessage("The field " + caption + " holds the character " + code +
                          ", which a record cannot hold. Remove it and press OK again.");
            d->OnOK();
            EXPECT_FALSE(d->bOK) << column;
            EXPECT_EQ(d->strResultXml, "");
            answered(1);
        }
    }
    auto d = form(20, "/Records/Finance/Invoices 2003");
    d->Reload(Variant::i4(0), Variant::i4(0));
    type(*d, "FlPlnCmpntNm", "Invoice 18");
    qobject_cast<QListWidget*>(field(*d, "Kv_Keywords"))->addItem(QString::fromUtf8("tax\x1B"));
    expectMessage(
        "The field Keywords holds the character U+001B, which a record cannot hold. Remove it and press "
        "OK again.");
    d->OnOK();
    EXPECT_FALSE(d->bOK);
    answered(1);

    // A value no control shows that the serialiser cannot write: the form says so and stays open.
    d = form(20, "/Records/Finance/Invoices 2003");
    d->Reload(Variant::i4(101), Variant::i4(0));  // "Vital" does not place Remarks
    type(*d, "FlPlnCmpntNm", "Invoice 18");
    choose(*d, "RecHsID", "LIBSRV");
    for (Node n = d->structure().selectSingleNode("Fields").firstChild(); n; n = n.nextSibling())
        if (n.getAttribute("FlPlnCmpntAttrDefColNm") == "Kv_Remarks") n.setText("a\x1B");
    expectMessage("The profile cannot be written as XML, so it cannot be accepted.");
    d->OnOK();
    EXPECT_FALSE(d->bOK);
    EXPECT_TRUE(d->isVisible());
    answered(1);
}

// A mandatory field is required whatever its type and wherever it is placed: one that the
// profile in force does not place is refused empty as the form refuses an empty box.
TEST_F(Accept, AMandatoryFieldTheProfileDoesNotPlaceIsRefusedEmptyWhateverItsType) {
    struct Case {
        int attribute;
        int dataType;
        const char* caption;
    };
    for (const Case& c : {Case{103, 2, "Amount"}, Case{106, 8, "Remarks"}, Case{106, 7, "Remarks"}}) {
        SCOPED_TRACE(c.dataType);
        engine_->exec("UPDATE attr_def SET mask=(no=" + std::to_string(c.attribute) +
                      "), dtype=CASE WHEN no=" + std::to_string(c.attribute) + " THEN " + std::to_string(c.dataType) +
                      " ELSE dtype END WHERE def_id=20 AND no IN (103, 106)");
        auto f = form(20, "/Records/Finance/Invoices 2003");
        f->Reload(Variant::i4(101), Variant::i4(0));  // "Vital" places neither Amount nor Remarks
        ASSERT_EQ(field(*f, c.caption == std::string("Amount") ? "Kv_Amount" : "Kv_Remarks"), nullptr);
        type(*f, "FlPlnCmpntNm", "Invoice 18");
        choose(*f, "RecHsID", "LIBSRV");
        expectMessage(std::string("Missing value for the mandatory field ") + c.caption);
        f->OnOK();
        EXPECT_FALSE(f->bOK);
        EXPECT_EQ(f->strResultXml, "");
        answered(1);
    }
}

// A form the server's answers could not build says why and is never accepted.
TEST_F(Accept, AFormThatCouldNotBeBuiltIsNeverAccepted) {
    const std::string invoices = "/Records/Finance/Invoices 2003";
    struct Case {
        const char* what;
        std::function<void()> spoil;
        int profile;
        std::string message;
    };
    const Case cases[] = {
        {"the structure request fails",
         [&] { engine_->injectFault("getFilePlanComponentStructure", 1, "Structure unavailable"); }, 0,
         "The fields of the record type cannot be read: Structure unavailable"},
        {"the structure is not XML", [&] { engine_->injectResult("getFilePlanComponentStructure", "<Fields><Field"); },
         0, "The fields of the record type cannot be read: the answer is not XML"},
        {"the profile is not XML", [&] { engine_->injectResult("getProfileById", "<List"); }, 101,
         "The profile in force cannot be read: its layout is not XML"},
        // Answers that load but give nothing to fill in.
        {"no fields", [&] { engine_->injectResult("getFilePlanComponentStructure", "<Fields/>"); }, 0,
         "the record type has no field to fill in"},
        {"only system columns",
         [&] {
             engine_->injectResult("getFilePlanComponentStructure",
                                   "<Fields><Field FlPlnCmpntAttrDefNo=\"-1\" FlPlnCmpntAttrDefColNm=\"FlPlnCmpntID\"/>"
                                   "<Field FlPlnCmpntAttrDefNo=\"-2\" FlPlnCmpntAttrDefColNm=\"RowVrsn\"/></Fields>");
         },
         0, "the record type has no field to fill in"},
        {"another document", [&] { engine_->injectResult("getFilePlanComponentStructure", "<List><Item/></List>"); }, 0,
         "the answer holds no fields"},
        {"an error document as the result",
         [&] {
             engine_->injectResult("getFilePlanComponentStructure",
                                   "<Errors><Error><Code>1101</Code><Description>Unknown definition 20</Description>"
                                   "</Error></Errors>");
         },
         0, "The fields of the record type cannot be read: Unknown definition 20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = form(20, invoices);
        c.spoil();
        f->Reload(Variant::i4(c.profile), Variant::i4(0));
        EXPECT_NE(f->buildFailure().find(c.message), std::string::npos) << f->buildFailure();
        expectMessage(c.message);
        f->OnOK();
        EXPECT_FALSE(f->bOK);
        EXPECT_EQ(f->strResultXml, "");
        answered(1);
    }

    // Through the component: the message, then the failure to the caller.
    std::shared_ptr<mabrick::EmailModule> module = emailModule();
    ASSERT_TRUE(module);
    for (const char* answer : {"", "<Fields/>"}) {
        SCOPED_TRACE(answer);
        if (*answer == 0) engine_->injectFault("getFilePlanComponentStructure", 1, "Structure unavailable");
        else engine_->injectResult("getFilePlanComponentStructure", answer);
        expectMessage(*answer == 0 ? "The fields of the record type cannot be read: Structure unavailable"
                                   : "the record type has no field to fill in");
        std::string classification = invoices;
        EXPECT_THROW(module->ShowProfile(classification), pvo::com::ComError);
        EXPECT_FALSE(module->bOK());
        EXPECT_EQ(classification, invoices);
        answered(1);
    }
}

// The load's calls share one bound: a slow engine, or one call that never comes back, ends the
// load at the bound with no form, where each call would have waited its own time-out.
TEST_F(Accept, ALoadThatRunsPastItsBoundBuildsNoForm) {
    struct Case {
        const char* what;
        std::function<void()> slow;
    };
    const Case cases[] = {
        // 13 calls of 400 ms take more than twice the bound.
        {"every call is slow", [&] { engine_->injectDelay("*", 400, 100); }},
        {"one call never answers", [&] { engine_->injectDelay("getFilePlanComponentStructure", 3600000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine_->clearLog();
        c.slow();
        mabrick::ProfileForm f;
        f.strSession = session_;
        f.lFilePlanComponentDefinitionID = Variant::i4(20);
        f.loadTimeout = 2;
        f.setCaption("Profile");
        EXPECT_EQ(f.buildFailure(),
                  "The records server did not answer within 2 seconds, so the profile form cannot be shown.");
        // The calls after the cut were never made.
        EXPECT_LT(engine_->requests().size(), 13u);
        EXPECT_EQ(engine_->requests("getProfileById").size(), 0u);
        expectMessage("did not answer within 2 seconds");
        f.OnOK();
        EXPECT_FALSE(f.bOK);
        answered(1);
        engine_->clearInjections();  // the held answer goes
    }
}

// A person who stops the load, from its progress dialog, gets no form, and the caller a failure.
TEST_F(Accept, ALoadCancelledFromItsProgressFailsShowProfile) {
    std::shared_ptr<mabrick::EmailModule> module = emailModule();
    ASSERT_TRUE(module);
    module->put_strCaption("Mail profile");
    const std::string invoices = "/Records/Finance/Invoices 2003";
    for (const char* leave : {R"("press": "Cancel")", R"("key": "Escape")", R"("close": true)"}) {
        SCOPED_TRACE(leave);
        engine_->injectDelay("*", 3600000, 100);  // an engine that never answers
        answers(std::string(R"([{"dialog": "ProfileLoad", "expect": "Mail profile", )") + leave +
                R"(}, {"dialog": "MessageBox", "expect": "The reading of the profile form was cancelled.",
                       "press": "OK"}])");
        std::string classification = invoices;
        try {
            module->ShowProfile(classification);
            ADD_FAILURE() << "ShowProfile returned";
        } catch (const pvo::com::ComError& e) {
            EXPECT_EQ(e.description(), "The reading of the profile form was cancelled.");
        }
        EXPECT_FALSE(module->bOK());
        EXPECT_EQ(classification, invoices);
        answered(2);
        engine_->clearInjections();
    }

    // A progress answer that presses nothing lets a slow load finish: 13 calls of 150 ms
    // outlast the dialog's second.
    engine_->injectDelay("*", 150, 100);
    answers(R"([{"dialog": "ProfileLoad", "expect": "Reading the profile form"},
                {"dialog": "frmProfile", "press": "ctlCancel"}])");
    std::string classification = invoices;
    EXPECT_EQ(module->ShowProfile(classification), "");
    answered(2);
    EXPECT_EQ(pvo::ui::unattended::transcript().at(0), "ProfileLoad: seen");
}

std::vector<std::string> rows(QTreeWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(0).toStdString());
    return out;
}

TEST_F(Accept, TheBrowserWalksViewsAndComponents) {
    auto f = form(20, "");
    mabrick::FindDialog find(f.get());
    find.strSession = session_;
    find.objDatadictionary = &f->controllerKeys();
    ASSERT_TRUE(find.load());
    // Archive is excluded and the relationship views are of another type.
    EXPECT_EQ(rows(find.listView()), std::vector<std::string>{"Records"});
    EXPECT_FALSE(find.findChild<QPushButton*>("cmdOK")->isEnabled());
    find.openRow(find.listView()->topLevelItem(0));
    EXPECT_EQ(rows(find.listView()), (std::vector<std::string>{"^top", "Finance", "Personnel", "Shortcuts"}));
    EXPECT_EQ(find.strResult, "/Records");
    // Shortcuts is of a navigable definition: its children are listed whatever their view.
    engine_->clearLog();
    find.openRow(find.listView()->topLevelItem(3));
    EXPECT_EQ(rows(find.listView()), (std::vector<std::string>{"^top", "Invoices 2003", "Old invoices"}));
    EXPECT_EQ(engine_->requests("getTargetList").at(0).param("filePlanViewId"), "0");
    find.listView()->setCurrentItem(find.listView()->topLevelItem(2));
    find.findChild<QPushButton*>("cmdOK")->click();
    EXPECT_TRUE(find.bOK);
    EXPECT_EQ(find.lFilePlanComponentID.int32(), 651);
    EXPECT_EQ(find.lViewID.int32(), 5);  // the primary view of the component's definition
    EXPECT_EQ(engine_->requests("getFullPathById").at(0).param("viewId"), "-1");
    EXPECT_FALSE(find.strResult.empty());
    // "^top" goes back to the views.
    find.openRow(find.listView()->topLevelItem(0));
    EXPECT_EQ(rows(find.listView()), std::vector<std::string>{"Records"});
}

TEST_F(Accept, BrowseThenOK) {
    auto f = form(20, "/Records/Personnel");
    f->Reload(Variant::i4(0), Variant::i4(0));
    answers(R"([{"dialog": "frmFind", "open": {"ctrlListView": "Records"}},
                {"dialog": "frmFind", "key": "Escape"}])");
    f->OnBrowse();
    answered(2);
    EXPECT_EQ(f->ctlTextClassification->text().toStdString(), "/Records/Personnel");  // unchanged
    EXPECT_TRUE(f->lViewID.empty());

    answers(R"([{"dialog": "frmFind", "open": {"ctrlListView": "Records"}},
                {"dialog": "frmFind", "open": {"ctrlListView": "Finance"}},
                {"dialog": "frmFind", "set": {"ctrlListView": "Invoices 2003"}, "press": "OK"}])");
    f->OnBrowse();
    answered(3);
    EXPECT_EQ(f->ctlTextClassification->text().toStdString(), "/Records/Finance/Invoices 2003");
    EXPECT_EQ(f->lViewID.int32(), 5);
    EXPECT_EQ(f->lFilePlanComponentID.int32(), 601);

    // Edited by hand afterwards: the name is looked for under the component the box names now.
    f->ctlTextClassification->setText("/Records/Finance/Contracts");
    type(*f, "FlPlnCmpntNm", "Contract A");
    expectMessage("Record with the same name \"Contract A\" already exists.");
    f->OnOK();
    answered(1);
    EXPECT_EQ(f->lFilePlanComponentID.int32(), 602);
    type(*f, "FlPlnCmpntNm", "Contract B");
    answers("[]");
    f->OnOK();
    answered(0);
    EXPECT_TRUE(f->bOK);
    EXPECT_EQ(f->strClassification, "/Records/Finance/Contracts");
}

TEST_F(Accept, ApplyRebuildsWithTheChosenDefaultOrProfileAndCancelEnds) {
    auto f = form(20, "/Records/Finance/Invoices 2003");
    auto* defaults = f->containerFrame()->findChild<QComboBox*>("ctlDefaultCombo");
    defaults->setCurrentIndex(defaults->findText("Legal defaults"));
    f->ctlTextClassification->setText("/typed");
    press(*f, "ctlDefaultApply");
    EXPECT_EQ(f->defaultId().int32(), 201);
    EXPECT_EQ(f->containerFrame()->findChild<QComboBox*>("ctlProfileCombo")->currentText().toStdString(), "Vital");
    EXPECT_EQ(f->ctlTextClassification->text().toStdString(), "/Records/Finance/Invoices 2003");
    auto* profiles = f->containerFrame()->findChild<QComboBox*>("ctlProfileCombo");
    profiles->setCurrentIndex(profiles->findText("All Fields"));
    press(*f, "ctlProfileApply");
    EXPECT_EQ(f->profileId().int32(), 0);
    auto* department = qobject_cast<QComboBox*>(field(*f, "Kv_Department"));
    ASSERT_NE(department, nullptr);
    EXPECT_EQ(department->currentText().toStdString(), "Legal");

    pvo::ui::AnsweredInProcess pressedHere;
    QTimer::singleShot(0, f.get(), [&] { press(*f, "ctlCancel"); });
    EXPECT_EQ(f->runModal(), pvo::ui::IDCANCEL);
    EXPECT_FALSE(f->bOK);
    EXPECT_EQ(f->strResultXml, "");
}

TEST_F(Accept, PickListsSingleAndMultiple) {
    auto f = form(20, "");
    f->Reload(Variant::i4(0), Variant::i4(200));
    auto* department = qobject_cast<QComboBox*>(field(*f, "Kv_Department"));
    auto* full = f->containerFrame()->findChild<QCheckBox*>("ctlCheckFull0");
    ASSERT_TRUE(department && full);
    EXPECT_EQ(department->count(), 2);  // the user's own entries
    full->click();
    EXPECT_EQ(department->count(), 3);
    EXPECT_EQ(department->itemText(1).toStdString(), "Personnel");
    EXPECT_EQ(department->currentText().toStdString(), "Finance");  // another list is no other choice
    full->click();
    EXPECT_EQ(department->count(), 2);
    EXPECT_EQ(department->currentText().toStdString(), "Finance");

    auto* keywords = qobject_cast<QListWidget*>(field(*f, "Kv_Keywords"));
    ASSERT_NE(keywords, nullptr);
    auto values = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < keywords->count(); ++i) out.push_back(keywords->item(i)->text().toStdString());
        return out;
    };
    // The field's values come up chosen; OK copies what is chosen, in the list's order.
    answers(R"([{"dialog": "MultiValuedPickList", "press": "OK"},
                {"dialog": "MultiValuedPickList", "set": {"FullList": ["Audit", "Tax"]}, "press": "OK"},
                {"dialog": "MultiValuedPickList", "set": {"FullList": []}, "press": "Cancel"},
                {"dialog": "MultiValuedPickList", "set": {"FullList": []}, "press": "OK"}])");
    press(*f, "ctlButton0");
    EXPECT_EQ(values(), (std::vector<std::string>{"Tax", "2003"}));
    press(*f, "ctlButton0");
    EXPECT_EQ(values(), (std::vector<std::string>{"Tax", "Audit"}));
    press(*f, "ctlButton0");
    EXPECT_EQ(values(), (std::vector<std::string>{"Tax", "Audit"}));
    press(*f, "ctlButton0");
    EXPECT_TRUE(values().empty());
    answered(4);
}

// Values round-trip through the form: prefilled in a text field of each type and flag, what OK
// hands back is what the engine gave, byte for byte, or the form refuses it with a message.
TEST_F(Accept, PrefilledTextsComeBackAsTheyWentForEveryTypeAndFlag) {
    const std::vector<std::string> values = {"   ",
                                             " a ",
                                             "a\r\nb",
                                             "\r\n",
                                             "a\tb",
                                             "\xF0\x9F\x93\xA7 mail",
                                             "e\xCC\x81t\xCC\x81",
                                             std::string(5000, 'v') + " ",
                                             "x&<y>\"z'",
                                             std::string("\xEF\xBB\xBF") + "after a U+FEFF"};
    for (int dataType : {2, 6, 8}) {
        for (int mask : {0, 1, 4, 5}) {
            engine_->exec("UPDATE attr_def SET dtype=" + std::to_string(dataType) + ", mask=" + std::to_string(mask) +
                          ", maxlen=10000 WHERE def_id=20 AND no=106");
            for (const std::string& value : values) {
                SCOPED_TRACE("type " + std::to_string(dataType) + ", mask " + std::to_string(mask) + ": " +
                             value.substr(0, 12));
                engine_->exec("DELETE FROM default_value WHERE default_id=201 AND attr_no=106");
                std::string quoted;
                for (char ch : value) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
                engine_->exec("INSERT INTO default_value(default_id, attr_no, ord, text) VALUES (201, 106, 0, '" +
                              quoted + "')");
                auto f = form(20, "/Records/Finance/Invoices 2003");
                f->Reload(Variant::i4(0), Variant::i4(201));
                type(*f, "FlPlnCmpntNm", "Invoice 18");
                answers("[]");
                f->OnOK();
                ASSERT_TRUE(f->bOK);
                answered(0);
                pvo::xml::Document result;
                ASSERT_TRUE(result.loadXML(f->strResultXml));
                std::optional<std::string> back;
                for (Node n = result.selectSingleNode("Fields").firstChild(); n; n = n.nextSibling())
                    if (n.getAttribute("FlPlnCmpntAttrDefColNm") == "Kv_Remarks") back = n.text();
                EXPECT_EQ(back, value);
            }
        }
    }
}

// A prefilled value the user's own pick list does not offer (FINANCE's Departments: Finance and
// Legal; the value Personnel) is shown and handed back, whatever the field's type and flags; so is
// a built-in list's id that no row names. Switching to the full list and back keeps it too.
TEST_F(Accept, APrefilledValueTheUsersListDoesNotOfferIsShownAndKept) {
    struct Type {
        int code;
        const char* entries[3];  // Finance, Personnel, Legal in the type's form
    };
    const Type types[] = {{2, {"Finance", "Personnel", "Legal"}},
                          {3, {"2003-01-01", "2003-02-02", "2003-03-03"}},
                          {5, {"1", "2", "3"}},
                          {6, {"Finance", "Personnel", "Legal"}},
                          {8, {"Finance", "Personnel", "Legal"}},
                          {10, {"2003-01-01T00:00:00UTC", "2003-02-02T00:00:00UTC", "2003-03-03T00:00:00UTC"}}};
    for (const Type& t : types) {
        for (int id = 1; id <= 3; ++id)
            engine_->exec("UPDATE pick_entry SET value='" + std::string(t.entries[id - 1]) +
                          "' WHERE list_id=1 AND id=" + std::to_string(id));
        engine_->exec("UPDATE default_value SET text='" + std::string(t.entries[1]) +
                      "' WHERE default_id=200 AND attr_no=101");
        for (int mask : {0, 1, 4, 5}) {  // optional, mandatory, read-only, both
            SCOPED_TRACE("type " + std::to_string(t.code) + ", mask " + std::to_string(mask));
            engine_->exec("UPDATE attr_def SET dtype=" + std::to_string(t.code) + ", mask=" + std::to_string(mask) +
                          " WHERE def_id=20 AND no=101");
            auto f = form(20, "/Records/Finance/Invoices 2003");
            f->Reload(Variant::i4(0), Variant::i4(200));
            auto* department = qobject_cast<QComboBox*>(field(*f, "Kv_Department"));
            ASSERT_NE(department, nullptr);
            EXPECT_EQ(department->currentText().toStdString(), t.entries[1]);
            if (auto* full = f->containerFrame()->findChild<QCheckBox*>("ctlCheckFull0")) {
                full->click();
                full->click();
            }
            EXPECT_EQ(department->currentText().toStdString(), t.entries[1]);
            type(*f, "FlPlnCmpntNm", "Invoice 18");
            answers("[]");
            f->OnOK();
            ASSERT_TRUE(f->bOK);
            answered(0);
            pvo::xml::Document result;
            ASSERT_TRUE(result.loadXML(f->strResultXml));
            std::string value;
            for (Node n = result.selectSingleNode("Fields").firstChild(); n; n = n.nextSibling())
                if (n.getAttribute("FlPlnCmpntAttrDefColNm") == "Kv_Department") value = n.text();
            EXPECT_EQ(value, t.entries[1]);
        }
    }

    // A disposal authority and a phase that the lists do not hold: shown by their ids and kept.
    engine_->exec("UPDATE default_value SET text='77' WHERE default_id=200 AND attr_no=-3");
    engine_->exec("INSERT INTO default_value(default_id, attr_no, ord, text) VALUES (200, -18, 0, '9')");
    auto f = form(20, "/Records/Finance/Invoices 2003");
    f->Reload(Variant::i4(0), Variant::i4(200));
    auto* authority = qobject_cast<QComboBox*>(field(*f, "DsplAthrtyID"));
    auto* phase = qobject_cast<QComboBox*>(field(*f, "LfCclPhsID"));
    ASSERT_TRUE(authority && phase);
    EXPECT_EQ(authority->currentText().toStdString(), "77");
    EXPECT_EQ(phase->currentText().toStdString(), "9");
    type(*f, "FlPlnCmpntNm", "Invoice 19");
    answers("[]");
    f->OnOK();
    ASSERT_TRUE(f->bOK);
    EXPECT_NE(f->strResultXml.find("FlPlnCmpntAttrDefNo=\"-3\" MultiValuedFlg=\"0\">77</Field>"), std::string::npos)
        << f->strResultXml;
    EXPECT_NE(f->strResultXml.find("FlPlnCmpntAttrDefNo=\"-18\" MultiValuedFlg=\"0\">9</Field>"), std::string::npos);
}

// Values the pick list does not offer, or that hold ", ", are kept and shown, not dropped unseen.
TEST_F(Accept, PickListValuesTheListDoesNotOfferAreKept) {
    auto f = form(20, "");
    f->Reload(Variant::i4(0), Variant::i4(200));
    auto* keywords = qobject_cast<QListWidget*>(field(*f, "Kv_Keywords"));
    ASSERT_NE(keywords, nullptr);
    keywords->clear();
    for (const char* v : {"Tax", "Withdrawn", "Tax, VAT"}) keywords->addItem(v);
    auto values = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < keywords->count(); ++i) out.push_back(keywords->item(i)->text().toStdString());
        return out;
    };
    const std::vector<std::string> kept{"Tax", "Withdrawn", "Tax, VAT"};
    answers(R"([{"dialog": "MultiValuedPickList", "press": "OK"},
                {"dialog": "MultiValuedPickList", "set": {"chkFull": true}, "press": "OK"},
                {"dialog": "MultiValuedPickList", "set": {"FullList": ["Tax"]}, "press": "OK"}])");
    press(*f, "ctlButton0");
    EXPECT_EQ(values(), kept);
    press(*f, "ctlButton0");  // the full list, then OK
    EXPECT_EQ(values(), kept);
    press(*f, "ctlButton0");  // the user's own choice still wins
    EXPECT_EQ(values(), (std::vector<std::string>{"Tax"}));
    answered(3);
}

TEST_F(Accept, AutoClassificationWithNoneOneAndSeveralSuggestions) {
    EXPECT_EQ(mabrick::PercentText(1), "100.00%");
    EXPECT_EQ(mabrick::PercentText(0), "0.00%");
    EXPECT_EQ(mabrick::PercentText(0.875), "87.50%");

    auto f = form(20, "/Records/Personnel");
    f->Reload(Variant::i4(0), Variant::i4(0));
    type(*f, "FlPlnCmpntTtl", "Monthly memo");
    expectMessage("Your Auto-Classification Rules Returned No Rows");
    press(*f, "ctlAutoClassify");
    answered(1);
    EXPECT_EQ(f->ctlTextClassification->text().toStdString(), "/Records/Personnel");
    // The request: the values on the form, the definition and no limit.
    const std::string request = engine_->requests("getAutoClassifyString").at(0).param("objectToAutoClassify");
    EXPECT_NE(request.find("FlPlnCmpntDefID=\"20\""), std::string::npos) << request;
    EXPECT_NE(request.find("MaxReturn=\"0\""), std::string::npos) << request;
    EXPECT_NE(request.find(">Monthly memo<"), std::string::npos) << request;

    answers("[]");
    type(*f, "FlPlnCmpntTtl", "Contract B");
    press(*f, "ctlAutoClassify");
    answered(0);
    EXPECT_EQ(f->ctlTextClassification->text().toStdString(), "/Records/Finance/Contracts");

    type(*f, "FlPlnCmpntTtl", "Invoice 99");
    answers(R"([{"dialog": "frmAutoClassifyResult", "set": {"ctlListView": "#1"}, "press": "Cancel"},
                {"dialog": "frmAutoClassifyResult", "set": {"ctlListView": "#1"}, "press": "OK"}])");
    press(*f, "ctlAutoClassify");
    EXPECT_EQ(f->ctlTextClassification->text().toStdString(), "/Records/Finance/Contracts");
    press(*f, "ctlAutoClassify");
    answered(2);
    EXPECT_NE(f->ctlTextClassification->text().toStdString(), "/Records/Finance/Contracts");
    EXPECT_NE(f->ctlTextClassification->text().indexOf("Old invoices"), -1);
}

}  // namespace
