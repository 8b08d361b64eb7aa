// Exceptions: the message table, statuses, the parser's exceptions and the streams.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include "toolkit/api/pymbody.h"

// Checks what PymExceptionFactory makes of toolkit codes, groupware statuses and Xerces
// exceptions, and the argument checks and buffer ownership of the streams an exception can carry.
// The factory fills in the message, code, position, note ID or stream, and the tests read them
// back through the public getters. Exceptions leave the toolkit through PymThrow, which throws the
// base class, so handlers must not rely on catching a subclass. The parser test has to initialise
// Xerces before it makes any of its strings.
XERCES_CPP_NAMESPACE_USE

namespace {

// The text is copied into a std::string before the temporary PymString, which owns the characters,
// is destroyed.
std::string message(const PymException& e) { return e.getMessage().getNativeString(); }

// Gives the tests an exception no factory has filled in, the state in which the getters throw.
struct EmptyException : PymException {};

template <typename F>
std::string thrownMessage(F f) {
    try {
        f();
    } catch (const PymException& e) {
        return message(e);
    }
    return "(nothing thrown)";
}

}  // namespace

TEST(PymExceptions, TheMessageTableAndItsInserts) {
    EXPECT_EQ(message(PymExceptionFactory::fromCode(PYM_ERROR_CODE(6), u"form", u"name")),
              "<form> must have name attribute");
    // The table runs from 0 to 69, so 70 and -1 are the nearest codes outside it; both give a text
    // of their own.
    EXPECT_EQ(message(PymExceptionFactory::fromCode(PYM_ERROR_CODE(70))), "Invalid PYM_ERROR_CODE value");
    EXPECT_EQ(message(PymExceptionFactory::fromCode(PYM_ERROR_CODE(-1))), "Invalid PYM_ERROR_CODE value");
    // With two inserts for three places, the last place stays empty between the quotes.
    EXPECT_EQ(message(PymExceptionFactory::fromCode(PYM_ERROR_CODE(2), u"run", u"font")),
              "Unknown <run> attribute value: font=''");
    // Inserts come in as UTF-16 and leave as UTF-8: the one unit 00E9 becomes the two bytes C3 A9.
    EXPECT_EQ(message(PymExceptionFactory::fromCode(PYM_ERROR_CODE(68), u"\u00e9")),
              "Unsupported Pym version: \xc3\xa9");
    EXPECT_EQ(message(PymExceptionFactory::fromCode(PYM_ERROR_UNKNOWN)), "Unknown Pym class library error");
    PymException e = PymExceptionFactory::fromCode(PYM_ERROR_CANNOT_CREATE_OUTPUT);
    EXPECT_FALSE(e.isTamselException());
    EXPECT_EQ(e.getTamselErrorCode(), 0u);
    EXPECT_EQ(e.getNoteID(), 0u);
    EXPECT_TRUE(e.getDatabase().isNull());
    EXPECT_FALSE(e.isExportException());
    EXPECT_FALSE(e.isImportException());
}

TEST(PymExceptions, InsertsAreNeverFormats) {
    const std::string inserts[4] = {"%n%s", "b", "c", "d"};
    // The first insert goes in as it stands, its own percent signs untouched. %d is copied and
    // uses up no insert, %% gives one percent sign, the next three %s take b, c and d, the fourth
    // finds nothing left and adds nothing, and the lone percent sign at the end stays.
    EXPECT_EQ(PymFormatMessage("%s|%d|%%|%s%s%s%s|%", inserts), "%n%s|%d|%|bcd|%");
}

TEST(PymExceptions, AStatusCarriesItsTextAndCode) {
    PymException layer = PymExceptionFactory::fromStatus(0xC0000020u);
    EXPECT_TRUE(layer.isTamselException());
    EXPECT_EQ(layer.getTamselErrorCode(), 0xC0000020u);
    EXPECT_EQ(message(layer), "Object has not been initialized");
    // 263 has no bits set in its upper half, which marks a status of the groupware interface; the
    // one above belongs to the object layer. Both come back unchanged as the error code.
    PymException memory = PymExceptionFactory::fromStatus(263);
    EXPECT_EQ(memory.getTamselErrorCode(), 263u);
}

TEST(PymExceptions, GettersOfAnEmptyHandleThrowCode51) {
    EmptyException empty;
    EXPECT_EQ(thrownMessage([&] { empty.getMessage(); }), "Attempt to use uninitialized object");
    EXPECT_EQ(thrownMessage([&] { empty.getTamselErrorCode(); }), "Attempt to use uninitialized object");
    EXPECT_EQ(thrownMessage([&] { empty.isTamselException(); }), "Attempt to use uninitialized object");
}

TEST(PymExceptions, ThrownAsTheBaseClassAndSeenAsTheSubclassesWithTheirStreams) {
    PymOutputStream out(PymString("/tmp/out.xml"));
    PymExportException exported =
        PymExceptionFactory::asExport(PymExceptionFactory::fromCode(PYM_ERROR_UNICODE_NEEDS_MEMORY));
    PymExceptionFactory::setStream(exported, out);
    PymExceptionFactory::setNoteId(exported, 0x2E);
    EXPECT_TRUE(exported.isExportException());
    EXPECT_EQ(exported.getNoteID(), 0x2Eu);
    EXPECT_STREQ(exported.getOutputStream().getName().getNativeString(), "/tmp/out.xml");
    try {
        PymThrow(exported);
    } catch (const PymExportException&) {
        FAIL() << "the shared throw routine throws the base class";
    } catch (const PymException& e) {
        // Throwing as the base class loses the export view, but the note ID set before is still
        // there.
        EXPECT_FALSE(e.isExportException());
        EXPECT_EQ(e.getNoteID(), 0x2Eu);
    }
    EXPECT_THROW(PymThrow(exported), PymBase);
}

TEST(PymExceptions, ParserExceptionsKeepWhereTheyArose) {
    // Xerces must be initialised before XMLString::transcode can be used.
    XMLPlatformUtils::Initialize();
    XMLCh* text = XMLString::transcode("bad token");
    XMLCh* file = XMLString::transcode("/data/in.xml");
    // The arguments after the message are the public ID, the system ID, the line and the column;
    // the system ID becomes the input file name.
    SAXParseException sax(text, nullptr, file, 12, 7);
    PymImportException e = PymExceptionFactory::fromParser(sax);
    EXPECT_EQ(e.getLineNumber(), 12u);
    EXPECT_EQ(e.getColumnNumber(), 7u);
    EXPECT_STREQ(e.getInputFileName().getNativeString(), "/data/in.xml");
    EXPECT_EQ(message(e), "bad token");
    EXPECT_TRUE(e.isParserException());
    EXPECT_TRUE(e.isImportException());
    // Strings from transcode belong to the caller; release also sets the pointer to null.
    XMLString::release(&text);
    XMLString::release(&file);

    // The first two codes have texts of their own, while NAMESPACE_ERR falls back to the general
    // one. None of them counts as a parser exception, unlike the SAX one above.
    const std::pair<short, const char*> codes[] = {
        {DOMException::INDEX_SIZE_ERR, "DOMException: invalid index"},
        {DOMException::INUSE_ATTRIBUTE_ERR, "DOMException: attribute to add is in use"},
        {DOMException::NAMESPACE_ERR, "DOMException: unknown error code"},
    };
    for (const auto& [code, expected] : codes) {
        PymImportException d = PymExceptionFactory::fromParser(DOMException(code));
        EXPECT_EQ(message(d), expected);
        EXPECT_FALSE(d.isParserException());
    }
}

TEST(PymStreams, BuffersNamesAndTheirChecks) {
    char buffer[16];
    // For output, a buffer needs a size and a size needs a buffer; null with 0 is the one mixed
    // case allowed, and leaves the buffer to be supplied later. 0x80000000 is one more than a
    // signed 32-bit count can hold. Input has no such case, so null with 0 is refused there.
    EXPECT_EQ(thrownMessage([&] { PymOutputStream s(buffer, 0); }), "Invalid function parameter");
    EXPECT_EQ(thrownMessage([&] { PymOutputStream s(nullptr, 5); }), "Invalid function parameter");
    EXPECT_EQ(thrownMessage([&] { PymOutputStream s(buffer, 0x80000000u); }), "Invalid function parameter");
    EXPECT_EQ(thrownMessage([&] { PymInputStream s(nullptr, 0); }), "Invalid function parameter");
    PymOutputStream allocate(nullptr, 0);
    EXPECT_EQ(allocate.getBuffer(), nullptr);
    EXPECT_EQ(allocate.getBufferByteCount(), 0u);
    PymOutputStream mine(buffer, sizeof buffer);
    EXPECT_EQ(mine.getBuffer(), buffer);
    EXPECT_EQ(mine.getBufferByteCount(), sizeof buffer);
    PymInputStream in(PymString("http://host/a.xml"), true);
    EXPECT_STREQ(in.getName().getNativeString(), "http://host/a.xml");
    PymOutputStream standard;
    EXPECT_TRUE(standard.getName().isNull());
    EXPECT_EQ(standard.getBuffer(), nullptr);
    // What the exporter hands over belongs to the stream from then on.
    auto* made = static_cast<char*>(std::malloc(4));
    // The literal holds a, b, the written zero and its own terminator, exactly 4 bytes. The text
    // therefore ends after ab while the byte count stays 4, as handed over.
    std::memcpy(made, "ab\0", 4);
    // From here the stream owns the block, so the test does not free it.
    PymExceptionFactory::streamBody(allocate)->setBuffer(made, 4);
    EXPECT_STREQ(allocate.getBuffer(), "ab");
    EXPECT_EQ(allocate.getBufferByteCount(), 4u);
}
