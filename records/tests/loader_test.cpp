/*
 * Checks loadXMLstring by its return value, the document it fills and the line it logs, for text
 * that parses and text that does not. Each check compares the complete log, so an extra line fails
 * it too.
 */
#include <gtest/gtest.h>

#include "records/pvoxml.h"
#include "testsupport/tracelog.h"

TEST(XmlLoader, WellFormedTextLoadsAndSaysSo) {
    testsupport::TraceLog log;
    pvo::xml::Document doc;
    ASSERT_TRUE(loadXMLstring(doc, "<List><Item RecHsID=\"1\"/></List>"));
    EXPECT_EQ(doc.documentElement().firstChild().getAttribute("RecHsID"), "1");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[.ALL.] PvoXml: loadXMLstring(), loadXML successful"});
    EXPECT_GE(GetMsxmlVersion(), 4.0);
}

TEST(XmlLoader, TextThatIsNotXmlFailsWithOneErrorLine) {
    for (const char* text : {"", "not xml", "<List><Item></List>"}) {
        SCOPED_TRACE(text);
        // A new log for each text keeps the expected list at one line.
        testsupport::TraceLog log;
        pvo::xml::Document doc;
        ASSERT_TRUE(doc.loadXML("<Old/>"));
        EXPECT_FALSE(loadXMLstring(doc, text));
        EXPECT_TRUE(doc.documentElement().isNull());  // the caller's old document is gone
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{
                      "[!ERR!] PvoXml: loadXMLstring(), exception = Unable to load XML to IXMLDOMDocument object"});
    }
}
