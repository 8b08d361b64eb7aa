#pragma once
// PymExporter: writes a groupware database, its ACL, one design element found by name or
// one note as a Pym document into a file, standard output or memory.

#include <atomic>
#include <cstdint>

#include "toolkit/api/pymbase.h"
#include "toolkit/api/pymdatabase.h"
#include "toolkit/api/pymoptions.h"
#include "toolkit/api/pymsession.h"
#include "toolkit/api/pymstream.h"
#include "toolkit/api/pymstring.h"

class PymExportException;
class ByteSink;
class CPymExportContext;
class CPymXmlWriter;
class CPymConverter;

// The note-class argument's own value that asks for the ACL alone.
inline constexpr unsigned int kPymExportAclClass = 0x10000;

class PVO_EXPORT PymExporter : public PymBase {
public:
    // Code 62 when the session is not initialised.
    explicit PymExporter(const PymSession& session);
    ~PymExporter() override;
    PymExporter(const PymExporter&) = delete;
    PymExporter& operator=(const PymExporter&) = delete;

    // The documents of the database.
    void exportPym(const PymDatabase& database, const PymOutputStream& stream);
    // One note.
    void exportPym(const PymDatabase& database, const PymOutputStream& stream, unsigned long noteId);
    // The design element of that name.
    void exportPym(const PymDatabase& database, const PymOutputStream& stream, const PymString& designName);
    // Every note of the class mask (0x7FFE: all design), or the ACL alone (0x10000).
    void exportPym(const PymDatabase& database, const PymOutputStream& stream, unsigned int noteClass);
    void exportPym(const PymDatabase& database, const PymOutputStream& stream, unsigned int noteClass,
                   const PymString& designName);

    // Called after each note of a database export with the notes written and the notes
    // selected, for a caller's progress display; null for none. An export the handler starts
    // with this same exporter is refused at once with code 50 ("the exporter is busy"), the
    // running export going on whole; another exporter may export meanwhile.
    using ProgressHandler = void (*)(void* data, std::uint32_t done, std::uint32_t total);
    void setProgressHandler(ProgressHandler handler, void* data) {
        progressHandler = handler;
        progressData = data;
    }

    // The options are copied in and out. A handler may throw to stop a run, which then fails
    // with code 56 (PYM_ERROR_UNKNOWN); the thrown object does not pass through.
    PymExportOptions getExportOptions() const { return options; }
    void setExportOptions(const PymExportOptions& value) { options = value; }
    static double getSchemaVersion();  // the language version it writes: 1.01

private:
    void init();
    void free();
    [[noreturn]] void throwException(const PymExportException& e);
    void exportPym(const PymDatabase& database, const PymOutputStream& stream, unsigned int noteClass,
                   const PymString* name, unsigned long noteId);
    void run(unsigned int noteClass, const PymString* name, unsigned long noteId);

    bool openedHere;
    PymDatabase database;
    CPymExportContext* factory;
    CPymXmlWriter* writer;
    CPymConverter* converter;
    PymExportOptions options;
    PymOutputStream outputStream;
    std::uint32_t noteHandle;
    PymSession session;
    ByteSink* sink;
    class PymExportTarget* ostream;
    bool bufferSpecified;
    ProgressHandler progressHandler = nullptr;
    void* progressData = nullptr;
    std::atomic<bool> running{false};  // a run's state lives in the members above
};
