// Creation by class id, ProgID and interface id (earlier ids included), and
// calls by name with arguments converted to the parameters' types.

#include "proxy/tests/fixture.h"

namespace {

using namespace proxytest;

// Adds nothing to the fixture; the name only groups the tests of creation and of calls by name.
class TolvaneDispatch : public ProxyTest {};

// For each class the ProgID is resolved to its class id, and an object is then asked for under the
// class's own interface id, the two general ones and every earlier id. Comparing the address of
// classInfo() with the table entry shows that the object belongs to this very class and not to one
// that merely answers.
TEST_F(TolvaneDispatch, EveryClassAnswersToItsInterfaceIdsAndNoOthers) {
    for (const tolvane::ClassInfo* c : tolvane::classes()) {
        SCOPED_TRACE(c->progId);
        std::string clsid;
        ASSERT_EQ(pvo::com::clsidFromProgId(c->progId, clsid), S_OK);
        EXPECT_EQ(clsid, c->clsid);
        std::vector<std::string> ids = {c->iid, tolvane::kIDispatchIid, tolvane::kIUnknownIid};
        for (const auto& earlier : c->earlierIids) ids.push_back(earlier.second);
        for (const std::string& iid : ids) {
            std::shared_ptr<tolvane::Dispatch> d;
            EXPECT_EQ(tolvane::createObject(clsid, iid, d), S_OK) << iid;
            ASSERT_TRUE(d);
            EXPECT_EQ(&d->classInfo(), c);
        }
        // Every pair of classes is tried in both directions, so two classes sharing a current
        // interface id in the table would fail here.
        for (const tolvane::ClassInfo* other : tolvane::classes()) {
            if (other == c) continue;
            std::shared_ptr<tolvane::Dispatch> d;
            EXPECT_EQ(tolvane::createObject(clsid, other->iid, d), E_NOINTERFACE) << other->name;
        }
    }
    // The class id and interface id match each other here; only the pointer's type belongs to
    // another class. The typed creation has to refuse that as well.
    std::shared_ptr<tolvane::_clsUserController> wrong;
    EXPECT_EQ(tolvane::createInstance(tolvane::kLoginManagerClsid, tolvane::kLoginManagerIid, wrong), E_NOINTERFACE);
}

TEST_F(TolvaneDispatch, TheEarlierInterfaceIdServesTheCurrentTable) {
    // What the e-mail record profile component asks for.
    std::shared_ptr<tolvane::_clsComponentDesignController> cd;
    ASSERT_EQ(
        tolvane::createInstance(tolvane::kComponentDesignControllerClsid, tolvane::kComponentDesignControllerIidV3, cd),
        S_OK);
    Variant handle;
    // The handle method is called by name, so the handle arrives in a Variant and is taken out
    // with str() for the typed calls below.
    ASSERT_EQ(cd->invoke("getComponentDesignControllerAsString", {Str(sessionKey())}, handle), S_OK);
    std::string out;
    EXPECT_EQ(cd->getDefaultListForUserGroup(handle.str(), Variant::i2(0), L(20), out), S_OK);
    EXPECT_NE(out.find("Finance defaults"), std::string::npos);
    EXPECT_EQ(cd->getDefaultById(handle.str(), L(201), out), S_OK);
    EXPECT_NE(out.find("Legal defaults"), std::string::npos);
}

TEST_F(TolvaneDispatch, CallsByNameConvertTheirArguments) {
    auto d = byProgId("Tolvane.clsFilePlanComponentController");
    std::string k = handle("Tolvane.clsFilePlanComponentController");
    tolvane::DispId id = 0;
    // The name is given in capitals on purpose: lookup ignores case. The id found is then used for
    // the first call, while the later ones pass the name.
    ASSERT_EQ(d->getIDsOfNames("GETTARGETLIST", id), S_OK);
    // Getting the handle has already sent requests, so the log is cleared after it; otherwise the
    // count of three below would not hold.
    engine().clearLog();
    Variant out;
    // Texts where numbers and a boolean are wanted, a number where a text is wanted.
    EXPECT_EQ(d->invoke(id, {Str(k), Str("5"), L(601), Str("0"), Variant()}, out), S_OK);
    EXPECT_EQ(out.type(), pvo::com::VT_BSTR);
    EXPECT_NE(out.str().find("FlPlnCmpntID=\"1001\""), std::string::npos);
    // No field is named "-1": the engine refuses it, after the request went out as asked.
    EXPECT_EQ(d->invoke("getFilePlanComponentField", {Str(k), L(1001), L(-1), Str("True")}, out), tolvane::kFaultError);
    EXPECT_EQ(d->invoke("getFilePlanComponentIdByFullPath", {Str(k), Str("/Records/Finance")}, out), S_OK);
    EXPECT_EQ(out.type(), pvo::com::VT_I4);
    EXPECT_EQ(out.int32(), 501);
    auto q = engine().requests();
    // The refused second call counts too, since it was the engine that refused it. The requests
    // stand in call order, which the indexes below rely on.
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].param("filePlanViewId"), "5");
    EXPECT_EQ(q[0].param("blockSize"), "0");
    EXPECT_EQ(q[1].param("fieldName"), "-1");
    // The text "True" became a boolean first and was then written by argumentText in its
    // lower-case form.
    EXPECT_EQ(q[1].param("includeInherited"), "true");
    for (const auto& r : q) EXPECT_EQ(r.key, k);
}

TEST_F(TolvaneDispatch, CallsByNameThatCannotBeMade) {
    auto d = byProgId("Tolvane.clsUserController");
    engine().clearLog();
    Variant out;
    struct Case {
        std::string method;
        std::vector<Variant> args;
        HRESULT status;
    } cases[] = {
        {"noSuchMethod", {Str("k")}, DISP_E_UNKNOWNNAME},
        {"getUserList", {Str("k"), L(1), L(0), L(50)}, DISP_E_BADPARAMCOUNT},
        {"getUserList", {Str("k"), L(1), L(40000), L(50), L(1)}, DISP_E_OVERFLOW},
        {"getUserList", {Str("k"), L(1), Str("first"), L(50), L(1)}, DISP_E_TYPEMISMATCH},
        {"getUserById", {Str("k"), L(1), Str("maybe")}, DISP_E_TYPEMISMATCH},
        {"updateUser", {Variant::null(), L(1), Str("<User/>")}, DISP_E_TYPEMISMATCH},
    };
    // The calls use the plain text "k" as key because none may get as far as the engine. 40000 is
    // a number but lies above 32767 and counts as an overflow, while "first" and "maybe" cannot be
    // converted at all and count as type mismatches.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(d->invoke(c.method, c.args, out), c.status);
        EXPECT_FALSE(lastError().description().empty());
    }
    EXPECT_TRUE(engine().requests().empty());
}

TEST_F(TolvaneDispatch, TheUrlPropertyByName) {
    auto d = byProgId("Tolvane.clsLoginManager");
    Variant out;
    // The number of arguments picks the action: none reads the address, one stores it and leaves
    // the result Empty, two are refused.
    EXPECT_EQ(d->invoke("url", {}, out), S_OK);
    EXPECT_EQ(out.str(), engine().endpointUrl());
    EXPECT_EQ(d->invoke("url", {Str("http://127.0.0.1:1/x")}, out), S_OK);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(tolvane::readEndpointSetting(), "http://127.0.0.1:1/x");
    EXPECT_EQ(d->invoke("url", {Str("a"), Str("b")}, out), DISP_E_BADPARAMCOUNT);
}

}  // namespace
