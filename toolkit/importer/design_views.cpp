// Views and folders with their settings, formulas, action bar and columns.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vkview.h"
#include "toolkit/design/vkaction.h"
#include "toolkit/design/vkactions.h"
#include "toolkit/importer/design_readers.h"
#include "toolkit/importer/pymimporter.h"

using namespace pymimport;

namespace {

// Turns a view or folder element into a saved design note. processView drives the work:
// openOrMakeView yields an open view without columns, readViewSettings applies the attributes
// through the tables below, readViewCode takes the formulas and the action bar and hands the next
// child to readViewColumns, which runs processViewColumn for each column. A view that clashes with
// an old one is built under a temporary title and takes its real title at the first save. The
// "$Flags" letters follow with a second save, and the file's universal id, when wanted, comes
// last.
struct Word {
    const char16_t* word;
    std::uint32_t value;
};

// Compares whole words exactly. The caller picks the error number, 2 for a view and 3 for a
// column. fail must not return, since no value follows it.
std::uint32_t wordValue(const std::vector<Word>& words, const Text& value, int error, const Text& element,
                        const Text& attribute) {
    for (const Word& w : words)
        if (value == w.word) return w.value;
    fail(PYM_ERROR_CODE(error), element, attribute, value);
}

// The settings of a view or a column that one attribute gives, by the kind of its value. A
// number without words is written as a number.
template <typename Object>
struct Number {
    const char16_t* name;
    VKSTATUS (Object::*set)(std::uint32_t);
    std::vector<Word> words;
};
using ViewColor = ValueSetting<VkViewFolder, const VkColor&>;
using ViewText = ValueSetting<VkViewFolder, const VkString&>;

// "noreplace" is the one inverted row: noreplace="true" ends as SetAllowDesignRefresh(false).
const FlagSetting<VkViewFolder> kViewFlags[] = {
    {u"allowdocselection", &VkViewFolder::SetAllowDocSelection},
    {u"default", &VkViewFolder::SetIsDefault},
    {u"defaultdesign", &VkViewFolder::SetDefaultDesign},
    {u"extendlastcolumn", &VkViewFolder::SetExtendLastColumn},
    {u"noreplace", &VkViewFolder::SetAllowDesignRefresh, true},
    {u"opencollapsed", &VkViewFolder::SetOpenCollapsed},
    {u"publicaccess", &VkViewFolder::SetPublicAccess},
    {u"showinmenu", &VkViewFolder::SetShowInMenu},
    {u"showmargin", &VkViewFolder::SetShowMargin},
    {u"showresponsehierarchy", &VkViewFolder::SetShowResponseHierarchy},
    {u"shrinkrows", &VkViewFolder::SetShrinkRows},
    {u"treatashtml", &VkViewFolder::SetTreatAsHTML},
    {u"uniquekeys", &VkViewFolder::SetUniqueKeys},
    {u"useapplet", &VkViewFolder::SetUseApplet},
};

// Rows with an empty word list take a plain number. In "onrefresh" the value of "refresh", 0x3000,
// is the bits of "refreshtop" and "refreshbottom" together.
const Number<VkViewFolder> kViewNumbers[] = {
    {u"headerlinecount", &VkViewFolder::SetHeaderLineCount, {}},
    {u"headers", &VkViewFolder::SetHeaderStyle, {{u"none", 0}, {u"simple", 1}, {u"beveled", 2}}},
    {u"onopengoto", &VkViewFolder::SetOnOpenGoTo, {{u"top", 0x20}, {u"bottom", 0x40}, {u"lastopened", 0}}},
    {u"onrefresh",
     &VkViewFolder::SetOnRefresh,
     {{u"displayindicator", 0}, {u"refresh", 0x3000}, {u"refreshbottom", 0x2000}, {u"refreshtop", 0x1000}}},
    {u"rowlinecount", &VkViewFolder::SetRowLineCount, {}},
    {u"unreadmarks", &VkViewFolder::SetUnreadMarks, {{u"none", 0}, {u"unreadonly", 0x10}, {u"standard", 4}}},
};

// "totalscolor" and "unreadcolor" are not rows here because each is part of a font style;
// readViewSettings handles them.
const ViewColor kViewColors[] = {
    {u"activelinkcolor", &VkViewFolder::SetActiveLinkColor},
    {u"altrowcolor", &VkViewFolder::SetAlternateRowColor},
    {u"bgcolor", &VkViewFolder::SetBackgroundColor},
    {u"unvisitedlinkcolor", &VkViewFolder::SetUnvisitedLinkColor},
    {u"visitedlinkcolor", &VkViewFolder::SetVisitedLinkColor},
};

const ViewText kViewTexts[] = {
    {u"comment", &VkViewFolder::SetComment},
    {u"fromtemplate", &VkViewFolder::SetDesignTemplateName},
};

// Read before the settings, or of no consequence here.
const char16_t* const kViewAttributesRead[] = {
    u"alias",         u"language",    u"name",       u"private",      u"version",         u"xmlns",
    u"htmlallfields", u"x.flags",     u"x.desflags", u"insertdialog", u"newinsertdialog", u"nocompose",
    u"noquery",       u"otherdialog", u"norenderv3", u"runaswebuser", u"showinsearch"};

// "categorized" and "flatinr5" are left out because they depend on each other and on the sort
// order; processViewColumn settles them.
const FlagSetting<VkVFColumn> kColumnFlags[] = {
    {u"hidden", &VkVFColumn::SetHidden},
    {u"hidedetailrows", &VkVFColumn::SetHideDetailRows},
    {u"resizable", &VkVFColumn::SetResizable},
    {u"responsesonly", &VkVFColumn::SetResponsesOnly},
    {u"showasicons", &VkVFColumn::SetShowAsIcons},
    {u"showaslinks", &VkVFColumn::SetShowAsLinks},
    // The stored bits say the opposite of the object layer's setters as the exporter
    // reads them; the file's meaning is kept, so that a column round-trips.
    {u"sortnoaccent", &VkVFColumn::SetSortIgnoreAccents, true},
    {u"sortnocase", &VkVFColumn::SetSortIgnoreCase, true},
    {u"separatemultiplevalues", &VkVFColumn::SetSeparateMultipleValues},
    {u"twisties", &VkVFColumn::SetShowTwistie},
};

// Used for a column and for its header. It has to stand before kColumnNumbers, which copies it
// during static initialization: defined later, it would be copied while still empty and "align"
// would be parsed as a number.
const std::vector<Word> kAlignments = {{u"left", 0}, {u"center", 2}, {u"right", 1}};

// In "resort" the value of "both", 0x300, is the bits of "ascending" and "descending" together.
const Number<VkVFColumn> kColumnNumbers[] = {
    {u"align", &VkVFColumn::SetAlignment, kAlignments},
    {u"listseparator",
     &VkVFColumn::SetListSeparator,
     {{u"none", 0},
      {u"space", 0x1000},
      {u"comma", 0x2000},
      {u"semicolon", 0x3000},
      {u"newline", 0x4000},
      {u"blankline", 0x4000}}},
    {u"resort",
     &VkVFColumn::SetResort,
     {{u"none", 0}, {u"ascending", 0x100}, {u"descending", 0x200}, {u"both", 0x300}, {u"toview", 0x800}}},
    {u"resort2", &VkVFColumn::SetSecondResort, {{u"none", 0}, {u"ascending", 1}, {u"descending", 2}}},
    {u"sort", &VkVFColumn::SetSortOrder, {{u"none", 0}, {u"ascending", 1}, {u"descending", 2}}},
    {u"totals",
     &VkVFColumn::SetTotals,
     {{u"none", 0},
      {u"total", 4},
      {u"averageperchild", 8},
      {u"percentoverall", 0xC},
      {u"percentparent", 0x10},
      {u"averageperentry", 0x14}}},
};

// A flag or a number of the tables, set from the attribute's value: false when the tables do
// not name the attribute. Errors name the element.
template <typename Object, std::size_t F, std::size_t N>
bool setFromTables(Object& object, const FlagSetting<Object> (&flags)[F], const Number<Object> (&numbers)[N],
                   const Text& name, const Text& value, int error, const Text& element) {
    // Comparing with != flips the value for inverted rows: sortnocase="true" gives true != true,
    // so the setter gets false, while hidden="true" gives true != false and the setter gets true.
    if (const FlagSetting<Object>* f = rowNamed(flags, name)) {
        (object.*f->set)(parseBoolean(value) != f->inverted);
    } else if (const Number<Object>* n = rowNamed(numbers, name)) {
        // headers="beveled" is looked up and gives 2; rowlinecount="3" has no words and is parsed
        // as 3.
        vk((object.*n->set)(n->words.empty() ? parseUnsigned(value)
                                             : wordValue(n->words, value, error, element, name)));
    } else {
        // Not an error yet: the caller goes on to the attributes it handles itself.
        return false;
    }
    return true;
}

// The title a view or folder made anew over an old one is built under until its save.
const char kTemporaryView[] = "PymImporterTemporaryView ";

// The process id keeps importers running at the same time apart and lets a later run tell whether
// the owner still lives. Process 4321 builds under "PymImporterTemporaryView 4321".
std::string temporaryViewTitle() { return kTemporaryView + std::to_string(::getpid()); }

// The views and folders that killed runs left under the temporary title, of processes no
// longer running: removed at the first view or folder of a run.
void removeLeftTemporaryViews(VkDatabase& db) {
    // Titles are gathered during the search and deleted after it, so the database is not changed
    // while it is being searched.
    std::vector<std::string> left;
    // Captures nothing, so that it can be passed as a plain function pointer; the list comes in
    // through context. Returning 0 goes on to the next match.
    auto each = [](void* context, const ZSEARCHMATCH*, const void* summary) -> ZSTATUS {
        char title[256] = {};
        if (!summary || !zphSummaryGetText(summary, "$TITLE", title, sizeof title)) return 0;
        const std::string text = title;
        // sizeof counts the closing null, so 26 becomes a prefix of 25 characters.
        const std::size_t prefix = sizeof kTemporaryView - 1;
        if (text.compare(0, prefix, kTemporaryView) != 0) return 0;
        const std::string rest = text.substr(prefix);
        // Only a title ending in one to nine digits is taken as ours. Nine digits make at most
        // 999999999, which fits a long and a 32-bit pid, so stol cannot throw here.
        if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos) return 0;
        const pid_t pid = static_cast<pid_t>(std::stol(rest));
        // Signal 0 sends nothing and only tests for the process. ESRCH means there is none; a
        // process that exists but may not be signalled gives another error, and its view stays. A
        // title with our own id is left for openOrMakeView to deal with.
        if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            static_cast<std::vector<std::string>*>(context)->push_back(text);
        return 0;
    };
    zcheck(zphSearch(db.GetDatabaseHandle(true), nullptr, nullptr, ZSEARCH_SUMMARY, ZNOTE_CLASS_VIEW, nullptr, each,
                     &left, nullptr));
    for (const std::string& title : left) vk(db.DeleteViewFolder(VkString::FromGMBCS(title.c_str())));
}

}  // namespace

// The view or folder of the element found (with the design replaced) or made, open and
// without columns, its alias and language set.
struct PymImporter::ViewTarget {
    VkString finalTitle;             // the title a view built under the temporary one takes at its save
    std::uint32_t replacedView = 0;  // the old one of the title that goes with that save
    // Set when a view had to be made although the file's universal id was to be kept; processView
    // then calls takeImportedUnid after the last save.
    bool keepImportedId = false;
};

// With the replace option an existing design is looked up first; with the create option none is.
// Whatever was not found is made, and a clash of titles is handled the same way under both
// options.
void PymImporter::openOrMakeView(Element* element, bool isView, VkViewFolder& view, ViewTarget& target) {
    PYMIMPORTOPTION option = options.getDesignOption();
    bool namePresent = false, aliasPresent = false, languagePresent = false;
    Text nameText = attributeValue(element, u"name", &namePresent);
    Text aliasText = attributeValue(element, u"alias", &aliasPresent);
    Text languageText = attributeValue(element, u"language", &languagePresent);
    VkString name = namePresent ? toVkString(nameText, true) : VkString();
    VkString alias = aliasPresent ? toVkString(aliasText, true) : VkString();
    VkString language = languagePresent ? toVkString(languageText, true) : VkString();
    bool aliasSeparately = true;
    VkString title = name;
    // Without a name the title itself carries the alias: alias "adr" gives the title " | adr".
    // SetAlias is then skipped below.
    if ((name.IsNull() || name.GetByteCount() == 0) && !alias.IsNull()) {
        title = VkString(" | ");
        title += alias;
        aliasSeparately = false;
    }
    bool found = false;
    if (option == PYMIMPORTOPTION_REPLACE) {
        // With keepUnids the lookup gets the file's universal id as well. If that finds nothing,
        // the second call tries the name and alias without it.
        found = openDesignNote(*database, view, DesignKind::ViewFolder, keepUnids ? noteUnid : nullptr, name,
                               alias.IsNull() ? VkString() : alias, languagePresent ? &language : nullptr);
        if (!found && keepUnids && noteUnid)
            found = openDesignNote(*database, view, DesignKind::ViewFolder, nullptr, name,
                                   alias.IsNull() ? VkString() : alias, languagePresent ? &language : nullptr);
        // A design found by its universal id may have another name in the database, so it is
        // renamed to the file's title.
        if (found && VkStringCompare(view.GetName(), name, 0) != 0) vk(view.SetName(title));
    } else if (option != PYMIMPORTOPTION_CREATE) {
        fail(PYM_ERROR_INTERNAL, u"PymImporter::processView: unexpected PYMIMPORTION value");
    }
    if (!found) {
        // "private" is read only for a view about to be made; one that was found keeps the sharing
        // it has.
        bool isPrivate = false;
        bool privatePresent = false;
        Text privateText = attributeValue(element, u"private", &privatePresent);
        if (privatePresent) isPrivate = parseBoolean(privateText);
        std::uint32_t sharing = isPrivate ? 1 : 0;
        // Takes title by reference, so after title is changed below the same call makes the view
        // under the temporary title.
        auto create = [&] {
            if (isView) vk(database->CreateView(title, sharing, &view));
            else vk(database->CreateFolder(title, sharing, &view));
        };
        try {
            create();
        } catch (VKSTATUS status) {
            if (status != VKERR_VIEW_EXISTS) throw;
            // The old one of the title stays until the new one is saved whole, and goes
            // with that save: the new one is built under a name of its own, which a failed
            // run deletes with it.
            target.replacedView = namesakeOf(*database, DesignKind::ViewFolder, title);
            // No note to replace could be named although the title is taken: the old view is
            // deleted at once and the creation repeated, without a temporary title.
            if (!target.replacedView) {
                vk(database->DeleteViewFolder(title));
                create();
            } else {
                // Must be kept before title is overwritten on the next line; processView gives it
                // back to the view just before the save.
                target.finalTitle = title;
                title = VkString::FromGMBCS(temporaryViewTitle().c_str());
                try {
                    create();
                } catch (VKSTATUS again) {
                    // One a killed run of this process id left.
                    if (again != VKERR_VIEW_EXISTS) throw;
                    vk(database->DeleteViewFolder(title));
                    create();
                }
            }
        }
        if (!view.IsOpen()) vk(view.Open(0x20000));
        // Reached only for a view made here. One found by name keeps its own universal id.
        target.keepImportedId = option != PYMIMPORTOPTION_CREATE && keepUnids && noteUnid;
    }
    // readViewColumns appends its columns and then fills them from position 0. Old columns left in
    // place would receive the file's settings instead of the new ones.
    if (std::uint32_t columns = view.GetColumnCount()) vk(view.DeleteColumns(0, columns));
    if (aliasSeparately) vk(view.SetAlias(alias));
    if (!language.IsNull()) vk(view.SetLanguage(language));
}

namespace {

// The element's attributes that are the view's settings; "hide" "v3" is a letter set after
// the save.
void readViewSettings(DOMElement* element, VkViewFolder& view, const Text& word, bool* hideV3) {
    // Each attribute is offered to the tables first, then to the special cases. What nobody takes
    // must be listed in kViewAttributesRead, or it fails with error 1; a new attribute therefore
    // needs a place in one of them.
    for (DOMAttr* a : attributesOf(element)) {
        Text n = a->getName(), value = a->getValue();
        if (setFromTables(view, kViewFlags, kViewNumbers, n, value, 2, word)) continue;
        if (const ViewColor* c = rowNamed(kViewColors, n)) vk((view.*c->set)(parseColor(value)));
        else if (const ViewText* t = rowNamed(kViewTexts, n)) vk((view.*t->set)(toVkString(value, true)));
        else if (n == u"designerversion") vk(view.SetDesignerVersion(parseDesignerVersion(value)));
        else if (n == u"hide") {
            TokenList tokens(value);
            for (std::uint32_t i = 0; i < tokens.count(); ++i) {
                const Text& t = tokens[i];
                if (t == u"tamsel") view.SetHideFromClient(true);
                else if (t == u"web") view.SetHideFromWeb(true);
                else if (t == u"v3") *hideV3 = true;
                else if (t == u"v4") view.SetHideFromV4(true);
                else fail(PYM_ERROR_CODE(2), word, u"hide", value);
            }
        } else if (n == u"rowspacing") {
            double spacing = parseNumber(value);
            int code = -1;
            // The index is the stored code: 1.5 gives 2. The five values are exact in binary, so
            // comparing with == is sound; 1.3 matches none and fails with error 2.
            static const double kSpacings[] = {1, 1.25, 1.5, 1.75, 2};
            for (int i = 0; i < 5; ++i)
                if (spacing == kSpacings[i]) code = i;
            if (code < 0) fail(PYM_ERROR_CODE(2), word, n, value);
            vk(view.SetRowSpacing(static_cast<std::uint32_t>(code)));
        } else if (n == u"totalscolor" || n == u"unreadcolor") {
            bool totals = n == u"totalscolor";
            // The whole style is read, recoloured and written back, because style is a local copy
            // and the colour alone has no setter of its own here.
            VkFontStyle style = totals ? view.GetTotalsFontStyle() : view.GetUnreadFontStyle();
            vk(style.SetColor(parseColor(value)));
            vk(totals ? view.SetTotalsFontStyle(style) : view.SetUnreadFontStyle(style));
        } else if (std::none_of(std::begin(kViewAttributesRead), std::end(kViewAttributesRead),
                                [&](const char16_t* read) { return n == read; }))
            fail(PYM_ERROR_CODE(1), word, n);
    }
}

}  // namespace

// The globals, the code elements and the action bar from child on; the element after them.
PymImporter::Element* PymImporter::readViewCode(Element* child, VkViewFolder& view, bool isView, const Text& word) {
    if (isNamed(child, u"globals")) {
        parseGlobals(child);
        child = nextElementSibling(child);
    }
    // Formulas are stored by their event. A script needs no further step after parseCodeElement,
    // and a code element of another kind fails with error 32.
    for (; isNamed(child, u"code"); child = nextElementSibling(child)) {
        CodeElement code = parseCodeElement(child);
        if (code.kind == CodeElement::kFormula) {
            // In a folder "selection" matches no branch and ends in error 34, with "folder" as the
            // element.
            if (code.event == u"selection" && isView) {
                vk(view.SetSelectionFormula(*code.formula()));
            } else if (code.event == u"form") {
                vk(view.SetFormFormula(*code.formula()));
            } else if (code.event == u"helprequest") {
                // Written directly as an item from the compiled formula, where the other two
                // events go through setters.
                vk(view.CreateItem(VkString("$AppHelpFormula"), 0x0600, code.formula()->GetCompiledFormula(),
                                   code.formula()->GetCompiledSize(), 5, 0x20000, nullptr));
            } else {
                fail(PYM_ERROR_CODE(34), code.event, u"formula", word);
            }
        } else if (code.kind != CodeElement::kScript) {
            fail(PYM_ERROR_CODE(32), code.childName, word);
        }
    }
    if (isNamed(child, u"actionbar")) {
        VkActions actions;
        // actions is a working list that reaches the view only through SetActions. A replaced view
        // whose element has no "actionbar" keeps the bar it had.
        vk(view.GetActions(&actions));
        keepSystemActions(actions);
        processActionBar(child, actions);
        vk(view.SetActions(actions));
        child = nextElementSibling(child);
    }
    return child;
}

// The "column" elements from child on, as the view's columns in their order.
void PymImporter::readViewColumns(Element* child, VkViewFolder& view) {
    // Collected first because AppendColumns wants the count. With no columns the view stays empty.
    std::vector<DOMElement*> columns;
    for (; isNamed(child, u"column"); child = nextElementSibling(child)) columns.push_back(child);
    if (columns.empty()) return;
    vk(view.AppendColumns(static_cast<std::uint32_t>(columns.size())));
    VkFontStyle local(0x0A000001u);
    fontStyle = &local;
    // Declared after local and so destroyed before it: fontStyle is cleared while its target still
    // exists, also when a column throws.
    NullOnExit<VkFontStyle> reset{fontStyle};
    for (std::uint32_t i = 0; i < columns.size(); ++i) {
        VkVFColumn column;
        vk(view.GetColumn(i, &column));
        processViewColumn(columns[i], column);
    }
}

void PymImporter::processView(Element* element, bool isView) {
    if (options.getDesignOption() == PYMIMPORTOPTION_IGNORE) return;
    beginNote(element);
    if (designState && !designState->temporaryViewsSwept) {
        // Set before the sweep, so that one that throws is not repeated for the next view of the
        // run.
        designState->temporaryViewsSwept = true;
        removeLeftTemporaryViews(*database);
    }
    const Text word = isView ? u"view" : u"folder";
    VkViewFolder view;
    note = &view;
    ViewTarget target;
    openOrMakeView(element, isView, view, target);
    bool hideV3 = false;
    readViewSettings(element, view, word, &hideV3);

    DOMElement* child = firstElementChild(element);
    if (isNamed(child, u"updatedby")) child = nextElementSibling(child);
    // The inner call runs first; it returns the element after the action bar, from which the
    // columns are read.
    readViewColumns(readViewCode(child, view, isView, word), view);

    processItems(element);
    if (target.replacedView) {
        // A view meant as "Orders" has been built under the temporary title until here. The rename
        // and the replaced note go into the same save, so a failure before it leaves the old
        // "Orders" untouched.
        vk(view.SetName(target.finalTitle));
        view.GetNoteBody()->SetReplacedNote(target.replacedView);
    }
    vk(view.Save(0));
    // The letters go on the saved note, hence the second save. Unlike for a subform it is
    // unconditional, since this call does not report whether the letter changed.
    setFlagLetter(view, "$Flags", '3', hideV3);
    setDesignLetters(view, element);
    vk(view.Save(0));
    noteDesignReferences(view);
    // Has to follow the last save, as it replaces the note by a copy that must already hold the
    // letters.
    if (target.keepImportedId) takeImportedUnid(view);
    endNote();
}

// A view made by this run is written again as a copy that carries the file's universal id.
void PymImporter::takeImportedUnid(VkNote& design) {
    // The id is taken now because the handle is closed below, and it is needed at the end to
    // delete the first note.
    std::uint32_t noteId = design.GetNoteID();
    ZNOTEHANDLE h = design.GetNoteHandle(false);
    ZDBHANDLE db = database->GetDatabaseHandle(true);
    ZNOTEHANDLE copy = 0;
    ZSTATUS s = zphNoteCopy(h, &copy);
    // Closed before the status is checked, so it is released on failure too. From here until
    // GetNoteFromHandle gives it the copy, design must not be used.
    zphNoteClose(h);
    zcheck(s);
    // Closes the copy before raising an error, and does nothing for status 0. It serves the steps
    // up to the update; after that the copy is handed to design.
    auto failed = [&](ZSTATUS status) {
        if (!status) return;
        zphNoteClose(copy);
        zcheck(status);
    };
    ZOID oid{};
    failed(zphDbNewOID(db, &oid));
    // Only the universal id comes from the file; the other parts of the new OID stay as they were
    // made.
    oid.unid = *noteUnid;
    failed(zphNoteSetHeader(copy, ZNOTE_FIELD_OID, &oid));
    // The copy still has the first note's id. Zeroing it makes the update write a separate note,
    // so that deleting noteId below does not hit the copy.
    std::uint32_t none = 0;
    failed(zphNoteSetHeader(copy, ZNOTE_FIELD_ID, &none));
    // The copy is written before the first is deleted: a failure leaves one of them.
    failed(zphNoteUpdate(copy, 0));
    vk(database->GetNoteFromHandle(copy, &design));
    zcheck(zphNoteDelete(db, noteId, 1));
    unidChanged = true;
}

// Attributes come in any order, so the two category marks are only collected in the loop and
// settled after it. The children must follow in the order read here.
void PymImporter::processViewColumn(Element* element, VkVFColumn& column) {
    bool categorized = false, flat = false;
    for (DOMAttr* a : attributesOf(element)) {
        Text n = a->getName(), value = a->getValue();
        auto flag = [&] { return parseBoolean(value); };
        if (setFromTables(column, kColumnFlags, kColumnNumbers, n, value, 3, u"column")) continue;
        if (n == u"categorized") {
            categorized = flag();
            // The flat mark exists only on a categorized column: cleared while it still is one.
            if (!categorized && column.IsCategorized()) column.SetFlatCategory(false);
            column.SetCategorized(categorized);
            // A categorized column also separates multiple values. A "separatemultiplevalues"
            // attribute that comes later in the loop still has the last word.
            if (categorized) column.SetSeparateMultipleValues(true);
        } else if (n == u"flatinr5") flat = flag();
        else if (n == u"itemname") vk(column.SetItemName(toVkString(value, true)));
        else if (n == u"readingorder") parseReadingOrder(value);
        else if (n == u"resorttoview") {
            VkString target = toVkString(value, true);
            // The value is tried as a view's title first. If no such view exists in the database,
            // it goes through getUnidOrKey and the link is set by universal id.
            if (database->ViewFolderExists(target)) {
                VkViewFolder other;
                vk(database->GetViewFolder(target, &other));
                vk(column.SetHeadingSortViewFolder(other));
            } else {
                ZUNID unid{};
                getUnidOrKey(value.c_str(), &unid);
                vk(column.SetHeadingSortViewFolder(unid));
            }
            noteHasLinks = true;
        } else if (n == u"resort2column") {
            std::uint32_t wanted = parseUnsigned(value), own = column.GetPosition();
            // A column is not made its own second sort column. Column 2 asking for 3 gets 3,
            // column 2 asking for 2 gets 0, and column 0 asking for 0 gets 1.
            if (wanted != own) {
                vk(column.SetSecondResortColumn(wanted));
            } else if (own > 0) {
                vk(column.SetSecondResortColumn(0));
            } else {
                VkViewFolder owner;
                vk(column.GetViewFolder(&owner));
                // The count is already final, because readViewColumns appends all columns before
                // it fills the first. In a view of one column nothing is set.
                if (owner.GetColumnCount() > 1) vk(column.SetSecondResortColumn(1));
            }
        } else if (n == u"width") {
            // The width is stored in eighths, rounded to the nearest: 10.25 gives 82, and 1.3
            // gives 10.4 and so 10. A negative result or one above 32 bits becomes 0, since
            // converting it would be undefined.
            double eighths = std::floor(parseNumber(value) * 8 + 0.5);
            vk(column.SetDisplayWidth(eighths < 0 || eighths > 4294967295.0 ? 0u
                                                                            : static_cast<std::uint32_t>(eighths)));
        } else unknownAttribute(u"column", n);
    }
    if (categorized) {
        // Runs after the loop so that "sort" has been read whatever its place: a categorized
        // column without an order becomes ascending, one with "descending" keeps it. "flatinr5"
        // has no effect on a column that is not categorized.
        if (column.GetSortOrder() == 0) vk(column.SetSortOrder(1));
        column.SetFlatCategory(flat);
    }

    DOMElement* child = firstElementChild(element);
    if (isNamed(child, u"font")) {
        VkFontStyle style = getFontStyle(child);
        vk(column.SetFont(style));
        child = nextElementSibling(child);
    }
    if (isNamed(child, u"columnheader")) {
        for (DOMAttr* a : attributesOf(child)) {
            Text n = a->getName(), value = a->getValue();
            // Uses the same words as the column's own "align", so "center" gives 2; an unknown
            // word fails with error 3 under "columnheader".
            if (n == u"align") vk(column.SetHeaderAlignment(wordValue(kAlignments, value, 3, u"columnheader", n)));
            else if (n == u"readingorder") parseReadingOrder(value);
            else if (n == u"title") vk(column.SetTitle(toVkString(value, true)));
            else fail(PYM_ERROR_CODE(1), u"columnheader", n);
        }
        DOMElement* font = firstElementChild(child);
        if (isNamed(font, u"font")) {
            VkFontStyle style = getFontStyle(font);
            vk(column.SetHeaderFont(style));
        }
        child = nextElementSibling(child);
    }
    if (isNamed(child, u"datetimeformat")) {
        vk(column.SetDateTimeFormat(parseDatetimeFormat(child, 2)));
        child = nextElementSibling(child);
    }
    if (isNamed(child, u"numberformat")) {
        vk(column.SetNumberFormat(parseNumberFormat(child)));
        child = nextElementSibling(child);
    }
    for (; isNamed(child, u"code"); child = nextElementSibling(child)) {
        CodeElement code = parseCodeElement(child);
        if (code.kind == CodeElement::kFormula) {
            // A column has one formula event, "value"; another event fails with error 34.
            if (code.event != u"value") fail(PYM_ERROR_CODE(34), code.event, u"formula", u"column");
            vk(column.SetFormula(*code.formula()));
        } else if (code.kind != CodeElement::kScript) {
            fail(PYM_ERROR_CODE(32), code.childName, u"column");
        }
    }
    // Each reader above moves child on only when its name matches, so an unknown element, or a
    // known one out of order such as a "font" after "columnheader", is still here and fails with
    // error 9.
    if (child) fail(PYM_ERROR_CODE(9), u"column", nameOf(child));
}
