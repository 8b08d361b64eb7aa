// The converter driver, the assertion report and the vocabulary.

#include "toolkit/exporter/pymo/cdtoxml.h"

#include <exception>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "toolkit/exporter/pymo/color.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/memsink.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/pymo/xmlwriter.h"

namespace {

// Each thread runs its own export, so the current context is per thread.
thread_local CPymExportContext* currentContext = nullptr;

// The set holds addresses, not spellings, so a lookup succeeds only with pointers that came from
// PymVocabularyWord. Only the one-time set-up inserts into it and readers take no lock, so
// PymExporterSetUp must finish before other threads query it.
std::set<const PymChar*>& lineFeedSet() {
    static std::set<const PymChar*> words;
    return words;
}

std::once_flag setUpOnce;

// The buffer must already be a terminated string, because its length marks where the text goes.
// Text that does not fit is cut: with capacity 8 and "note 1" present, used is 6, so a single byte
// more is copied and the terminator lands in the last place.
void append(char* buffer, std::size_t capacity, const char* text) {
    std::size_t used = std::strlen(buffer);
    if (used + 1 >= capacity) return;
    std::size_t n = std::strlen(text);
    if (n > capacity - 1 - used) n = capacity - 1 - used;
    std::memcpy(buffer + used, text, n);
    buffer[used + n] = 0;
}

}  // namespace

// The pointer goes straight into the table's literal, so it is terminated, needs no freeing and is
// the same on each call for an index. An index past the end gives null.
const PymChar* PymVocabularyWord(std::size_t index) {
    return index < kPymVocabularySize ? kPymWordTexts[index].data() : nullptr;
}

// ---- assertion report ------------------------------------------------------------------

void PymAssertFailed(const char* expression, const char* file, int line) {
    const char* name = file ? file : "";
    for (const char* p = name; *p; ++p) {
        // Each separator moves the name on, so the part after the last one remains, whichever
        // slash the path uses.
        if (*p == '\\' || *p == '/') name = p + 1;
    }
    // The source names of the report carry no extension.
    char shortName[64];
    std::snprintf(shortName, sizeof shortName, "%s", name);
    // Only the last dot cuts, so "a.b.cpp" is reported as "a.b".
    if (char* dot = std::strrchr(shortName, '.')) *dot = 0;
    char context[200] = "";
    if (CPymExportContext* c = CPymExportContext::current()) c->describeFrames(context, sizeof context);
    std::fprintf(stderr, "**** Failed assert: %s [%s %d] %s\n", expression ? expression : "", shortName, line, context);
}

// ---- context frames --------------------------------------------------------------------

CPymContextFrame::CPymContextFrame() : mpContext(CPymExportContext::current()) {
    // Frames form a stack linked through the context, newest first. Without a current context the
    // frame stays unlinked and its destructor has nothing to undo.
    if (mpContext) {
        mpNext = mpContext->innermostFrame;
        mpContext->innermostFrame = this;
    }
}

CPymContextFrame::~CPymContextFrame() {
    // Only the innermost frame can unlink itself, so frames must be destroyed in the reverse order
    // of their construction, as locals are.
    if (mpContext && mpContext->innermostFrame == this) mpContext->innermostFrame = mpNext;
}

void CPymTextFrame::describe(char* buffer, std::size_t capacity) const {
    append(buffer, capacity, mpText ? mpText : "");
}

CPymExportContext* CPymExportContext::current() { return currentContext; }

// The item is cleared along with the change of note, since an outer item's name does not belong to
// the new note. The count of exceptions in flight is kept so that the destructor can tell a new
// failure from one already unwinding when the place was made.
CPymPlace::CPymPlace(std::uint32_t noteId)
    : mpContext(CPymExportContext::current()), mUnwinding(std::uncaught_exceptions()), mIsNote(true) {
    if (!mpContext) return;
    mNote = mpContext->placeNote;
    mItem = mpContext->placeItem;
    mpContext->placeNote = noteId;
    mpContext->placeItem = {};
}

CPymPlace::CPymPlace(std::string_view item)
    : mpContext(CPymExportContext::current()), mUnwinding(std::uncaught_exceptions()) {
    if (!mpContext) return;
    mNote = mpContext->placeNote;
    mItem = mpContext->placeItem;
    mpContext->placeItem = item;
}

CPymPlace::~CPymPlace() {
    if (!mpContext) return;
    // The item is put back even during a failure: the view does not own its characters, and the
    // name it points to may be gone once the scope has ended.
    mpContext->placeItem = mItem;
    // A failure leaving a note keeps it for the converter that reports the failure.
    if (mIsNote && std::uncaught_exceptions() > mUnwinding) return;
    mpContext->placeNote = mNote;
}

void PymThrowDamaged(std::uint32_t noteId, std::string_view item) {
    CPymExportContext* c = CPymExportContext::current();
    // Note and item are filled in separately, so a caller that gives only one still gets the other
    // from the current place.
    if (c && noteId == 0) noteId = c->placeNote;
    if (c && item.empty()) item = c->placeItem;
    TamselStatusException damage(ZERR_DB_CORRUPT, noteId, item);
    // A status of 0 means that nothing is recorded yet; later failures leave the first record
    // alone. The exception copies the item's name, so it survives the unwinding.
    if (c && !c->damage.status) c->damage = damage;
    throw damage;
}

void PymThrowDamagedIn(ZNOTEHANDLE note, std::string_view item) {
    std::uint32_t id = 0;
    // With a null handle the id stays 0, and PymThrowDamaged then falls back on the current
    // place's note.
    if (note) zphNoteGetHeader(note, ZNOTE_FIELD_ID, &id);
    PymThrowDamaged(id, item);
}

void CPymExportContext::setCurrent(CPymExportContext* context) { currentContext = context; }

// Frames "cd #3" inside "note 0x1a" give "(cd #3; note 0x1a)". The buffer is emptied first because
// append and the frames add to what is there; when space runs out, the closing parenthesis is lost
// too.
void CPymExportContext::describeFrames(char* buffer, std::size_t capacity) const {
    if (capacity == 0) return;
    buffer[0] = 0;
    if (!innermostFrame) return;
    append(buffer, capacity, "(");
    for (CPymContextFrame* f = innermostFrame; f; f = f->next()) {
        if (f != innermostFrame) append(buffer, capacity, "; ");
        f->describe(buffer, capacity);
    }
    append(buffer, capacity, ")");
}

ZSTATUS CPymExportContext::createUtf8Writer(ByteSink* sink, CPymXmlWriter** writer) {
    *writer = new CPymUtf8Writer(sink);
    return 0;
}

ZSTATUS CPymExportContext::createUtf16Writer(ByteSink* sink, CPymXmlWriter** writer) {
    *writer = new CPymUtf16Writer(sink);
    return 0;
}

ZSTATUS CPymExportContext::createMemHandleSink(ZMEMHANDLE* handle, std::uint32_t* length, ByteSink** sink) {
    *sink = nullptr;
    // A failure in the sink's constructor becomes the returned status, and the caller finds the
    // null stored above.
    try {
        *sink = new MemHandleSink(handle, length);
    } catch (const TamselStatusException& e) {
        return e.status;
    }
    return 0;
}

// ---- CPymDocConverter ------------------------------------------------------------------

CPymDocConverter::CPymDocConverter(CPymExportContext& context, std::uint32_t exportFlags)
    : mContext(context), mpDoc(new CPymDocumentCursor(exportFlags)) {}

CPymDocConverter::~CPymDocConverter() { delete mpDoc; }

ZSTATUS CPymDocConverter::convert(CPymXmlWriter& writer) {
    // Declared outside the try block, so the context is current for the whole conversion and is
    // restored on success, on a status failure and on any other exception.
    CPymCurrentContext scope(&mContext);
    try {
        mpDoc->beginStreaming(writer);
        emit();
        mpDoc->endStreaming();
    } catch (const TamselStatusException& e) {
        // The first failure, with the note it met when it did not say.
        if (!mContext.damage.status) {
            // Reached when the exception was thrown directly and not through PymThrowDamaged,
            // which records it itself. The places are already destroyed here, but a note place
            // left by a failure keeps its number: a bare status thrown while note 0x1a is written
            // is recorded with noteId 0x1a.
            mContext.damage = e;
            if (!mContext.damage.noteId) mContext.damage.noteId = mContext.placeNote;
        }
        return e.status;
    }
    return 0;
}

void CPymDocConverter::writeRootAttributes(CPymElementCursor& element) {
    if (!mRootFlag) return;
    // Namespace and version are fetched by position, 726 and 725, so they must stay the table's
    // last two entries. The flag drops only the namespace; the version is still written.
    if (!(mpDoc->getExportFlags() & kPymExportNoNamespace))
        element.addAttribute(PYMW("xmlns"), PymVocabularyWord(kPymVocabularySize - 1));
    element.addAttribute(PYMW("version"), PymVocabularyWord(kPymVocabularySize - 2));
}

// ---- one-time set-up -------------------------------------------------------------------

void PymExporterSetUp() {
    // Concurrent callers wait until the first has finished. If the set-up throws, the flag stays
    // unset and the next call runs it again.
    std::call_once(setUpOnce, [] {
        CPymDomNode::setReleaseWritten(true);
        ColorNamesFill();
        static constexpr std::size_t words[] = {
            PymWordIndex(u"acl"),
            PymWordIndex(u"aclentry"),
            PymWordIndex(u"logentry"),
            PymWordIndex(u"role"),
            PymWordIndex(u"database"),
            PymWordIndex(u"databaseinfo"),
            PymWordIndex(u"note"),
            PymWordIndex(u"noteinfo"),
            PymWordIndex(u"created"),
            PymWordIndex(u"modified"),
            PymWordIndex(u"revised"),
            PymWordIndex(u"lastaccessed"),
            PymWordIndex(u"addedtofile"),
            PymWordIndex(u"updatedby"),
            PymWordIndex(u"background"),
            PymWordIndex(u"cellbackground"),
            PymWordIndex(u"item"),
            PymWordIndex(u"itemdata"),
            PymWordIndex(u"code"),
            PymWordIndex(u"globals"),
            PymWordIndex(u"code"),
            PymWordIndex(u"document"),
            PymWordIndex(u"form"),
            PymWordIndex(u"subform"),
            PymWordIndex(u"page"),
            PymWordIndex(u"helpaboutdocument"),
            PymWordIndex(u"helpusingdocument"),
            PymWordIndex(u"sharedfield"),
            PymWordIndex(u"imageresource"),
            PymWordIndex(u"body"),
            PymWordIndex(u"pardef"),
            PymWordIndex(u"par"),
            PymWordIndex(u"table"),
            PymWordIndex(u"tablerow"),
            PymWordIndex(u"tablecell"),
            PymWordIndex(u"field"),
            PymWordIndex(u"section"),
            PymWordIndex(u"actionbar"),
            PymWordIndex(u"actionbuttonstyle"),
            PymWordIndex(u"action"),
            PymWordIndex(u"sharedactionref"),
            PymWordIndex(u"sharedactions"),
            PymWordIndex(u"view"),
            PymWordIndex(u"folder"),
            PymWordIndex(u"designcollection"),
            PymWordIndex(u"column"),
            PymWordIndex(u"agent"),
            PymWordIndex(u"designchange"),
            PymWordIndex(u"trigger"),
            PymWordIndex(u"schedule"),
            PymWordIndex(u"documentset"),
            PymWordIndex(u"starttime"),
            PymWordIndex(u"endtime"),
            PymWordIndex(u"startdate"),
            PymWordIndex(u"enddate"),
            PymWordIndex(u"rundata"),
            PymWordIndex(u"agentrun"),
            PymWordIndex(u"agentmodified"),
            PymWordIndex(u"runlog"),
        };
        // The count is of list entries, not of distinct words: "code" occurs twice, so the set
        // ends up with 58 addresses.
        static_assert(sizeof words / sizeof words[0] == 59);
        for (std::size_t w : words) lineFeedSet().insert(PymVocabularyWord(w));
    });
}

// An equal spelling at another address answers false, and so does every word before the set-up has
// run.
bool PymIsLineFeedWord(const PymChar* word) { return lineFeedSet().count(word) != 0; }

std::size_t PymLineFeedWordCount() { return lineFeedSet().size(); }
