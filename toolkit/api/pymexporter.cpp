// PymExporter: prepares the output and the writer, chooses the top-level converter,
// writes the document frame and turns every failure into a PymExportException.

#include "toolkit/api/pymexporter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "toolkit/api/pymbody.h"
#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/xmlwriter.h"

// Where an export's bytes go: a file, standard output or memory.
class PymExportTarget : public ByteSink {
public:
    void Open() override {}
    void Close() override {}
    // Whether every byte reached its place; the target is complete afterwards.
    virtual bool finish() = 0;
    // Why a write failed (an errno value), 0 when that is not known.
    int error() const { return mError; }

protected:
    int mError = 0;
};

namespace {

// The temporary files of exports in progress, removed when a signal that ends the process
// arrives; the signal's earlier handling follows. Up to a few at once; the handler only
// reads what the exports have fully written.
constexpr int kTempSlots = 8;
char gTempPaths[kTempSlots][4096];
volatile sig_atomic_t gTempUsed[kTempSlots];
std::mutex gTempLock;
int gTempCount = 0;

// The signals whose default ends the process, a crash's among them. A program's own handler
// of the first three ends it as a rule (a JVM's does), so it follows the removal; a handler
// of the others need not (a JVM or a sanitizer takes SIGSEGV for its own ends), so those are
// left to it.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGTERM,   SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGXFSZ, SIGSEGV, SIGBUS,
                                  SIGFPE,  SIGILL,  SIGABRT,   SIGTRAP, SIGSYS};
constexpr int kChainedSignals = 3;
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
struct sigaction gOldActions[kSignalCount];
bool gInstalled[kSignalCount];

void removeTempsAndRaise(int signal) {
    for (int i = 0; i < kTempSlots; ++i)
        if (gTempUsed[i]) ::unlink(gTempPaths[i]);
    for (int i = 0; i < kSignalCount; ++i)
        if (kEndingSignals[i] == signal) ::sigaction(signal, &gOldActions[i], nullptr);
    ::raise(signal);
}

void installHandlers() {
    struct sigaction action {};
    action.sa_handler = removeTempsAndRaise;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction old {};
        ::sigaction(kEndingSignals[i], nullptr, &old);
        // An ignored signal ends nothing, and a program's own handler of the others decides.
        bool ours = (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_IGN;
        if (ours && i >= kChainedSignals) ours = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
        gInstalled[i] = ours && ::sigaction(kEndingSignals[i], &action, &gOldActions[i]) == 0;
    }
}

void restoreHandlers() {
    for (int i = 0; i < kSignalCount; ++i)
        if (gInstalled[i]) ::sigaction(kEndingSignals[i], &gOldActions[i], nullptr);
}

int registerTemp(const std::string& path) {
    if (path.size() >= sizeof gTempPaths[0]) return -1;
    std::lock_guard<std::mutex> hold(gTempLock);
    for (int i = 0; i < kTempSlots; ++i) {
        if (gTempUsed[i]) continue;
        std::memcpy(gTempPaths[i], path.c_str(), path.size() + 1);
        gTempUsed[i] = 1;
        if (gTempCount++ == 0) installHandlers();
        return i;
    }
    return -1;
}

void unregisterTemp(int slot) {
    if (slot < 0) return;
    std::lock_guard<std::mutex> hold(gTempLock);
    gTempUsed[slot] = 0;
    if (--gTempCount == 0) restoreHandlers();
}

// The process's file-mode mask, read without setting it: umask(2) would leave other
// threads a moment without one. False when the kernel does not say it.
bool processUmask(mode_t* mask) {
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (!f) return false;
    char line[256];
    unsigned value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &value) == 1;
    std::fclose(f);
    *mask = static_cast<mode_t>(value & 0777);
    return found;
}

// A named file. A regular file (or a new one) is written under a temporary name beside
// it and moved into place only when complete, so that a failed export leaves no partial
// file and an existing one untouched; any other kind of file is written directly.
// The file a path names, its symbolic links followed (a dangling one too), so that the new
// file replaces that file and never the link.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) break;
        target.resize(static_cast<std::size_t>(n));
        std::size_t slash = path.rfind('/');
        path = target[0] == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
    return path;
}

class FileTarget : public PymExportTarget {
public:
    explicit FileTarget(const std::string& given) : mPath(followLinks(given)) {
        const std::string& path = mPath;
        struct stat st {};
        bool exists = ::stat(path.c_str(), &st) == 0;
        bool direct = exists && !S_ISREG(st.st_mode);
        if (direct) {
            mFd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            return;
        }
        // Beside the file, under a short name of its own: a name near the longest a folder
        // takes leaves no room for a suffix.
        std::size_t slash = path.rfind('/');
        mTemp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".pym-XXXXXX";
        mFd = ::mkstemp(mTemp.data());
        if (mFd < 0) {
            mTemp.clear();
            return;
        }
        // The new file takes the place of the earlier one with its owner (where this
        // process may give it) and its mode: a private file stays private.
        if (exists) {
            if (::fchown(mFd, st.st_uid, st.st_gid) != 0) (void)::fchown(mFd, static_cast<uid_t>(-1), st.st_gid);
            ::fchmod(mFd, st.st_mode & 0777);
        } else if (mode_t mask = 0; processUmask(&mask)) {
            ::fchmod(mFd, 0666 & ~mask);
        }  // else it keeps the private mode it was made with
        mSlot = registerTemp(mTemp);
    }
    ~FileTarget() override {
        if (mFd >= 0) ::close(mFd);
        if (!mTemp.empty()) ::unlink(mTemp.c_str());
        unregisterTemp(mSlot);
    }
    bool opened() const { return mFd >= 0; }
    void Write(const void* bytes, std::uint32_t count) override {
        if (!mGood) return;
        mBuffer.append(static_cast<const char*>(bytes), count);
        if (mBuffer.size() >= 65536) flush();
    }
    bool finish() override {
        flush();
        // On the disk before it takes the earlier file's name: a crash right after the
        // move leaves the whole new file or the earlier one, never an empty one.
        if (mGood && !mTemp.empty() && ::fsync(mFd) != 0) fail(errno);
        if (mGood && ::close(mFd) != 0) fail(errno);
        mFd = -1;
        if (mGood && !mTemp.empty()) {
            if (::rename(mTemp.c_str(), mPath.c_str()) != 0) {
                fail(errno);
            } else {
                mTemp.clear();
                unregisterTemp(mSlot);
                mSlot = -1;
                syncFolder();
            }
        }
        return mGood;
    }

private:
    // The move itself is kept by syncing the folder; the file is complete by then, so a
    // folder that cannot be synced does not fail the export.
    void syncFolder() const {
        std::string::size_type slash = mPath.rfind('/');
        std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : mPath.substr(0, slash);
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        ::fsync(fd);
        ::close(fd);
    }
    void flush() {
        const char* p = mBuffer.data();
        std::size_t left = mBuffer.size();
        while (mGood && left > 0) {
            ssize_t n = ::write(mFd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fail(n < 0 ? errno : ENOSPC);
                break;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        mBuffer.clear();
    }
    void fail(int error) {
        mGood = false;
        mError = error;
    }
    std::string mPath;
    std::string mTemp;
    std::string mBuffer;
    int mFd = -1;
    int mSlot = -1;
    bool mGood = true;
};

class StdoutTarget : public PymExportTarget {
public:
    StdoutTarget() : mSink(&std::cout) {}
    void Write(const void* bytes, std::uint32_t count) override {
        mSink.Write(bytes, count);
        noteFailure();
    }
    bool finish() override {
        mSink.Close();
        noteFailure();
        return mSink.Good();
    }

private:
    // The stream keeps no cause; the failing write's errno is still there.
    void noteFailure() {
        if (!mError && !mSink.Good()) mError = errno ? errno : EIO;
    }
    CPymOstreamSink mSink;
};

// Memory: the caller's buffer, or a growing one the stream takes at the end.
class MemoryTarget : public PymExportTarget {
public:
    MemoryTarget(char* buffer, std::uint32_t capacity) : mpCaller(buffer), mCapacity(capacity) {}
    void Write(const void* bytes, std::uint32_t count) override {
        if (!mpCaller) {
            mGrowing.append(static_cast<const char*>(bytes), count);
            return;
        }
        if (count > mCapacity - mUsed) {
            mOverflow = true;
            count = mCapacity - mUsed;
        }
        std::memcpy(mpCaller + mUsed, bytes, count);
        mUsed += count;
    }
    bool finish() override { return !mOverflow; }
    bool growing() const { return mpCaller == nullptr; }
    const std::string& bytes() const { return mGrowing; }

private:
    char* mpCaller;
    std::uint32_t mCapacity;
    std::uint32_t mUsed = 0;
    bool mOverflow = false;
    std::string mGrowing;
};

[[noreturn]] void throwWriteFailure(int error) {
    const char* cause = std::strerror(error ? error : EIO);
    std::u16string insert(cause, cause + std::strlen(cause));
    PymThrow(PymExceptionFactory::fromCode(PYM_ERROR_CANNOT_WRITE_OUTPUT, insert.c_str()));
}

std::u16string headerComment() {
    char text[120];
    std::snprintf(text, sizeof text, "PymExporter version %.2f (build %g), schema (DTD) version %.2f",
                  PymBase::getLibraryVersion(), PymBase::getLibraryBuild(), PymExporter::getSchemaVersion());
    return std::u16string(text, text + std::strlen(text));
}

// A failure of the C interface on the way.
void check(ZSTATUS status) {
    if (status) throw TamselStatusException(status);
}

// A failure's note and, for a damaged value, its item, after the status's text.
void describeDamage(PymException& failure, const TamselStatusException& e) {
    PymExceptionFactory::setNoteId(failure, e.noteId);
    PymString message = failure.getMessage();
    std::string text = message.isNull() ? std::string() : message.getNativeString();
    char where[48];
    std::snprintf(where, sizeof where, " (note 0x%x", e.noteId);
    std::string item = e.item.empty() ? std::string(")") : ", item '" + e.item + "')";
    PymExceptionFactory::setMessage(failure, PymString((text + where + item).c_str()));
}

// A note exported alone must be one the converters write: the design collection and the
// ACL note give nothing, which would leave a document without its root.
void refuseUnwritten(ZNOTEHANDLE note) {
    std::uint16_t noteClass = 0;
    check(zphNoteGetHeader(note, ZNOTE_FIELD_CLASS, &noteClass));
    std::uint16_t cls = noteClass & 0x0FFF;
    if (cls != ZNOTE_CLASS_DESIGN && cls != ZNOTE_CLASS_ACL) return;
    std::uint32_t id = 0;
    zphNoteGetHeader(note, ZNOTE_FIELD_ID, &id);
    PymException failure = PymExceptionFactory::fromCode(PYM_ERROR_INVALID_PARAMETER);
    PymExceptionFactory::setNoteId(failure, id);
    char text[160];
    std::snprintf(text, sizeof text, "%s: note 0x%x is %s (class 0x%04x), which is not exported on its own",
                  failure.getMessage().getNativeString(), id,
                  cls == ZNOTE_CLASS_DESIGN ? "the design collection" : "the ACL note", cls);
    PymExceptionFactory::setMessage(failure, PymString(text));
    PymThrow(failure);
}

}  // namespace

PymExporter::PymExporter(const PymSession& s) : session(s) {
    init();
    if (!session.isInitialized())
        throwException(PymExceptionFactory::asExport(PymExceptionFactory::fromCode(PYM_ERROR_SESSION_NOT_INITIALIZED)));
}

PymExporter::~PymExporter() { free(); }

double PymExporter::getSchemaVersion() { return PymBase::getSchemaVersion(); }

void PymExporter::init() {
    openedHere = false;
    bufferSpecified = false;
    factory = nullptr;
    writer = nullptr;
    converter = nullptr;
    noteHandle = 0;
    sink = nullptr;
    ostream = nullptr;
    PymExporterSetUp();
}

void PymExporter::free() {
    delete writer;
    writer = nullptr;
    delete converter;
    converter = nullptr;
    delete factory;
    factory = nullptr;
    sink = nullptr;
    delete ostream;
    ostream = nullptr;
    if (noteHandle) {
        zphNoteClose(noteHandle);
        noteHandle = 0;
    }
    if (openedHere) {
        database.databaseBody()->endUse([&] { database.close(); });
        openedHere = false;
    }
    database = PymDatabase();
    outputStream = PymOutputStream();
}

void PymExporter::throwException(const PymExportException& e) {
    PymExportException copy(e);
    PymException& base = copy;
    PymExceptionFactory::setDatabase(base, database);
    PymExceptionFactory::setStream(base, outputStream);
    free();
    throw copy;
}

void PymExporter::exportPym(const PymDatabase& db, const PymOutputStream& stream) {
    exportPym(db, stream, 1u, nullptr, 0);
}

void PymExporter::exportPym(const PymDatabase& db, const PymOutputStream& stream, unsigned long noteId) {
    exportPym(db, stream, 1u, nullptr, noteId);
}

void PymExporter::exportPym(const PymDatabase& db, const PymOutputStream& stream, const PymString& designName) {
    exportPym(db, stream, 0x7FFEu, &designName, 0);
}

void PymExporter::exportPym(const PymDatabase& db, const PymOutputStream& stream, unsigned int noteClass) {
    exportPym(db, stream, noteClass, nullptr, 0);
}

void PymExporter::exportPym(const PymDatabase& db, const PymOutputStream& stream, unsigned int noteClass,
                            const PymString& designName) {
    exportPym(db, stream, noteClass, &designName, 0);
}

void PymExporter::exportPym(const PymDatabase& db, const PymOutputStream& stream, unsigned int noteClass,
                            const PymString* name, unsigned long noteId) {
    // A run's handler that exports with this exporter would free the running export's state
    // under it: refused before anything of the object is touched.
    const PymRunMark mark(running);
    if (!mark.entered()) throw PymExceptionFactory::asExport(PymExceptionFactory::busy("exporter"));
    database = db;
    outputStream = stream;
    try {
        run(noteClass, name, noteId);
    } catch (const PymExportException& e) {
        throwException(e);
    } catch (const PymException& e) {
        throwException(PymExceptionFactory::asExport(e));
    } catch (const TamselStatusException& e) {
        // A damaged value is the object layer's "corrupted data", whatever the store said.
        // Any other failure met in a note names the note.
        bool damage = e.status == ZERR_DB_CORRUPT && (e.noteId || !e.item.empty());
        PymException failure = PymExceptionFactory::fromStatus(damage ? VKERR_CORRUPT : e.status);
        if (damage || e.noteId) describeDamage(failure, e);
        throwException(PymExceptionFactory::asExport(failure));
    } catch (VKSTATUS status) {
        throwException(PymExceptionFactory::asExport(PymExceptionFactory::fromStatus(status)));
    } catch (...) {
        throwException(PymExceptionFactory::asExport(PymExceptionFactory::fromCode(PYM_ERROR_UNKNOWN)));
    }
    free();
}

void PymExporter::run(unsigned int noteClass, const PymString* name, unsigned long noteId) {
    if (!session.isInitialized()) PymThrowCode(PYM_ERROR_SESSION_NOT_INITIALIZED);
    PymStreamBody* stream = PymExceptionFactory::streamBody(outputStream);
    bufferSpecified = stream->bufferSpecified;
    if ((noteClass & kPymExportAclClass) && noteClass != kPymExportAclClass) PymThrowCode(PYM_ERROR_INVALID_PARAMETER);
    factory = new CPymExportContext;
    factory->progress = progressHandler;
    factory->progressData = progressData;

    // UTF-16 goes to memory only; refused before a file is touched.
    bool utf16 = options.getOutputCharacterSet() == PYMOUTPUTCHARSET_UNICODE;
    if (utf16 && !bufferSpecified) PymThrowCode(PYM_ERROR_UNICODE_NEEDS_MEMORY);
    MemoryTarget* memory = nullptr;
    if (!bufferSpecified) {
        const char* native = stream->name.isNull() ? nullptr : stream->name.getNativeString();
        std::string path = native ? native : "";
        if (!path.empty()) {
            auto* file = new FileTarget(path);
            ostream = file;
            if (!file->opened()) PymThrowCode(PYM_ERROR_CANNOT_CREATE_OUTPUT);
        } else {
            ostream = new StdoutTarget;
        }
    } else {
        ostream = memory = new MemoryTarget(static_cast<char*>(stream->buffer), stream->bufferByteCount);
    }
    sink = ostream;
    check(utf16 ? factory->createUtf16Writer(sink, &writer) : factory->createUtf8Writer(sink, &writer));

    if (PymDatabaseBody* body = database.databaseBody())
        openedHere = body->beginUse([&] { database.open(session.getSpecifiedUserName()); });
    else database.open(session.getSpecifiedUserName());  // refused as uninitialised
    ZDBHANDLE db = database.getDatabaseHandle();

    std::uint32_t id = static_cast<std::uint32_t>(noteId);
    const char* designName = name && !name->isNull() ? name->getNativeString() : nullptr;
    if (id == 0 && designName && designName[0])
        check(zphDbFindDesignNote(db, designName, static_cast<std::uint16_t>(noteClass & 0xFFFF), &id));

    std::uint32_t flags = 0;
    if (noteClass & kPymExportAclClass) {
        flags |= kPymExportAcl;
        noteClass &= ~kPymExportAclClass;
    }
    if (!options.getExportUninterpretedData()) flags |= kPymExportNoUninterpreted;
    if (!options.getInterpretTamsel()) flags |= kPymExportNotInterpreted;
    if (!options.getInterpretRichText()) flags |= kPymExportRawRichText;

    std::uint32_t fromHandle = database.databaseBody()->noteHandle;
    if (id != 0) {
        check(zphNoteOpen(db, id, 0, &noteHandle));
        refuseUnwritten(noteHandle);
        check(factory->createNoteConverter(noteHandle, flags, &converter));
    } else if (fromHandle != 0) {
        refuseUnwritten(fromHandle);
        check(factory->createNoteConverter(fromHandle, flags, &converter));
    } else if (flags & kPymExportAcl) {
        check(factory->createAclConverter(&db, &converter));
    } else {
        check(factory->createDatabaseConverter(db, flags, static_cast<std::uint16_t>(noteClass), &converter));
    }

    writer->startDocument();
    if (!options.getExportedSchemaName().isNull()) {
        const char* schema = options.getExportedSchemaName().getNativeString();
        if (schema && schema[0]) writer->setSystemId(schema);
    }
    writer->comment(headerComment().c_str());
    converter->setRoot(1);
    if (ZSTATUS s = converter->convert(*writer)) {
        if (factory->damage.status == s) throw factory->damage;
        throw TamselStatusException(s);
    }
    writer->endDocument();

    if (bufferSpecified) {
        static const char zeros[2] = {0, 0};
        sink->Write(zeros, 2);
        if (!memory->finish()) PymThrowCode(PYM_ERROR_INVALID_PARAMETER);
        if (memory->growing()) {
            const std::string& bytes = memory->bytes();
            void* copy = std::malloc(bytes.size());
            if (!copy) PymThrowStatus(kPymNoMemory);
            std::memcpy(copy, bytes.data(), bytes.size());
            stream->setBuffer(copy, static_cast<std::uint32_t>(bytes.size()));
        }
    } else if (!ostream->finish()) {
        throwWriteFailure(ostream->error());
    }
}
