// The session's location document, mail server, ports and server check, read from the
// names database's views.

#include <gtest/gtest.h>

#include <string>

#include "testsupport/viewbuild.h"
#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkdoc.h"

using namespace viewbuild;

namespace {

std::string str(const VkString& s) {
    return s.IsNull() ? std::string() : std::string(s.GetTextPtr(), s.GetByteCount());
}

class Locations : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"names.hzf", "Names", {}, "", ""}, &names_);
        h_ = names_.GetDatabaseHandle();
        user_ = str(session_->GetUserName());
        makeView(h_, "($Locations)", {{"Owner", "Owner", "", 0x0001, 0, 0}, {"Name", "Name", "", 0x0001, 0, 0}});
        office_ = addDoc(h_, {{"Owner", text(user_)},
                              {"Name", text("Office")},
                              {"MailServer", text("mail1")},
                              {"DisabledPorts", viewbuild::textList({"SPX", "NONE"})}});
        // Another user's office, and a location everyone shares.
        addDoc(h_, {{"Owner", text("CN=Someone Else")}, {"Name", text("Office")}, {"MailServer", text("other")}});
        travel_ = addDoc(
            h_,
            {{"Owner", text("*")}, {"Name", text("Travel")}, {"MailType", text("1")}, {"MailServer", text("unused")}});
        set("MailServer", "fallback");
    }
    void TearDown() override {
        VkSetThrowMode(false);
        names_.Close();
        names_ = VkDatabase();
        Layer::TearDown();
    }
    void set(const char* name, const std::string& value) {
        ASSERT_EQ(session_->SetEnvironmentString(VkString::FromGMBCS(name), VkString::FromGMBCS(value.c_str())), 0u);
    }
    std::uint32_t location() {
        VkDocument doc;
        VKSTATUS s = session_->GetLocationDocument(&doc);
        return s ? s : doc.GetNoteID();
    }

    VkDatabase names_;
    ZDBHANDLE h_ = 0;
    std::string user_;
    std::uint32_t office_ = 0, travel_ = 0;
};

TEST_F(Locations, TheLocationIsTheUsersOwnOrTheSharedOne) {
    EXPECT_EQ(location(), VKWARN_NO_MATCH);  // no "Location" setting
    EXPECT_EQ(str(session_->GetMailServer()), "fallback");
    struct Case {
        const char* setting;
        std::uint32_t document;  // 0: none
        const char* mailServer;
    };
    const Case cases[] = {
        {"Office,1,0", office_, "mail1"},
        {"office", office_, "mail1"},  // names compare in any case
        {"Travel", travel_, ""},       // mail type 1: no server
        {"Nowhere", 0, "fallback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        set("Location", c.setting);
        EXPECT_EQ(location(), c.document ? c.document : VKWARN_NO_MATCH);
        EXPECT_EQ(str(session_->GetMailServer()), c.mailServer);
    }
    EXPECT_EQ(session_->GetLocationDocument(nullptr), 0xC0000019u);

    // The location's disabled ports leave the enabled list; SetPort follows it.
    set("Ports", "TCPIP, SPX, *NEXTPORTSLINE*");
    set("Ports1", "NETBIOS");
    set("Location", "Office");
    VkText ports = session_->GetPorts();
    ASSERT_EQ(ports.GetCount(), 2u);
    EXPECT_EQ(str(ports[0].GetText()), "TCPIP");
    EXPECT_EQ(str(ports[1].GetText()), "NETBIOS");
    EXPECT_EQ(session_->SetPort(VkString::FromGMBCS("SPX")), static_cast<VKSTATUS>(ZERR_PORT_NOT_ENABLED));
    set("Location", "Travel");
    EXPECT_EQ(session_->GetPorts().GetCount(), 3u);

    // A names database that cannot be opened is no location.
    set("names", "missing.hzf, other");
    EXPECT_EQ(location(), VKWARN_NO_MATCH);
}

TEST_F(Locations, AServerByItsKeyFilesOrTheServersView) {
    auto fresh = [&] {
        ASSERT_EQ(session_->Term(false), 0u);
        ASSERT_EQ(session_->Init(home_.path().c_str()), 0u);
    };
    // No "$Servers" view: the check fails and is asked again next time.
    EXPECT_FALSE(session_->IsServer());
    makeView(h_, "$Servers", {{"ServerName", "Server", "", 0x0001, 0, 0}});
    EXPECT_FALSE(session_->IsServer());
    // A server whose name starts like the user's is not the user.
    addDoc(h_, {{"ServerName", text(user_ + "2")}});
    EXPECT_FALSE(session_->IsServer());
    addDoc(h_, {{"ServerName", text(user_)}});
    EXPECT_FALSE(session_->IsServer());  // the answer is kept
    fresh();
    EXPECT_TRUE(session_->IsServer());

    // The key files decide first: the same file, or different file names.
    fresh();
    set("ServerKeyFileName", "/keys/server.id");
    set("KeyFileName", "/other/user.id");
    EXPECT_FALSE(session_->IsServer());
    fresh();
    set("KeyFileName", "/keys/server.id");
    names_.Close();
    set("names", "missing.hzf");
    EXPECT_TRUE(session_->IsServer());
}

}  // namespace
