// Exceptions, their message table, and how the toolkit makes and throws them.

#include <cstring>

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "toolkit/api/pymbody.h"
#include "toolkit/cppapi/error.h"

XERCES_CPP_NAMESPACE_USE

namespace {

const char* const kMessages[70] = {
    "Unknown element: <%s>",
    "Unknown <%s> attribute: %s",
    "Unknown <%s> attribute value: %s='%s'",
    "Invalid <%s> attribute value: %s='%s'",
    "Invalid %s attribute value: %s",
    "Element <%s> must contain a value",
    "<%s> must have %s attribute",
    "<%s> must have %s or %s attribute",
    "<%s> cannot have more than one attribute",
    "Unexpected <%s> child element: %s",
    "Unknown <%s> child element: <%s>",
    "<%s> must contain <%s> element",
    "<%s> must contain <%s> or <%s> element",
    "<%s> must contain at least one child element",
    "<%s> contains too many child elements",
    "<%s> cannot contain child elements",
    "Unable to access %s record to update <%s> attributes",
    "Use of %s='%s' attribute requires %s attribute",
    "Use of %s='%s' attribute requires %s or %s attribute",
    "Use of <%s> %s attribute is not valid with <%s> child element",
    "<%s> must have %s attribute or contain <%s> element",
    "<%s> within <%s> is limited to containing only <%s>",
    "Invalid boolean attribute value (must be 'true' or 'false'): %s",
    "Invalid border width attribute value: %s",
    "<datetime> value is not a valid ISO 8601 date/time string: %s",
    "Number value is invalid or too large: %s",
    "Hexadecimal number value is invalid or too large: %s",
    "Hexadecimal byte stream contains invalid data or is too large to store in a single note item",
    "Base64 byte stream contains invalid data or is too large to store in a single note item",
    "Length value is invalid: %s",
    "Invalid unid (universal ID) value: %s",
    "<%s> attribute value %s='%s': no <pardef> with this id has been defined",
    "<code> element <%s> cannot be used in <%s> elements",
    "<code> event='%s' is not a valid <%s> event",
    "<code> event='%s' attribute cannot be used with <%s> elements in <%s> elements",
    "<document> must be response or conflict to have parent attribute",
    "Response or conflict <document> must have parent attribute",
    "<%s> %s must be specified as either an attribute or <formula> element",
    "<%s> %s cannot be specified using both an attribute and <formula> element",
    "<%s> must have either an imageref name attribute or imageref <formula> element",
    "<%s> cannot have both an imageref name attribute and imageref <formula> element",
    "A table cannot have more than 256 columns",
    "Maximum table width exceeded",
    "<field> attribute %s cannot be used with %s fields",
    "Cannot replace existing ACL entry",
    "<gif>, <jpeg>, or <imageref> was not created properly in <%s> from <%s>",
    "<note> class attribute must match class of note to be replaced",
    "<%s> key attribute value is already defined: %s",
    "<%s> element must have a name or alias attribute",
    "Invalid PYM_ERROR_CODE value",
    "Invalid function parameter",
    "Attempt to use uninitialized object",
    "Function not yet implemented",
    "No database specified",
    "PymString: error while translating from Unicode to native character set",
    "Cannot create output file",
    "Unknown Pym class library error",
    "Internal Pym class library error: %s",
    "Designer access level is required to access design elements",
    "Cannot access design elements because the database design is hidden",
    "A user name must be specified for applications running on a Orvik server",
    "Applications running on a Orvik server cannot re-create an existing database",
    "PymSession is not initialized",
    "Cannot access a remote database when a user name is specified",
    "Missing namespace for root element",
    "Root element is in an unsupported namespace: %s",
    "PYMOUTPUTCHARSET_UNICODE is only supported when exporting to a memory buffer",
    "Root element must have a version attribute",
    "Unsupported Pym version: %s",
    "Cannot write output file: %s",
};

const char* const kDomMessages[11] = {
    "DOMException: unknown error code",
    "DOMException: invalid index",
    "DOMException: text too large for DOMString",
    "DOMException: cannot insert node here",
    "DOMException: node isn't from this document",
    "DOMException: invalid character",
    "DOMException: no data allowed for this node",
    "DOMException: cannot modify this object",
    "DOMException: node not found",
    "DOMException: unsupported object",
    "DOMException: attribute to add is in use",
};

std::string native(const char16_t* text) {
    std::string out;
    if (text && !PymUnicodeToNative(text, static_cast<std::uint32_t>(std::char_traits<char16_t>::length(text)), &out))
        out.clear();
    return out;
}

PymExceptionBody* newBody(const char* text, const char16_t* i1, const char16_t* i2, const char16_t* i3,
                          const char16_t* i4) {
    auto* b = new PymExceptionBody;
    if (text && *text) {
        const std::string inserts[4] = {native(i1), native(i2), native(i3), native(i4)};
        b->message = PymString(PymFormatMessage(text, inserts).c_str());
    }
    return b;
}

PymExceptionBody* newStatusBody(std::uint32_t status, const char16_t* i1, const char16_t* i2, const char16_t* i3,
                                const char16_t* i4) {
    char text[512] = "";
    {
        // Texts of the groupware interface need it started; without a session the
        // object layer's own table still answers.
        PymBody holder;
        VKSTATUS ignored = 0;
        bool held = holder.tryAcquireSession(&ignored) != nullptr;
        try {
            VkGetStatusText(status, text, sizeof text);
        } catch (...) {
            text[0] = 0;
        }
        if (held) holder.releaseSession();
    }
    PymExceptionBody* b = newBody(text, i1, i2, i3, i4);
    b->tamselStatus = status;
    return b;
}

}  // namespace

const char* PymErrorMessage(std::int32_t code) {
    return code >= 0 && code <= 69 ? kMessages[code] : kMessages[PYM_ERROR_INVALID_CODE];
}

std::string PymFormatMessage(const char* text, const std::string inserts[4]) {
    std::string out;
    int next = 0;
    for (const char* p = text; p && *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < 4) out += inserts[next];
            ++next;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// ---- bodies ----------------------------------------------------------------------------

PymExceptionBody::~PymExceptionBody() { delete stream; }

// ---- PymException ----------------------------------------------------------------------

PymException::PymException(PYM_ERROR_CODE code, const char16_t* i1, const char16_t* i2, const char16_t* i3,
                           const char16_t* i4)
    : PymHandle(newBody(PymErrorMessage(code), i1, i2, i3, i4)) {}

PymException::PymException(std::uint32_t status, const char16_t* i1, const char16_t* i2, const char16_t* i3,
                           const char16_t* i4)
    : PymHandle(newStatusBody(status, i1, i2, i3, i4)) {}

PymException::~PymException() = default;

PymExceptionBody* PymException::exceptionBody() const {
    auto* b = static_cast<PymExceptionBody*>(getBody());
    if (!b) PymThrowCode(PYM_ERROR_UNINITIALIZED_OBJECT);
    return b;
}

PymString PymException::getMessage() const { return exceptionBody()->message; }

PymDatabase PymException::getDatabase() const { return exceptionBody()->database; }

std::uint32_t PymException::getNoteID() const { return exceptionBody()->noteId; }

std::uint32_t PymException::getTamselErrorCode() const { return exceptionBody()->tamselStatus; }

bool PymException::isTamselException() const { return exceptionBody()->tamselStatus != 0; }

bool PymException::isExportException() const { return false; }

bool PymException::isImportException() const { return false; }

PymOutputStream PymExportException::getOutputStream() const {
    PymExceptionBody* b = exceptionBody();
    return b->stream ? PymExceptionFactory::asOutput(*b->stream) : PymOutputStream();
}

std::uint32_t PymImportException::getLineNumber() const { return exceptionBody()->lineNumber; }

std::uint32_t PymImportException::getColumnNumber() const { return exceptionBody()->columnNumber; }

PymString PymImportException::getInputFileName() const { return exceptionBody()->inputFileName; }

PymInputStream PymImportException::getInputStream() const {
    PymExceptionBody* b = exceptionBody();
    return b->stream ? PymExceptionFactory::asInput(*b->stream) : PymInputStream();
}

bool PymImportException::isParserException() const { return exceptionBody()->parserError; }

// ---- factory and throwing --------------------------------------------------------------

PymException PymExceptionFactory::fromCode(PYM_ERROR_CODE code, const char16_t* i1, const char16_t* i2,
                                           const char16_t* i3, const char16_t* i4) {
    return PymException(code, i1, i2, i3, i4);
}

PymException PymExceptionFactory::fromStatus(std::uint32_t status, const char16_t* i1, const char16_t* i2,
                                             const char16_t* i3, const char16_t* i4) {
    return PymException(status, i1, i2, i3, i4);
}

PymExportException PymExceptionFactory::asExport(const PymException& e) {
    PymExportException out;
    out.setBody(e.getBody());
    return out;
}

PymImportException PymExceptionFactory::asImport(const PymException& e) {
    PymImportException out;
    out.setBody(e.getBody());
    return out;
}

PymImportException PymExceptionFactory::fromParser(const DOMException& e) {
    short code = e.code;
    PymImportException out;
    out.setBody(newBody(kDomMessages[code >= 1 && code <= 10 ? code : 0], nullptr, nullptr, nullptr, nullptr));
    return out;
}

PymImportException PymExceptionFactory::fromParser(const SAXParseException& e) {
    PymImportException out;
    auto* b = new PymExceptionBody;
    out.setBody(b);
    b->parserError = true;
    b->lineNumber = static_cast<std::uint32_t>(e.getLineNumber());
    b->columnNumber = static_cast<std::uint32_t>(e.getColumnNumber());
    b->message = PymString(reinterpret_cast<const unsigned short*>(e.getMessage()));
    b->inputFileName = PymString(reinterpret_cast<const unsigned short*>(e.getSystemId()));
    return out;
}

PymImportException PymExceptionFactory::fromParser(const XMLException& e) {
    PymImportException out;
    auto* b = new PymExceptionBody;
    out.setBody(b);
    b->parserError = true;
    b->lineNumber = static_cast<std::uint32_t>(e.getSrcLine());
    b->message = PymString(reinterpret_cast<const unsigned short*>(e.getMessage()));
    b->inputFileName = PymString(e.getSrcFile());
    return out;
}

void PymExceptionFactory::setDatabase(PymException& e, const PymDatabase& database) {
    e.exceptionBody()->database = database;
}

void PymExceptionFactory::setStream(PymException& e, const PymStream& stream) {
    PymExceptionBody* b = e.exceptionBody();
    delete b->stream;
    b->stream = new PymStream(stream);
}

void PymExceptionFactory::setNoteId(PymException& e, std::uint32_t noteId) { e.exceptionBody()->noteId = noteId; }

void PymExceptionFactory::setMessage(PymException& e, const PymString& message) {
    e.exceptionBody()->message = message;
}

PymException PymExceptionFactory::busy(const char* object) {
    PymException failure = fromCode(PYM_ERROR_INVALID_PARAMETER);
    const std::string text = failure.getMessage().getNativeString();
    setMessage(failure, PymString((text + ": the " + object + " is busy").c_str()));
    return failure;
}

void PymExceptionFactory::setLocation(PymException& e, const PymString& file, std::uint32_t line) {
    PymExceptionBody* b = e.exceptionBody();
    b->inputFileName = file;
    b->lineNumber = line;
    b->columnNumber = 0;
}

PymOutputStream PymExceptionFactory::asOutput(const PymStream& stream) {
    PymOutputStream out;
    out.setBody(stream.getBody());
    return out;
}

PymInputStream PymExceptionFactory::asInput(const PymStream& stream) {
    PymInputStream out;
    out.setBody(stream.getBody());
    return out;
}

void PymThrow(const PymException& e) { throw PymException(e); }

void PymThrowCode(PYM_ERROR_CODE code) { PymThrow(PymExceptionFactory::fromCode(code)); }

void PymThrowStatus(std::uint32_t status) { PymThrow(PymExceptionFactory::fromStatus(status)); }
