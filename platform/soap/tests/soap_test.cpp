#include <gtest/gtest.h>

#include "platform/soap/soapclient.h"

TEST(SoapDates, DateVariantsTravelAsDateTimes) {
    struct Case {
        double in;
        const char* out;
    };
    for (const Case& c : {Case{0.0, "1899-12-30T00:00:00"}, Case{25569.0, "1970-01-01T00:00:00"},
                          Case{37874.5, "2003-09-10T12:00:00"}, Case{36951.999999999, "2001-03-02T00:00:00"},
                          Case{59.0, "1900-02-27T00:00:00"}, Case{61.25, "1900-03-01T06:00:00"}}) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(pvo::soap::dateTimeText(c.in), c.out);
    }
    EXPECT_EQ(pvo::soap::dateTimeText(1e12), "");
}

TEST(SoapClient, MissingDescriptionOrBadAddressFailsInit) {
    pvo::soap::SoapClient client;
    EXPECT_EQ(client.MSSoapInit("ftp://127.0.0.1/x.wsdl"), E_INVALIDARG);
    EXPECT_EQ(client.MSSoapInit("http://127.0.0.1:1/x.wsdl"), E_FAIL);  // nobody listens on port 1
    EXPECT_FALSE(client.initError().empty());
    pvo::soap::DispId id = 0;
    EXPECT_EQ(client.getIdOfName("anything", id), DISP_E_UNKNOWNNAME);
    pvo::soap::ExcepInfo info;
    EXPECT_EQ(client.invoke(1, {}, nullptr, info), DISP_E_MEMBERNOTFOUND);
}
