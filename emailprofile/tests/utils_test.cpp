// The shared module of the profile component against the records engine on
// loopback, through the real proxy classes; message boxes answered unattended.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <cstdlib>
#include <memory>

#include "emailprofile/utils.h"
#include "platform/ui/ui.h"
#include "platform/ui/unattended.h"
#include "testsupport/engine.h"
#include "testsupport/profilefixture.h"
#include "testsupport/tempdir.h"

namespace {

using tolvane::Variant;

class MabrickUtils : public testsupport::ProfileTest {
protected:
    // Starts each test with an empty answer script, so a message box that a test did not announce
    // has no answer waiting for it.
    void SetUp() override {
        useConfig();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_NO_FATAL_FAILURE(logOn());
        answer("[]");
    }
    // The variable belongs to the whole process and would otherwise carry over into later tests.
    void TearDown() override { ::unsetenv("PVO_UI_ANSWERS"); }

    // Replaces the answer script, also in the middle of a test. The file and the variable have to
    // be in place before restart, which begins a new run with the new answers.
    void answer(const std::string& json) {
        testsupport::writeFile(config_.file("answers.json"), json);
        ::setenv("PVO_UI_ANSWERS", config_.file("answers.json").c_str(), 1);
        pvo::ui::unattended::restart();
    }
    // Counts the requests since the last clearLog, including those made by earlier steps of the
    // same test.
    std::size_t calls(const std::string& op) { return engine_->requests(op).size(); }
};

TEST_F(MabrickUtils, ControllerKeysAreAskedOncePerCache) {
    mabrick::ControllerKeys keys;
    auto users =
        mabrick::NewController<tolvane::_clsUserController>(tolvane::kUserControllerClsid, tolvane::kUserControllerIid);
    engine_->clearLog();
    std::string key = mabrick::GetControllerKey(session_, mabrick::USER_CONTROLLER_EJB, *users, keys);
    EXPECT_EQ(key.size(), 32u);
    // The second call has to come from the cache: the key is the same, and the count below stays
    // at one.
    EXPECT_EQ(mabrick::GetControllerKey(session_, mabrick::USER_CONTROLLER_EJB, *users, keys), key);
    EXPECT_EQ(calls("getUserControllerAsString"), 1u);
    // The handle request itself is authorised by the session; the key it returns is what the
    // controller's other calls take.
    EXPECT_EQ(engine_->requests("getUserControllerAsString").at(0).key, session_);
    Variant id;
    EXPECT_EQ(users->getUserId(key, id), S_OK);
    EXPECT_EQ(id.str(), "2");

    // A new cache (a new form load) asks again.
    mabrick::ControllerKeys fresh;
    // The engine gives the same key again for the same session, so only the request count shows
    // that the new cache was not filled from the old one.
    EXPECT_EQ(mabrick::GetControllerKey(session_, mabrick::USER_CONTROLLER_EJB, *users, fresh), key);
    EXPECT_EQ(calls("getUserControllerAsString"), 2u);

    // The records operations name ends in a blank; other spellings and the two unproduced names give "".
    auto ro = mabrick::NewController<tolvane::_clsRecordsOperationsController>(
        tolvane::kRecordsOperationsControllerClsid, tolvane::kRecordsOperationsControllerIid);
    EXPECT_EQ(mabrick::GetControllerKey(session_, mabrick::RECORDS_OPERATIONS_CONTROLLER_EJB, *ro, keys).size(), 32u);
    for (const char* name : {"RECORDS_OPERATIONS_CONTROLLER_EJB", "user_controller_ejb", mabrick::LOGIN_MANAGER_EJB,
                             mabrick::CLIENT_CONTROLLER_EJB}) {
        // The comparison is exact in case and in the trailing blank. An unknown name gives an
        // empty key without an exception and is not stored.
        EXPECT_EQ(mabrick::GetControllerKey(session_, name, *ro, keys), "") << name;
        EXPECT_EQ(keys.count(name), 0u) << name;
    }
    // Two user handle calls, one getUserId and one records operations handle make four, so the
    // four unknown names caused no request.
    EXPECT_EQ(engine_->requests().size(), 4u);

    // A failing handle call reaches the caller and stores nothing.
    engine_->injectFault("getConfigurationControllerAsString");
    auto config = mabrick::NewController<tolvane::_clsConfigurationController>(tolvane::kConfigurationControllerClsid,
                                                                               tolvane::kConfigurationControllerIid);
    // Unlike an unknown name, a failing server is not turned into an empty key.
    EXPECT_THROW(mabrick::GetControllerKey(session_, mabrick::CONFIGURATION_CONTROLLER_EJB, *config, keys),
                 pvo::com::ComError);
    // Nothing may be cached here, or later calls with this cache would get a useless key instead
    // of asking again.
    EXPECT_EQ(keys.count(mabrick::CONFIGURATION_CONTROLLER_EJB), 0u);
}

TEST(MabrickServerError, TheBoxOfAnError) {
    // The description decides the form of the box. If it does not parse as XML, the box shows the
    // number in hexadecimal and then in signed decimal: 80040202 and -2147220990 are the same 32
    // bits, and 9 reads alike in both. If it parses, the box shows the elements found in it, gets
    // the error icon and takes its caption from DllApp. In "Code: 7(5)", 7 comes from the XML and
    // 5 is the number passed in.
    struct Case {
        HRESULT number;
        std::string description, text, caption;
        unsigned type;
    } cases[] = {
        {9, "Subscript out of range", "Error number: 9(9)\nSubscript out of range", mabrick::kDefaultCaption,
         pvo::ui::MB_OK},
        {tolvane::kFaultError, "plain <text", "Error number: 80040202(-2147220990)\nplain <text",
         mabrick::kDefaultCaption, pvo::ui::MB_OK},
        {tolvane::kFaultError,
         "<Errors><Error><Code>1201</Code><Description>Engine configuration value X not found</Description>"
         "<Source>ConfigurationControllerEJB.getEngineConfigValue</Source><DllApp>Records "
         "engine</DllApp></Error></Errors>",
         "Description: Engine configuration value X not found\nCode: 1201(-2147220990)\n"
         "Source: ConfigurationControllerEJB.getEngineConfigValue",
         "Records engine", pvo::ui::MB_OK | pvo::ui::MB_ICONERROR},
        // No DllApp: an empty caption; no Description: the whole text stays.
        {5, "<E><F><Code>7</Code></F></E>", "Description: <E><F><Code>7</Code></F></E>\nCode: 7(5)\nSource: ", "",
         pvo::ui::MB_OK | pvo::ui::MB_ICONERROR},
        {5, "<E/>", "Description: <E/>\nCode: (5)\nSource: ", "", pvo::ui::MB_OK | pvo::ui::MB_ICONERROR},
    };
    for (const Case& c : cases) {
        // Builds the text without showing anything, which is why this test needs neither the
        // engine nor an answer script.
        mabrick::ServerErrorBox box = mabrick::ServerErrorText(c.number, c.description);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.type, c.type);
    }
}

TEST_F(MabrickUtils, AServerFaultIsShownTakenApart) {
    auto config = mabrick::NewController<tolvane::_clsConfigurationController>(tolvane::kConfigurationControllerClsid,
                                                                               tolvane::kConfigurationControllerIid);
    mabrick::ControllerKeys keys;
    std::string value;
    // The proxy call reports its failure as a result code and does not throw; the details wait in
    // the error information until they are taken below.
    HRESULT h = config->getEngineConfigValue(
        mabrick::GetControllerKey(session_, mabrick::CONFIGURATION_CONTROLLER_EJB, *config, keys), "NoSuchKey", 0,
        value);
    ASSERT_EQ(h, tolvane::kFaultError);
    pvo::com::ComError e(h);
    // Moves the pending details into the error. Without this step it would hold only the number,
    // and the box could not show the engine's description.
    ASSERT_TRUE(pvo::com::takeErrorInfo(e));
    pvo::ui::UiCall ui;
    answer(
        R"([{"dialog": "MessageBox", "expect": "Description: Engine configuration value NoSuchKey not found\nCode: 1201(-2147220990)\nSource: ConfigurationControllerEJB.getEngineConfigValue", "press": "OK"}])");
    mabrick::ShowServerError(e);
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
    // Exactly one box must have come up; the check above covers its text and the button.
    EXPECT_EQ(pvo::ui::unattended::transcript().size(), 1u);
}

TEST_F(MabrickUtils, ProfileAndDefaultListsOfADefinition) {
    pvo::ui::UiCall ui;
    mabrick::ControllerKeys keys;
    QComboBox profiles, defaults;
    engine_->clearLog();
    mabrick::FillProfileAndDefaultLists(session_, Variant::i4(20), &profiles, &defaults, keys);
    // Three profiles from the engine plus the "All Fields" entry, which comes last and carries 0,
    // the id that a load reads as no profile.
    ASSERT_EQ(profiles.count(), 4);
    EXPECT_EQ(profiles.itemText(0).toStdString(), "Standard");
    EXPECT_EQ(profiles.itemData(0).toInt(), 100);
    EXPECT_EQ(profiles.itemText(2).toStdString(), "Vital light");
    EXPECT_EQ(profiles.itemText(3).toStdString(), "All Fields");
    EXPECT_EQ(profiles.itemData(3).toInt(), 0);
    // The defaults get no extra entry, so this count is the engine's own.
    ASSERT_EQ(defaults.count(), 2);
    EXPECT_EQ(defaults.itemText(1).toStdString(), "Legal defaults");
    EXPECT_EQ(defaults.itemData(1).toInt(), 201);
    // One handle serves both lists, since the two share the key cache.
    EXPECT_EQ(calls("getComponentDesignControllerAsString"), 1u);
    auto q = engine_->requests("getProfileListForUserGroup");
    ASSERT_EQ(q.size(), 1u);
    // The request goes out with user id 0, although the logged-on user's own id is 2; the session
    // key tells the engine who is asking.
    EXPECT_EQ(q[0].param("userId"), "0");
    EXPECT_EQ(q[0].param("definitionId"), "20");

    // Definition 21 has profiles but no defaults; definition 30 has neither: no "All Fields".
    QComboBox p21, d21, p30, d30;
    mabrick::FillProfileAndDefaultLists(session_, Variant::i4(21), &p21, &d21, keys);
    // One profile and "All Fields".
    EXPECT_EQ(p21.count(), 2);
    EXPECT_EQ(d21.count(), 0);
    mabrick::FillProfileAndDefaultLists(session_, Variant::i4(30), &p30, &d30, keys);
    // "All Fields" is added only after at least one profile, so an empty chooser means that the
    // definition has none.
    EXPECT_EQ(p30.count(), 0);
    EXPECT_EQ(d30.count(), 0);

    // A malformed reply leaves its chooser empty; a fault reaches the caller.
    QComboBox p, d;
    engine_->injectResult("getProfileListForUserGroup", "<List><Item");
    mabrick::FillProfileAndDefaultLists(session_, Variant::i4(20), &p, &d, keys);
    // The reply that does not parse gives no entry, not even "All Fields", and does not stop the
    // defaults from being filled.
    EXPECT_EQ(p.count(), 0);
    EXPECT_EQ(d.count(), 2);
    engine_->injectFault("getDefaultListForUserGroup");
    QComboBox p2, d2;
    // A server fault is not swallowed here, so the caller must be ready for the exception.
    EXPECT_THROW(mabrick::FillProfileAndDefaultLists(session_, Variant::i4(20), &p2, &d2, keys), pvo::com::ComError);
}

TEST_F(MabrickUtils, TheUsersPreferredProfileAndDefault) {
    mabrick::ControllerKeys keys;
    engine_->clearLog();
    Variant profile = mabrick::GetUserDefaultProfile(session_, Variant::i4(20), keys);
    // The stored value is passed on as the engine's text, without conversion. SelectEntry turns
    // such a text into a number later.
    EXPECT_EQ(profile.type(), pvo::com::VT_BSTR);
    EXPECT_EQ(profile.str(), "101");
    EXPECT_EQ(mabrick::GetUserDefaultDefault(session_, Variant::i2(20), keys).str(), "200");
    auto q = engine_->requests("getUserConfigValue");
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].param("userID"), "2");
    // The key is a fixed prefix plus the definition id. The id may be a Long or an Integer: the
    // second lookup passes an Integer and still ends in "_20".
    EXPECT_EQ(q[0].param("key"), "sysDefaultProfile_20");
    EXPECT_EQ(q[1].param("key"), "sysDefaultDefault_20");
    EXPECT_EQ(calls("getUserControllerAsString"), 1u);

    // No value stored, or a failing server: the Integer 0, nothing reported.
    Variant none = mabrick::GetUserDefaultProfile(session_, Variant::i4(21), keys);
    // The type tells the two outcomes apart: text means a stored preference, an Integer 0 means
    // none.
    EXPECT_EQ(none.type(), pvo::com::VT_I2);
    EXPECT_EQ(none.int32(), 0);
    // The fault hits the step before the value is read, as the user's id is needed first. The
    // result is the same 0.
    engine_->injectFault("getUserId");
    EXPECT_EQ(mabrick::GetUserDefaultDefault(session_, Variant::i4(20), keys).type(), pvo::com::VT_I2);
    pvo::com::ComError left(S_OK);
    // The swallowed fault must not stay pending, or the next error shown could carry its details.
    EXPECT_FALSE(pvo::com::takeErrorInfo(left));
}

TEST_F(MabrickUtils, VitalRecordFieldsOfAProfile) {
    pvo::ui::UiCall ui;
    // Builds a minimal profile with nothing but field numbers, the only attribute these checks
    // give the function to work with.
    auto profile = [](std::vector<int> numbers) {
        std::string xml = "<Fields>";
        for (int n : numbers) xml += "<Field FlPlnCmpntAttrDefNo=\"" + std::to_string(n) + "\"/>";
        return xml + "</Fields>";
    };
    answer("[]");  // no box may come up
    // The result is true only for the list that has all the vital record fields. The next list
    // lacks -12 and fails without a word, and so does a profile that does not parse.
    EXPECT_TRUE(mabrick::CheckVitalRecordFields(profile({-1, -12, -7, -15, -16, -17})));
    EXPECT_FALSE(mabrick::CheckVitalRecordFields(profile({-1, -7, -15})));
    EXPECT_FALSE(mabrick::CheckVitalRecordFields("<Fields"));
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
    EXPECT_TRUE(pvo::ui::unattended::transcript().empty());

    // The answers are used in the order of the calls. Both lists below contain -12, and that is
    // what brings up the warning; -12 counts towards the number shown, so on its own it gives
    // "Only 1 of".
    answer(
        R"([{"dialog": "MessageBox", "expect": "WARNING Only 3 of Vital Record Fields included on this Profile!", "press": "OK"},
               {"dialog": "MessageBox", "expect": "WARNING Only 1 of", "press": "OK"}])");
    EXPECT_FALSE(mabrick::CheckVitalRecordFields(profile({-12, -7, -16})));
    EXPECT_FALSE(mabrick::CheckVitalRecordFields(profile({-12})));
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
    // Each incomplete profile raises one box, not one for each missing field.
    EXPECT_EQ(pvo::ui::unattended::transcript().size(), 2u);
}

TEST(MabrickChecks, DecimalNumbersAndTheTimeZone) {
    // A sign, leading zeros and an exponent are allowed, and digits may be missing on one side of
    // the point.
    for (const char* ok : {"1", "-1", "+2.5", ".5", "5.", "1E3", "1e+3", "2.5E-7", "007"})
        EXPECT_TRUE(mabrick::IsValidNumber(ok)) << ok;
    // The whole string has to match. A lone point has no digit at all, an exponent needs digits on
    // both sides of it, and blanks, a decimal comma or hexadecimal are refused.
    for (const char* bad : {"", "+", ".", "1.2.3", "1E", "E3", "1e+", "12a", " 1", "1,5", "--1", "0x10"})
        EXPECT_FALSE(mabrick::IsValidNumber(bad)) << bad;

    ::setenv("TZ", "Europe/Berlin", 1);
    // The expected name does not depend on the day the test runs: it is the zone's standard name,
    // even while summer time is in force.
    EXPECT_EQ(mabrick::GetTimeZoneName(), "CET");
    ::setenv("TZ", "UTC", 1);
    EXPECT_EQ(mabrick::GetTimeZoneName(), "UTC");
    ::unsetenv("TZ");
}

}  // namespace
