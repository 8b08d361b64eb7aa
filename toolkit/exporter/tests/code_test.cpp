// Script sections as code elements, and the memory-block sink.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "testsupport/groupwarefixture.h"
#include "testsupport/zephrinhome.h"
#include "testsupport/toolkitfixture.h"
#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/codeconv.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/memsink.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/tests/xmlcheck.h"

namespace {

// Checks two separate parts of the exporter: the splitting of script text into code elements, and
// the sink that gathers output in a memory block. The script tests write under a parent element of
// a cursor document and read the result back from the tree. The sink tests pass the addresses of a
// handle and a length, drive Open, Write and Close, then inspect the block through the handle. An
// injected status has to be cleared before cleanup calls run.
class Code : public testsupport::ObjectLayerTest {
protected:
    void SetUp() override {
        PymExporterSetUp();
        ObjectLayerTest::SetUp();
    }
    // The reset comes first so that a status injected by a test cannot make the base class's own
    // cleanup fail.
    void TearDown() override {
        zphTestReset();
        ObjectLayerTest::TearDown();
    }
    // "event:text;" for each code element under the node, the text that of its one child.
    static std::string codesOf(CPymDomNode* node) {
        std::string out;
        for (CPymDomNode* c = node->getFirstChild(); c; c = c->getNextSibling()) {
            auto* e = static_cast<CPymDomElement*>(c);
            for (CPymDomNode* a = e->getFirstAttribute(); a; a = a->getNextSibling())
                if (a->nameIs(PYMW("event"))) out += narrow(a->getValue());
            out += ":";
            if (CPymDomNode* language = c->getFirstChild()) {
                out += narrow(language->getName()) + "=";
                for (CPymDomNode* t = language->getFirstChild(); t; t = t->getNextSibling())
                    out += narrow(t->getValue());
            }
            out += ";";
        }
        return out;
    }
    // Keeps the low byte of each unit, which is right for ASCII text alone; a null value gives an
    // empty string and so adds nothing.
    static std::string narrow(const PymChar* s) {
        std::string out;
        for (; s && *s; ++s) out += static_cast<char>(*s);
        return out;
    }
};

}  // namespace

TEST_F(Code, ScriptSectionsBecomeCodeElementsByTheirHeaderFields) {
    // A section begins at this prefix, and colon-separated fields follow up to a line feed. In the
    // first case the third field gives the event, so "(Options)" becomes "options" and "Click"
    // becomes "click", and the body runs to the next prefix or the end.
    const std::string hdr = "'++HevraScript Development Environment:";
    struct Case {
        std::string text;
        const char* expected;
    } cases[] = {
        {hdr + "2:5:(Options):0:66\nOption Public\n" + hdr + "2:2:Click:1:8\nSub Click\nEnd Sub\n",
         "options:hevrascript=Option Public\n;click:hevrascript=Sub Click\nEnd Sub\n;"},
        // An odd fifth field and a body of one line feed are passed over.
        {hdr + "2:2:Hidden:1:9\nSub Hidden\n" + hdr + "2:2:Empty:1:8\n\n" + hdr + "2:2:(Declarations):1:0\nDim x\n",
         "declarations:hevrascript=Dim x\n;"},
        // Too few fields, a header line without its line feed, text before any header.
        {"Sub Free\n" + hdr + "2:2:Short\nx\n" + hdr + "2:2:Last:1:0", ""},
        {"no header at all", ""},
    };
    for (const Case& c : cases) {
        CPymDocumentCursor doc;
        CPymElementCursor parent(doc, PYMW("button"));
        PymWriteScriptCode(parent, c.text.data(), static_cast<std::uint32_t>(c.text.size()));
        EXPECT_EQ(codesOf(parent.getNode()), c.expected) << c.text;
    }
}

TEST_F(Code, AScriptItemOfAnotherTypeFails) {
    VkDatabase db;
    testsupport::buildDatabase(*session_, {"code.hzf", "Code", {}, "", ""}, &db);
    testsupport::GroupwareNote stored;
    stored.items = {{"$Script", 0, ZTYPE_NUMBER, std::string(8, '\0')}};
    std::uint32_t id = testsupport::buildNote(db, stored);
    ZNOTEHANDLE note = 0;
    ASSERT_EQ(zphNoteOpen(db.GetDatabaseHandle(), id, 0, &note), 0u);
    CPymDocumentCursor doc;
    CPymElementCursor parent(doc, PYMW("form"));
    PymWriteScriptItem(note, "$Missing", parent);
    EXPECT_EQ(parent.getNode()->getFirstChild(), nullptr);
    try {
        PymWriteScriptItem(note, "$Script", parent);
        ADD_FAILURE() << "no failure";
    } catch (const TamselStatusException& e) {
        EXPECT_EQ(e.status, 575u);
    }
    zphNoteClose(note);
    db.Close();
}

// The expected capacities are multiples of 8000: 7999 + 2 bytes need 8001 and so 16000, one write
// of 20000 ends at 24000, and 8000 + 0 + 8000 fills 16000 exactly without a further step. With no
// write at all the block still has 8000 bytes.
TEST_F(Code, TheMemorySinkGrowsInStepsAndHandsOverItsBlock) {
    struct Case {
        std::vector<std::uint32_t> writes;
        std::uint32_t length;
        std::uint32_t capacity;
    } cases[] = {
        {{}, 0, 8000},
        {{7999, 2}, 8001, 16000},
        {{20000}, 20000, 24000},
        {{8000, 0, 8000}, 16000, 16000},
    };
    CPymExportContext context;
    for (const Case& c : cases) {
        ZMEMHANDLE handle = 0;
        // Starts at a value other than zero so that the check after Open proves the length was
        // really cleared.
        std::uint32_t length = 0xFFFF;
        ByteSink* sink = nullptr;
        ASSERT_EQ(context.createMemHandleSink(&handle, &length, &sink), 0u);
        sink->Open();
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(length, 0u);
        std::string all;
        char next = 'a';
        for (std::uint32_t n : c.writes) {
            std::string piece(n, next++);
            sink->Write(piece.data(), n);
            all += piece;
        }
        sink->Close();
        delete sink;
        EXPECT_EQ(length, c.length);
        std::uint32_t size = 0, locks = 9;
        EXPECT_EQ(zphMemSize(handle, &size), 0u);
        EXPECT_EQ(size, c.capacity);
        EXPECT_EQ(zphMemLockCount(handle, &locks), 0u);
        EXPECT_EQ(locks, 0u) << "the block is handed over unlocked";
        const char* p = static_cast<const char*>(zphMemLock(handle));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p, length), all);
        zphMemUnlock(handle);
        EXPECT_EQ(zphMemFree(handle), 0u) << "the consumer owns the block";
    }
}

TEST_F(Code, MemorySinkFailuresAreThrownAsTheirStatus) {
    for (const char* role : {"zphMemAlloc", "zphMemRealloc"}) {
        ZMEMHANDLE handle = 0;
        std::uint32_t length = 0;
        MemHandleSink sink(&handle, &length);
        // Set after the sink is built, so the failure has to come from Open or Write. The 9000
        // bytes exceed the first step of 8000, which makes the write need a reallocation.
        zphTestInjectStatus(role, 1, ZERR_NO_MEMORY);
        std::string big(9000, 'x');
        try {
            sink.Open();
            sink.Write(big.data(), static_cast<std::uint32_t>(big.size()));
            ADD_FAILURE() << role;
        } catch (const TamselStatusException& e) {
            EXPECT_EQ(e.status, ZERR_NO_MEMORY) << role;
        }
        // Cleared before the cleanup, which calls memory functions again. If the first allocation
        // failed, the handle is still 0 and there is nothing to free; after a failed reallocation
        // the old block still has to be freed here.
        zphTestReset();
        if (handle) {
            sink.Close();
            EXPECT_EQ(length, 0u) << "what was written before the failure stays counted";
            EXPECT_EQ(zphMemFree(handle), 0u);
        }
    }
}
