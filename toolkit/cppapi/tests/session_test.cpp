// Library start-up and shutdown, and the session over the stand-in.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "toolkit/cppapi/memory.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkdtime.h"

namespace {

// The tests start and stop the library with VkInit and VkTerm, then through VkTamselSession, and
// last through a session the fixture has already opened. The start count is shared by the whole
// process, so the LibraryStart tests bring starts and ends back into balance before they finish.
// Failures come from zphTestInjectStatus, which makes a named interface call answer a chosen
// status; the tests then check whether the layer passes it on, replaces it or ignores it. The
// Session tests get their expected values from the settings text handed to the Layer constructor.
std::string str(const VkString& s) { return std::string(s.GetTextPtr(), s.GetByteCount()); }

VkString G(const char* s) { return VkString::FromGMBCS(s); }

// Copies the entries in list order, so one comparison with a vector checks count, order and text
// together.
std::vector<std::string> entries(VkText t) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < t.GetCount(); ++i) out.push_back(str(t[i].GetText()));
    return out;
}

class Session : public Layer {
protected:
    // Ports ends in *NEXTPORTSLINE*, which sends the reader on to Ports1, so the enabled ports
    // come out as TCPIP, LAN0 and SPX. The blank after the first comma must not become part of a
    // name.
    Session()
        : Layer(
              "UserName=Ann Lee/Research/Acme\nPorts=TCPIP, LAN0,*NEXTPORTSLINE*\nPorts1=SPX\n"
              "Preferences=16384\nLocation=Office,Home\n") {}
};

}  // namespace

TEST(LibraryStart, StartsNestAndOnlyTheOutermostEndCleansUp) {
    EXPECT_EQ(VkTerm(), VKERR_NOT_INITIALIZED);
    // One below the version the library reports, and enough to be refused. A refused start does
    // not count, so no end is owed for it.
    EXPECT_EQ(VkInit(220123), VKERR_INCOMPATIBLE_API);
    EXPECT_FALSE(VkIsInitialized());
    EXPECT_EQ(VkGetAPILibraryVersion(), 220124u);
    ASSERT_EQ(VkInit(VK_API_VERSION), 0u);
    ASSERT_EQ(VkInit(VK_API_VERSION), 0u);
    // Held across both ends on purpose: the inner end must leave it readable, and the outer one
    // must count its body as undeleted.
    VkString kept = VkString::FromGMBCS("still here");
    EXPECT_EQ(VkTerm(), 0u);
    EXPECT_TRUE(VkIsInitialized());
    EXPECT_EQ(str(kept), "still here");
    EXPECT_EQ(VkTerm(), VKWARN_UNDELETED_OBJECTS);  // the live string body
    EXPECT_FALSE(VkIsInitialized());
}

// Both halves leave the same string alive and differ only in the argument of Term: false answers
// 0, true passes on the warning.
TEST(LibraryStart, SessionTermHidesOrReportsTheLeak) {
    testsupport::ZephrinHome home;
    {
        auto session = std::make_unique<VkTamselSession>();
        ASSERT_EQ(session->Init(home.path().c_str()), 0u);
        VkString leaked = VkString::FromGMBCS("x");
        EXPECT_EQ(session->Term(false), 0u);
    }
    {
        auto session = std::make_unique<VkTamselSession>();
        ASSERT_EQ(session->Init(home.path().c_str()), 0u);
        VkString leaked = VkString::FromGMBCS("x");
        EXPECT_EQ(session->Term(true), VKWARN_UNDELETED_OBJECTS);
        // The warning did not stop the first end, so a second Term finds nothing left to end.
        EXPECT_EQ(session->Term(true), VKERR_NOT_INITIALIZED);
    }
    EXPECT_FALSE(VkIsInitialized());
    EXPECT_FALSE(zphIsStarted());
}

TEST(LibraryStart, SessionInitAndItsFailures) {
    testsupport::ZephrinHome home;
    VkTamselSession session;
    // Construction alone makes a session the current one, before it has been started.
    EXPECT_EQ(VkGetCurrentSession(), &session);
    EXPECT_FALSE(session.IsInitialized());
    // A getter that returns a string has no status to give back, so the error is thrown; the calls
    // below that return a VKSTATUS hand it back instead.
    EXPECT_EQ(thrownBy([&] { session.GetUserName(); }), VKERR_NOT_INITIALIZED);
    EXPECT_EQ(session.SetEnvironmentString(G("a"), G("b")), VKERR_NOT_INITIALIZED);
    EXPECT_EQ(session.Term(false), VKERR_NOT_INITIALIZED);

    testsupport::TempDir empty;
    EXPECT_EQ(session.Init(empty.path().c_str()), ZERR_NO_SETTINGS_FILE);
    EXPECT_FALSE(VkIsInitialized());  // a failed start leaves the library stopped
    // The injection is used up by the next zphInitDir call, so the plain Init further down
    // succeeds without a reset.
    zphTestInjectStatus("zphInitDir", 1, ZERR_DISK);
    EXPECT_EQ(session.Init(home.path().c_str()), ZERR_DISK);
    EXPECT_FALSE(VkIsInitialized());
    {
        // The same failure is thrown instead of returned while the mode is on. The scope must end
        // before the checks below, which compare returned statuses.
        VkThrowModeScope on(true);
        zphTestInjectStatus("zphInitDir", 1, ZERR_DISK);
        EXPECT_EQ(thrownBy([&] { session.Init(home.path().c_str()); }), ZERR_DISK);
    }

    ASSERT_EQ(session.Init(home.path().c_str()), 0u);
    EXPECT_EQ(session.Init(home.path().c_str()), VKERR_ALREADY_INITIALIZED);
    EXPECT_EQ(session.InitThread(), VKERR_ALREADY_INITIALIZED);
    EXPECT_TRUE(zphIsStarted());
    EXPECT_EQ(session.GetLibraryVersion(), 220124u);
    EXPECT_EQ(session.Term(true), 0u);
    EXPECT_FALSE(zphIsStarted());
}

TEST(LibraryStart, InitWithoutTheInterfaceAndWithArguments) {
    testsupport::ZephrinHome home;
    {
        VkTamselSession session;
        // Init(0) starts the object library but not the interface beneath it, so a call that needs
        // the interface fails with the interface's own status rather than VKERR_NOT_INITIALIZED.
        ASSERT_EQ(session.Init(0), 0u);
        EXPECT_TRUE(VkIsInitialized());
        EXPECT_FALSE(zphIsStarted());
        EXPECT_EQ(thrownBy([&] { session.GetDataDirectory(); }), ZERR_NOT_STARTED);
    }
    // No Term was called: the session's destructor ended what Init had started.
    EXPECT_FALSE(VkIsInitialized());
    // An argument that begins with "=" names the settings file. The string is a local because argv
    // points into its buffer during Init.
    std::string arg = "=" + home.settingsFile();
    char* argv[] = {const_cast<char*>("prog"), arg.data()};
    VkTamselSession session;
    ASSERT_EQ(session.Init(2, argv), 0u);
    EXPECT_EQ(str(session.GetDataDirectory()), home.path());
}

TEST(LibraryStart, SecondThreadStartsItsOwnSession) {
    testsupport::ZephrinHome home;
    VkTamselSession first;
    // Each start value differs from the expected one, so a status that the threads never wrote
    // fails its check.
    VKSTATUS before = 0, status = 1, again = 0, term = 1;
    std::thread([&] {
        VkTamselSession other;
        // A thread can only join a library that is already started, so this comes before
        // first.Init and is refused.
        before = other.InitThread();
    }).join();
    EXPECT_EQ(before, VKERR_NOT_INITIALIZED);
    ASSERT_EQ(first.Init(home.path().c_str()), 0u);
    std::thread([&] {
        VkTamselSession other;
        status = other.InitThread();
        again = other.InitThread();
        // The current session is kept per thread: here it is other, while the main thread still
        // finds first after the join.
        EXPECT_EQ(VkGetCurrentSession(), &other);
        EXPECT_EQ(str(other.GetEnvironmentString(G("TimeZone"))), "UTC");
        term = other.TermThread();
    }).join();
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(again, VKERR_ALREADY_INITIALIZED);
    EXPECT_EQ(term, 0u);
    EXPECT_EQ(VkGetCurrentSession(), &first);
    // TermThread ended only the thread's share, so the library is still running for first.
    EXPECT_TRUE(VkIsInitialized());
}

TEST_F(Session, UserNameAndNameForms) {
    EXPECT_EQ(str(session_->GetUserName()), "CN=Ann Lee/OU=Research/O=Acme");
    VkString name = G("Bo Chen/Sales/Acme/US");
    VkString out;
    ASSERT_EQ(session_->GetCanonicalName(&name, &out), 0u);
    EXPECT_EQ(str(out), "CN=Bo Chen/OU=Sales/O=Acme/C=US");
    // The same string is source and target, so the input must be read before the result replaces
    // it.
    ASSERT_EQ(session_->GetAbbreviatedName(&out, &out), 0u);
    EXPECT_EQ(str(out), "Bo Chen/Sales/Acme/US");
    // A missing input and a missing place for the result have different statuses.
    EXPECT_EQ(session_->GetCanonicalName(nullptr, &out), VKERR_NULL_STRING);
    EXPECT_EQ(session_->GetCanonicalName(&name, nullptr), VKERR_NULL_POINTER);
    zphTestInjectStatus("zphNameAbbreviate", 1, ZERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(session_->GetAbbreviatedName(&name, &out), ZERR_BUFFER_TOO_SMALL);
}

TEST_F(Session, UserNameIsCachedAfterTheFirstAnswer) {
    zphTestInjectStatus("zphGetUserName", 1, ZERR_BAD_ARGUMENT);
    EXPECT_TRUE(session_->GetUserName().IsNull());  // a failed lookup is not kept
    EXPECT_EQ(str(session_->GetUserName()), "CN=Ann Lee/OU=Research/O=Acme");
    // Written through the interface, past the session. The old name coming back shows that the
    // answer is the kept one.
    zphSetEnvText("UserName", "Someone Else");
    EXPECT_EQ(str(session_->GetUserName()), "CN=Ann Lee/OU=Research/O=Acme");
}

TEST_F(Session, EnvironmentValuesReadAndWritten) {
    // The setting is written "Location" and asked for as "location": names match in any case.
    EXPECT_EQ(str(session_->GetEnvironmentString(G("location"))), "Office,Home");
    EXPECT_TRUE(session_->GetEnvironmentString(G("Missing")).IsNull());
    EXPECT_EQ(session_->SetEnvironmentString(G("MailServer"), G("Hub/Acme")), 0u);
    EXPECT_EQ(str(session_->GetEnvironmentString(G("MailServer"))), "Hub/Acme");
    EXPECT_EQ(session_->SetEnvironmentString(VkString(), G("x")), VKERR_NULL_STRING);
    zphTestInjectStatus("zphSetEnvText", 1, ZERR_DISK);
    EXPECT_EQ(session_->SetEnvironmentString(G("A"), G("b")), 0u);  // the result is not looked at
    // A new object already answers the direction, but its format record has to be set before it
    // can be read.
    VkInternational intl;
    EXPECT_TRUE(intl.IsRightToLeft());
    EXPECT_EQ(thrownBy([&] { intl.GetFormatRecord(); }), VKERR_NOT_INITIALIZED_OBJECT);
    ZINTL record;
    zphIntlGet(&record);
    intl.SetFormatRecord(record);
    EXPECT_TRUE(intl.IsValid());
    EXPECT_STREQ(intl.GetFormatRecord()->decimal, ".");
    // Ends the session before the file is read, so the check sees what remains on disk afterwards.
    session_.reset();
    EXPECT_NE(testsupport::readFile(home_.settingsFile()).find("MailServer=Hub/Acme\n"), std::string::npos);
}

TEST_F(Session, PortsFollowContinuationLines) {
    EXPECT_EQ(entries(session_->GetPorts()), (std::vector<std::string>{"TCPIP", "LAN0", "SPX"}));
    EXPECT_TRUE(session_->GetPort().IsNull());
    EXPECT_EQ(session_->SetPort(G("LAN0")), 0u);
    EXPECT_EQ(str(session_->GetPort()), "LAN0");
    // A port outside the enabled list is refused and the earlier choice stays; a null string
    // clears the choice.
    EXPECT_EQ(session_->SetPort(G("IPX")), ZERR_PORT_NOT_ENABLED);
    EXPECT_EQ(str(session_->GetPort()), "LAN0");
    EXPECT_EQ(session_->SetPort(VkString()), 0u);
    EXPECT_TRUE(session_->GetPort().IsNull());
    session_->SetEnvironmentString(G("Ports"), VkString());
    EXPECT_EQ(session_->GetPorts().GetCount(), 0u);
    // The throw mode is the caller's again afterwards, also when a read fails.
    EXPECT_FALSE(VkGetThrowMode());
}

TEST_F(Session, NetworkPathsUseThePortOnlyWithAServer) {
    char buf[256];
    ASSERT_EQ(session_->SetPort(G("SPX")), 0u);
    EXPECT_EQ(session_->BuildNetPath(G("mail/ann.hzf"), G("Hub"), buf), 0u);
    EXPECT_STREQ(buf, "SPX|Hub::mail/ann.hzf");
    // Without a server the chosen port SPX is left out, and the path comes back as it was given.
    EXPECT_EQ(session_->BuildNetPath(G("names.hzf"), VkString(), buf), 0u);
    EXPECT_STREQ(buf, "names.hzf");
    EXPECT_EQ(session_->BuildNetPath(VkString(), G("Hub"), buf), VKERR_BAD_PATHNAME);
    // A null buffer is thrown as an assertion although the throw mode is off.
    EXPECT_EQ(thrownBy([&] { session_->BuildNetPath(G("x"), G("Hub"), nullptr); }), VKERR_ASSERTION_FAILED);
    // The call is not told the size of buf, so a name of 300 characters must be refused rather
    // than written into its 256 bytes.
    std::string longName(300, 'n');
    EXPECT_EQ(session_->BuildNetPath(G(longName.c_str()), G("Hub"), buf), ZERR_BUFFER_TOO_SMALL);
}

TEST_F(Session, DataDirectoryCurrentTimeAndObjectList) {
    EXPECT_EQ(str(session_->GetDataDirectory()), home_.path());
    VkDatetime now = session_->GetCurrentDatetime();
    EXPECT_TRUE(now.IsDateDefined());
    EXPECT_GE(now.GetYear(), 2024);
    EXPECT_EQ(session_->GetDefaultOpenOptions(), 0u);
    EXPECT_EQ(session_->GetGraphicHandler(), nullptr);
    struct Held : VkBody {
        // The body writes through this reference, so closed has to outlive it; Term deletes the
        // body while closed is still in scope.
        explicit Held(bool& closed) : closedFlag(closed) {}
        VKSTATUS Close() override {
            closedFlag = true;
            return 0;
        }
        bool& closedFlag;
    };
    bool closed = false;
    auto* body = new Held(closed);
    ASSERT_EQ(session_->AddObjectToList(body), 0u);
    EXPECT_EQ(session_->GetObjectList().GetCount(), 1u);
    EXPECT_EQ(session_->Term(true), 0u);  // the session's list deleted it: no leak
    EXPECT_FALSE(closed);                 // no handle held it
    EXPECT_EQ(VkGetLiveObjectCount(), 0u);
}

TEST_F(Session, InjectedInterfaceFailuresReachTheLayer) {
    VkString s = G("abc");
    // The layer replaces the interface's status with its own here, and the next call works again.
    zphTestInjectStatus("zphCharCount", 1, ZERR_BAD_ARGUMENT);
    EXPECT_EQ(thrownBy([&] { s.GetCharacterCount(); }), VKERR_STRING_SIZE);
    EXPECT_EQ(s.GetCharacterCount(), 3u);

    zphTestInjectStatus("zphTimeToFields", 1, ZERR_BAD_ARGUMENT);
    VkDatetime d;
    ZTIME t{1, 2460000};
    EXPECT_EQ(d.SetTIMEDATE(&t), VKERR_INVALID_PARAMETER);

    // The same interface failure as above, but the text constructor turns it into a conversion
    // error where SetTIMEDATE gave an invalid parameter.
    zphTestInjectStatus("zphTimeToFields", 1, ZERR_BAD_ARGUMENT);
    EXPECT_EQ(thrownBy([] { VkDatetime x(VkString::FromGMBCS("2024-01-01")); }), VKERR_DATETIME_CONVERSION);

    zphTestInjectStatus("zphTranslate", 1, ZERR_BAD_ARGUMENT);
    EXPECT_STREQ(VkString::FromGMBCS("x").GetPlatformText(), "");  // nothing translated

    // Split passes the interface's status on unchanged.
    zphTestInjectStatus("zphTextFindAny", 1, ZERR_BAD_HANDLE);
    VkText parts;
    EXPECT_EQ(G("a,b").Split(G(","), &parts, 0), ZERR_BAD_HANDLE);

    zphTestInjectStatus("zphGetDataDirectory", 1, ZERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(thrownBy([&] { session_->GetDataDirectory(); }), ZERR_BUFFER_TOO_SMALL);

    // The interface's thread start is reached from a further thread. When it fails, the session
    // must not count as initialised.
    std::thread([] {
        VkTamselSession other;
        zphTestInjectStatus("zphThreadInit", 1, ZERR_NOT_STARTED);
        EXPECT_EQ(other.InitThread(), ZERR_NOT_STARTED);
        EXPECT_FALSE(other.IsInitialized());
    }).join();
}
