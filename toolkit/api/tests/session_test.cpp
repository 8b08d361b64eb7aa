// PymSession: initialisation, the user name and the server check.

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "testsupport/zephrinhome.h"
#include "toolkit/api/pymbody.h"

namespace {

// Checks how a PymSession starts and ends, which user name it reports, and when it refuses to
// start. Each test that needs settings writes them to a temporary home and points ZEPHRIN_HOME
// there before init, since init looks for the settings file through that variable. Failures are
// compared as toolkit codes, or as the groupware status where the interface itself fails.
std::string native(const PymString& s) { return s.getNativeString(); }

// Finds the code again by comparing the message with each text of the table, 0 to 69; the lowest
// match wins, and -1 means that no text matched.
std::int32_t codeOf(const PymException& e) {
    std::string m = e.getMessage().getNativeString();
    for (std::int32_t c = 0; c <= 69; ++c) {
        if (m == PymErrorMessage(c)) return c;
    }
    return -1;
}

// Gives -2 when nothing was thrown, to keep that apart from the -1 of an unknown message.
template <typename F>
std::int32_t thrownCode(F f) {
    try {
        f();
    } catch (const PymException& e) {
        return codeOf(e);
    }
    return -2;
}

class Sessions : public ::testing::Test {
protected:
    void use(const std::string& settings) {
        home_ = std::make_unique<testsupport::ZephrinHome>(settings);
        setenv("ZEPHRIN_HOME", home_->path().c_str(), 1);
    }
    void TearDown() override { unsetenv("ZEPHRIN_HOME"); }
    // Held by the fixture so that the settings folder lasts for the whole test; TearDown clears
    // the variable before this is destroyed.
    std::unique_ptr<testsupport::ZephrinHome> home_;
};

}  // namespace

TEST_F(Sessions, AnEmptySessionDoesNothingAndRefusesItsUserName) {
    PymSession s;
    s.term();
    EXPECT_FALSE(s.isInitialized());
    EXPECT_TRUE(s.isNull());
    EXPECT_EQ(thrownCode([&] { s.getUserName(); }), PYM_ERROR_SESSION_NOT_INITIALIZED);
}

TEST_F(Sessions, AWorkstationSessionNamesTheGroupwareUserUnlessOneIsGiven) {
    use("UserName=Ann Lee/Research/Acme\n");
    PymSession s;
    s.init(PymString(""));
    EXPECT_TRUE(s.isInitialized());
    // The name from the settings is expanded to its full form, whereas a name passed to init, as
    // below, comes back as given.
    EXPECT_EQ(native(s.getUserName()), "CN=Ann Lee/OU=Research/O=Acme");
    // Copies share one state, so ending s ends the copy as well.
    PymSession copy(s);
    s.term();
    EXPECT_FALSE(copy.isInitialized());
    EXPECT_EQ(thrownCode([&] { copy.getUserName(); }), PYM_ERROR_SESSION_NOT_INITIALIZED);

    s.init(PymString("Bob Ray/Acme"));
    EXPECT_EQ(native(s.getUserName()), "Bob Ray/Acme");
    s.term();
}

TEST_F(Sessions, AProgramWithTheServersIdentityMustNameAUser) {
    use("ServerKeyFileName=/keys/server.id\nKeyFileName=/keys/server.id\n");
    PymSession s;
    EXPECT_EQ(thrownCode([&] { s.init(PymString("")); }), PYM_ERROR_SERVER_NEEDS_USER);
    EXPECT_FALSE(s.isInitialized());
    // Terminated again, so a second start is a fresh one.
    s.init(PymString("Ann Lee/Acme"));
    EXPECT_TRUE(s.isInitialized());
    s.term();
}

TEST_F(Sessions, MissingSettingsAreTheInterfacesStatus) {
    testsupport::TempDir nowhere;
    setenv("ZEPHRIN_HOME", nowhere.path().c_str(), 1);
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    // The current folder is searched too, so it must also be one without a settings file.
    ASSERT_EQ(chdir(nowhere.path().c_str()), 0);
    PymSession s;
    try {
        s.init(PymString(""));
        ADD_FAILURE() << "no exception";
    } catch (const PymException& e) {
        EXPECT_EQ(e.getTamselErrorCode(), ZERR_NO_SETTINGS_FILE);
        // The words every caller gets: where the file was looked for.
        char real[4096];
        // The message gives the current folder with its links resolved but the variable's folder
        // as written, so the two can differ for the same place.
        ASSERT_TRUE(realpath(nowhere.path().c_str(), real));
        EXPECT_EQ(std::string(e.getMessage().getNativeString()),
                  "no groupware settings file zephrin.ini in $ZEPHRIN_HOME (" + nowhere.path() +
                      ") or the current folder (" + real + ")");
    }
    EXPECT_FALSE(s.isInitialized());
    // The current folder belongs to the whole process, and later tests need the old one.
    ASSERT_EQ(chdir(here), 0);
}

TEST_F(Sessions, AWorkerThreadInitialisesItsOwnSession) {
    use("UserName=Ann Lee/Acme\n");
    PymSession main;
    main.init(PymString(""));
    std::string seen;
    std::thread worker([&] {
        PymSession mine;
        mine.initThread(PymString(""));
        // Copied into a std::string before the worker's session ends, and read after join, so the
        // threads never touch it at the same time.
        seen = native(mine.getUserName());
        mine.term();
    });
    worker.join();
    EXPECT_EQ(seen, "CN=Ann Lee/O=Acme");
    main.term();
}
