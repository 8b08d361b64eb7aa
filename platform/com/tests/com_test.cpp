/*
 * Checks status values and names, the way from ProgID to object, and the per-thread count of
 * starts. The factory test is one sequence over the process-wide registry: each step relies on
 * what the steps before it registered, and it removes its entries at the end.
 */
#include <gtest/gtest.h>

#include <new>

#include "platform/com/comerror.h"
#include "platform/com/factory.h"

using namespace pvo::com;

namespace {

class Greeter : public Unknown {
public:
    virtual std::string greet() const { return "hello"; }
};
// Shares only the base with Greeter, so casting a created Greeter to it fails.
class Other : public Unknown {};

const char* const kGreeterId = "{11111111-2222-3333-4444-555555555555}";

}  // namespace

TEST(ComStatus, ValuesAreThoseOfWindows) {
    EXPECT_EQ(E_INVALIDARG, static_cast<HRESULT>(0x80070057u));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, static_cast<HRESULT>(0x80040154u));
    EXPECT_EQ(DISP_E_BADINDEX, static_cast<HRESULT>(0x8002000Bu));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_EQ(hresultName(DISP_E_PARAMNOTOPTIONAL), "DISP_E_PARAMNOTOPTIONAL");
    // This code is not in the name table, so it takes the hex form.
    EXPECT_EQ(hresultName(static_cast<HRESULT>(0x80001234u)), "0x80001234");
}

TEST(ComFactory, CreatesByProgIdAndClassIdAndReportsEachFailure) {
    std::string clsid;
    EXPECT_EQ(clsidFromProgId("Test.Greeter", clsid), CO_E_CLASSSTRING);

    // The ProgID is registered before its class, so the lookup succeeds while creation still
    // reports an unknown class.
    registerProgId("Test.Greeter", kGreeterId);
    ASSERT_EQ(clsidFromProgId("test.greeter", clsid), S_OK);
    EXPECT_EQ(clsid, kGreeterId);

    std::shared_ptr<Greeter> greeter;
    EXPECT_EQ(createInstance(clsid, greeter), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(greeter);

    registerClass(kGreeterId, [] { return std::make_shared<Greeter>(); });
    ASSERT_EQ(createInstance("{11111111-2222-3333-4444-555555555555}", greeter), S_OK);
    EXPECT_EQ(greeter->greet(), "hello");

    std::shared_ptr<Other> other;
    EXPECT_EQ(createInstance(kGreeterId, other), E_NOINTERFACE);

    // Registering the same id again replaces the working factory, so each failure can be tried in
    // turn.
    registerClass(kGreeterId, []() -> std::shared_ptr<Unknown> { throw std::bad_alloc(); });
    EXPECT_EQ(createInstance(kGreeterId, greeter), E_OUTOFMEMORY);
    registerClass(kGreeterId, []() -> std::shared_ptr<Unknown> { throw ComError(CLASS_E_NOAGGREGATION); });
    EXPECT_EQ(createInstance(kGreeterId, greeter), CLASS_E_NOAGGREGATION);

    // The registry outlives the test, so entries left here would be seen by later tests in the
    // same process.
    unregisterClass(kGreeterId);
    unregisterProgId("Test.Greeter");
    EXPECT_EQ(createInstance(kGreeterId, greeter), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(clsidFromProgId("Test.Greeter", clsid), CO_E_CLASSSTRING);
}

TEST(ComApartment, NestedStartsAreCountedPerThread) {
    EXPECT_EQ(initializeApartment(), S_OK);
    EXPECT_EQ(initializeApartment(), S_FALSE);
    uninitializeApartment();
    uninitializeApartment();
    EXPECT_EQ(apartmentDepth(), 0);
    uninitializeApartment();  // one end too many does no harm
    EXPECT_EQ(apartmentDepth(), 0);
}
