#pragma once
// PymImporter: reads one Pym document (a file, a URI of a local file, a memory buffer or
// standard input) and rebuilds from it the notes, the ACL and the properties of a
// groupware database; afterwards the links between the imported notes are made to point
// at their new universal ids, whether the run succeeded or not.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

#include "toolkit/api/pymbase.h"
#include "toolkit/api/pymdatabase.h"
#include "toolkit/api/pymexception.h"
#include "toolkit/api/pymoptions.h"
#include "toolkit/api/pymsession.h"
#include "toolkit/api/pymstream.h"
#include "toolkit/api/pymstring.h"

class VkActions;
class VkDatabase;
class VkDocument;
class VkFontStyle;
class VkFormField;
class VkFormula;
class VkGraphic;
class VkParagraphStyle;
class VkPABDefinition;
struct PymDirectRecords;
class VkRTCursor;
class VkRTObject;
class VkSection;
class VkTable;
class VkTableCell;
class VkNote;
class VkPage;
class VkRichText;
class VkRTContainer;
class VkText;
class VkVFColumn;
class VkViewFolder;
class VkString;
struct ZUNID;
namespace pymimport {
enum class DesignKind;
class DOMNode;
class DOMElement;
struct DesignEvent;
}  // namespace pymimport

// The values of the import options.
inline constexpr PYMIMPORTOPTION PYMIMPORTOPTION_CREATE = 0;
inline constexpr PYMIMPORTOPTION PYMIMPORTOPTION_IGNORE = 1;
inline constexpr PYMIMPORTOPTION PYMIMPORTOPTION_REPLACE = 2;
inline constexpr PYMIMPORTOPTION PYMIMPORTOPTION_UPDATE = 3;
inline constexpr PYMCREATEDBOPTION PYMCREATEDBOPTION_RECREATE = 0;
inline constexpr PYMCREATEDBOPTION PYMCREATEDBOPTION_CREATE_IF_MISSING = 1;
inline constexpr PYMCREATEDBOPTION PYMCREATEDBOPTION_DONT_CREATE = 2;

class PymKeyMap;
class PymUnidMap;
class PymNoteList;
class PymParDefMap;
struct PymDesignState;
struct PymCellMap;
struct PymLinkCommon;

class PVO_EXPORT PymImporter : public PymBase {
public:
    // Code 62 (as a PymImportException) when the session is not initialised.
    explicit PymImporter(const PymSession& session);
    ~PymImporter() override;
    PymImporter(const PymImporter&) = delete;
    PymImporter& operator=(const PymImporter&) = delete;

    // Into the database that a root "database" element names (its path, on the server the
    // path gives, or this machine's).
    void importPym(const PymInputStream& input);
    // Into that database, whatever the file's root names: PymDatabase(server, path) with an
    // empty server for this machine. This is the form that takes a database's name, as the Java
    // importer's Pymimport(stream, "copy.hzf") does.
    void importPym(const PymInputStream& input, const PymDatabase& database);
    // Not a database: the string is the name of a server in the groupware settings, on which the
    // root "database" element's path is read ("" for this machine). A name no server has fails
    // with ZERR_DB_NOT_FOUND's message, saying that the string was taken as a server.
    void importPym(const PymInputStream& input, const PymString& databaseName);

    static double getSchemaVersion();  // the language version it reads: 1.01

    // Called after each note, document or design element of a database is imported, with those
    // imported and the database's count, for a caller's progress display; null for none. An
    // import the handler starts with this same importer is refused at once with code 50 ("the
    // importer is busy"), the running import going on whole.
    using ProgressHandler = void (*)(void* data, std::uint32_t done, std::uint32_t total);
    void setProgressHandler(ProgressHandler handler, void* data) {
        progressHandler = handler;
        progressData = data;
    }

    // Copied in and out. A progress handler may throw to stop a run, which then fails with code
    // 56 (PYM_ERROR_UNKNOWN) as a PymImportException; the thrown object does not pass through.
    PymImportOptions getImportOptions() const { return options; }
    void setImportOptions(const PymImportOptions& value) { options = value; }

private:
    using Node = pymimport::DOMNode;
    using Element = pymimport::DOMElement;
    friend class PymImportReaders;

    void init();
    std::uint16_t free();  // 0, or the status of making the run's notes durable
    void freeUnid();
    [[noreturn]] void throwException(const PymImportException& e);
    void finishRecreate(bool succeeded);
    void importPym(const PymInputStream& input, const PymDatabase* database, const PymString* name);
    void run(const PymDatabase* database, const PymString* name);
    bool openDatabase(VkDatabase& db);

    // The tree, read one unit at a time (see parse.h).
    struct Reading;
    // All in one reading, or the shared fields, then the subforms, then the rest.
    enum class DatabasePass { All, Early, Subforms, Rest };
    // The checking reading when null; true when it found shared fields or subforms late.
    bool read(Reading* reading);
    void openTarget(const PymDatabase* db);
    void checkRoot(Element* root);
    // False when the element is in a namespace not the language's (a unit, which is then
    // not read); else the unknown namespaces' elements and attributes below it are taken off.
    bool pruneUnknownNamespaces(Element* top, bool isUnit);
    void processTopLevel(Element* element);
    bool processDesignElement(Element* element, const std::u16string& name);

    // Notes.
    void beginNote(Element* element);
    void processNoteInfo(Element* element);
    void changeUnid();
    void endNote();
    void processNote(Element* element);
    void getUnidOrKey(const char16_t* text, ZUNID* unid);
    void fixupUnids();

    // Items, documents, the database and its ACL.
    void processItems(Element* element);
    void processItem(Element* element);
    void deleteItem(const VkString& name);
    void processItemData(Element* value, const VkString& name, std::uint16_t flags);
    void processDocument(Element* element, bool attributesHandled);
    // The "database" element: its start tag, each child, its end.
    void beginDatabase(Element* element, bool firstPass);
    void processDatabaseChild(Element* element, DatabasePass pass);
    void endDatabase(Element* element);
    void processAcl(Element* element);

    // Rich text.
    struct TextScope;
    struct RichTextScope;
    void processRichTextItem(Element* element, const VkString& name, std::uint16_t flags);
    void processRichText(Element* element, VkRichText& text);
    void processRTBlock(Element* element);
    void processRTBlockElement(Element* element);
    bool readTextAttribute(const std::u16string& name, const std::u16string& value, bool* html);
    void processRTInline(Element* element, bool allowHotspots);
    void processRTRun(Element* element);
    void processRTBreak(Element* element);
    void processRTComputedText(Element* element, std::uint16_t highlight = 0);
    void processRTHorizRule(Element* element);
    void processRTParDef(Element* element);
    void processRTPar(Element* element);
    void releaseHeldSubforms();
    void appendInlineContent(Node* first, std::uint16_t highlight, VkFontStyle* own);
    void appendText(const std::u16string& value, std::uint16_t highlight);
    void appendRun(const VkString& text);
    VkFontStyle getFontStyle(Element* element);
    // The plainest rich text of a document written straight as its records; false (and
    // nothing written) where the item needs the object tree.
    bool writeRichTextDirect(Element* element, const VkString& name, std::uint16_t flags);
    std::uint16_t directStyle(PymDirectRecords& d, const VkParagraphStyle& style, std::uint16_t current, bool alone);
    std::uint16_t directCellStyle(PymDirectRecords& d, const VkParagraphStyle& style, std::uint16_t current);
    bool directClaim(PymDirectRecords& d, const VkParagraphStyle& style, std::uint16_t current);
    std::uint16_t directNewId(PymDirectRecords& d);
    VkPABDefinition directDefinition(PymDirectRecords& d, const VkParagraphStyle& style, std::uint16_t id, bool inCell);
    std::uint16_t directParagraph(PymDirectRecords& d, Element* element, std::uint16_t previous, bool first);
    void directTable(PymDirectRecords& d, Element* element);
    void directInlineContent(PymDirectRecords& d, Node* first, VkFontStyle* own);
    void directRunElement(PymDirectRecords& d, Element* element);
    void directLink(PymDirectRecords& d, Element* element);
    void directText(PymDirectRecords& d, const std::u16string& value);
    void directRun(PymDirectRecords& d, const char* text, std::size_t size);
    void directRun(PymDirectRecords& d, const VkString& text);
    // Tables, sections, links, hotspots and pictures in rich text.
    void processRTTable(Element* element);
    void processRTTableRow(Element* element, VkTable& table, std::uint32_t row, PymCellMap* map);
    void processRTTableCell(Element* element, VkTableCell& cell, PymCellMap* map);
    void processRTSection(Element* element);
    // opened: the reference of the paragraph the section opens, which the title's "pardef" styles.
    void processRTSectionTitle(Element* element, VkSection& section, const VkRTObject& opened);
    void processRTSubformRef(Element* element);
    void restyleParagraph(const VkRTCursor& at, const VkParagraphStyle& style);
    void processRTLink(Element* element);
    void processRTNamedElementLink(Element* element);
    void processRTURLLink(Element* element);
    void processRTAnchor(Element* element);
    struct LinkRange;
    void beginLinkRange(LinkRange* range);
    void readLinkContent(Element* element, LinkRange* range, const char16_t* codeOwner, VkFormula* formula,
                         bool* haveFormula);
    void prepareLinkRange(LinkRange* range, VkRTCursor* start, VkRTCursor* end, VkFontStyle* style);
    void finishLinkRange(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                         const VkRTObject& hotspot, const PymLinkCommon& common);
    void processRTButton(Element* element);
    void processRTAttachment(Element* element);
    void replaceOlderAttachment(const VkString& name, bool numbered);
    void processRTPicture(Element* element);
    // shared: the shared field to define from the field (a VkSharedField), or null inside rich text.
    void processRTField(Element* element, VkNote* shared);
    // A form's save refuses a computed field without a formula; the importer says so first.
    bool buildingForm() const;
    void processRTKeywords(Element* element, VkFormField& field);
    void processRTSharedFieldRef(Element* element);
    void processSharedField(Element* element);
    VkGraphic getGraphic(Element* element);
    // A file that the rich text names, only inside the folder files may be read from.
    std::string attachmentPath(const std::u16string& path) const;

    // Design: action bars and shared actions, views and their columns.
    void processActionBar(Element* element, VkActions& actions);
    // A form's, subform's or page's "code" elements from `child` on (formulas of the events, JavaScript;
    // `headerScriptOnly`: of the JavaScript only its header) and its "actionbar"; `kind` names
    // the element in errors. The element after them.
    template <class Design>
    Element* processCodeAndActionBar(Element* child, Design& design, const pymimport::DesignEvent* events,
                                     std::size_t eventCount, const char16_t* kind, bool headerScriptOnly);
    void processAction(Element* element, VkActions& actions, std::uint32_t position);
    void processSharedActionRef(Element* element, VkActions& actions, std::uint32_t position);
    void processSharedActions(Element* element);
    void remapEarlyReferences();
    void noteDesignReferences(VkNote& design);
    void processView(Element* element, bool isView);
    struct ViewTarget;
    void openOrMakeView(Element* element, bool isView, VkViewFolder& view, ViewTarget& target);
    Element* readViewCode(Element* child, VkViewFolder& view, bool isView, const std::u16string& word);
    void readViewColumns(Element* child, VkViewFolder& view);
    void processViewColumn(Element* element, VkVFColumn& column);
    void takeImportedUnid(VkNote& design);
    void processFormBody(Element* body);
    void updateFormFlags2(std::uint32_t mask, std::uint32_t value);
    void readPageContent(Element* element, VkPage& page, bool helpDocument, std::uint32_t* mask, std::uint32_t* value);
    void processPage(Element* element);
    void processHelpDocument(Element* element, bool usingDocument);
    void processSubform(Element* element);
    void processImageResource(Element* element);
    void processForm(Element* element);
    bool openOrCreateDesign(Element* element, PYMIMPORTOPTION option, pymimport::DesignKind kind, VkNote& handle,
                            const VkString& name, const VkString& alias, VkString* title,
                            const std::function<std::uint32_t(const VkString&)>& create, const char16_t* internalError);
    void fillHelpDocument(Element* element, bool usingDocument, VkPage& page, VkDocument& special, std::uint32_t* mask,
                          std::uint32_t* value);

    PymSession session;
    PymImportOptions options;
    ProgressHandler progressHandler = nullptr;
    void* progressData = nullptr;
    std::atomic<bool> running{false};  // a run's state lives in the members
    std::uint32_t progressTotal = 0, progressDone = 0;
    PymInputStream input;
    PymString databaseName;
    VkDatabase* database;
    bool closeDatabase;
    bool databaseCreated;
    bool keepUnids;
    std::uint32_t targetNoteHandle;
    bool parserPlatformReady;
    PymKeyMap* keyMap;
    PymUnidMap* unidMap;
    PymNoteList* linkNoteList;
    VkNote* note;
    ZUNID* noteUnid;
    const ZUNID* noteKeyUnid;
    bool unidChanged;
    bool noteHasLinks;
    // The names (their bytes) whose old items the note being read has had taken off.
    std::unordered_set<std::string>* deletedItems;
    // The names (their bytes) of the attachments the note being read took from files.
    std::unordered_set<std::string> attachedFromFiles;
    // Subforms that subform references made as placeholders; deleted again when the run ends.
    VkText* placeholderSubforms = nullptr;

    // Valid while one rich-text element is imported.
    VkRichText* richText = nullptr;
    VkRTContainer* container = nullptr;
    PymParDefMap* parDefMap = nullptr;
    VkFontStyle* fontStyle = nullptr;
    bool keepIndentation = false;
    bool rightToLeft = false;
    bool afterTable = false;
    bool leadParagraphClosed = true;
    // The style an empty "par" right before a section gives the paragraph the section opens.
    const VkParagraphStyle* sectionParagraphStyle = nullptr;
    // The definition the last "def" of this flow (the rich text, a table cell) named: a
    // paragraph after a table without one has it, as the exporter leaves it out there.
    const VkParagraphStyle* flowParagraphStyle = nullptr;

    // Valid for one run.
    PymDesignState* designState = nullptr;
    bool databaseOpenedHere = false;
    int databaseStage = 0;
    // The line of the element a failure of the run met, or 0.
    std::uint32_t failureLine = 0;
    std::string keptInput;  // standard input, for the second reading
    // A recreate's old database and the new one built beside it (paths of the file system).
    struct RecreateBeside {
        std::string old, file;
        std::uint32_t hold = 0;  // keeps other processes off the old file until it is replaced
    };
    RecreateBeside recreateBeside;
};
