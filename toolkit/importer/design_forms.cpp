// Forms: their title, design flags and form flags, events, action bar, background and
// body.

#include <iterator>
#include <utility>
#include <vector>

#include "toolkit/design/vkactions.h"
#include "toolkit/design/vkform.h"
#include "toolkit/design/vkpage.h"
#include "toolkit/design/vksubform.h"
#include "toolkit/importer/design_readers.h"
#include "toolkit/importer/pymimporter.h"

using namespace pymimport;

namespace {

using FormWords = std::vector<std::pair<const char16_t*, std::uint32_t>>;

// Gives the number paired with the value in one choice's word list. A word that is not in the list
// ends in fail, which names the attribute and the value and does not come back, so nothing needs
// to be returned after the loop.
std::uint32_t formWord(const FormWords& words, const Text& attribute, const Text& value) {
    for (const auto& w : words)
        if (value == w.first) return w.second;
    fail(PYM_ERROR_CODE(2), u"form", attribute, value);
}

// The form's settings that one attribute gives, by the kind of its value.
using FormFlag = FlagSetting<VkForm, int>;
// A setting whose attribute holds one word out of a fixed set. formWord turns the word into the
// number the setter takes, so type="response" ends as SetResponseKind(1).
struct FormChoice {
    const char16_t* name;
    VKSTATUS (VkForm::*set)(std::uint32_t);
    FormWords words;
};
using FormColor = ValueSetting<VkForm, const VkColor&>;
using FormText = ValueSetting<VkForm, const VkString&>;

// A third member of true marks a setter whose sense is the reverse of the attribute's:
// manualversion="true" calls SetNotManualVersion(0), and noreplace="true" calls
// SetAllowDesignRefresh(0). Keep the mark together with its setter, or the setting is stored the
// wrong way round.
const FormFlag kFormFlags[] = {
    {u"inherit", &VkForm::SetInherit},
    {u"mailable", &VkForm::SetMailable},
    {u"recalc", &VkForm::SetRecalc},
    {u"storeform", &VkForm::SetStoreForm},
    {u"editonopen", &VkForm::SetEditOnOpen},
    {u"anonymous", &VkForm::SetAnonymous},
    {u"nofieldexchange", &VkForm::SetNoFieldExchange},
    {u"manualversion", &VkForm::SetNotManualVersion, true},
    {u"mergeconflicts", &VkForm::SetConflictAction},
    {u"publicaccess", &VkForm::SetPublicAccess},
    {u"default", &VkForm::SetDefaultForm},
    {u"treatashtml", &VkForm::SetWebFlagH},
    {u"htmlallfields", &VkForm::SetWebFlagF},
    {u"noquery", &VkForm::SetLetterDInverted, true},
    {u"noreplace", &VkForm::SetAllowDesignRefresh, true},
};

// The numbers go to the setters as they stand: small indexes in three rows, single bits in
// "versions", where newsibling is 0x80 rather than the bit after oldresponse. An absent attribute
// calls no setter at all, while the word "none" sets 0.
const FormChoice kFormChoices[] = {
    {u"type", &VkForm::SetResponseKind, {{u"document", 0}, {u"response", 1}, {u"responsetoresponse", 2}}},
    {u"versions",
     &VkForm::SetInheritanceMode,
     {{u"none", 0}, {u"newresponse", 0x4000}, {u"oldresponse", 0x8000}, {u"newsibling", 0x80}}},
    {u"inheritdoc", &VkForm::SetFormFlags2LowChoice, {{u"none", 0}, {u"richtext", 1}, {u"collapsed", 2}, {u"link", 3}}},
    {u"contextpane", &VkForm::SetFormFlags2Choice, {{u"hide", 0}, {u"link", 1}, {u"parent", 2}}},
};

const FormColor kFormColors[] = {
    {u"bgcolor", &VkForm::SetFormColor},
    {u"activelinkcolor", &VkForm::SetActiveLinkColor},
    {u"visitedlinkcolor", &VkForm::SetVisitedLinkColor},
    {u"unvisitedlinkcolor", &VkForm::SetUnvisitedLinkColor},
};

const FormText kFormTexts[] = {
    {u"inheritdocfield", &VkForm::SetInheritFieldName},
    {u"comment", &VkForm::SetComment},
    {u"language", &VkForm::SetLanguage},
    {u"fromtemplate", &VkForm::SetDesignTemplateName},
};

// The form's globals as stored: each code child is a section under its own header line,
// which is how the exporter tells the events apart again.
VkHevraScript storedGlobals(const DOMElement* globals) {
    // The loop below uses code.script() on every child without testing its kind, so this check has
    // to come first.
    parseGlobals(globals);  // checks the children
    std::string source;
    for (DOMElement* child = firstElementChild(globals); child; child = nextElementSibling(child)) {
        CodeElement code = parseCodeElement(child);
        VkString event = toVkString(code.event, true), text = code.script()->GetSource();
        // For an event named initialize the header line ends in ":2:5:initialize:0:0", and the
        // child's source starts on the next line.
        source += "'++HevraScript Development Environment:2:5:";
        // Both strings are appended by pointer and byte count, so no closing zero byte is relied
        // on; a null string adds nothing.
        if (!event.IsNull()) source.append(event.GetTextPtr(), event.GetByteCount());
        source += ":0:0\n";
        if (!text.IsNull()) source.append(text.GetTextPtr(), text.GetByteCount());
    }
    VkHevraScript script;
    // With no code children there is no source to set, and the script goes back as it was
    // constructed.
    if (!source.empty())
        vk(script.SetSource(VkString::FromGMBCS(source.data(), static_cast<std::uint32_t>(source.size()))));
    return script;
}

}  // namespace

// A form, page or subform named by its element. With "replace" it is looked up by the file's
// universal id, then by name, alias and language, and made when neither finds it; with
// "create" it is made. The title is the name, or " | alias" without one. True when found.
bool PymImporter::openOrCreateDesign(Element* element, PYMIMPORTOPTION option, DesignKind kind, VkNote& handle,
                                     const VkString& name, const VkString& alias, VkString* title,
                                     const std::function<std::uint32_t(const VkString&)>& create,
                                     const char16_t* internalError) {
    *title = name;
    if (name.IsNull()) {
        *title = VkString(" | ");
        *title += alias;
    }
    if (option == PYMIMPORTOPTION_REPLACE) {
        bool present = false;
        // An absent language and an empty one are kept apart: the first gives openDesignNote a
        // null pointer, the second a pointer to the converted text.
        Text languageText = attributeValue(element, u"language", &present);
        VkString language = present ? toVkString(languageText, true) : VkString();
        const VkString aliasOrNone = alias.IsNull() ? VkString() : alias;
        // The id of a form that was found but could not be opened, with 0 for none. Its OID is
        // kept too, since the universal id is needed once the handle has moved on to the new note.
        std::uint32_t unreadable = 0;
        ZOID unreadableOid{};
        // A form-class note that the object layer cannot open as one (a writer left out the
        // record it is read by) is rebuilt in its place rather than refused.
        auto opened = [&](const ZUNID* unid) {
            try {
                return openDesignNote(*database, handle, kind, unid, name, aliasOrNone, present ? &language : nullptr);
            } catch (VKSTATUS status) {
                // The id left in the handle tells which note failed. Without an id, without note
                // info, or with a class other than form once the upper four bits are masked off,
                // the original status is thrown on unchanged.
                std::uint32_t id = handle.GetNoteID();
                std::uint16_t cls = 0;
                if (!id || zphNoteGetInfo(database->GetDatabaseHandle(true), id, &unreadableOid, nullptr, &cls) != 0 ||
                    (cls & 0x0FFF) != ZNOTE_CLASS_FORM)
                    throw;
                unreadable = id;
                (void)status;
                return false;
            }
        };
        // The second lookup passes no universal id. It is skipped once an unreadable note is
        // recorded, so that the recorded id and OID stay those of the note to be rebuilt.
        if (opened(keepUnids ? noteUnid : nullptr) || (!unreadable && opened(nullptr))) return true;
        vk(create(*title));
        if (unreadable) {
            // The new one takes the old one's place and universal id in its first save.
            handle.GetNoteBody()->SetReplacedNote(unreadable);
            ZNOTEHANDLE h = handle.GetNoteHandle(true);
            ZOID oid{};
            // The header is read first so that only the universal id changes; the other members of
            // the new note's OID stay as they were created.
            zcheck(zphNoteGetHeader(h, ZNOTE_FIELD_OID, &oid));
            oid.unid = unreadableOid.unid;
            zcheck(zphNoteSetHeader(h, ZNOTE_FIELD_OID, &oid));
        }
        // Reached for every note made under "replace", rebuilt or wholly new; the "create" branch
        // goes without it.
        changeUnid();
    } else if (option == PYMIMPORTOPTION_CREATE) {
        vk(create(*title));
    } else {
        fail(PYM_ERROR_INTERNAL, internalError);
    }
    // False tells the caller that the note was made with the title already in it; only a note that
    // was found still needs SetName.
    return false;
}

// Takes the run of "code" children at the cursor, then an "actionbar" if one comes next, and
// returns the first child it did not take. Order counts: a code child after the action bar is left
// to the caller, and processForm and readPageContent refuse it where they expect the body. The
// events table decides which formula events a design accepts; kind is only a word for the error
// messages.
template <class Design>
PymImporter::Element* PymImporter::processCodeAndActionBar(Element* child, Design& design, const DesignEvent* events,
                                                           std::size_t eventCount, const char16_t* kind,
                                                           bool headerScriptOnly) {
    // Gathers the events of all JavaScript children, which are set together after the loop. With
    // none, SetJavaScript is not called.
    VkJavaScript javaScript;
    bool anyJavaScript = false;
    for (; isNamed(child, u"code"); child = nextElementSibling(child)) {
        CodeElement code = parseCodeElement(child);
        if (code.kind == CodeElement::kFormula) {
            // The caller's table turns the event name into its code, so windowtitle gives 0. A
            // name the table lacks is an error even if another kind of design knows it: querysave
            // passes for a form and fails for a page.
            const DesignEvent* found = nullptr;
            for (std::size_t i = 0; i < eventCount; ++i)
                if (code.event == events[i].event) found = &events[i];
            if (!found) fail(PYM_ERROR_CODE(34), code.event, u"formula", kind);
            vk(design.SetEventFormula(*code.formula(), found->code));
        } else if (code.kind == CodeElement::kJavaScript) {
            // A subform keeps only the header script; other events would be dropped unsaid.
            if (headerScriptOnly && code.event != u"jsheader")
                fail(PYM_ERROR_CODE(34), code.event, u"javascript", kind);
            vk(javaScript.SetEventCode(code.eventIndex, code.javaScript()->GetEventCode(code.eventIndex)));
            anyJavaScript = true;
        } else if (code.kind != CodeElement::kScript) {
            fail(PYM_ERROR_CODE(32), code.childName, kind);
        }
    }
    if (anyJavaScript) vk(design.SetJavaScript(javaScript));
    if (isNamed(child, u"actionbar")) {
        // The design's present actions are fetched first and the file's are worked into them
        // before the whole is set again. Without an actionbar child the design's actions are not
        // touched.
        VkActions actions;
        vk(design.GetActions(&actions));
        keepSystemActions(actions);
        processActionBar(child, actions);
        vk(design.SetActions(actions));
        child = nextElementSibling(child);
    }
    return child;
}

// The template's body is in this file alone, so the kinds used from other files are instantiated
// here. VkForm needs no such line, because processForm below uses it.
template PymImporter::Element* PymImporter::processCodeAndActionBar<VkSubform>(Element*, VkSubform&, const DesignEvent*,
                                                                               std::size_t, const char16_t*, bool);
template PymImporter::Element* PymImporter::processCodeAndActionBar<VkPage>(Element*, VkPage&, const DesignEvent*,
                                                                            std::size_t, const char16_t*, bool);

void PymImporter::processForm(Element* element) {
    PYMIMPORTOPTION option = options.getDesignOption();
    if (option == PYMIMPORTOPTION_IGNORE) return;
    beginNote(element);
    std::vector<AttributeSlot> slots = designSlots(
        {u"inherit", u"mailable", u"type", u"recalc", u"storeform", u"editonopen", u"anonymous", u"nofieldexchange",
         u"versions", u"manualversion", u"inheritdoc", u"inheritdocfield", u"contextpane", u"mergeconflicts"},
        {u"bgcolor", u"activelinkcolor", u"visitedlinkcolor", u"unvisitedlinkcolor", u"readingorder", u"x.formflags",
         u"x.formflags2", u"x.formflags3"});
    std::vector<DOMAttr*> attributes = attributesOf(element);
    // Gives each slot the position of its attribute in the vector, or a negative index when the
    // element does not have it.
    matchAttributes(slots.data(), attributes, element, false, true);
    const DesignNames names = readDesignNames(element, u"form");
    const VkString &name = names.name, &alias = names.alias;
    VkForm form;
    // Helpers such as updateFormFlags2 reach the form through this member, so it is set before any
    // of them runs.
    note = &form;
    VkString title;
    if (openOrCreateDesign(
            element, option, DesignKind::Form, form, name, alias, &title,
            [&](const VkString& t) { return database->CreateForm(t, &form); },
            u"PymImporter::processForm: unexpected PYMIMPORTION value"))
        vk(form.SetName(title));
    // Without a name the title already carries the alias, as in " | Memo".
    if (!name.IsNull()) vk(form.SetAlias(alias));

    // Bits for the second flag word: mask tells which ones the file decides, value what they
    // become. A bit outside the mask keeps its stored state.
    std::uint32_t mask = 0, value = 0;
    bool hideGiven = false, hideV3 = false;
    // In the order of the slot table, which is the order the settings are applied in.
    for (const AttributeSlot* slot = slots.data(); slot->name; ++slot) {
        if (slot->index < 0) continue;
        Text n = slot->name, v = attributes[static_cast<std::size_t>(slot->index)]->getValue();
        // Comparing with "inverted" flips the boolean where needed: true != true gives 0, true !=
        // false gives 1. Slot names without a branch in this chain, such as x.formflags, have no
        // effect here.
        if (const FormFlag* f = rowNamed(kFormFlags, n)) (form.*f->set)(parseBoolean(v) != f->inverted ? 1 : 0);
        else if (const FormChoice* c = rowNamed(kFormChoices, n)) vk((form.*c->set)(formWord(c->words, n, v)));
        else if (const FormColor* c = rowNamed(kFormColors, n)) vk((form.*c->set)(parseColor(v)));
        else if (const FormText* t = rowNamed(kFormTexts, n)) vk((form.*t->set)(toVkString(v, true)));
        else if (n == u"designerversion") vk(form.SetDesignerVersion(parseDesignerVersion(v)));
        else if (n == u"hide") {
            // "v3" has no setter here; it is remembered and becomes the letter '3' in $Flags after
            // the saves. A hide list without it, even an empty one, takes that letter away, while
            // no hide attribute leaves it alone.
            hideGiven = true;
            TokenList tokens(v);
            for (std::uint32_t i = 0; i < tokens.count(); ++i) {
                VkString word = toVkString(tokens[i], true);
                auto is = [&](const char* w) { return VkStringCompare(word, VkString(w), 0) == 0; };
                if (is("v3")) hideV3 = true;
                else if (is("v4")) form.SetHiddenFromVersions4To9(1);
                else if (is("tamsel")) form.SetHiddenFromClient(1);
                else if (is("web")) form.SetHiddenFromWeb(1);
                else fail(PYM_ERROR_CODE(2), u"form", u"hide", v);
            }
        } else if (n == u"nocompose") vk(form.SetLetterChoiceCH(2));
        else if (n == u"otherdialog") vk(form.SetLetterChoiceCH(1));
        else if (n == u"readingorder") {
            // The mask bit is set whichever order is given, so an order for which
            // parseReadingOrder is false clears the stored bit.
            mask |= 0x4000;
            if (parseReadingOrder(v)) value |= 0x4000;
        }
    }

    // One cursor moves through the children in a fixed order. Each optional child is stepped over
    // only when it stands at its place, so one out of order ends at the body check below.
    DOMElement* child = firstElementChild(element);
    if (isNamed(child, u"noteinfo")) child = nextElementSibling(child);
    if (isNamed(child, u"updatedby")) child = nextElementSibling(child);
    if (isNamed(child, u"globals")) {
        // Through the body, so that its save writes the script rather than overwriting it.
        vk(form.GetFormBody()->SetFormScript(storedGlobals(child)));
        child = nextElementSibling(child);
    }
    // The codes are those SetEventFormula takes. "helprequest" and "onhelp" share code 5, so if
    // both are given the later one is set last.
    static const DesignEvent kEvents[] = {{u"windowtitle", 0},  {u"htmlhead", 1},         {u"htmlbody", 2},
                                          {u"webqueryopen", 3}, {u"webquerysave", 4},     {u"helprequest", 5},
                                          {u"onhelp", 5},       {u"targetframe", 6},      {u"queryopen", 15},
                                          {u"postopen", 16},    {u"querymodechange", 17}, {u"postmodechange", 18},
                                          {u"postrecalc", 19},  {u"querysave", 28},       {u"postsave", 29},
                                          {u"queryclose", 30},  {u"queryrecalc", 22}};
    child = processCodeAndActionBar(child, form, kEvents, std::size(kEvents), u"form", false);
    if (isNamed(child, u"background")) {
        readDesignBackground(child, form, u"form", true, &mask, &value);
        child = nextElementSibling(child);
    }
    if (!isNamed(child, u"body")) fail(PYM_ERROR_CODE(11), u"form", u"body");
    processFormBody(child);
    processItems(element);
    vk(form.Save(0));
    // The design letters go in after the first save, and the form is saved again only when they
    // ask for it.
    if (setDesignLetters(form, element)) vk(form.Save(0));
    noteDesignReferences(form);
    if (hideGiven) {
        setFlagLetter(form, "$Flags", '3', hideV3);
        vk(form.Save(0));
    }
    // Comes after the last form.Save, because it patches the $Info item in the note and writes the
    // note itself. A mask of 0 means the file decided none of the bits.
    if (mask) updateFormFlags2(mask, value);
    endNote();
}
