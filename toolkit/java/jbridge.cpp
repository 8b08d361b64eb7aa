// The toolkit's Java bridge: the natives of the hevra.pym classes. Java objects hold an
// index into a table of toolkit objects, checked on every call, never an address; the
// table frees an object when its Java object is destroyed or collected. Exceptions carry
// their values as Java fields and hold no toolkit object.

#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "hevra_pym_PymBase.h"
#include "hevra_pym_PymDatabase.h"
#include "hevra_pym_PymExceptionSub.h"
#include "hevra_pym_PymExportOptions.h"
#include "hevra_pym_PymExporter.h"
#include "hevra_pym_PymImportExceptionSub.h"
#include "hevra_pym_PymImportOptions.h"
#include "hevra_pym_PymImporter.h"
#include "hevra_pym_PymSession.h"
#include "toolkit/api/pym.h"
#include "toolkit/api/pymbody.h"

namespace {

// ---- the handle table ------------------------------------------------------------------

enum class Kind : std::uint8_t {
    // The kind of a free slot; no lookup asks for it.
    kNone,
    kSession,
    kDatabase,
    kExporter,
    kExportOptions,
    kException,
    kImporter,
    kImportOptions
};

// A handle is (generation << 22) | (slot + 1): never 0, and stale once its slot is reused.
constexpr int kIndexBits = 22;
// The low 22 bits, 0x3FFFFF. This is also the largest number of slots, 4194303, since slot + 1
// must fit in them.
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
// Ten bits are left for the generation, giving 1024 values. Only 1 to 1023 are used, as remove
// shows.
constexpr std::uint16_t kGenerations = 1u << (32 - kIndexBits);

// An object of the table. Its calls run one at a time (the exporter and the importer keep
// a run's state in members, a database opens and closes under its export), and it is
// deleted when the table and the last running call have let it go.
struct Entry {
    // The entry owns the object from here on.
    explicit Entry(PymBase* o) : object(o) {}
    std::unique_ptr<PymBase> object;
    std::recursive_mutex calls;
    bool running = false;  // an export or import is running; read and set under calls
};

// An object held for one call: alive, and its other calls waiting, until the call returns,
// even when it is destroyed meanwhile.
template <typename T>
class Held {
public:
    Held() = default;
    // Waits here until another thread's call on the same object ends. The same thread gets in
    // again at once, because the mutex is recursive. mEntry is initialised before mLock, which
    // reads the mutex through it.
    explicit Held(std::shared_ptr<Entry> entry) : mEntry(std::move(entry)), mLock(mEntry->calls) {}
    // The cast is not checked at run time. It is right because find compares the slot's kind
    // before it builds a Held of the matching type.
    T* get() const { return mEntry ? static_cast<T*>(mEntry->object.get()) : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return mEntry != nullptr; }
    Entry* entry() const { return mEntry.get(); }
    // The same hold as another type of the object.
    template <typename U>
    Held<U> as() && {
        // Both the reference and the lock move, so the object is not unlocked in between, and the
        // emptied source unlocks nothing when it goes.
        Held<U> other;
        other.mEntry = std::move(mEntry);
        other.mLock = std::move(mLock);
        return other;
    }

private:
    template <typename U>
    friend class Held;
    std::shared_ptr<Entry> mEntry;  // declared first: the lock goes before the object
    std::unique_lock<std::recursive_mutex> mLock;
};

class HandleTable {
public:
    // Stores the object in a free slot, the last one freed first, or in a new slot at the end. It
    // returns 0 when the table is full; the object then still belongs to the caller, and bind
    // deletes it.
    jint add(PymBase* object, Kind kind) {
        std::lock_guard<std::mutex> lock(mMutex);
        std::size_t index;
        if (!mFree.empty()) {
            index = mFree.back();
            mFree.pop_back();
        } else {
            // With 4194303 slots the highest index is 4194302, whose index + 1 just fills the 22
            // bits. One slot more would spill into the generation.
            if (mSlots.size() >= kIndexMask) return 0;
            index = mSlots.size();
            mSlots.push_back({});
        }
        Slot& s = mSlots[index];
        s.entry = std::make_shared<Entry>(object);
        s.kind = kind;
        ++mLive;
        // Slot 0 in generation 1 gives (1 << 22) | 1 = 4194305. From generation 512 on the top bit
        // is set and the jint is negative, so callers may test a handle against 0 but not for its
        // sign.
        return static_cast<jint>((static_cast<std::uint32_t>(s.generation) << kIndexBits) | (index + 1));
    }
    // Counts the objects in the table. One that was removed but is still held by a running call no
    // longer counts.
    std::size_t live() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLive;
    }
    // A handle whose Java object the collector found unreachable. Its object is deleted
    // later on a thread that calls the bridge, not on the collector's thread, so that the
    // toolkit is never called from a thread the caller does not know of.
    void schedule(jint handle) {
        // Only the number is queued under the table's lock; no entry is touched and no toolkit
        // code runs.
        std::lock_guard<std::mutex> lock(mMutex);
        mReleased.push_back(handle);
    }
    std::vector<jint> takeScheduled() {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<jint> out;
        // The swap empties the queue in one step. The caller then removes the handles without the
        // lock, which remove must take itself and which is not recursive.
        out.swap(mReleased);
        return out;
    }
    // The object of that kind, or none when the handle names none; taken outside the
    // table's lock, which a long call must not hold.
    template <typename T>
    Held<T> find(jint handle, Kind kind) {
        // The reference is copied under the table's lock and the object's own lock is taken after
        // that one is released. If another thread removes the handle in between, this reference
        // keeps the object alive and the call still runs on it.
        std::shared_ptr<Entry> entry;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            Slot* s = slot(handle);
            // A live handle of another kind is treated like a stale one, so an importer's handle
            // passed as a database finds nothing.
            if (s && s->kind == kind) entry = s->entry;
        }
        return entry ? Held<T>(std::move(entry)) : Held<T>();
    }
    // Takes the object out of the table: its handle is stale from now on. The object goes
    // with the last reference, the caller's or a running call's.
    std::shared_ptr<Entry> remove(jint handle) {
        std::lock_guard<std::mutex> lock(mMutex);
        Slot* s = slot(handle);
        if (!s) return nullptr;
        // Moved out, not reset, so that the object's destructor runs in the caller, after the
        // table's lock is released.
        std::shared_ptr<Entry> entry = std::move(s->entry);
        s->kind = Kind::kNone;
        // Steps through 1 to 1023 and back: 1 becomes 2, 1022 becomes 1023, and 1023 % 1023 + 1
        // gives 1. It skips 0, so the generation bits of a handle are not all zero. An old handle
        // could match again only after its slot has been through all 1023 generations.
        s->generation = static_cast<std::uint16_t>(s->generation % (kGenerations - 1) + 1);
        // Undoes the + 1 of add to get the slot's index back.
        mFree.push_back(static_cast<std::size_t>((static_cast<std::uint32_t>(handle) & kIndexMask) - 1));
        --mLive;
        return entry;
    }

private:
    struct Slot {
        std::shared_ptr<Entry> entry;
        Kind kind = Kind::kNone;
        std::uint16_t generation = 1;
    };
    // Decodes a handle and checks it against the table. The caller must hold mMutex, and the
    // pointer is good only while it does, since add may move the slots when the vector grows.
    Slot* slot(jint handle) {
        std::uint32_t h = static_cast<std::uint32_t>(handle);
        // Unsigned on purpose: low bits of 0 wrap to 0xFFFFFFFF, which the next line turns away,
        // and a negative jint gives its generation without sign bits.
        std::uint32_t index = (h & kIndexMask) - 1, generation = h >> kIndexBits;
        if ((h & kIndexMask) == 0 || index >= mSlots.size()) return nullptr;
        Slot& s = mSlots[index];
        // A free slot already bears its next generation, so a made-up handle could match the
        // number; the missing entry rules that out.
        if (!s.entry || s.generation != generation) return nullptr;
        return &s;
    }

    std::mutex mMutex;
    std::vector<Slot> mSlots;
    std::vector<std::size_t> mFree;
    std::vector<jint> mReleased;
    std::size_t mLive = 0;
};

HandleTable& table() {
    // Never deleted, so no static destructor can take the table away while Java threads are still
    // calling.
    static HandleTable* t = new HandleTable;  // outlives every Java object
    return *t;
}

// Deletes the objects whose Java objects were collected since the last call.
void freeCollected() {
    // The reference that remove returns is dropped at once, which deletes the object unless a
    // running call holds it. A handle that was destroyed by hand in the meantime is stale, and
    // remove ignores it even if its slot has a new object.
    for (jint handle : table().takeScheduled()) table().remove(handle);
}

// ---- Java objects ----------------------------------------------------------------------

jfieldID handleField(JNIEnv* env, jobject object) {
    // Finds the int field through the object's runtime class, so one lookup serves the whole
    // family of Java classes.
    if (!object) return nullptr;
    jclass cls = env->GetObjectClass(object);
    jfieldID field = cls ? env->GetFieldID(cls, "cpp_object", "I") : nullptr;
    // GetFieldID leaves a NoSuchFieldError pending, and further JNI calls may not be made under
    // it. Callers see a null field and treat the object as having handle 0.
    if (!field) env->ExceptionClear();  // no such field: no toolkit object
    return field;
}

// Gives 0 for a null object, for a class without the field and for an object that was destroyed or
// not yet bound.
jint handleOf(JNIEnv* env, jobject object) {
    jfieldID field = handleField(env, object);
    return field ? env->GetIntField(object, field) : 0;
}

void throwJava(JNIEnv* env, const char* className, const char* message) {
    // When the class cannot be found, the error that FindClass raised stays pending in place of
    // this one.
    if (jclass cls = env->FindClass(className)) env->ThrowNew(cls, message);
}

// The toolkit object behind a Java object: null without one (0), and null with a pending
// IllegalStateException when the handle is stale, forged or of another kind.
template <typename T>
Held<T> objectOf(JNIEnv* env, jobject object, Kind kind) {
    jint handle = handleOf(env, object);
    // No exception for 0, so getters built on this return an empty, zero or false result for a
    // destroyed object. Calls that must do work use required instead.
    if (handle == 0) return {};
    Held<T> found = table().find<T>(handle, kind);
    if (!found) throwJava(env, "java/lang/IllegalStateException", "the toolkit handle is stale or was never issued");
    return found;
}

// An object a call needs: null with a pending NullPointerException for a null argument,
// or an IllegalStateException for a Java object whose toolkit object was destroyed (or
// never made), so that the call cannot return as if it had done its work.
template <typename T>
Held<T> required(JNIEnv* env, jobject object, Kind kind, const char* what) {
    if (!object) {
        std::string text = std::string(what) + " is null";
        throwJava(env, "java/lang/NullPointerException", text.c_str());
        return {};
    }
    // Tested here because objectOf passes over 0 in silence. A nonzero handle that is stale or of
    // another kind gets its exception from objectOf.
    if (handleOf(env, object) == 0) {
        std::string text = std::string(what) + " has no toolkit object: it was destroyed, or never made";
        throwJava(env, "java/lang/IllegalStateException", text.c_str());
        return {};
    }
    return objectOf<T>(env, object, kind);
}

// A string argument that may not be null; false with a pending NullPointerException.
bool requiredText(JNIEnv* env, jstring text, PymString* out, const char* what);

// Takes over the object whatever happens and returns its handle, or 0 with an exception pending.
jint bind(JNIEnv* env, PymBase* object, Kind kind) {
    // Done before add, so that the slots of collected objects can be used again, for the new
    // object too.
    freeCollected();
    jint handle = table().add(object, kind);
    if (!handle) {
        // A full table has stored nothing, so the object would be lost without this.
        delete object;
        throwJava(env, "java/lang/OutOfMemoryError", "no more toolkit handles");
    }
    return handle;
}

// A Java string as a toolkit string; false when its characters cannot be had.
bool toPym(JNIEnv* env, jstring text, PymString* out) {
    // No exception is raised for null here. setPymExportedSchemaName relies on that to leave its
    // option as it is, while requiredText reports null itself.
    if (!text) return false;
    jsize n = env->GetStringLength(text);
    const jchar* chars = env->GetStringChars(text, nullptr);
    if (!chars) return false;
    std::vector<unsigned short> buffer(chars, chars + n);
    // GetStringChars need not end its units with a zero, and PymString is given a pointer without
    // a length.
    buffer.push_back(0);
    env->ReleaseStringChars(text, chars);
    *out = PymString(buffer.data());
    return true;
}

bool requiredText(JNIEnv* env, jstring text, PymString* out, const char* what) {
    // If the characters cannot be had, toPym returns false too, with the virtual machine's own
    // exception pending.
    if (text) return toPym(env, text, out);
    std::string message = std::string(what) + " is null";
    throwJava(env, "java/lang/NullPointerException", message.c_str());
    return false;
}

jstring toJava(JNIEnv* env, const PymString& text) {
    const unsigned short* units = text.isNull() ? nullptr : text.getUnicodeString();
    // A null toolkit string becomes an empty Java string, not null. Where null matters, as in
    // throwPym, the caller tests isNull first.
    if (!units) return env->NewString(nullptr, 0);
    // NewString wants units, and each takes two bytes: 10 bytes make 5 units.
    return env->NewString(reinterpret_cast<const jchar*>(units), static_cast<jsize>(text.getUnicodeByteCount() / 2));
}

// The toolkit failure as a Java exception holding its message and values as fields, so that
// an exception nobody destroys holds nothing of the toolkit's. A failure that a Java
// exception caused (a progress listener's, thrown back through the toolkit) leaves that
// exception to reach the caller, as the listener's contract says.
void throwPym(JNIEnv* env, const char* className, const PymException& e) {
    // Also needed because the lookups below may not be made with an exception pending.
    if (env->ExceptionCheck()) return;
    PymString message, server, path, inputFile;
    std::uint32_t noteId = 0, status = 0, line = 0, column = 0;
    bool tamsel = false, parser = false;
    // The cast is made only after the exception itself says that it is an import failure.
    const auto* import = e.isImportException() ? static_cast<const PymImportException*>(&e) : nullptr;
    // What cannot be read stays empty; the failure itself still goes out.
    auto read = [](auto part) {
        try {
            part();
        } catch (const PymException&) {}
    };
    // The values are read in separate groups, so that a failure while reading the database does
    // not cost the message and codes already stored.
    read([&] {
        message = e.getMessage();
        noteId = e.getNoteID();
        status = e.getTamselErrorCode();
        tamsel = e.isTamselException();
    });
    read([&] {
        PymDatabase db = e.getDatabase();
        path = db.getFileName();  // null without a database
        server = db.getServerName();
    });
    if (import) {
        read([&] {
            line = import->getLineNumber();
            column = import->getColumnNumber();
            parser = import->isParserException();
            inputFile = import->getInputFileName();
        });
    }
    jclass cls = env->FindClass(className);
    // The signature must match the Java constructor exactly. Both kinds start with message, note
    // id, error code, flag, server and path; the import kind adds line, column, file name and
    // parser flag. The arguments of NewObject below follow the same order.
    const char* signature = import ? "(Ljava/lang/String;IIZLjava/lang/String;Ljava/lang/String;IILjava/lang/String;Z)V"
                                   : "(Ljava/lang/String;IIZLjava/lang/String;Ljava/lang/String;)V";
    jmethodID init = cls ? env->GetMethodID(cls, "<init>", signature) : nullptr;
    if (!init) return;  // the lookup's error stands
    // No guard is needed for a null message, since toJava makes it empty. Server and path go out
    // as null together when there is no path.
    jstring text = toJava(env, message);
    jstring serverText = path.isNull() ? nullptr : toJava(env, server);
    jstring pathText = path.isNull() ? nullptr : toJava(env, path);
    // Making a string can run out of memory, and NewObject may not be called with that error
    // pending.
    if (env->ExceptionCheck()) return;
    auto id = static_cast<jint>(noteId);
    auto code = static_cast<jint>(status);
    jboolean isTamsel = tamsel ? JNI_TRUE : JNI_FALSE;
    jobject exception =
        import ? env->NewObject(cls, init, text, id, code, isTamsel, serverText, pathText, static_cast<jint>(line),
                                static_cast<jint>(column), inputFile.isNull() ? nullptr : toJava(env, inputFile),
                                parser ? JNI_TRUE : JNI_FALSE)
               : env->NewObject(cls, init, text, id, code, isTamsel, serverText, pathText);
    // If the constructor threw, exception is null and what it threw is already pending.
    if (exception) env->Throw(static_cast<jthrowable>(exception));
}

// Runs body; toolkit failures become Java exceptions (export and import failures of their
// own kinds).
template <typename Body>
void guarded(JNIEnv* env, Body body) {
    // The two special kinds are caught before PymException, their base; the other way round its
    // handler would take them and Java would see only the general class.
    try {
        body();
    } catch (const PymExportException& e) {
        throwPym(env, "hevra/pym/PymExportException", e);
    } catch (const PymImportException& e) {
        throwPym(env, "hevra/pym/PymImportException", e);
    } catch (const PymException& e) {
        throwPym(env, "hevra/pym/PymException", e);
    }
}

Held<PymException> exceptionOf(JNIEnv* env, jobject self) {
    return objectOf<PymException>(env, self, Kind::kException);
}

// ---- progress --------------------------------------------------------------------------

// Thrown through the toolkit when the listener threw: it unwinds the run, which then fails
// as after any other failure, and the Java exception stays pending.
struct ListenerThrew {};

// For one run, relays the toolkit's progress calls to the PymProgressListener that the Java
// exporter or importer holds (its field progressListener), on the calling thread.
template <typename Runner>
class ProgressRelay {
public:
    // Looks the listener up and installs the handler. A failed lookup leaves its Java error
    // pending, so exportTo and importFrom check for one right after they make the relay.
    ProgressRelay(JNIEnv* env, jobject self, Runner* runner) : env_(env), runner_(runner) {
        jclass cls = env->GetObjectClass(self);
        jfieldID field = cls ? env->GetFieldID(cls, "progressListener", "Lhevra/pym/PymProgressListener;") : nullptr;
        // Null when no listener is set. method_ then stays null too, and no handler is installed.
        listener_ = field ? env->GetObjectField(self, field) : nullptr;
        jclass listenerClass = listener_ ? env->GetObjectClass(listener_) : nullptr;
        method_ = listenerClass ? env->GetMethodID(listenerClass, "progress", "(JJ)V") : nullptr;
        // The toolkit keeps the address of this relay, which is why it cannot be copied and must
        // outlive the run.
        if (method_) runner_->setProgressHandler(&ProgressRelay::call, this);
    }
    ~ProgressRelay() {
        // The runner lives longer than this relay, so its pointer to it must be taken back.
        // Nothing is reset when nothing was installed.
        if (method_) runner_->setProgressHandler(nullptr, nullptr);
    }
    ProgressRelay(const ProgressRelay&) = delete;
    ProgressRelay& operator=(const ProgressRelay&) = delete;

private:
    // A plain function for the toolkit to call; data is the relay that the constructor passed
    // along with it.
    static void call(void* data, std::uint32_t done, std::uint32_t total) {
        auto* relay = static_cast<ProgressRelay*>(data);
        JNIEnv* env = relay->env_;
        // No Java call may be made while an exception is pending.
        if (!env->ExceptionCheck())
            env->CallVoidMethod(relay->listener_, relay->method_, static_cast<jlong>(done), static_cast<jlong>(total));
        // Covers both an exception from this call of the listener and one that was already pending
        // when the toolkit reported progress.
        if (env->ExceptionCheck()) throw ListenerThrew{};
    }

    // A JNIEnv belongs to one thread, so the toolkit must report progress on the thread that
    // started the run.
    JNIEnv* env_;
    Runner* runner_;
    jobject listener_ = nullptr;
    jmethodID method_ = nullptr;
};

// An export or import marked on its object for its length. The lock lets the run's own
// thread in again, from its listener; a second run there would take the first one's state
// from under it, so it is refused with a pending IllegalStateException.
class RunMark {
public:
    // The flag needs no atomic because the caller already holds the entry's lock. Other threads
    // wait at that lock, so only the run's own thread can find it set. A refused mark keeps mEntry
    // null.
    RunMark(JNIEnv* env, Entry* entry, const char* busy) : mEntry(entry->running ? nullptr : entry) {
        if (mEntry) mEntry->running = true;
        else throwJava(env, "java/lang/IllegalStateException", busy);
    }
    ~RunMark() {
        // A refused mark must not clear the flag, which belongs to the outer run that is still
        // going.
        if (mEntry) mEntry->running = false;
    }
    RunMark(const RunMark&) = delete;
    RunMark& operator=(const RunMark&) = delete;
    explicit operator bool() const { return mEntry != nullptr; }

private:
    Entry* mEntry;
};

// ---- export to a Java stream -----------------------------------------------------------

void exportTo(JNIEnv* env, jobject self, jobject database, jobject stream, unsigned int noteClass,
              const PymString* name, unsigned long noteId) {
    // The locals below build on one another and end in reverse order: first the progress handler
    // is taken off, then the database is unlocked, the mark is cleared, and last the exporter is
    // unlocked.
    freeCollected();
    auto exporter = required<PymExporter>(env, self, Kind::kExporter, "the exporter");
    if (!exporter) return;
    // Must come after the exporter is held, because the mark is read and set under its lock.
    RunMark run(env, exporter.entry(), "the exporter is busy: its listener may not start another export on it");
    if (!run) return;
    // Held for the whole export as well, so another thread's call to close this database waits
    // until the export returns.
    auto db = required<PymDatabase>(env, database, Kind::kDatabase, "the database");
    if (!db) return;
    if (!stream) {
        throwJava(env, "java/lang/NullPointerException", "the output stream is null");
        return;
    }
    jclass cls = env->GetObjectClass(stream);
    if (!cls) return;
    ProgressRelay<PymExporter> progress(env, self, exporter.get());
    if (env->ExceptionCheck()) return;
    guarded(env, [&] {
        // The export is collected in memory first. If it fails, guarded leaves before a byte has
        // reached the Java stream.
        PymOutputStream memory(nullptr, 0);
        // The first choice that applies wins: a name, then a nonzero note id, then a note class
        // other than 1, else the database alone. With a name, the class and id are not looked at;
        // an id of 0 with class 1 ends in the last call.
        if (name) exporter->exportPym(*db, memory, *name);
        else if (noteId) exporter->exportPym(*db, memory, noteId);
        else if (noteClass != 1) exporter->exportPym(*db, memory, noteClass);
        else exporter->exportPym(*db, memory);
        jmethodID write = env->GetMethodID(cls, "write", "(I)V");
        jmethodID flush = write ? env->GetMethodID(cls, "flush", "()V") : nullptr;
        // The failed lookup has left its Java error pending, which tells the caller why nothing
        // was written.
        if (!flush) return;
        const char* bytes = memory.getBuffer();
        // Unsigned, so the loop tests i + 2 < count; count - 2 would wrap for a count of 0 or 1.
        // With a count of 10, the bytes 0 to 7 are written.
        std::uint32_t count = memory.getBufferByteCount();
        // The memory stream ends with two zero bytes that are not part of the document.
        for (std::uint32_t i = 0; bytes && i + 2 < count && !env->ExceptionCheck(); ++i)
            env->CallVoidMethod(stream, write, static_cast<jint>(static_cast<signed char>(bytes[i])));
        // An exception from write ends the loop and must reach the caller, so no further Java call
        // is made.
        if (!env->ExceptionCheck()) env->CallVoidMethod(stream, flush);
    });
}

// ---- import from a Java stream -----------------------------------------------------------

// A block of bytes from malloc, until a stream takes it.
struct Block {
    char* bytes = nullptr;
    std::size_t size = 0;
    // Frees the bytes on each way out before a stream took them. After release the pointer is
    // null, and free does nothing.
    ~Block() { std::free(bytes); }
    // Hands the bytes over and leaves size as it was. importFrom reads size in the same argument
    // list as this call, where the order of evaluation is not fixed.
    char* release() {
        char* b = bytes;
        bytes = nullptr;
        return b;
    }
};

// The stream's bytes up to its end (not only those available now); false with the Java
// exception pending when reading fails.
bool readToEnd(JNIEnv* env, jobject stream, Block* out) {
    jclass cls = env->GetObjectClass(stream);
    jmethodID read = cls ? env->GetMethodID(cls, "read", "([BII)I") : nullptr;
    if (!read) return false;
    // One Java array of 65536 bytes is used again for each read, so the local references do not
    // grow with the document.
    constexpr jint kChunk = 64 * 1024;
    jbyteArray chunk = env->NewByteArray(kChunk);
    if (!chunk) return false;
    bool ok = true;
    std::size_t capacity = 0;
    for (;;) {
        // May return fewer bytes than asked for. Only a negative count means the end; 0 just goes
        // round again.
        jint n = env->CallIntMethod(stream, read, chunk, 0, kChunk);
        if (env->ExceptionCheck()) {
            ok = false;
            break;
        }
        if (n < 0) break;
        std::size_t size = out->size + static_cast<std::size_t>(n);
        // The toolkit's stream takes a 32-bit byte count, so a larger size would be cut short by
        // the cast in importFrom.
        if (size > 0xFFFFFFFFu) {
            throwJava(env, "java/lang/OutOfMemoryError", "the document is larger than 4 GiB");
            ok = false;
            break;
        }
        if (size > capacity) {
            // Doubling keeps the copying down for long documents. With full chunks the capacity
            // goes 65536, 131072, then 262144 when 196608 bytes are needed. max covers the first
            // read, when the capacity is 0.
            capacity = std::max(size, capacity * 2);
            // On a null pointer this acts as malloc. On failure the old bytes stay valid and still
            // belong to the Block, so out->bytes is replaced only after the test.
            char* grown = static_cast<char*>(std::realloc(out->bytes, capacity));
            if (!grown) {
                throwJava(env, "java/lang/OutOfMemoryError", "no memory for the document");
                ok = false;
                break;
            }
            out->bytes = grown;
        }
        // out->size is still the old size here and so marks where the new bytes go; it moves on
        // only afterwards.
        if (n > 0) env->GetByteArrayRegion(chunk, 0, n, reinterpret_cast<jbyte*>(out->bytes + out->size));
        out->size = size;
    }
    // Local references otherwise last until the native method returns to Java, which for an import
    // is the whole run. This call is allowed with an exception pending.
    env->DeleteLocalRef(chunk);
    return ok;
}

// Imports into the given database, into the one that name gives, or with neither into what the
// toolkit chooses for the input alone. The callers pass at most one of the two; a database would
// win.
void importFrom(JNIEnv* env, jobject self, jobject stream, jobject database, const PymString* name) {
    freeCollected();
    auto importer = required<PymImporter>(env, self, Kind::kImporter, "the importer");
    if (!importer) return;
    // Set before the stream is read, so a stream whose read method calls back into this importer
    // is refused too.
    RunMark run(env, importer.entry(), "the importer is busy: its listener may not start another import on it");
    if (!run) return;
    if (!stream) {
        throwJava(env, "java/lang/NullPointerException", "the input stream is null");
        return;
    }
    // Stays empty, holding no lock, when no database was passed; that is how the choice further
    // down tells the cases apart.
    Held<PymDatabase> db;
    if (database) {
        db = required<PymDatabase>(env, database, Kind::kDatabase, "the database");
        if (!db) return;
    }
    Block block;
    // The input is read to its end before the toolkit sees any of it, so a stream that fails
    // midway leaves the import unstarted.
    if (!readToEnd(env, stream, &block)) return;
    ProgressRelay<PymImporter> progress(env, self, importer.get());
    if (env->ExceptionCheck()) return;
    guarded(env, [&] {
        // The cast loses nothing, since readToEnd refuses sizes above 0xFFFFFFFF. The block gives
        // up its bytes on the next statement, after which it must not free them.
        PymInputStream input(block.bytes, static_cast<std::uint32_t>(block.size));
        // The stream owns the bytes, so that an exception keeping it keeps them too.
        PymExceptionFactory::streamBody(input)->setBuffer(block.release(), static_cast<std::uint32_t>(block.size));
        // A name from Java names the database to import into (a path on this machine); the
        // toolkit's own name argument would be taken as a server.
        if (db) importer->importPym(input, *db);
        else if (name) importer->importPym(input, PymDatabase(PymString(""), *name));
        else importer->importPym(input);
    });
}

Held<PymImportOptions> importOptionsOf(JNIEnv* env, jobject self) {
    return objectOf<PymImportOptions>(env, self, Kind::kImportOptions);
}

// The toolkit exception behind this, when it is an import failure.
Held<PymImportException> importExceptionOf(JNIEnv* env, jobject self) {
    // Import failures share the kind kException with the others, so the table cannot tell them
    // apart and the object itself is asked.
    auto e = objectOf<PymException>(env, self, Kind::kException);
    if (!e || !e->isImportException()) return {};
    // The check above makes the cast behind this valid. The hold moves along, so the exception
    // stays locked until the calling native is done.
    return std::move(e).as<PymImportException>();
}

// A new Java object of that class (no-argument constructor), bound to a copy of value.
template <typename T>
jobject newOptionsObject(JNIEnv* env, const char* className, Kind kind, const T& value) {
    // value may refer to options inside an exporter or importer. The callers keep that object held
    // until this returns, so the reference stays good while Java code runs.
    jclass cls = env->FindClass(className);
    jmethodID init = cls ? env->GetMethodID(cls, "<init>", "()V") : nullptr;
    // The Java constructor is what creates and binds the toolkit object; the handle it stored is
    // looked up next.
    jobject object = init ? env->NewObject(cls, init) : nullptr;
    if (!object) return nullptr;
    // Copies into the new object, so later changes to it do not reach the exporter or importer
    // until they are set there.
    if (auto target = objectOf<T>(env, object, kind)) guarded(env, [&] { *target = value; });
    return object;
}

// Runs one getter on the database and returns its text. A Java object without a toolkit object
// gives an empty string, not null.
template <typename Get>
jstring databaseText(JNIEnv* env, jobject self, Get get) {
    auto db = objectOf<PymDatabase>(env, self, Kind::kDatabase);
    PymString text;
    if (db) guarded(env, [&] { text = get(*db); });
    return toJava(env, text);
}

// Empty for a destroyed options object. The natives below then do nothing or return zero, false or
// an empty string.
Held<PymExportOptions> optionsOf(JNIEnv* env, jobject self) {
    return objectOf<PymExportOptions>(env, self, Kind::kExportOptions);
}

}  // namespace

// ---- PymBase ---------------------------------------------------------------------------

extern "C" {

// Takes the object out of the table and clears the Java field. A second call finds 0 and returns
// quietly.
JNIEXPORT void JNICALL Java_hevra_pym_PymBase_destroyPymObject(JNIEnv* env, jobject self) {
    jfieldID field = handleField(env, self);
    if (!field) return;
    jint handle = env->GetIntField(self, field);
    if (handle == 0) return;
    // A call running on the object on another thread keeps it until it returns.
    if (!table().remove(handle)) {
        // The field keeps its value here, so later calls go on reporting the bad handle and do not
        // pass for calls on a destroyed object.
        throwJava(env, "java/lang/IllegalStateException", "the toolkit handle is stale or was never issued");
        return;
    }
    // Later calls then read 0, which required reports as destroyed and getters answer with an
    // empty result.
    env->SetIntField(self, field, 0);
}

// Takes the bare number, since the Java object is already out of reach. It only queues it; the
// next call that runs freeCollected deletes the object.
JNIEXPORT void JNICALL Java_hevra_pym_PymBase_releasePymHandle(JNIEnv*, jclass, jint handle) {
    if (handle != 0) table().schedule(handle);
}

// Removes the queued handles first, so objects already collected are not counted as live.
JNIEXPORT jint JNICALL Java_hevra_pym_PymBase_livePymHandles(JNIEnv*, jclass) {
    freeCollected();
    return static_cast<jint>(table().live());
}

JNIEXPORT jdouble JNICALL Java_hevra_pym_PymBase_getPymLibraryBuild(JNIEnv*, jclass) {
    return PymBase::getLibraryBuild();
}

JNIEXPORT jdouble JNICALL Java_hevra_pym_PymBase_getPymLibraryVersion(JNIEnv*, jclass) {
    return PymBase::getLibraryVersion();
}

// ---- PymSession ------------------------------------------------------------------------

JNIEXPORT jint JNICALL Java_hevra_pym_PymSession_CreatePymSession(JNIEnv* env, jobject) {
    // Stays 0 if the constructor throws. guarded has then left a Java exception pending, and the
    // returned number does not matter.
    jint handle = 0;
    guarded(env, [&] { handle = bind(env, new PymSession(), Kind::kSession); });
    return handle;
}

// Uses objectOf, so a destroyed session yields an empty name, while initPym raises an exception
// for it.
JNIEXPORT jstring JNICALL Java_hevra_pym_PymSession_getPymUserName(JNIEnv* env, jobject self) {
    auto session = objectOf<PymSession>(env, self, Kind::kSession);
    PymString name;
    if (session) guarded(env, [&] { name = session->getUserName(); });
    return toJava(env, name);
}

// The session is checked first, and && stops there on failure, so the name check cannot raise a
// second exception on top of the first.
JNIEXPORT void JNICALL Java_hevra_pym_PymSession_initPym(JNIEnv* env, jobject self, jstring userName) {
    auto session = required<PymSession>(env, self, Kind::kSession, "the session");
    PymString name;
    if (session && requiredText(env, userName, &name, "the user name")) guarded(env, [&] { session->init(name); });
}

// Holds the session while it runs, so threads that set themselves up through the same session go
// one after another.
JNIEXPORT void JNICALL Java_hevra_pym_PymSession_initPymThread(JNIEnv* env, jobject self, jstring userName) {
    auto session = required<PymSession>(env, self, Kind::kSession, "the session");
    PymString name;
    if (session && requiredText(env, userName, &name, "the user name"))
        guarded(env, [&] { session->initThread(name); });
}

JNIEXPORT jboolean JNICALL Java_hevra_pym_PymSession_isPymInitialized(JNIEnv* env, jobject self) {
    auto session = objectOf<PymSession>(env, self, Kind::kSession);
    bool result = false;
    if (session) guarded(env, [&] { result = session->isInitialized(); });
    return result ? JNI_TRUE : JNI_FALSE;
}

// Does nothing on a session that was already destroyed, so cleaning up in either order works.
JNIEXPORT void JNICALL Java_hevra_pym_PymSession_termPym(JNIEnv* env, jobject self) {
    auto session = objectOf<PymSession>(env, self, Kind::kSession);
    if (session) guarded(env, [&] { session->term(); });
}

// ---- PymDatabase -----------------------------------------------------------------------

JNIEXPORT jint JNICALL Java_hevra_pym_PymDatabase_CreatePymdb(JNIEnv* env, jobject, jstring server, jstring path) {
    PymString s, p;
    // Both arguments are converted before any object is made. The || stops at the first failure,
    // which leaves just one exception pending.
    if (!requiredText(env, server, &s, "the server") || !requiredText(env, path, &p, "the database path")) return 0;
    jint handle = 0;
    guarded(env, [&] { handle = bind(env, new PymDatabase(s, p), Kind::kDatabase); });
    return handle;
}

// On a destroyed database this returns quietly; a stale handle still raises an exception.
JNIEXPORT void JNICALL Java_hevra_pym_PymDatabase_ClosePymdb(JNIEnv* env, jobject self) {
    auto db = objectOf<PymDatabase>(env, self, Kind::kDatabase);
    if (db) guarded(env, [&] { db->close(); });
}

JNIEXPORT jstring JNICALL Java_hevra_pym_PymDatabase_getPymFileName(JNIEnv* env, jobject self) {
    return databaseText(env, self, [](PymDatabase& db) { return db.getFileName(); });
}

JNIEXPORT jstring JNICALL Java_hevra_pym_PymDatabase_getPymServerName(JNIEnv* env, jobject self) {
    return databaseText(env, self, [](PymDatabase& db) { return db.getServerName(); });
}

JNIEXPORT jstring JNICALL Java_hevra_pym_PymDatabase_getPymTitle(JNIEnv* env, jobject self) {
    return databaseText(env, self, [](PymDatabase& db) { return db.getTitle(); });
}

// A database whose toolkit object was destroyed counts as not open.
JNIEXPORT jboolean JNICALL Java_hevra_pym_PymDatabase_isPymdbOpen(JNIEnv* env, jobject self) {
    auto db = objectOf<PymDatabase>(env, self, Kind::kDatabase);
    bool open = false;
    if (db) guarded(env, [&] { open = db->isOpen(); });
    return open ? JNI_TRUE : JNI_FALSE;
}

// Unlike closing, opening must not pass quietly over a destroyed database, so it goes through
// required.
JNIEXPORT void JNICALL Java_hevra_pym_PymDatabase_OpenPymdb(JNIEnv* env, jobject self) {
    auto db = required<PymDatabase>(env, self, Kind::kDatabase, "the database");
    if (db) guarded(env, [&] { db->open(PymString("")); });
}

// The _1 in this name is JNI's spelling of an underscore: the Java method is OpenPymdb_String.
JNIEXPORT void JNICALL Java_hevra_pym_PymDatabase_OpenPymdb_1String(JNIEnv* env, jobject self, jstring userName) {
    auto db = required<PymDatabase>(env, self, Kind::kDatabase, "the database");
    PymString name;
    if (db && requiredText(env, userName, &name, "the user name")) guarded(env, [&] { db->open(name); });
}

// ---- PymExceptionSub -------------------------------------------------------------------

JNIEXPORT jobject JNICALL Java_hevra_pym_PymExceptionSub_getPymDatabase(JNIEnv* env, jobject self, jint) {
    // Held to the end, so the exception cannot go while its database is being copied.
    auto e = exceptionOf(env, self);
    if (!e) return nullptr;
    // A separate copy with its own handle, so the Java database can outlive the exception it came
    // from.
    jint handle = bind(env, new PymDatabase(e->getDatabase()), Kind::kDatabase);
    if (!handle) return nullptr;
    jclass cls = env->FindClass("hevra/pym/PymDatabase");
    jmethodID init = cls ? env->GetMethodID(cls, "<init>", "(I)V") : nullptr;
    // This constructor is given the finished handle, unlike the one in newOptionsObject, which
    // binds an object of its own.
    jobject db = init ? env->NewObject(cls, init, handle) : nullptr;
    // Without a Java object nobody would release the handle. Dropping the reference that remove
    // returns deletes the copy.
    if (!db) table().remove(handle);
    return db;
}

// The jint argument is not read: the handle comes from the field of self and is checked as in the
// other calls. The same holds for the other exception getters.
JNIEXPORT jint JNICALL Java_hevra_pym_PymExceptionSub_getPymNoteID(JNIEnv* env, jobject self, jint) {
    auto e = exceptionOf(env, self);
    return e ? static_cast<jint>(e->getNoteID()) : 0;
}

JNIEXPORT jint JNICALL Java_hevra_pym_PymExceptionSub_getPymTamselErrorCode(JNIEnv* env, jobject self, jint) {
    auto e = exceptionOf(env, self);
    return e ? static_cast<jint>(e->getTamselErrorCode()) : 0;
}

// Reads as (e && e->isExportException()) ? true : false, so an object without a toolkit exception
// answers false.
JNIEXPORT jboolean JNICALL Java_hevra_pym_PymExceptionSub_isPymExportException(JNIEnv* env, jobject self, jint) {
    auto e = exceptionOf(env, self);
    return e && e->isExportException() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_hevra_pym_PymExceptionSub_isPymImportException(JNIEnv* env, jobject self, jint) {
    auto e = exceptionOf(env, self);
    return e && e->isImportException() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_hevra_pym_PymExceptionSub_isPymTamselException(JNIEnv* env, jobject self, jint) {
    auto e = exceptionOf(env, self);
    return e && e->isTamselException() ? JNI_TRUE : JNI_FALSE;
}

// ---- PymExporter -----------------------------------------------------------------------

JNIEXPORT jint JNICALL Java_hevra_pym_PymExporter_CreatePymexporter2(JNIEnv* env, jobject, jobject session) {
    // The session must exist and stays held while the exporter is built from it.
    auto s = required<PymSession>(env, session, Kind::kSession, "the session");
    if (!s) return 0;
    jint handle = 0;
    guarded(env, [&] { handle = bind(env, new PymExporter(*s), Kind::kExporter); });
    return handle;
}

// The part after the double underscore is the argument signature in JNI's spelling, which is how
// Java finds the right overload. A change to the Java parameters needs the same change here. Class
// 1 with no name and no id leads to the export of the database alone.
JNIEXPORT void JNICALL Java_hevra_pym_PymExporter_Pymexport__Lhevra_pym_PymDatabase_2Ljava_io_BufferedOutputStream_2(
    JNIEnv* env, jobject self, jobject database, jobject stream) {
    exportTo(env, self, database, stream, 1, nullptr, 0);
}

// Going through a 32-bit unsigned type keeps a negative jint from being sign-extended where long
// has 64 bits: -1 becomes 4294967295. An id of 0 counts as no id, and the database alone is
// exported.
JNIEXPORT void JNICALL Java_hevra_pym_PymExporter_Pymexport__Lhevra_pym_PymDatabase_2Ljava_io_BufferedOutputStream_2I(
    JNIEnv* env, jobject self, jobject database, jobject stream, jint noteId) {
    exportTo(env, self, database, stream, 1, nullptr, static_cast<unsigned long>(static_cast<std::uint32_t>(noteId)));
}

JNIEXPORT void JNICALL
Java_hevra_pym_PymExporter_Pymexport__Lhevra_pym_PymDatabase_2Ljava_io_BufferedOutputStream_2Ljava_lang_String_2(
    JNIEnv* env, jobject self, jobject database, jobject stream, jstring name) {
    PymString text;
    // The class number has no effect on this path, because exportTo looks at the name first.
    if (requiredText(env, name, &text, "the design name")) exportTo(env, self, database, stream, 0x7FFE, &text, 0);
}

JNIEXPORT void JNICALL
Java_hevra_pym_PymExporter_Pymexport__Lhevra_pym_PymDatabase_2Ljava_io_BufferedOutputStream_2ILjava_lang_String_2(
    JNIEnv* env, jobject self, jobject database, jobject stream, jint noteClass, jstring name) {
    PymString text;
    if (!requiredText(env, name, &text, "the design name")) return;
    // An empty name counts as none, so the note class decides. Passing it on would pick the export
    // by name, as exportTo tests the pointer and not the text.
    bool named = text.getCharacterCount() > 0;
    exportTo(env, self, database, stream, static_cast<unsigned int>(noteClass), named ? &text : nullptr, 0);
}

JNIEXPORT jobject JNICALL Java_hevra_pym_PymExporter_getPymExportOptions(JNIEnv* env, jobject self) {
    auto exporter = objectOf<PymExporter>(env, self, Kind::kExporter);
    if (!exporter) return nullptr;
    // Returns a new Java object with a copy. To change the exporter, Java must hand the options
    // back through setPymExportOptions.
    return newOptionsObject(env, "hevra/pym/PymExportOptions", Kind::kExportOptions, exporter->getExportOptions());
}

JNIEXPORT void JNICALL Java_hevra_pym_PymExporter_setPymExportOptions(JNIEnv* env, jobject self, jobject options) {
    auto exporter = required<PymExporter>(env, self, Kind::kExporter, "the exporter");
    if (!exporter) return;
    // The mark is taken although nothing is exported here: it stops a progress listener from
    // replacing the options of the run that called it.
    RunMark run(env, exporter.entry(), "the exporter is busy: its listener may not start another export on it");
    if (!run) return;
    if (auto source = required<PymExportOptions>(env, options, Kind::kExportOptions, "the options"))
        guarded(env, [&] { exporter->setExportOptions(*source); });
}

JNIEXPORT jdouble JNICALL Java_hevra_pym_PymExporter_PymgetSchemaVersion(JNIEnv*, jobject) {
    return PymExporter::getSchemaVersion();
}

// ---- PymExportOptions ------------------------------------------------------------------

JNIEXPORT jint JNICALL Java_hevra_pym_PymExportOptions_CreatePymExportOptions(JNIEnv* env, jobject) {
    // Starts with the toolkit's own defaults from the constructor; newOptionsObject overwrites
    // them when the options come from an exporter.
    jint handle = 0;
    guarded(env, [&] { handle = bind(env, new PymExportOptions(), Kind::kExportOptions); });
    return handle;
}

JNIEXPORT jstring JNICALL Java_hevra_pym_PymExportOptions_getPymExportedSchemaName(JNIEnv* env, jobject self) {
    auto o = optionsOf(env, self);
    PymString name;
    if (o) guarded(env, [&] { name = o->getExportedSchemaName(); });
    return toJava(env, name);
}

JNIEXPORT void JNICALL Java_hevra_pym_PymExportOptions_setPymExportedSchemaName(JNIEnv* env, jobject self,
                                                                                jstring name) {
    auto o = optionsOf(env, self);
    PymString text;
    // A null name changes nothing and raises no exception, unlike the text arguments that go
    // through requiredText.
    if (o && toPym(env, name, &text)) guarded(env, [&] { o->setExportedSchemaName(text); });
}

JNIEXPORT jboolean JNICALL Java_hevra_pym_PymExportOptions_getPymExportUninterpretedData(JNIEnv* env, jobject self) {
    auto o = optionsOf(env, self);
    return o && o->getExportUninterpretedData() ? JNI_TRUE : JNI_FALSE;
}

// False can mean that the option is off or that the toolkit object was destroyed; a stale handle
// raises an exception as well.
JNIEXPORT jboolean JNICALL Java_hevra_pym_PymExportOptions_getPymInterpretTamsel(JNIEnv* env, jobject self) {
    auto o = optionsOf(env, self);
    return o && o->getInterpretTamsel() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_hevra_pym_PymExportOptions_getPymInterpretRichText(JNIEnv* env, jobject self) {
    auto o = optionsOf(env, self);
    return o && o->getInterpretRichText() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_hevra_pym_PymExportOptions_setPymExportUninterpretedData(JNIEnv* env, jobject self,
                                                                                     jboolean value) {
    // A failure in the toolkit comes back as a Java exception, while a destroyed options object
    // makes the call do nothing.
    if (auto o = optionsOf(env, self)) guarded(env, [&] { o->setExportUninterpretedData(value); });
}

JNIEXPORT void JNICALL Java_hevra_pym_PymExportOptions_setPymInterpretTamsel(JNIEnv* env, jobject self,
                                                                             jboolean value) {
    if (auto o = optionsOf(env, self)) guarded(env, [&] { o->setInterpretTamsel(value); });
}

JNIEXPORT void JNICALL Java_hevra_pym_PymExportOptions_setPymInterpretRichText(JNIEnv* env, jobject self,
                                                                               jboolean value) {
    if (auto o = optionsOf(env, self)) guarded(env, [&] { o->setInterpretRichText(value); });
}

JNIEXPORT jint JNICALL Java_hevra_pym_PymExportOptions_getPymOutputCharacterSet(JNIEnv* env, jobject self) {
    auto o = optionsOf(env, self);
    // Returns the enumerator's number, or 0 when there is no toolkit object to ask.
    return o ? static_cast<jint>(o->getOutputCharacterSet()) : 0;
}

// Takes the same numbers that getPymOutputCharacterSet returns, so a value read from one options
// object can be set on another.
JNIEXPORT void JNICALL Java_hevra_pym_PymExportOptions_setPymOutputCharacterSet(JNIEnv* env, jobject self, jint value) {
    if (auto o = optionsOf(env, self))
        guarded(env, [&] { o->setOutputCharacterSet(static_cast<PYMOUTPUTCHARSET>(value)); });
}

JNIEXPORT void JNICALL Java_hevra_pym_PymExportOptions_setPymDefaults(JNIEnv* env, jobject self) {
    if (auto o = optionsOf(env, self)) guarded(env, [&] { o->setDefaults(); });
}

// ---- PymImporter -----------------------------------------------------------------------

JNIEXPORT jint JNICALL Java_hevra_pym_PymImporter_CreatePymimporter2(JNIEnv* env, jobject, jobject session) {
    // As for the exporter, a null or destroyed session raises an exception, and no importer is
    // made.
    auto s = required<PymSession>(env, session, Kind::kSession, "the session");
    if (!s) return 0;
    jint handle = 0;
    guarded(env, [&] { handle = bind(env, new PymImporter(*s), Kind::kImporter); });
    return handle;
}

JNIEXPORT void JNICALL Java_hevra_pym_PymImporter_Pymimport__Ljava_io_InputStream_2(JNIEnv* env, jobject self,
                                                                                    jobject stream) {
    importFrom(env, self, stream, nullptr, nullptr);
}

JNIEXPORT void JNICALL Java_hevra_pym_PymImporter_Pymimport__Ljava_io_InputStream_2Lhevra_pym_PymDatabase_2(
    JNIEnv* env, jobject self, jobject stream, jobject database) {
    // Checked here because importFrom reads a null database as none given, and would import
    // without the one the caller meant to name.
    if (!database) {
        throwJava(env, "java/lang/NullPointerException", "the database is null");
        return;
    }
    importFrom(env, self, stream, database, nullptr);
}

JNIEXPORT void JNICALL Java_hevra_pym_PymImporter_Pymimport__Ljava_io_InputStream_2Ljava_lang_String_2(
    JNIEnv* env, jobject self, jobject stream, jstring databaseName) {
    PymString name;
    // The name goes on as a pointer to this local string, which lives until importFrom returns.
    if (requiredText(env, databaseName, &name, "the database name")) importFrom(env, self, stream, nullptr, &name);
}

JNIEXPORT jobject JNICALL Java_hevra_pym_PymImporter_getPymImportOptions(JNIEnv* env, jobject self) {
    auto importer = objectOf<PymImporter>(env, self, Kind::kImporter);
    if (!importer) return nullptr;
    // The importer stays held while the new Java object is built and filled, so its options cannot
    // change halfway through the copy.
    return newOptionsObject(env, "hevra/pym/PymImportOptions", Kind::kImportOptions, importer->getImportOptions());
}

JNIEXPORT void JNICALL Java_hevra_pym_PymImporter_setPymImportOptions(JNIEnv* env, jobject self, jobject options) {
    auto importer = required<PymImporter>(env, self, Kind::kImporter, "the importer");
    if (!importer) return;
    // Refuses a listener that tries to change the options during its own import. Another thread
    // does not get this exception; it waits at the lock until the import is over.
    RunMark run(env, importer.entry(), "the importer is busy: its listener may not start another import on it");
    if (!run) return;
    if (auto source = required<PymImportOptions>(env, options, Kind::kImportOptions, "the options"))
        guarded(env, [&] { importer->setImportOptions(*source); });
}

JNIEXPORT jdouble JNICALL Java_hevra_pym_PymImporter_PymgetSchemaVersion(JNIEnv*, jobject) {
    return PymImporter::getSchemaVersion();
}

// ---- PymImportOptions ------------------------------------------------------------------

JNIEXPORT jint JNICALL Java_hevra_pym_PymImportOptions_CreatePymImportOptions(JNIEnv* env, jobject) {
    // The handle stays 0 when the object cannot be made, and the pending exception says why.
    jint handle = 0;
    guarded(env, [&] { handle = bind(env, new PymImportOptions(), Kind::kImportOptions); });
    return handle;
}

// The four option getters return the enumerator's number; 0 is also the answer for a destroyed
// object.
JNIEXPORT jint JNICALL Java_hevra_pym_PymImportOptions_getPymACLOption(JNIEnv* env, jobject self) {
    auto o = importOptionsOf(env, self);
    return o ? static_cast<jint>(o->getACLOption()) : 0;
}

JNIEXPORT jint JNICALL Java_hevra_pym_PymImportOptions_getPymCreateDbOption(JNIEnv* env, jobject self) {
    auto o = importOptionsOf(env, self);
    return o ? static_cast<jint>(o->getCreateDbOption()) : 0;
}

JNIEXPORT jint JNICALL Java_hevra_pym_PymImportOptions_getPymDesignOption(JNIEnv* env, jobject self) {
    auto o = importOptionsOf(env, self);
    return o ? static_cast<jint>(o->getDesignOption()) : 0;
}

JNIEXPORT jint JNICALL Java_hevra_pym_PymImportOptions_getPymDocumentsOption(JNIEnv* env, jobject self) {
    auto o = importOptionsOf(env, self);
    return o ? static_cast<jint>(o->getDocumentsOption()) : 0;
}

// Changes this options object only. An importer takes the value when the object is passed to
// setPymImportOptions.
JNIEXPORT void JNICALL Java_hevra_pym_PymImportOptions_setPymACLOption(JNIEnv* env, jobject self, jint value) {
    if (auto o = importOptionsOf(env, self))
        guarded(env, [&] { o->setACLOption(static_cast<PYMIMPORTOPTION>(value)); });
}

JNIEXPORT void JNICALL Java_hevra_pym_PymImportOptions_setPymCreateDbOption(JNIEnv* env, jobject self, jint value) {
    if (auto o = importOptionsOf(env, self))
        guarded(env, [&] { o->setCreateDbOption(static_cast<PYMCREATEDBOPTION>(value)); });
}

// Uses the same option type as the ACL and documents setters; only the setter for creating
// databases has a type of its own.
JNIEXPORT void JNICALL Java_hevra_pym_PymImportOptions_setPymDesignOption(JNIEnv* env, jobject self, jint value) {
    if (auto o = importOptionsOf(env, self))
        guarded(env, [&] { o->setDesignOption(static_cast<PYMIMPORTOPTION>(value)); });
}

JNIEXPORT void JNICALL Java_hevra_pym_PymImportOptions_setPymDocumentsOption(JNIEnv* env, jobject self, jint value) {
    if (auto o = importOptionsOf(env, self))
        guarded(env, [&] { o->setDocumentsOption(static_cast<PYMIMPORTOPTION>(value)); });
}

JNIEXPORT jboolean JNICALL Java_hevra_pym_PymImportOptions_getPymReplaceDbProperties(JNIEnv* env, jobject self) {
    auto o = importOptionsOf(env, self);
    return o && o->getReplaceDbProperties() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_hevra_pym_PymImportOptions_getPymUseValidatingParser(JNIEnv* env, jobject self) {
    auto o = importOptionsOf(env, self);
    return o && o->getUseValidatingParser() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_hevra_pym_PymImportOptions_setPymReplaceDbProperties(JNIEnv* env, jobject self,
                                                                                 jboolean value) {
    // Compared with JNI_FALSE, so any nonzero jboolean turns the option on.
    if (auto o = importOptionsOf(env, self)) o->setReplaceDbProperties(value != JNI_FALSE);
}

JNIEXPORT void JNICALL Java_hevra_pym_PymImportOptions_setPymUseValidatingParser(JNIEnv* env, jobject self,
                                                                                 jboolean value) {
    if (auto o = importOptionsOf(env, self)) o->setUseValidatingParser(value != JNI_FALSE);
}

// Resets the toolkit object in place, so the Java object keeps its handle.
JNIEXPORT void JNICALL Java_hevra_pym_PymImportOptions_setPymDefaults(JNIEnv* env, jobject self) {
    if (auto o = importOptionsOf(env, self)) guarded(env, [&] { o->setDefaults(); });
}

// ---- PymImportExceptionSub -------------------------------------------------------------

JNIEXPORT jint JNICALL Java_hevra_pym_PymImportExceptionSub_getPymColumnNumber(JNIEnv* env, jobject self, jint) {
    // Empty for an exception that is not an import failure, so the line and column getters then
    // return 0.
    auto e = importExceptionOf(env, self);
    return e ? static_cast<jint>(e->getColumnNumber()) : 0;
}

JNIEXPORT jint JNICALL Java_hevra_pym_PymImportExceptionSub_getPymLineNumber(JNIEnv* env, jobject self, jint) {
    auto e = importExceptionOf(env, self);
    return e ? static_cast<jint>(e->getLineNumber()) : 0;
}

// An exception of another kind, or one without a toolkit object, gives an empty string and not
// null.
JNIEXPORT jstring JNICALL Java_hevra_pym_PymImportExceptionSub_getPymInputFileName(JNIEnv* env, jobject self, jint) {
    auto e = importExceptionOf(env, self);
    PymString name;
    if (e) guarded(env, [&] { name = e->getInputFileName(); });
    return toJava(env, name);
}

// True only for an import failure that reports itself as the parser's; other exceptions answer
// false.
JNIEXPORT jboolean JNICALL Java_hevra_pym_PymImportExceptionSub_isPymParserException(JNIEnv* env, jobject self, jint) {
    auto e = importExceptionOf(env, self);
    return e && e->isParserException() ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
