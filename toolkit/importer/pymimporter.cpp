// PymImporter: the object, one import run with its parser, the target database, the
// root checks and dispatch, and the conversion of every failure into one exception.

#include "toolkit/importer/pymimporter.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/StdInInputSource.hpp>
#include <xercesc/framework/URLInputSource.hpp>
#include <xercesc/framework/XMLGrammarPool.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLURL.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/importer/design_readers.h"
#include "toolkit/importer/importstate.h"
#include "toolkit/importer/parse.h"
#include "toolkit/importer/readers.h"

// The tree's own DOM-style names are the importer's; the parser's are named one by one.
using XERCES_CPP_NAMESPACE::DOMException;
using XERCES_CPP_NAMESPACE::ErrorHandler;
using XERCES_CPP_NAMESPACE::InputSource;
using XERCES_CPP_NAMESPACE::LocalFileInputSource;
using XERCES_CPP_NAMESPACE::Locator;
using XERCES_CPP_NAMESPACE::MemBufInputSource;
using XERCES_CPP_NAMESPACE::SAXParseException;
using XERCES_CPP_NAMESPACE::SecurityManager;
using XERCES_CPP_NAMESPACE::StdInInputSource;
using XERCES_CPP_NAMESPACE::URLInputSource;
using XERCES_CPP_NAMESPACE::XercesDOMParser;
using XERCES_CPP_NAMESPACE::XMLEntityResolver;
using XERCES_CPP_NAMESPACE::XMLException;
using XERCES_CPP_NAMESPACE::XMLGrammarPool;
using XERCES_CPP_NAMESPACE::XMLPlatformUtils;
using XERCES_CPP_NAMESPACE::XMLResourceIdentifier;
using XERCES_CPP_NAMESPACE::XMLUni;
using XERCES_CPP_NAMESPACE::XMLURL;
using namespace pymimport;

// The document type definition built into the library, the same text as the installed copy.
extern const char* const kPymBuiltInDtd;
extern const char* const kPymInstalledDtd;

namespace {

const char16_t kDtdName[] = u"orvik.dtd";

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- what an interrupted run leaves --------------------------------------------------------

const char kBuildMark[] = ".import-";
const char* const kStoreSides[] = {"-wal", "-shm", "-journal"};

// The database file a run builds (beside an old one, or where there was none), removed
// with the store's files beside it when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the process
// meanwhile. Only where those signals would end the process anyway: a caller's own handler
// is left alone.
char gBuilding[4096];
volatile std::sig_atomic_t gArmed = 0;
const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kInterruptCount = sizeof kInterrupts / sizeof kInterrupts[0];
struct sigaction gPrevious[kInterruptCount];
bool gHandled[kInterruptCount];

// A run into a database it did not make holds such a signal until the unit it is storing
// is stored, and then ends: the links of what it stored are fixed up and made durable
// first, as after a failure, and the signal ends the process after all. A second signal
// ends it at once.
volatile std::sig_atomic_t gDeferring = 0;
volatile std::sig_atomic_t gPending = 0;

// Thrown at the next unit once a held signal came; never leaves the importer.
struct InterruptedRun {};

void onInterrupt(int signal) {
    if (!gArmed && gDeferring && !gPending) {
        gPending = signal;
        return;
    }
    if (gArmed) {
        gArmed = 0;
        // With the temporary file the store may be making it under.
        zphDbRemoveUnfinished(gBuilding);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void catchInterrupts() {
    for (int i = 0; i < kInterruptCount; ++i) {
        if (gHandled[i]) continue;
        struct sigaction previous {};
        if (::sigaction(kInterrupts[i], nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) continue;
        struct sigaction mine {};
        mine.sa_handler = onInterrupt;
        // A held signal returns to the run: the call it came in goes on rather than fail.
        mine.sa_flags = SA_RESTART;
        sigemptyset(&mine.sa_mask);
        gHandled[i] = ::sigaction(kInterrupts[i], &mine, &gPrevious[i]) == 0;
    }
}

// The signals are blocked while the name is set: one that came meanwhile would only be
// held, and the run would end keeping the file. One held before (while the file was read)
// ends the run here, before anything is made.
void armInterruptCleanup(const std::string& file) {
    if (file.empty() || file.size() >= sizeof gBuilding) return;
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    for (int signal : kInterrupts) sigaddset(&interrupts, signal);
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &before);
    std::memcpy(gBuilding, file.c_str(), file.size() + 1);
    catchInterrupts();
    const bool held = gPending != 0;
    if (!held) gArmed = 1;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (held) throw InterruptedRun{};
}

void deferInterrupts() {
    gPending = 0;
    catchInterrupts();
    gDeferring = 1;
}

// The signal a run held, passed on now that the run has ended: with the caller's own
// disposition back in place, it ends the process as it would have.
void raiseHeldInterrupt() {
    int signal = gPending;
    gPending = 0;
    if (signal) std::raise(signal);
}

void disarmInterruptCleanup() {
    gArmed = 0;
    gDeferring = 0;
    for (int i = 0; i < kInterruptCount; ++i)
        if (gHandled[i]) {
            ::sigaction(kInterrupts[i], &gPrevious[i], nullptr);
            gHandled[i] = false;
        }
}

// The databases that killed runs of processes no longer running built beside this one,
// and the files the store was making any of them under.
void removeLeftBuilds(const std::string& database) {
    zphDbRemoveAbandoned(database.c_str());
    std::size_t slash = database.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : database.substr(0, slash + 1);
    std::string prefix = (slash == std::string::npos ? database : database.substr(slash + 1)) + kBuildMark;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> left;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // The process id, then the store's own endings (its journals, its temporary name).
        std::string rest = name.substr(prefix.size());
        rest.resize(std::min(rest.size(), rest.find_first_not_of("0123456789")));
        if (rest.empty() || rest.size() > 9) continue;
        pid_t pid = static_cast<pid_t>(std::stol(rest));
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::string file = (slash == std::string::npos ? std::string() : folder) + prefix + rest;
        if (std::find(left.begin(), left.end(), file) == left.end()) left.push_back(file);
    }
    ::closedir(dir);
    for (const std::string& file : left) {
        // The store deletes only a database that nobody holds.
        if (fileExists(file)) zphDbDelete(file.c_str());
        else
            for (const char* side : kStoreSides) ::unlink((file + side).c_str());
        zphDbRemoveAbandoned(file.c_str());
    }
}

// Reports every parser error and fatal error by throwing it; warnings are ignored.
class PymErrorHandler : public ErrorHandler {
public:
    explicit PymErrorHandler(bool ignoreWarnings) : mIgnoreWarnings(ignoreWarnings) {}
    void warning(const SAXParseException& e) override {
        if (!mIgnoreWarnings) error(e);
    }
    void error(const SAXParseException& e) override { throw SAXParseException(e); }
    void fatalError(const SAXParseException& e) override { throw SAXParseException(e); }
    void resetErrors() override {}

private:
    bool mIgnoreWarnings;
};

// The language's DTD is found beside the document, else installed with the toolkit, else
// the copy built into the library. Nothing else is ever fetched: any other external
// entity or DTD is refused as a parse error.
class PymEntityResolver : public XMLEntityResolver {
public:
    explicit PymEntityResolver(UnitParser& parser) : mParser(parser) {}
    InputSource* resolveEntity(XMLResourceIdentifier* id) override { return mParser.counted(resolve(id), true); }

private:
    InputSource* resolve(XMLResourceIdentifier* id) {
        Text system = id->getSystemId() ? Text(id->getSystemId()) : Text();
        std::size_t slash = system.find_last_of(u'/');
        Text base = slash == Text::npos ? system : system.substr(slash + 1);
        if (id->getResourceIdentifierType() == XMLResourceIdentifier::ExternalEntity && base == kDtdName) {
            std::string beside = besideDocument(id->getBaseURI());
            if (!beside.empty() && fileExists(beside)) return new LocalFileInputSource(fromNative(beside).c_str());
            std::string installed = kPymInstalledDtd;
            if (fileExists(installed)) return new LocalFileInputSource(fromNative(installed).c_str());
            return new MemBufInputSource(reinterpret_cast<const XMLByte*>(kPymBuiltInDtd), std::strlen(kPymBuiltInDtd),
                                         kDtdName, false);
        }
        Text message = u"External entity refused: " + system;
        throw SAXParseException(message.c_str(), id->getPublicId(), id->getSystemId(),
                                id->getLocator() ? id->getLocator()->getLineNumber() : 0,
                                id->getLocator() ? id->getLocator()->getColumnNumber() : 0);
    }

    static std::string besideDocument(const XMLCh* baseUri) {
        if (!baseUri || !*baseUri) return std::string();
        std::string base = toNative(baseUri);
        if (base.rfind("file://", 0) == 0) base = base.substr(7);
        std::size_t slash = base.find_last_of('/');
        return slash == std::string::npos ? std::string("orvik.dtd") : base.substr(0, slash + 1) + "orvik.dtd";
    }

    UnitParser& mParser;
};

// The object layer's throw mode of the calling thread, put back however the run ends.
class ThrowModeGuard {
public:
    ThrowModeGuard() : mSaved(VkGetThrowMode()) { VkSetThrowMode(true); }
    ~ThrowModeGuard() { VkSetThrowMode(mSaved); }
    ThrowModeGuard(const ThrowModeGuard&) = delete;
    ThrowModeGuard& operator=(const ThrowModeGuard&) = delete;

private:
    bool mSaved;
};

}  // namespace

// ---- the object ----------------------------------------------------------------------------

PymImporter::PymImporter(const PymSession& s) {
    init();
    parserPlatformReady = false;
    session = s;
    if (!session.isInitialized())
        throwException(PymExceptionFactory::asImport(PymExceptionFactory::fromCode(PYM_ERROR_SESSION_NOT_INITIALIZED)));
}

PymImporter::~PymImporter() {
    free();
    if (parserPlatformReady) XMLPlatformUtils::Terminate();
}

void PymImporter::init() {
    database = nullptr;
    closeDatabase = false;
    databaseCreated = false;
    keepUnids = false;
    targetNoteHandle = 0;
    keyMap = nullptr;
    unidMap = nullptr;
    linkNoteList = nullptr;
    note = nullptr;
    noteUnid = nullptr;
    noteKeyUnid = nullptr;
    unidChanged = false;
    noteHasLinks = false;
    deletedItems = nullptr;
    placeholderSubforms = nullptr;
}

void PymImporter::freeUnid() {
    delete noteUnid;
    noteUnid = nullptr;
}

// Every step runs, whatever an earlier one met; the run's own error is the one the caller
// sees, so a failure here is dropped rather than raised over it. The result tells whether
// the run's notes were made durable.
std::uint16_t PymImporter::free() {
    try {
        fixupUnids();
    } catch (...) {}
    ZSTATUS durable = 0;
    if (database && database->IsOpen() && database->GetDatabaseBody()->IsNoCommit())
        durable = zphDbMakeDurable(database->GetDatabaseHandle(true));
    delete keyMap;
    keyMap = nullptr;
    delete linkNoteList;
    linkNoteList = nullptr;
    delete unidMap;
    unidMap = nullptr;
    try {
        releaseHeldSubforms();
    } catch (...) {}
    delete designState;
    designState = nullptr;
    if (placeholderSubforms) {
        // Each one goes on its own, whatever the one before it met.
        for (std::uint32_t i = 0; database && i < placeholderSubforms->GetCount(); ++i) {
            try {
                vk(database->DeleteSubform((*placeholderSubforms)[i].GetText()));
            } catch (...) {}
        }
        delete placeholderSubforms;
        placeholderSubforms = nullptr;
    }
    if (database) {
        if (closeDatabase) {
            try {
                database->Close();
            } catch (...) {}
            closeDatabase = false;
        }
        delete database;
        database = nullptr;
    }
    input = PymInputStream();
    note = nullptr;
    noteKeyUnid = nullptr;
    deletedItems = nullptr;
    freeUnid();
    return durable;
}

void PymImporter::throwException(const PymImportException& e) {
    PymImportException copy(e);
    PymException& base = copy;
    if (!input.isNull()) PymExceptionFactory::setStream(base, input);
    if (database) PymExceptionFactory::setDatabase(base, PymDatabase(*database));
    free();
    finishRecreate(false);
    raiseHeldInterrupt();
    throw copy;
}

// The database a recreate built beside the old one takes the old one's place when the run
// succeeded, and is deleted when it failed: the old file is then as it was.
void PymImporter::finishRecreate(bool succeeded) {
    RecreateBeside made = recreateBeside;
    recreateBeside = RecreateBeside();
    if (made.file.empty()) {
        disarmInterruptCleanup();
        return;
    }
    bool moved = succeeded && std::rename(made.file.c_str(), made.old.c_str()) == 0;
    if (moved)
        for (const char* side : {"-wal", "-shm"}) ::unlink((made.old + side).c_str());
    else zphDbDelete(made.file.c_str());
    disarmInterruptCleanup();
    if (made.hold) zphDbRelease(made.hold);
    if (succeeded && !moved) throwException(PymExceptionFactory::asImport(PymExceptionFactory::fromStatus(ZERR_DISK)));
}

double PymImporter::getSchemaVersion() { return PymBase::getSchemaVersion(); }

void PymImporter::importPym(const PymInputStream& in) { importPym(in, nullptr, nullptr); }

void PymImporter::importPym(const PymInputStream& in, const PymDatabase& db) { importPym(in, &db, nullptr); }

void PymImporter::importPym(const PymInputStream& in, const PymString& name) { importPym(in, nullptr, &name); }

void PymImporter::importPym(const PymInputStream& in, const PymDatabase* db, const PymString* name) {
    // A run's handler that imports with this importer would take the running import's
    // database and notes from under it: refused before anything of the object is touched.
    const PymRunMark mark(running);
    if (!mark.entered()) throw PymExceptionFactory::asImport(PymExceptionFactory::busy("importer"));
    input = in;
    PymImportException converted = PymExceptionFactory::asImport(PymExceptionFactory::fromCode(PYM_ERROR_UNKNOWN));
    {
        ThrowModeGuard mode;
        try {
            run(db, name);
            // Notes that could not be made durable are a failure of the run.
            zcheck(free());
            finishRecreate(true);
            raiseHeldInterrupt();
            return;
        } catch (VKSTATUS status) {
            converted = PymExceptionFactory::asImport(PymExceptionFactory::fromStatus(status));
        } catch (std::uint16_t status) {
            converted = PymExceptionFactory::asImport(PymExceptionFactory::fromStatus(status));
        } catch (PYM_ERROR_CODE code) {
            converted = PymExceptionFactory::asImport(PymExceptionFactory::fromCode(code));
        } catch (const PymImportException& e) {
            converted = e;
        } catch (const PymException& e) {
            converted = PymExceptionFactory::asImport(e);
        } catch (const SAXParseException& e) {
            converted = PymExceptionFactory::fromParser(e);
        } catch (const XMLException& e) {
            converted = PymExceptionFactory::fromParser(e);
        } catch (const DOMException& e) {
            converted = PymExceptionFactory::fromParser(e);
        } catch (const std::bad_alloc&) {
            converted = PymExceptionFactory::asImport(PymExceptionFactory::fromStatus(kPymNoMemory));
        } catch (...) {}
    }
    // A reader's failure names the file and the line of its element, as the parser's do.
    if (!converted.isParserException() && failureLine) {
        PymStreamBody* stream = PymExceptionFactory::streamBody(input);
        PymString file = !stream->name.isNull() ? stream->name
                         : stream->inputSource
                             ? PymString(reinterpret_cast<const unsigned short*>(stream->inputSource->getSystemId()))
                         : stream->bufferSpecified || stream->buffer ? PymString("PymImporter")
                                                                     : PymString("stdin");
        PymExceptionFactory::setLocation(converted, file, failureLine);
    }
    throwException(converted);
}

// ---- the run -------------------------------------------------------------------------------

// One reading of the file; the checking one has no sink.
struct PymImporter::Reading : UnitParser::Sink {
    Reading(PymImporter& importer, const PymDatabase* target, DatabasePass pass)
        : importer(importer), target(target), pass(pass) {}

    bool rootStarted(DOMElement* root) override {
        return guarded(root, [&] {
            importer.checkRoot(root);
            const bool first = pass == DatabasePass::All || pass == DatabasePass::Early;
            if (first) importer.openTarget(target);
            isDatabase = isNamed(root, u"database");
            if (isDatabase) importer.beginDatabase(root, first);
            return isDatabase;
        });
    }

    void unit(DOMElement* unit) override {
        if (gPending) throw InterruptedRun{};
        guarded(unit, [&] {
            if (importer.pruneUnknownNamespaces(unit, true)) importer.processDatabaseChild(unit, pass);
            return true;
        });
    }

    void rootEnded(DOMElement* root) override {
        guarded(root, [&] {
            if (isDatabase) {
                if (pass == DatabasePass::All || pass == DatabasePass::Rest) importer.endDatabase(root);
            } else {
                importer.pruneUnknownNamespaces(root, false);
                importer.processTopLevel(root);
            }
            return true;
        });
    }

    // A failure names the line of the element last read, else of the unit.
    template <typename F>
    bool guarded(DOMElement* element, F&& f) {
        startReading();
        try {
            return f();
        } catch (...) {
            std::uint32_t line = parser ? parser->lineOf(lastRead()) : 0;
            importer.failureLine = line ? line : parser ? parser->lineOf(element) : 0;
            throw;
        }
    }

    PymImporter& importer;
    const PymDatabase* target;
    DatabasePass pass;
    UnitParser* parser = nullptr;
    bool isDatabase = false;
};

void PymImporter::run(const PymDatabase* db, const PymString* name) {
    if (!session.isInitialized()) PymThrowCode(PYM_ERROR_SESSION_NOT_INITIALIZED);

    if (!parserPlatformReady) {
        XMLPlatformUtils::Initialize();
        parserPlatformReady = true;
    }
    delete database;
    database = nullptr;
    targetNoteHandle = 0;
    databaseName = name ? *name : PymString();
    keyMap = new PymKeyMap;
    linkNoteList = new PymNoteList;
    unidMap = new PymUnidMap;
    delete designState;
    designState = new PymDesignState;
    failureLine = 0;
    deferInterrupts();

    // The file is read whole before the database is touched, so that a malformed file
    // never leaves a re-created, empty database in place of the old one; then once more,
    // building and importing one unit at a time.
    PymStreamBody* stream = PymExceptionFactory::streamBody(input);
    if (!stream->inputSource && !(stream->bufferSpecified || stream->buffer) && stream->name.isNull()) {
        // Standard input is read once, and kept for the second reading.
        keptInput.clear();
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) keptInput.append(chunk, n);
    }
    if (read(nullptr)) {
        Reading early(*this, db, DatabasePass::Early), subforms(*this, db, DatabasePass::Subforms),
            rest(*this, db, DatabasePass::Rest);
        read(&early);
        read(&subforms);
        read(&rest);
    } else {
        Reading all(*this, db, DatabasePass::All);
        read(&all);
    }
    keptInput.clear();
}

bool PymImporter::read(Reading* reading) {
    PymStreamBody* stream = PymExceptionFactory::streamBody(input);
    UnitParser parser(reading);
    if (reading) reading->parser = &parser;
    PymErrorHandler handler(true);
    PymEntityResolver resolver(parser);
    SecurityManager security;
    parser.setValidationScheme(options.getUseValidatingParser() ? XercesDOMParser::Val_Always
                                                                : XercesDOMParser::Val_Never);
    parser.setErrorHandler(&handler);
    parser.setXMLEntityResolver(&resolver);
    parser.setDisableDefaultEntityResolution(true);
    parser.setSecurityManager(&security);
    parser.setCreateEntityReferenceNodes(false);

    auto parse = [&](InputSource& source) {
        std::unique_ptr<InputSource> counted(parser.counted(&source, false));
        parser.parse(*counted);
    };
    if (stream->inputSource) {
        parse(*stream->inputSource);
    } else if (stream->bufferSpecified || stream->buffer) {
        MemBufInputSource source(static_cast<const XMLByte*>(stream->buffer), stream->bufferByteCount, u"PymImporter",
                                 false);
        parse(source);
    } else if (stream->name.isNull()) {
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(keptInput.data()), keptInput.size(), u"stdin", false);
        parse(source);
    } else if (stream->isURI) {
        // Local files only: no other scheme is ever fetched.
        Text uri(reinterpret_cast<const char16_t*>(stream->name.getUnicodeString()));
        XMLURL url;
        if (!XMLURL::parse(uri.c_str(), url) || url.getProtocol() != XMLURL::File) fail(PYM_ERROR_INVALID_PARAMETER);
        URLInputSource source(url);
        parse(source);
    } else {
        Text path(reinterpret_cast<const char16_t*>(stream->name.getUnicodeString()));
        LocalFileInputSource source(path.c_str());
        parse(source);
    }
    if (!reading) {
        progressTotal = parser.unitCount();
        progressDone = 0;
    }
    return parser.lateSharedFields() || parser.lateSubforms();
}

// The target the caller named, opened once the root was found sound.
void PymImporter::openTarget(const PymDatabase* db) {
    if (!db) return;
    database = new VkDatabase(db->getVkDatabase());
    targetNoteHandle = db->databaseBody() ? db->databaseBody()->noteHandle : 0;
    if (targetNoteHandle == 0) openDatabase(*database);
}
bool PymImporter::openDatabase(VkDatabase& db) {
    keepUnids = false;
    databaseCreated = false;
    closeDatabase = false;
    PymString user = session.getSpecifiedUserName();
    VkTamselSession* vkSession = session.getTamselSession();
    PYMCREATEDBOPTION option = options.getCreateDbOption();
    auto checkRemote = [&] {
        if (!user.isNull() && db.IsRemote()) fail(PYM_ERROR_REMOTE_WITH_USER);
    };
    VkString path = db.GetFilepath();
    std::string native(path.GetTextPtr() ? path.GetTextPtr() : "", path.GetByteCount());
    char directory[4096] = {};
    std::string old = native.empty() || native[0] == '/' || zphGetDataDirectory(directory, sizeof directory)
                          ? native
                          : std::string(directory) + "/" + native;
    bool local = !native.empty() && db.GetServer().IsNull();
    if (local) removeLeftBuilds(old);
    if (option != PYMCREATEDBOPTION_DONT_CREATE) {
        VkCreateDatabaseOptions create;
        bool skip = false;
        bool server = PymRunsAsServer(*vkSession);
        if (db.IsOpen() && option == PYMCREATEDBOPTION_CREATE_IF_MISSING) {
            skip = true;
        } else if (db.IsOpen()) {
            if (server) fail(PYM_ERROR_SERVER_RECREATE);
            vk(db.Close());
            create.SetOverwriteExistingFile(true);
        } else {
            create.SetOverwriteExistingFile(option == PYMCREATEDBOPTION_RECREATE && !server);
        }
        if (!skip && option == PYMCREATEDBOPTION_RECREATE && !server && local) {
            // An old database is replaced only by a run that succeeds: the new one is
            // built beside it and moved over it at the end (finishRecreate).
            if (fileExists(old)) {
                // Another process reading or writing it keeps it, as it would keep it from an
                // overwrite; this run keeps it from them until its own file takes its place.
                std::uint32_t hold = 0;
                zcheck(zphDbHold(old.c_str(), &hold));
                std::string suffix = kBuildMark + std::to_string(::getpid());
                recreateBeside = {old, old + suffix, hold};
                path = VkString((native + suffix).c_str());
                create.SetOverwriteExistingFile(true);
            }
        }
        if (!skip) {
            checkRemote();
            // A file this run makes goes with a signal that ends the run from its first byte
            // on; one it overwrites only once the new one has taken its place.
            if (local && (!recreateBeside.file.empty() || !fileExists(old)))
                armInterruptCleanup(recreateBeside.file.empty() ? old : recreateBeside.file);
            try {
                vk(vkSession->CreateDatabase(path, db.GetServer(), create, &db));
                databaseCreated = true;
                if (local) armInterruptCleanup(recreateBeside.file.empty() ? old : recreateBeside.file);
            } catch (VKSTATUS status) {
                // Nothing was made: a database already there is imported into as it is.
                gArmed = 0;
                if ((status & 0x3FFF) != 0x104) throw;
                if (option == PYMCREATEDBOPTION_RECREATE) fail(PYM_ERROR_SERVER_RECREATE);
            }
        }
    }
    if (databaseCreated || !db.IsOpen()) {
        // The run's own handle stores its notes without a disk flush each; the end of the
        // run makes them durable at once (free), whether it succeeded or not.
        std::uint32_t noCommit = vkSession->GetDefaultOpenOptions() | VKDB_OPEN_NO_COMMIT;
        if (databaseCreated) {
            vk(db.Close());
            vk(db.GetDatabaseBody()->Open(noCommit, nullptr));
        } else {
            checkRemote();
            VkString name = user.isNull() ? VkString() : VkString(user.getNativeString());
            vk(db.GetDatabaseBody()->Open(noCommit, user.isNull() ? nullptr : &name));
        }
        closeDatabase = true;
    }
    db.SetSaveOption(false);
    return databaseCreated;
}

// ---- the tree ------------------------------------------------------------------------------

void PymImporter::checkRoot(DOMElement* root) {
    Text ns = root->getNamespaceURI() ? Text(root->getNamespaceURI()) : Text();
    if (ns.empty()) {
        for (std::size_t i = 0; i < root->attributeCount() && ns.empty(); ++i) {
            Text attribute = root->attribute(i)->getNodeName();
            if (attribute == u"xmlns" || (attribute.size() > 6 && attribute.compare(0, 6, u"xmlns:") == 0))
                ns = root->attribute(i)->getNodeValue();
        }
    }
    if (ns.empty()) fail(PYM_ERROR_MISSING_NAMESPACE);
    if (ns != languageNamespace()) fail(PYM_ERROR_UNSUPPORTED_NAMESPACE, ns);
    bool present = false;
    Text version = attributeValue(root, u"version", &present);
    if (!present) fail(PYM_ERROR_MISSING_VERSION);
    // Compared in hundredths, so that 1.01 itself is never refused by rounding.
    if (parseNumber(version) * 100 + 1e-6 < 101) fail(PYM_ERROR_UNSUPPORTED_VERSION, version);
}

namespace {

// The language's namespace, and the text of the tree found to hold it: a unit's nodes
// share their namespace's text, which is then compared once rather than at every node.
struct OwnNamespace {
    Text text;
    const XMLCh* seen = nullptr;
};

bool foreign(const DOMNode* node, OwnNamespace& own) {
    const XMLCh* ns = node->getNamespaceURI();
    if (!ns || !*ns || ns == own.seen) return false;
    if (own.text != ns) return true;
    own.seen = ns;
    return false;
}

void pruneAttributes(DOMElement* element, OwnNamespace& own) {
    for (std::size_t i = element->attributeCount(); i-- > 0;)
        if (foreign(element->attribute(i), own)) element->removeAttributeAt(i);
}

}  // namespace

// The walk keeps the open elements in a list of its own: the depth of a file is not the
// depth of a call chain.
bool PymImporter::pruneUnknownNamespaces(DOMElement* top, bool isUnit) {
    OwnNamespace own{languageNamespace()};
    if (isUnit) {
        if (foreign(top, own)) return false;
        pruneAttributes(top, own);
    }
    std::vector<DOMElement*> open;
    for (DOMElement* e = firstElementChild(top); e;) {
        DOMElement* next = nullptr;
        if (foreign(e, own)) {
            next = nextElementSibling(e);
            (open.empty() ? top : open.back())->removeChild(e);
        } else {
            pruneAttributes(e, own);
            if (DOMElement* child = firstElementChild(e)) {
                open.push_back(e);
                e = child;
                continue;
            }
            next = nextElementSibling(e);
        }
        for (; !next && !open.empty(); open.pop_back()) next = nextElementSibling(open.back());
        e = next;
    }
    return true;
}

void PymImporter::processTopLevel(DOMElement* e) {
    Text name = nameOf(e);
    if (name == u"note") processNote(e);
    else if (name == u"document") processDocument(e, false);
    else if (name == u"acl") processAcl(e);
    else if (name == u"agent") return;
    else if (name == u"sharedfield") processSharedField(e);
    else if (!processDesignElement(e, name)) fail(PYM_ERROR_UNKNOWN_ELEMENT, name);
}

// The design elements a file holds at its root or in its database, in the order they come.
bool PymImporter::processDesignElement(DOMElement* e, const Text& name) {
    if (name == u"imageresource") processImageResource(e);
    else if (name == u"sharedactions") processSharedActions(e);
    else if (name == u"page") processPage(e);
    else if (name == u"subform") processSubform(e);
    else if (name == u"form") processForm(e);
    else if (name == u"helpaboutdocument" || name == u"helpusingdocument")
        processHelpDocument(e, name == u"helpusingdocument");
    else if (name == u"view" || name == u"folder") processView(e, name == u"view");
    else return false;
    return true;
}
