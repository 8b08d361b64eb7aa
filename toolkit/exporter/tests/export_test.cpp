// Whole exports through PymExporter over the groupware stand-in: databases, notes, items,
// the ACL, and the failures of the entry.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "testsupport/tempdir.h"
#include "testsupport/xmllint.h"
#include "testsupport/zephrinhome.h"
#include "testsupport/toolkitfixture.h"
#include "toolkit/api/pymbody.h"
#include "toolkit/exporter/tests/cdrecords.h"
#include "toolkit/exporter/tests/xmlcheck.h"

// The file calls of the export, seen on their way to the C library: what was synced and
// moved, in order, while a test records them.
namespace {
bool gRecordFileCalls = false;
std::vector<std::string> gFileCalls;

std::string pathOfFd(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n < 0 ? std::string("?") : std::string(target, static_cast<std::size_t>(n));
}
}  // namespace

// Default visibility, so that the libraries' calls reach these and not the C library.
extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    if (gRecordFileCalls) gFileCalls.push_back("fsync " + pathOfFd(fd));
    return real(fd);
}

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
    static auto real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
    if (gRecordFileCalls) gFileCalls.push_back(std::string("rename ") + from + " " + to);
    return real(from, to);
}

namespace {

using testsupport::GroupwareItem;
using testsupport::GroupwareNote;

template <typename T>
std::string bytesOf(const T& v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string native(const PymString& s) { return s.isNull() ? std::string() : s.getNativeString(); }

// The export's exception, or a failure when nothing was thrown.
PymExportException thrownBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const PymExportException& e) {
        return e;
    }
    throw std::runtime_error("no PymExportException thrown");
}

// A refusal as damaged data naming the note and the item.
void expectDamagedIn(const PymExportException& e, std::uint32_t id, const char* item) {
    EXPECT_EQ(e.getTamselErrorCode(), 0xC0000026u);
    char where[64];
    std::snprintf(where, sizeof where, "(note 0x%x, item '%s')", id, item);
    EXPECT_NE(native(e.getMessage()).find(where), std::string::npos) << native(e.getMessage());
}

std::vector<xercesc::DOMElement*> children(xercesc::DOMElement* e, const char16_t* name = nullptr) {
    std::vector<xercesc::DOMElement*> out;
    for (xercesc::DOMElement* c = e ? e->getFirstElementChild() : nullptr; c; c = c->getNextElementSibling())
        if (!name || std::u16string(c->getTagName()) == name) out.push_back(c);
    return out;
}

// The "item" element of that name under an element.
xercesc::DOMElement* itemNamed(xercesc::DOMElement* parent, const char16_t* name) {
    for (xercesc::DOMElement* i : children(parent, u"item"))
        if (attributeOf(i, u"name") == name) return i;
    return nullptr;
}

std::u16string firstChildName(xercesc::DOMElement* e) {
    xercesc::DOMElement* c = e ? e->getFirstElementChild() : nullptr;
    return c ? std::u16string(c->getTagName()) : std::u16string();
}

std::u16string withoutBlanks(const std::u16string& s) {
    std::u16string out;
    for (char16_t c : s)
        if (c != u'\n' && c != u' ') out += c;
    return out;
}

// Opening a note to export it marks it accessed, so exports differ in that time alone.
std::string withoutAccessTimes(std::string xml) {
    return std::regex_replace(xml, std::regex("<lastaccessed>.*?</lastaccessed>"), "");
}

// xmllint's validation of an export against the language's DTD: empty when valid, else
// what it reported.
std::string dtdErrors(const std::string& xml) { return testsupport::pymDtdErrors(xml); }

class Export : public testsupport::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(build({"sales.hzf", "Sales 2026", {}, "", ""}));
    }
    std::uint32_t note(const GroupwareNote& spec) { return testsupport::buildNote(db_, spec); }
    // The export into a growing memory buffer, without its two terminating zeros.
    std::string toMemory(const std::function<void(PymExporter&, PymDatabase&, PymOutputStream&)>& run,
                         const PymExportOptions* options = nullptr) {
        PymExporter exporter(session_);
        if (options) exporter.setExportOptions(*options);
        PymDatabase db(PymString(""), PymString("sales.hzf"));
        PymOutputStream out(nullptr, 0);
        run(exporter, db, out);
        std::uint32_t n = out.getBufferByteCount();
        EXPECT_GE(n, 2u);
        EXPECT_EQ(out.getBuffer()[n - 1], 0);
        EXPECT_EQ(out.getBuffer()[n - 2], 0);
        std::string bytes(out.getBuffer(), n - 2);
        expectValidPym(bytes);
        return bytes;
    }
    // The exception of exporting that one note into memory, interpreted or not (nothing: the
    // exporter's own options), or a failure when nothing was thrown.
    PymExportException refusalOf(std::uint32_t id, std::optional<bool> interpret = std::nullopt) {
        PymExporter exporter(session_);
        if (interpret) {
            PymExportOptions options;
            options.setInterpretTamsel(*interpret);
            exporter.setExportOptions(options);
        }
        PymDatabase db(PymString(""), PymString("sales.hzf"));
        PymOutputStream out(nullptr, 0);
        return thrownBy([&] { exporter.exportPym(db, out, static_cast<unsigned long>(id)); });
    }
    std::string documents(const PymExportOptions* options = nullptr) {
        return toMemory([](PymExporter& e, PymDatabase& db, PymOutputStream& out) { e.exportPym(db, out); }, options);
    }
};

}  // namespace

TEST_F(Export, EveryItemTypeOfADocumentHasItsElement) {
    GroupwareNote doc;
    doc.items = testsupport::itemsOfEveryType();
    doc.items.push_back({"Form", ZITEM_SUMMARY, ZTYPE_TEXT, "Memo"});
    note(doc);
    std::string xml = documents();
    EXPECT_EQ(dtdErrors(xml), "");
    Parsed parsed(xml);
    ASSERT_TRUE(parsed.ok()) << parsed.error() << "\n" << xml;
    xercesc::DOMElement* database = parsed.root();
    EXPECT_EQ(std::u16string(database->getTagName()), u"database");
    EXPECT_EQ(attributeOf(database, u"title"), u"Sales 2026");
    EXPECT_EQ(attributeOf(database, u"version"), u"1.01");
    auto docs = children(database, u"document");
    ASSERT_EQ(docs.size(), 1u) << xml;
    xercesc::DOMElement* d = docs[0];
    EXPECT_EQ(attributeOf(d, u"form"), u"Memo");
    EXPECT_EQ(attributeOf(d, u"parent"), u"556677881122334400258B4D0041EB01");
    EXPECT_EQ(attributeOf(d, u"response"), u"true");
    EXPECT_EQ(attributeOf(d, u"xmlns"), u"") << "only the root carries the namespace";
    EXPECT_EQ(itemNamed(d, u"$REF"), nullptr);
    EXPECT_EQ(itemNamed(d, u"Form"), nullptr);

    struct Case {
        const char16_t* item;
        const char16_t* element;
        const char16_t* text;  // the text content with blanks and line feeds removed, or null
    } cases[] = {
        {u"Subject", u"text", u"firstlinesecond"},
        {u"Tags", u"textlist", u"alphaGrüße"},
        {u"Amount", u"number", u"42.125"},
        {u"Readings", u"numberlist", u"1.5-2e+300"},
        {u"Due", u"datetime", u"20240701T120000,00+00"},
        {u"Dates", u"datetimelist", nullptr},
        {u"Body", u"richtext", nullptr},
        // Not a compiled formula of the stand-in: kept as its bytes.
        {u"$Formula", u"formula", u"U0VMRUNUIEBBbGw="},
        {u"Raw", u"itemdata", u"AQIA/w=="},
        {u"Empty", u"itemdata", u""},
    };
    for (const Case& c : cases) {
        xercesc::DOMElement* item = itemNamed(d, c.item);
        ASSERT_NE(item, nullptr) << std::string(c.item, c.item + std::char_traits<char16_t>::length(c.item));
        EXPECT_EQ(firstChildName(item), c.element);
        if (c.text) {
            EXPECT_EQ(withoutBlanks(textOf(item)), c.text);
        }
    }
    // The text's zero byte is a line break, the list's entries are texts.
    xercesc::DOMElement* subject = itemNamed(d, u"Subject")->getFirstElementChild();
    EXPECT_EQ(children(subject, u"break").size(), 1u);
    EXPECT_EQ(children(itemNamed(d, u"Tags")->getFirstElementChild(), u"text").size(), 2u);
    EXPECT_EQ(textOf(itemNamed(d, u"Tags")->getFirstElementChild()->getLastElementChild()), u"Gr\u00fc\u00dfe");
    EXPECT_EQ(textOf(itemNamed(d, u"Amount")), u"42.125");
    // Ranges of a number list are not written.
    EXPECT_EQ(children(itemNamed(d, u"Readings")->getFirstElementChild(), u"number").size(), 2u);
    xercesc::DOMElement* dates = itemNamed(d, u"Dates")->getFirstElementChild();
    EXPECT_EQ(children(dates, u"datetime").size(), 1u);
    ASSERT_EQ(children(dates, u"datetimepair").size(), 1u);
    EXPECT_EQ(children(children(dates, u"datetimepair")[0], u"datetime").size(), 2u);
    EXPECT_FALSE(children(itemNamed(d, u"Body")->getFirstElementChild(), u"par").empty());
    EXPECT_EQ(attributeOf(itemNamed(d, u"$Formula")->getFirstElementChild(), u"compiled"), u"true");
    EXPECT_EQ(attributeOf(itemNamed(d, u"Raw")->getFirstElementChild(), u"type"), u"700");
    // Summary only where it differs from the type's default; the other flags as true.
    EXPECT_EQ(attributeOf(itemNamed(d, u"Subject"), u"summary"), u"");
    EXPECT_EQ(attributeOf(itemNamed(d, u"Readings"), u"summary"), u"false");
    EXPECT_EQ(attributeOf(itemNamed(d, u"Body"), u"sign"), u"true");
    EXPECT_EQ(attributeOf(itemNamed(d, u"Raw"), u"protected"), u"true");
    EXPECT_EQ(attributeOf(itemNamed(d, u"Empty"), u"placeholder"), u"true");
    // Note information: id, universal id, sequence and the five times.
    xercesc::DOMElement* info = children(d, u"noteinfo").at(0);
    EXPECT_FALSE(attributeOf(info, u"noteid").empty());
    EXPECT_EQ(attributeOf(info, u"unid").size(), 32u);
    EXPECT_EQ(attributeOf(info, u"sequence"), u"1");
    std::vector<std::u16string> times;
    for (xercesc::DOMElement* t : children(info)) times.push_back(t->getTagName());
    EXPECT_EQ(times,
              (std::vector<std::u16string>{u"created", u"modified", u"revised", u"lastaccessed", u"addedtofile"}));
}

TEST_F(Export, ScriptPartsNamesEndingInOAndControlCharactersAreRawData) {
    GroupwareNote doc;
    doc.items = {
        {"$Script", 0, ZTYPE_TEXT, "'++HevraScript part one"},
        {"Between", 0, ZTYPE_TEXT, "kept"},
        {"$Script", 0, ZTYPE_TEXT, "part two"},
        {"$Script", 0, ZTYPE_TEXT, "part three"},
        {"$$Script_O", 0, ZTYPE_TEXT, "object code"},
        {"Bell", 0, ZTYPE_TEXT,
         std::string("a\x07"
                     "b",
                     3)},
        {"Broken", 0, ZTYPE_TEXT, "\xC3("},
        {"Plain", 0, ZTYPE_TEXT, "tab\tok"},
    };
    note(doc);
    std::string xml = documents();
    EXPECT_EQ(dtdErrors(xml), "");
    Parsed parsed(xml);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    xercesc::DOMElement* d = children(parsed.root(), u"document").at(0);
    std::vector<std::u16string> names;
    for (xercesc::DOMElement* i : children(d, u"item"))
        names.push_back(attributeOf(i, u"name") + u":" + firstChildName(i));
    // Every part of the script is one item of raw data in the first part's place; the
    // item between the parts keeps its own.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"$Script:itemdata", u"$Script:itemdata", u"$Script:itemdata",
                                                  u"Between:text", u"$$Script_O:itemdata", u"Bell:itemdata",
                                                  u"Broken:itemdata", u"Plain:text"}));
    EXPECT_EQ(attributeOf(itemNamed(d, u"$$Script_O")->getFirstElementChild(), u"type"), u"500");

    PymExportOptions dropRaw;
    dropRaw.setExportUninterpretedData(false);
    Parsed dropped(documents(&dropRaw));
    ASSERT_TRUE(dropped.ok()) << dropped.error();
    names.clear();
    for (xercesc::DOMElement* i : children(children(dropped.root(), u"document").at(0), u"item"))
        names.push_back(attributeOf(i, u"name"));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Between", u"Plain"}));
}

TEST_F(Export, OneNoteADesignElementByNameAndTheNoteClasses) {
    std::uint32_t memo = note({ZNOTE_CLASS_DOCUMENT, {{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "hello"}}});
    note({ZNOTE_CLASS_DOCUMENT, {{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "other"}}});
    std::uint32_t form = note({ZNOTE_CLASS_FORM | ZNOTE_CLASS_DEFAULT,
                               {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT, "Memo|M"}, {"$Flags", 0, ZTYPE_TEXT, ""}}});
    note({ZNOTE_CLASS_VIEW, {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT, "All"}, {"$Collection", 0, 0x0700, "x"}}});
    note({ZNOTE_CLASS_DESIGN, {}});

    Parsed one(toMemory([&](PymExporter& e, PymDatabase& db, PymOutputStream& out) {
        e.exportPym(db, out, static_cast<unsigned long>(memo));
    }));
    ASSERT_TRUE(one.ok()) << one.error();
    EXPECT_EQ(std::u16string(one.root()->getTagName()), u"document");
    EXPECT_EQ(attributeOf(one.root(), u"xmlns"), u"http://hevra.example/pym");
    EXPECT_EQ(textOf(itemNamed(one.root(), u"Subject")), u"hello");

    Parsed byName(
        toMemory([&](PymExporter& e, PymDatabase& db, PymOutputStream& out) { e.exportPym(db, out, PymString("m")); }));
    ASSERT_TRUE(byName.ok()) << byName.error();
    xercesc::DOMElement* n = byName.root();
    EXPECT_EQ(std::u16string(n->getTagName()), u"form");
    EXPECT_EQ(attributeOf(n, u"default"), u"true");
    char id[16];
    std::snprintf(id, sizeof id, "%x", form);
    EXPECT_EQ(attributeOf(children(n, u"noteinfo").at(0), u"noteid"), std::u16string(id, id + std::strlen(id)));

    // Every design note (the mask holds the ACL's class): the view without its collection,
    // the design collection not at all.
    std::string designXml =
        toMemory([&](PymExporter& e, PymDatabase& db, PymOutputStream& out) { e.exportPym(db, out, 0x7FFEu); });
    EXPECT_EQ(dtdErrors(designXml), "");
    Parsed design(designXml);
    ASSERT_TRUE(design.ok()) << design.error();
    std::vector<std::u16string> classes;
    for (xercesc::DOMElement* c : children(design.root()))
        classes.push_back(std::u16string(c->getTagName()) + u":" + attributeOf(c, u"class"));
    EXPECT_EQ(classes, (std::vector<std::u16string>{u"databaseinfo:", u"acl:", u"form:", u"view:"}));
    xercesc::DOMElement* view = children(design.root(), u"view").at(0);
    EXPECT_FALSE(attributeOf(view, u"name").empty()) << "the title is the view's name";
    EXPECT_EQ(itemNamed(view, u"$TITLE"), nullptr);
    EXPECT_EQ(itemNamed(view, u"$Collection"), nullptr);

    // A design name that does not exist: the lookup's status.
    PymExporter exporter(session_);
    PymDatabase db(PymString(""), PymString("sales.hzf"));
    PymOutputStream out(nullptr, 0);
    PymExportException e = thrownBy([&] { exporter.exportPym(db, out, PymString("Nothing")); });
    EXPECT_TRUE(e.isTamselException());
    EXPECT_NE(e.getTamselErrorCode(), 0u);
    EXPECT_FALSE(db.isOpen()) << "the exporter closes what it opened";
}

TEST_F(Export, TheEntryRefusesBadArgumentsAndLeavesNoPartialFile) {
    note({ZNOTE_CLASS_DOCUMENT, {{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "hello"}}});
    testsupport::TempDir dir;
    PymExporter exporter(session_);
    PymDatabase db(PymString(""), PymString("sales.hzf"));
    struct Case {
        const char* what;
        std::function<void()> run;
        std::int32_t code;
    } cases[] = {
        {"ACL bit with another class",
         [&] {
             PymOutputStream out(nullptr, 0);
             exporter.exportPym(db, out, 0x10001u);
         },
         PYM_ERROR_INVALID_PARAMETER},
        {"UTF-16 into a file",
         [&] {
             PymExportOptions utf16;
             utf16.setOutputCharacterSet(PYMOUTPUTCHARSET_UNICODE);
             exporter.setExportOptions(utf16);
             PymOutputStream out(PymString(dir.file("utf16.xml").c_str()));
             exporter.exportPym(db, out);
         },
         PYM_ERROR_UNICODE_NEEDS_MEMORY},
        {"a folder that does not exist",
         [&] {
             exporter.setExportOptions(PymExportOptions());
             PymOutputStream out(PymString(dir.file("missing/out.xml").c_str()));
             exporter.exportPym(db, out);
         },
         PYM_ERROR_CANNOT_CREATE_OUTPUT},
        {"a caller buffer too small",
         [&] {
             char small[64];
             PymOutputStream out(small, sizeof small);
             exporter.exportPym(db, out);
         },
         PYM_ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PymExportException e = thrownBy(c.run);
        EXPECT_FALSE(e.isTamselException());
        EXPECT_TRUE(e.isExportException());
        EXPECT_FALSE(db.isOpen());
    }
    EXPECT_FALSE(testsupport::exists(dir.file("utf16.xml"))) << "refused before the file is made";

    // A failure on the way leaves no partial file and an earlier export untouched.
    std::string path = dir.file("sales.xml");
    testsupport::writeFile(path, "earlier");
    zphTestInjectStatus("zphItemQuery", 1, ZERR_NO_MEMORY);
    PymOutputStream file(PymString(path.c_str()));
    PymExportException failed = thrownBy([&] { exporter.exportPym(db, file); });
    zphTestReset();
    EXPECT_TRUE(failed.isTamselException());
    EXPECT_EQ(failed.getTamselErrorCode(), ZERR_NO_MEMORY);
    EXPECT_EQ(testsupport::readFile(path), "earlier");
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    // A device that fills up: the write failure is reported.
    if (testsupport::exists("/dev/full")) {
        PymOutputStream full(PymString("/dev/full"));
        PymExportException e = thrownBy([&] { exporter.exportPym(db, full); });
        EXPECT_EQ(native(e.getMessage()), "Cannot write output file: No space left on device");
        EXPECT_FALSE(e.isTamselException());
    }
}

// An export that a signal ends leaves no temporary file beside its target and the earlier
// file whole, whichever signal whose default ends the process it is; an ignored one
// changes nothing.
TEST_F(Export, AnExportEndedByASignalLeavesNoTemporaryFile) {
    note({ZNOTE_CLASS_DOCUMENT, {{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "one"}}});
    note({ZNOTE_CLASS_DOCUMENT, {{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "two"}}});
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(signal);
        testsupport::TempDir dir;
        std::string path = dir.file("sales.xml");
        testsupport::writeFile(path, "earlier");
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct rlimit noCore {};
            ::setrlimit(RLIMIT_CORE, &noCore);  // the defaults of SIGQUIT, SIGSEGV and SIGABRT would dump one
            ::signal(signal, SIG_DFL);          // a sanitizer's own handler would keep the fault
            static int which = 0;
            which = signal;
            PymExporter exporter(session_);
            // The first note written: the export is under way, its temporary file open.
            exporter.setProgressHandler([](void*, std::uint32_t, std::uint32_t) { ::raise(which); }, nullptr);
            PymDatabase db(PymString(""), PymString("sales.hzf"));
            PymOutputStream out(PymString(path.c_str()));
            try {
                exporter.exportPym(db, out);
            } catch (...) {}
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"sales.xml"});
        EXPECT_EQ(testsupport::readFile(path), "earlier");
    }

    // Ignored, the signal neither ends the export nor takes its file away.
    testsupport::TempDir dir;
    std::string path = dir.file("sales.xml");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGHUP, SIG_IGN);
        PymExporter exporter(session_);
        exporter.setProgressHandler([](void*, std::uint32_t, std::uint32_t) { ::raise(SIGHUP); }, nullptr);
        PymDatabase db(PymString(""), PymString("sales.hzf"));
        PymOutputStream out(PymString(path.c_str()));
        try {
            exporter.exportPym(db, out);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dtdErrors(testsupport::readFile(path)), "");
}

// A progress handler that exports with the exporter it is called from is refused at once
// (the run's state is the exporter's); the export it was called from writes every note.
TEST_F(Export, AnExportFromItsOwnProgressHandlerIsRefused) {
    for (const char* subject : {"one", "two", "three"})
        note({ZNOTE_CLASS_DOCUMENT, {{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, subject}}});
    std::string alone = toMemory([](PymExporter& e, PymDatabase& db, PymOutputStream& out) { e.exportPym(db, out); });
    struct Inner {
        PymExporter* exporter;
        PymDatabase* db;
        std::string refusal = "not called";
    } inner;
    std::string outer = toMemory([&](PymExporter& e, PymDatabase& db, PymOutputStream& out) {
        inner = {&e, &db};
        e.setProgressHandler(
            [](void* data, std::uint32_t done, std::uint32_t) {
                auto* in = static_cast<Inner*>(data);
                if (done != 1) return;
                PymOutputStream nested(nullptr, 0);
                try {
                    in->exporter->exportPym(*in->db, nested);
                    in->refusal = "exported";
                } catch (const PymExportException& failure) {
                    in->refusal = native(failure.getMessage());
                }
            },
            &inner);
        e.exportPym(db, out);
    });
    EXPECT_EQ(inner.refusal, "Invalid function parameter: the exporter is busy");
    EXPECT_EQ(withoutAccessTimes(outer), withoutAccessTimes(alone));
}

// An export over a file keeps its mode; a new file gets the mode the umask leaves.
// A file name as long as a folder takes can be exported to (the temporary has a short name
// of its own), and a symbolic link as target, dangling or not, is followed: the file it
// names is written and the link stays.
TEST_F(Export, ALongNameAndASymbolicLinkAsTarget) {
    note({ZNOTE_CLASS_DOCUMENT, {{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "hello"}}});
    testsupport::TempDir dir;
    PymExporter exporter(session_);
    PymDatabase db(PymString(""), PymString("sales.hzf"));
    auto exportTo = [&](const std::string& path) {
        PymOutputStream out(PymString(path.c_str()));
        exporter.exportPym(db, out);
        return testsupport::readFile(path);
    };
    const std::string longName = dir.file(std::string(250, 'n') + ".xml");
    EXPECT_NE(exportTo(longName).find("hello"), std::string::npos);
    for (bool dangling : {true, false}) {
        SCOPED_TRACE(dangling);
        const std::string target = dir.file(dangling ? "new.xml" : "earlier.xml"), link = dir.file("link.xml");
        if (!dangling) testsupport::writeFile(target, "earlier");
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(dangling ? "new.xml" : target.c_str(), link.c_str()), 0);
        EXPECT_NE(exportTo(link).find("hello"), std::string::npos);
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
        EXPECT_NE(testsupport::readFile(target).find("hello"), std::string::npos);
    }
}

TEST_F(Export, AnExportKeepsTheModeOfTheFileItReplaces) {
    note({ZNOTE_CLASS_DOCUMENT, {{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "private"}}});
    testsupport::TempDir dir;
    PymExporter exporter(session_);
    PymDatabase db(PymString(""), PymString("sales.hzf"));
    auto modeAfterExport = [&](const std::string& path) {
        PymOutputStream out(PymString(path.c_str()));
        exporter.exportPym(db, out);
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mode & 07777;
    };
    for (mode_t kept : {0600, 0640, 0444, 0664}) {
        SCOPED_TRACE(kept);
        std::string path = dir.file("kept.xml");
        testsupport::writeFile(path, "earlier");
        ASSERT_EQ(::chmod(path.c_str(), kept), 0);
        EXPECT_EQ(modeAfterExport(path), kept);
        ::unlink(path.c_str());
    }
    mode_t before = ::umask(027);
    EXPECT_EQ(modeAfterExport(dir.file("new.xml")), 0640u);
    ::umask(before);
    // Only a privileged process may give a file away: then the owner stays too.
    if (::geteuid() == 0) {
        std::string path = dir.file("owned.xml");
        testsupport::writeFile(path, "earlier");
        ASSERT_EQ(::chown(path.c_str(), 4242, 4343), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(modeAfterExport(path), 0600u);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4242u);
        EXPECT_EQ(st.st_gid, 4343u);
    }
}

// The new file is on the disk before it takes the earlier one's name, and the move is
// kept by syncing the folder: a crash right after leaves one whole file or the other.
TEST_F(Export, AFileIsSyncedBeforeItReplacesTheEarlierOneAndItsFolderAfter) {
    note({ZNOTE_CLASS_DOCUMENT, {{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "hello"}}});
    testsupport::TempDir dir;
    const std::string folder = std::filesystem::canonical(dir.path()).string();
    const std::string path = folder + "/sales.xml";
    testsupport::writeFile(path, "the earlier export");
    PymExporter exporter(session_);
    PymDatabase db(PymString(""), PymString("sales.hzf"));
    gFileCalls.clear();
    gRecordFileCalls = true;
    {
        PymOutputStream out(PymString(path.c_str()));
        exporter.exportPym(db, out);
    }
    gRecordFileCalls = false;
    std::vector<std::string> calls;
    for (const std::string& c : gFileCalls)
        if (c.find(folder) != std::string::npos) calls.push_back(c);
    ASSERT_EQ(calls.size(), 3u) << ::testing::PrintToString(gFileCalls);
    std::smatch temp;
    ASSERT_TRUE(std::regex_match(calls[0], temp, std::regex("fsync (" + folder + "/\\.pym-[A-Za-z0-9]{6})")))
        << calls[0];
    EXPECT_EQ(calls[1], "rename " + temp[1].str() + " " + path);
    EXPECT_EQ(calls[2], "fsync " + folder);
    EXPECT_EQ(dtdErrors(testsupport::readFile(path)), "");
}

TEST_F(Export, FileMemoryAndCallerBufferHoldTheSameBytes) {
    GroupwareNote doc;
    doc.items = testsupport::itemsOfEveryType();
    note(doc);
    std::string memory = documents();
    testsupport::TempDir dir;
    std::string path = dir.file("sales.xml");
    {
        PymExporter exporter(session_);
        PymDatabase db(PymString(""), PymString("sales.hzf"));
        db.open(PymString(""));
        PymOutputStream out(PymString(path.c_str()));
        exporter.exportPym(db, out);
        EXPECT_TRUE(db.isOpen()) << "a database the caller opened stays open";
        std::vector<char> buffer(memory.size() + 2, 'x');
        PymOutputStream fixed(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        exporter.exportPym(db, fixed);
        EXPECT_EQ(withoutAccessTimes(std::string(buffer.data(), memory.size())), withoutAccessTimes(memory));
        EXPECT_EQ(buffer[memory.size()], 0);
        EXPECT_EQ(buffer[memory.size() + 1], 0);
    }
    EXPECT_EQ(withoutAccessTimes(testsupport::readFile(path)), withoutAccessTimes(memory));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0044, 0u) << "an export is an ordinary file, not a private one";
    EXPECT_EQ(memory.rfind("<?xml version='1.0' encoding='utf-8'?>\n<!-- PymExporter version 1.00 (build 72), "
                           "schema (DTD) version 1.01 -->",
                           0),
              0u);
}

TEST_F(Export, ADatabaseMadeFromANoteHandleExportsThatNoteOnly) {
    std::uint32_t first = note({ZNOTE_CLASS_DOCUMENT, {{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "first"}}});
    note({ZNOTE_CLASS_DOCUMENT, {{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "second"}}});
    ZNOTEHANDLE handle = 0;
    ASSERT_EQ(zphNoteOpen(db_.GetDatabaseHandle(), first, 0, &handle), 0);
    ASSERT_EQ(zphSetEnvText("PymDatabaseHandleIsNoteHandle", "1"), 0);
    {
        PymDatabase fromNote(handle);
        char value[8];
        EXPECT_EQ(zphGetEnvText("PymDatabaseHandleIsNoteHandle", value, sizeof value), 0) << "the switch acts once";
        PymExporter exporter(session_);
        PymOutputStream out(nullptr, 0);
        exporter.exportPym(fromNote, out, 0x7FFFu);
        Parsed parsed(std::string(out.getBuffer(), out.getBufferByteCount() - 2));
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(std::u16string(parsed.root()->getTagName()), u"document");
        EXPECT_EQ(textOf(itemNamed(parsed.root(), u"Subject")), u"first");
        EXPECT_TRUE(fromNote.isOpen());
    }
    // The note stays the caller's.
    std::uint32_t id = 0;
    EXPECT_EQ(zphNoteGetHeader(handle, ZNOTE_FIELD_ID, &id), 0);
    EXPECT_EQ(id, first);
    EXPECT_EQ(zphNoteClose(handle), 0);
}

// A design list the converters read themselves (names, fields, updaters) is refused when
// damaged, interpreted or not, as every other damaged list is: read as empty, the element
// would lose its name or change its kind.
TEST_F(Export, ADamagedDesignListIsRefusedInBothModes) {
    auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const std::string damaged = u16(3) + u16(4) + u16(40) + "Memo";  // counts past the value
    const std::string title = u16(1) + u16(4) + "Memo";
    struct Case {
        std::uint16_t cls;
        const char* item;
    } cases[] = {
        {ZNOTE_CLASS_FORM, "$TITLE"},        {ZNOTE_CLASS_FORM, "$Fields"},  {ZNOTE_CLASS_FORM, "$UpdatedBy"},
        {ZNOTE_CLASS_VIEW, "$TITLE"},        {ZNOTE_CLASS_VIEW, "$Comment"}, {ZNOTE_CLASS_FIELD, "$Name"},
        {ZNOTE_CLASS_FORM, "$FormulaClass"}, {ZNOTE_CLASS_FORM, "$Flags"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        GroupwareNote spec{c.cls, {{c.item, ZITEM_SUMMARY, ZTYPE_TEXT_LIST, damaged}}};
        if (std::string(c.item) != "$TITLE") spec.items.push_back({"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, title});
        std::uint32_t id = note(spec);
        for (bool interpret : {true, false}) expectDamagedIn(refusalOf(id, interpret), id, c.item);
        ASSERT_EQ(zphNoteDelete(db_.GetDatabaseHandle(), id, 0), 0);
    }
}

// A design element's compiled formula (a view's selection, a form's window title or event)
// cut short is refused naming its item, interpreted or not, as a document's formula is.
TEST_F(Export, ADamagedDesignFormulaIsRefusedNamingItsItem) {
    const std::string compiled = cd::formula("SELECT Form = \"Order\" & Amount > 5");
    const std::string title = cd::u16(1) + cd::u16(4) + "Memo";
    struct Case {
        std::uint16_t cls;
        const char* item;
    } cases[] = {
        {ZNOTE_CLASS_VIEW, "$Formula"}, {ZNOTE_CLASS_FORM, "$WindowTitle"}, {ZNOTE_CLASS_FORM, "$$FormAction6"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        std::uint32_t id = note({c.cls,
                                 {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, title},
                                  {c.item, 0, ZTYPE_FORMULA, compiled.substr(0, compiled.size() - 3)}}});
        for (bool interpret : {true, false}) {
            SCOPED_TRACE(interpret);
            expectDamagedIn(refusalOf(id, interpret), id, c.item);
        }
        ASSERT_EQ(zphNoteDelete(db_.GetDatabaseHandle(), id, 0), 0);
    }
}

// What could not be read back is not written: a time list holding a time without date and
// time parts and a number that is none (NaN, infinite) go out as their bytes, a design
// element without name or alias is refused as a damaged title. An empty time list is the
// empty element, which the import takes.
TEST_F(Export, AValueWithoutTextFormIsItsBytesAndADesignElementWithoutNameIsRefused) {
    auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    ZTIME none{0, 0};
    const double nan = std::nan("");
    note({ZNOTE_CLASS_DOCUMENT,
          {{"Dates", 0, ZTYPE_TIME_RANGE, u16(1) + u16(0) + bytesOf(none)},
           {"Amount", 0, ZTYPE_NUMBER, bytesOf(nan)},
           {"Readings", 0, ZTYPE_NUMBER_RANGE, u16(2) + u16(0) + bytesOf(1.5) + bytesOf(1 / 0.0)},
           {"NoTimes", 0, ZTYPE_TIME_RANGE, u16(0) + u16(0)}}});
    Parsed parsed(documents());
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    xercesc::DOMElement* d = children(parsed.root(), u"document").at(0);
    EXPECT_EQ(firstChildName(itemNamed(d, u"Dates")), u"itemdata");
    EXPECT_EQ(firstChildName(itemNamed(d, u"Amount")), u"itemdata");
    EXPECT_EQ(firstChildName(itemNamed(d, u"Readings")), u"itemdata");
    EXPECT_EQ(firstChildName(itemNamed(d, u"NoTimes")), u"datetimelist");

    struct Titled {
        std::uint16_t cls;
        const char* flags;  // "" for none
        const char* title;  // a shared field and an image resource need their name
    } titled[] = {{ZNOTE_CLASS_FORM, "", ""}, {ZNOTE_CLASS_FIELD, "", "|alias"}, {ZNOTE_CLASS_FORM, "i", "|alias"}};
    for (const Titled& t : titled) {
        SCOPED_TRACE(t.flags);
        GroupwareNote spec{t.cls, {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT, t.title}}};
        if (*t.flags) spec.items.push_back({"$Flags", ZITEM_SUMMARY, ZTYPE_TEXT, t.flags});
        std::uint32_t id = note(spec);
        PymExportException e = refusalOf(id);
        EXPECT_EQ(e.getTamselErrorCode(), 0xC0000026u);
        EXPECT_NE(native(e.getMessage()).find("item '$TITLE'"), std::string::npos) << native(e.getMessage());
    }
}

// A title is text, and passes the object layer's check of titles as the import would
// write it (each part at most 64 bytes, a form's name and alias joined by " | ", a view's by
// "|"; the cascade levels of its kind; a view's name not ending in a backslash): otherwise
// no import could make it again, and it is refused naming "$TITLE".
TEST_F(Export, ATitleTheImportCouldNotMakeAgainIsRefused) {
    const std::string v64(64, 'v'), v65(65, 'v'), a64(64, 'a'), a65(65, 'a');
    struct Case {
        std::uint16_t cls;
        std::uint16_t type;
        std::string title;
        bool refused;
    } cases[] = {
        {ZNOTE_CLASS_VIEW, ZTYPE_TEXT, v64, false},
        {ZNOTE_CLASS_VIEW, ZTYPE_TEXT, v65, true},
        {ZNOTE_CLASS_VIEW, ZTYPE_TEXT, "  " + v64 + " ", false},
        {ZNOTE_CLASS_VIEW, ZTYPE_TEXT, "v|" + a64, false},
        {ZNOTE_CLASS_VIEW, ZTYPE_TEXT, "v|" + a65, true},
        {ZNOTE_CLASS_VIEW, ZTYPE_TEXT, "Sales\\", true},
        {ZNOTE_CLASS_FORM, ZTYPE_TEXT, v64, false},
        {ZNOTE_CLASS_FORM, ZTYPE_TEXT, v64 + "|O", true},  // "name " is 65 bytes
        {ZNOTE_CLASS_FORM, ZTYPE_TEXT, "a\\b|O", false},
        {ZNOTE_CLASS_FORM, ZTYPE_TEXT, "a\\b\\c|O", true},
        {ZNOTE_CLASS_FORM, ZTYPE_NUMBER, bytesOf(1.5), true},
        // A byte that is no character comes back as the three bytes of the replacement
        // character: 21 of them make 63 bytes, 22 make 66.
        {ZNOTE_CLASS_FORM, ZTYPE_TEXT, std::string(21, '\xFF'), false},
        {ZNOTE_CLASS_FORM, ZTYPE_TEXT, std::string(22, '\xFF'), true},
        // A control character goes out as the replacement character too.
        {ZNOTE_CLASS_FORM, ZTYPE_TEXT, std::string(21, '\x02'), false},
        {ZNOTE_CLASS_FORM, ZTYPE_TEXT, std::string(22, '\x02'), true},
        // A view is made by its name: an alias alone cannot make one.
        {ZNOTE_CLASS_VIEW, ZTYPE_TEXT, " |alias", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cls) + " " + c.title.substr(0, 70) + " " + std::to_string(c.title.size()));
        std::uint32_t id = note({c.cls, {{"$TITLE", ZITEM_SUMMARY, c.type, c.title}}});
        PymExporter exporter(session_);
        PymDatabase db(PymString(""), PymString("sales.hzf"));
        PymOutputStream out(nullptr, 0);
        std::string message;
        try {
            exporter.exportPym(db, out, static_cast<unsigned long>(id));
        } catch (const PymExportException& e) {
            message = native(e.getMessage());
        }
        EXPECT_EQ(message.find("item '$TITLE'") != std::string::npos, c.refused) << message;
        ASSERT_EQ(zphNoteDelete(db_.GetDatabaseHandle(), id, 0), 0);
    }
}

// A shared field is the field it defines: without a field in its rich text (no "$Body", or
// one of text alone), with one of a type the import does not know or a reference to a shared
// field, it is refused naming
// "$Body", since the import could not make it back;
// with its field record it is written with its "field".
TEST_F(Export, ASharedFieldWithoutItsFieldIsRefusedNamingItsBody) {
    const std::string title = cd::u16(1) + cd::u16(7) + "Address";
    auto field = [](std::uint16_t type, std::uint16_t flags = 0x0002) {
        return cd::word(0xFF8A, cd::u16(flags) + cd::u16(type) + cd::zeros(6) + std::string("\x00\x00\x00\x02", 4) +
                                    cd::u32(0x0A000001) + cd::zeros(8) + cd::u16(7) + cd::zeros(4) + "Address");
    };
    struct Case {
        const char* what;
        std::string body;  // empty: no "$Body"
        bool refused;
    } cases[] = {
        {"no body", "", true},
        {"text alone", cd::text(0x0A000001, "Address"), true},
        {"a field of no type the import knows", field(0x0777), true},
        {"a reference to a shared field", field(0x0500, 0x0802), true},
        {"its field", field(0x0500), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroupwareNote spec{ZNOTE_CLASS_FIELD, {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, title}}};
        if (!c.body.empty()) spec.items.push_back({"$Body", 0, ZTYPE_COMPOSITE, c.body});
        std::uint32_t id = note(spec);
        if (c.refused) {
            PymExportException e = refusalOf(id);
            EXPECT_EQ(e.getTamselErrorCode(), 0xC0000026u);
            EXPECT_EQ(e.getNoteID(), id);
            EXPECT_NE(native(e.getMessage()).find("item '$Body'"), std::string::npos) << native(e.getMessage());
        } else {
            std::string xml = toMemory([&](PymExporter& e, PymDatabase& db, PymOutputStream& out) {
                e.exportPym(db, out, static_cast<unsigned long>(id));
            });
            EXPECT_NE(xml.find("<sharedfield name='Address'"), std::string::npos) << xml;
            EXPECT_NE(xml.find("<field "), std::string::npos) << xml;
        }
        ASSERT_EQ(zphNoteDelete(db_.GetDatabaseHandle(), id, 0), 0);
    }
}

// An image resource is made again from its picture: one whose $ImageData is missing or
// holds no picture is refused naming the item (those with pictures are in the design tests).
TEST_F(Export, AnImageResourceWithoutItsPictureIsRefusedNamingItsData) {
    for (const std::string& data : {std::string(), cd::text(0x0A000001, "Logo")}) {
        SCOPED_TRACE(data.empty() ? "no data" : "text alone");
        GroupwareNote spec{ZNOTE_CLASS_FORM,
                           {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT, "Logo"}, {"$Flags", ZITEM_SUMMARY, ZTYPE_TEXT, "i"}}};
        if (!data.empty()) spec.items.push_back({"$ImageData", 0, ZTYPE_COMPOSITE, data});
        std::uint32_t id = note(spec);
        PymExportException e = refusalOf(id);
        EXPECT_EQ(e.getTamselErrorCode(), 0xC0000026u);
        EXPECT_EQ(e.getNoteID(), id);
        EXPECT_NE(native(e.getMessage()).find("item '$ImageData'"), std::string::npos) << native(e.getMessage());
        ASSERT_EQ(zphNoteDelete(db_.GetDatabaseHandle(), id, 0), 0);
    }
}

// The design collection and the ACL note give no element: exported alone, by id or from
// a note handle, they are refused by name rather than written as a document without root.
TEST_F(Export, ANoteOfAClassWithoutElementIsRefusedWhenExportedAlone) {
    for (std::uint16_t cls : {std::uint16_t{ZNOTE_CLASS_DESIGN}, std::uint16_t{ZNOTE_CLASS_ACL}}) {
        SCOPED_TRACE(cls);
        std::uint32_t id = note({cls, {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT, "Design"}}});
        for (bool interpret : {true, false}) {
            PymExportException e = refusalOf(id, interpret);
            EXPECT_FALSE(e.isTamselException());
            EXPECT_EQ(e.getNoteID(), id);
            char where[64];
            std::snprintf(where, sizeof where, "Invalid function parameter: note 0x%x is the", id);
            EXPECT_EQ(native(e.getMessage()).rfind(where, 0), 0u) << native(e.getMessage());
        }
        ZNOTEHANDLE handle = 0;
        ASSERT_EQ(zphNoteOpen(db_.GetDatabaseHandle(), id, 0, &handle), 0);
        ASSERT_EQ(zphSetEnvText("PymDatabaseHandleIsNoteHandle", "1"), 0);
        PymDatabase fromNote(handle);
        PymExporter exporter(session_);
        PymOutputStream out(nullptr, 0);
        EXPECT_EQ(thrownBy([&] { exporter.exportPym(fromNote, out, 0x7FFFu); }).getNoteID(), id);
        EXPECT_EQ(zphNoteClose(handle), 0);
    }
}

// A program that ends (exit, or main returning) with a database open, an export's objects
// alive and a session never ended ends with 0 and says nothing.
[[noreturn]] void endWithToolkitObjectsOpen(const PymSession& session) {
    auto* db = new PymDatabase(PymString(""), PymString("sales.hzf"));
    db->open(PymString(""));
    auto* exporter = new PymExporter(session);
    auto* out = new PymOutputStream(nullptr, 0);
    exporter->exportPym(*db, *out);
    std::exit(0);
}

// One database shared by threads, each with its own exporter: the exports that open it
// keep it open for each other, so that none closes it under another or opens it twice,
// and every export is the one made alone.
TEST_F(Export, ThreadsWithTheirOwnExportersShareOneDatabase) {
    note({ZNOTE_CLASS_DOCUMENT, {{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "shared"}}});
    note({ZNOTE_CLASS_FORM, {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT, "Memo"}}});
    PymDatabase db(PymString(""), PymString("sales.hzf"));
    auto exportOnce = [&](std::string* xml, std::string* failure) {
        try {
            PymExporter exporter(session_);
            PymOutputStream out(nullptr, 0);
            exporter.exportPym(db, out, 0x7FFFu);
            *xml = withoutAccessTimes(std::string(out.getBuffer(), std::strlen(out.getBuffer())));
        } catch (const PymException& e) {
            *failure = native(e.getMessage());
        }
    };
    std::string alone, failure;
    exportOnce(&alone, &failure);
    ASSERT_EQ(failure, "");
    constexpr int kThreads = 8, kRounds = 4;
    std::vector<std::string> failures(kThreads), differing(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                std::string xml, failed;
                exportOnce(&xml, &failed);
                if (!failed.empty()) failures[t] = failed;
                else if (xml != alone) differing[t] = xml;
            }
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], "") << "thread " << t;
        EXPECT_EQ(differing[t], "") << "thread " << t;
    }
    EXPECT_FALSE(db.isOpen());  // the last export to end closed it
}

TEST_F(Export, AProgramEndingWithADatabaseOpenExitsCleanly) {
    for (int run = 0; run < 3; ++run)
        EXPECT_EXIT(endWithToolkitObjectsOpen(session_), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(Export, TheAclWithItsRolesEntriesRightsAndHistory) {
    ZDBHANDLE h = db_.GetDatabaseHandle();
    ZACLHANDLE acl = 0;
    ASSERT_EQ(zphAclRead(h, &acl), 0);
    ASSERT_EQ(zphAclSetPrivName(acl, 5, "Sales"), 0);
    ASSERT_EQ(zphAclSetPrivName(acl, 9, "Audit"), 0);
    std::uint8_t roles[10] = {};
    roles[0] = 1u << 5;
    roles[1] = 1u << 1;  // slot 9
    // Neither prohibition bit: an author who may create and delete documents.
    ASSERT_EQ(zphAclAddEntry(acl, "Ann Lee/Acme", 3, roles, 0x0020), 0);
    ASSERT_EQ(zphAclAddEntry(acl, "Mail Drop", 1, nullptr, 0x0005), 0);
    ASSERT_EQ(zphAclAddEntry(acl, "Boss/Acme", 6, nullptr, 0x0020 | 0x1000), 0);
    ASSERT_EQ(zphAclSetAdminServer(acl, "Hub/Acme"), 0);
    ASSERT_EQ(zphAclSetFlags(acl, ZACL_UNIFORM_ACCESS), 0);
    ASSERT_EQ(zphAclStore(h, acl, 0, 0), 0);
    zphMemFree(acl);

    std::string xml = toMemory(
        [](PymExporter& e, PymDatabase& db, PymOutputStream& out) { e.exportPym(db, out, kPymExportAclClass); });
    EXPECT_EQ(dtdErrors(xml), "");
    Parsed parsed(xml);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    xercesc::DOMElement* a = parsed.root();
    EXPECT_EQ(std::u16string(a->getTagName()), u"acl");
    EXPECT_EQ(attributeOf(a, u"xmlns"), u"http://hevra.example/pym");
    EXPECT_EQ(attributeOf(a, u"adminserver"), u"CN=Hub/O=Acme");
    EXPECT_EQ(attributeOf(a, u"consistentacl"), u"true");
    EXPECT_EQ(attributeOf(a, u"adminreaderauthor"), u"");
    EXPECT_FALSE(attributeOf(a, u"maxinternetaccess").empty());
    std::vector<std::u16string> dbRoles;
    for (xercesc::DOMElement* r : children(a, u"role")) dbRoles.push_back(textOf(r));
    EXPECT_EQ(dbRoles, (std::vector<std::u16string>{u"[Sales]", u"[Audit]"}));
    auto entries = children(a, u"aclentry");
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(attributeOf(entries[0], u"default"), u"true");
    EXPECT_EQ(attributeOf(entries[0], u"level"), u"manager");
    auto entryNamed = [&](const std::u16string& name) -> xercesc::DOMElement* {
        for (xercesc::DOMElement* e : entries)
            if (attributeOf(e, u"name") == name) return e;
        return nullptr;
    };
    struct Case {
        const char16_t* name;
        const char16_t* level;
        const char16_t* type;
        std::vector<std::pair<std::u16string, std::u16string>> rights;
    } cases[] = {
        {u"Ann Lee/Acme",
         u"author",
         u"person",
         {{u"createdocs", u"true"},
          {u"deletedocs", u"true"},
          {u"createpersonalagents", u"false"},
          {u"createhsjavaagents", u"false"},
          {u"readpublicdocs", u""},
          {u"releaselockeddocs", u""}}},
        {u"Boss/Acme",
         u"manager",
         u"person",
         {{u"deletedocs", u"true"}, {u"createdocs", u""}, {u"releaselockeddocs", u"true"}}},
        {u"Mail Drop",
         u"depositor",
         u"",
         {{u"readpublicdocs", u"false"}, {u"writepublicdocs", u"false"}, {u"deletedocs", u""}}},
    };
    for (const Case& c : cases) {
        xercesc::DOMElement* e = entryNamed(c.name);
        ASSERT_NE(e, nullptr) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        EXPECT_EQ(attributeOf(e, u"level"), c.level);
        EXPECT_EQ(attributeOf(e, u"type"), c.type);
        EXPECT_EQ(attributeOf(e, u"default"), u"");
        for (const auto& [right, value] : c.rights)
            EXPECT_EQ(attributeOf(e, right.c_str()), value) << std::string(right.begin(), right.end());
    }
    std::vector<std::u16string> annRoles;
    for (xercesc::DOMElement* r : children(entryNamed(u"Ann Lee/Acme"), u"role")) annRoles.push_back(textOf(r));
    EXPECT_EQ(annRoles, (std::vector<std::u16string>{u"[Sales]", u"[Audit]"}));
    ASSERT_EQ(children(a, u"logentry").size(), 2u) << "the creation and the change";
    EXPECT_NE(textOf(children(a, u"logentry").at(0)).find(u"Ann Lee"), std::u16string::npos);
}

// A list whose stored count or lengths run past its value, or that has no room for them,
// ends the export as corrupted data, naming the note and the item, interpreted or not, and
// leaves no file.
TEST_F(Export, AListWhoseCountsRunPastItsValueEndsTheExportNamingNoteAndItem) {
    auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const std::string time8(8, '\x01');
    struct Case {
        const char* what;
        std::uint16_t type;
        std::string value;
    } cases[] = {
        {"text list count", ZTYPE_TEXT_LIST, u16(0x7FFF) + u16(2) + "ab"},
        {"text list length", ZTYPE_TEXT_LIST, u16(2) + u16(2) + u16(0xFFF0) + "abcd"},
        {"text list lengths summed", ZTYPE_TEXT_LIST, u16(2) + u16(0x8000) + u16(0x8000) + "ab"},
        {"number list count", ZTYPE_NUMBER_RANGE, u16(300) + u16(0) + std::string(8, '\0')},
        {"number list ranges", ZTYPE_NUMBER_RANGE, u16(1) + u16(9) + std::string(8, '\0')},
        {"time list ranges", ZTYPE_TIME_RANGE, u16(1) + u16(40) + time8},
        {"text list short of its count", ZTYPE_TEXT_LIST, "\x01"},
        {"number list short of its counts", ZTYPE_NUMBER_RANGE, u16(1)},
        {"time list without counts", ZTYPE_TIME_RANGE, ""},
    };
    testsupport::TempDir dir;
    const std::string path = dir.file("out.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(path, "earlier");
        std::uint32_t id =
            note({ZNOTE_CLASS_FORM, {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT, "Memo"}, {"Damaged", 0, c.type, c.value}}});
        for (bool interpret : {true, false}) {
            PymExporter exporter(session_);
            PymExportOptions options;
            options.setInterpretTamsel(interpret);
            exporter.setExportOptions(options);
            PymDatabase db(PymString(""), PymString("sales.hzf"));
            PymOutputStream out(PymString(path.c_str()));
            PymExportException e = thrownBy([&] { exporter.exportPym(db, out, static_cast<unsigned long>(id)); });
            EXPECT_TRUE(e.isTamselException());
            EXPECT_EQ(e.getNoteID(), id);
            expectDamagedIn(e, id, "Damaged");
            EXPECT_EQ(testsupport::readFile(path), "earlier");
        }
        ASSERT_EQ(zphNoteDelete(db_.GetDatabaseHandle(), id, 0), 0);
    }
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
    note({ZNOTE_CLASS_DOCUMENT, {{"Fits", 0, ZTYPE_TEXT_LIST, u16(1) + u16(2) + "ok"}}});
    Parsed parsed(documents());
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    xercesc::DOMElement* d = children(parsed.root(), u"document").at(0);
    EXPECT_EQ(textOf(itemNamed(d, u"Fits")), u"ok");
}
