#pragma once
// The toolkit's bodies and its internal helpers (not installed): what the exporter and
// importer use to make and throw exceptions and to reach the streams' buffers.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

#include "platform/export.h"
#include "toolkit/api/pym.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkdbbody.h"

XERCES_CPP_NAMESPACE_BEGIN
class InputSource;
class DOMException;
class SAXParseException;
class XMLException;
XERCES_CPP_NAMESPACE_END

inline constexpr std::uint32_t kPymNoMemory = 263;  // the C interface's out-of-memory status

// Every body: the handles' count and the object-layer session held while texts are
// translated.
class PVO_EXPORT PymBody {
public:
    PymBody() = default;
    virtual ~PymBody();
    PymBody(const PymBody&) = delete;
    PymBody& operator=(const PymBody&) = delete;

    // The calling thread's current session when it is initialised with the layer's
    // version, else a private one started here (released with the last releaseSession).
    VkTamselSession* acquireSession();
    // The same without throwing: null and the status when no session could be started.
    VkTamselSession* tryAcquireSession(VKSTATUS* status);
    void releaseSession();

    bool ownsSession = false;
    // Handles of one body may be copied and dropped on several threads at once.
    std::atomic<std::uint32_t> refCount{0};
    VkTamselSession* session = nullptr;
    std::uint32_t sessionUses = 0;
};

// Holds a body's conversion session for a scope.
class PymSessionUse {
public:
    explicit PymSessionUse(PymBody& body) : mBody(body), mSession(body.acquireSession()) {}
    ~PymSessionUse() { mBody.releaseSession(); }
    PymSessionUse(const PymSessionUse&) = delete;
    PymSessionUse& operator=(const PymSessionUse&) = delete;
    VkTamselSession* get() const { return mSession; }

private:
    PymBody& mBody;
    VkTamselSession* mSession;
};

class PVO_EXPORT PymStringBody : public PymBody {
public:
    ~PymStringBody() override;
    std::uint32_t characterCount = 0;
    std::uint32_t gmbcsByteCount = 0;
    char* gmbcsText = nullptr;
    std::uint32_t nativeByteCount = 0;
    char* nativeText = nullptr;
    std::uint32_t unicodeByteCount = 0;
    char* unicodeText = nullptr;
};

class PVO_EXPORT PymSessionBody : public PymBody {
public:
    ~PymSessionBody() override;
    void terminate();
    VkTamselSession vkSession;
    bool initialized = false;
    bool threadMode = false;
    PymString userName;
};

class PVO_EXPORT PymDatabaseBody : public PymBody {
public:
    PymDatabaseBody();
    ~PymDatabaseBody() override;
    // Starts the body's session: 0 or its status.
    VKSTATUS start();
    VkDatabase vkDatabase;
    // Each database body has its own session, so that it outlives the caller's.
    VkTamselSession* vkSession = nullptr;
    bool openedHere = false;
    // An export that finds the database closed opens it through beginUse, which gives
    // true, and ends with endUse: threads sharing the database keep it open for each
    // other, and the last to end closes it. A database the caller opened is left alone
    // (false).
    bool beginUse(const std::function<void()>& open);
    void endUse(const std::function<void()>& close);
    // Made over an object-layer database of the toolkit's own: left to its owner.
    bool wrapsLayer = false;
    std::uint32_t noteHandle = 0;

private:
    std::mutex useLock;
    std::uint32_t users = 0;
};

class PVO_EXPORT PymStreamBody : public PymBody {
public:
    ~PymStreamBody() override;
    // Frees a buffer the body owns and takes this one (allocated with malloc) as its own.
    void setBuffer(void* buffer, std::uint32_t byteCount);
    void* buffer = nullptr;
    std::uint32_t bufferByteCount = 0;
    bool bufferSpecified = false;
    bool ownsBuffer = false;
    XERCES_CPP_NAMESPACE::InputSource* inputSource = nullptr;
    bool isURI = false;
    PymString name;
};

class PVO_EXPORT PymExceptionBody : public PymBody {
public:
    PymDatabase database;
    PymString message;
    PymString inputFileName;
    PymStream* stream = nullptr;  // a copy of the export's or import's stream handle, owned
    std::uint32_t columnNumber = 0;
    std::uint32_t lineNumber = 0;
    std::uint32_t noteId = 0;
    std::uint32_t tamselStatus = 0;
    bool parserError = false;
    ~PymExceptionBody() override;
};

// How the toolkit makes, fills and throws its exceptions.
class PVO_EXPORT PymExceptionFactory {
public:
    static PymException fromCode(PYM_ERROR_CODE code, const char16_t* i1 = nullptr, const char16_t* i2 = nullptr,
                                 const char16_t* i3 = nullptr, const char16_t* i4 = nullptr);
    static PymException fromStatus(std::uint32_t status, const char16_t* i1 = nullptr, const char16_t* i2 = nullptr,
                                   const char16_t* i3 = nullptr, const char16_t* i4 = nullptr);
    // The same body, seen as an export or an import exception.
    static PymExportException asExport(const PymException& e);
    static PymImportException asImport(const PymException& e);
    static PymImportException fromParser(const XERCES_CPP_NAMESPACE::DOMException& e);
    static PymImportException fromParser(const XERCES_CPP_NAMESPACE::SAXParseException& e);
    static PymImportException fromParser(const XERCES_CPP_NAMESPACE::XMLException& e);
    static void setDatabase(PymException& e, const PymDatabase& database);
    static void setStream(PymException& e, const PymStream& stream);
    static void setNoteId(PymException& e, std::uint32_t noteId);
    static void setMessage(PymException& e, const PymString& message);
    // Where in the input a failure that is not the parser's met its element.
    static void setLocation(PymException& e, const PymString& file, std::uint32_t line);
    static PymStreamBody* streamBody(const PymStream& stream) { return stream.streamBody(); }
    static PymOutputStream asOutput(const PymStream& stream);
    static PymInputStream asInput(const PymStream& stream);
    // A run refused because the same object's run is under way: code 50 ("Invalid function
    // parameter: the <object> is busy").
    static PymException busy(const char* object);
};

// One run of an exporter or importer, marked on the object's flag while it lasts (a run's
// state lives in the object's members): not entered when a run of the object is under way,
// as when a run's own handler starts another on it.
class PymRunMark {
public:
    explicit PymRunMark(std::atomic<bool>& running) : running_(running), entered_(!running.exchange(true)) {}
    ~PymRunMark() {
        if (entered_) running_ = false;
    }
    PymRunMark(const PymRunMark&) = delete;
    PymRunMark& operator=(const PymRunMark&) = delete;
    bool entered() const { return entered_; }

private:
    std::atomic<bool>& running_;
    const bool entered_;
};

// Throws a copy of the exception as a PymException, whatever class it was made as.
[[noreturn]] PVO_EXPORT void PymThrow(const PymException& e);
[[noreturn]] PVO_EXPORT void PymThrowCode(PYM_ERROR_CODE code);
[[noreturn]] PVO_EXPORT void PymThrowStatus(std::uint32_t status);

// Message formatting: each "%s" takes the next insert, "%%" is a percent sign, anything
// else is kept as it stands, so a status text can never act as a format.
PVO_EXPORT std::string PymFormatMessage(const char* text, const std::string inserts[4]);

// UTF-16 and the platform's native text (UTF-8) through the XML parser's transcoder;
// false when the text cannot be translated.
PVO_EXPORT bool PymUnicodeToNative(const char16_t* text, std::uint32_t units, std::string* out);
PVO_EXPORT bool PymNativeToUnicode(const char* text, std::uint32_t bytes, std::u16string* out);

// Whether the program runs with a server's own identity (its server and user key files
// are one file).
PVO_EXPORT bool PymRunsAsServer(VkTamselSession& session);
