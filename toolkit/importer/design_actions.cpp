// Action bars, their actions, the shared actions and the references to them. The shared
// actions are numbered again by their place when they are stored, so every reference is
// mapped from the number the file gave to the number the definition now has.

#include <string>

#include "toolkit/cppapi/vknote.h"
#include "toolkit/cppapi/vkview.h"
#include "toolkit/design/vkaction.h"
#include "toolkit/design/vkactions.h"
#include "toolkit/importer/design_readers.h"
#include "toolkit/importer/pymimporter.h"

using namespace pymimport;

namespace {

// The index of a word of the table, or -1.
int wordIndex(const Text& value, const char16_t* const* words, int count) {
    // The first match wins and indexes start at 0. processAction adds 1, so "categorize" becomes
    // command 1 and 0 is left to mean no command.
    for (int i = 0; i < count; ++i)
        if (value == words[i]) return i;
    return -1;
}

// A button-style word (error 3 for another).
std::uint32_t styleWord(const Text& attribute, const Text& value, std::initializer_list<const char16_t*> words) {
    // The place of the word in the list is the value handed to the setter, so the order of each
    // caller's list matters: in {default, minimum, fixed, background}, "fixed" gives 2. Moving a
    // word changes what is written.
    std::uint32_t i = 0;
    for (const char16_t* w : words) {
        if (value == w) return i;
        ++i;
    }
    fail(PYM_ERROR_CODE(3), u"actionbuttonstyle", attribute, value);
}

VkString sharedTitle(std::uint32_t number) { return VkString(("Shared Action #" + std::to_string(number)).c_str()); }

// Given to a new action that has no child left once an imageref is passed; a system action already
// in the list does not get it.
const char kPlaceholderFormula[] = "\"\"; REM \"This action was imported from Pym and had no <code> element\"";

}  // namespace

// An entry counts as a system action when GetSystemActionType answers for it. The VKSTATUS thrown
// for another entry is the test itself, not a failure, and takes that entry out.
void pymimport::keepSystemActions(VkActions& actions) {
    // Runs from the last entry to the first, because a removal moves only the entries behind it:
    // of 4 entries, removing index 2 turns 3 into 2, and the next one visited is 1.
    for (std::uint32_t i = actions.GetCount(); i-- > 0;) {
        try {
            actions[i].GetSystemActionType();
        } catch (VKSTATUS) {
            vk(actions.Remove(i, 1));
        }
    }
}

// Reads the children in a fixed order: at most one actionbuttonstyle, at most one font, then
// actions and shared references in any mix. An element out of that order reaches the last loop and
// is refused with error 10.
void PymImporter::processActionBar(Element* element, VkActions& actions) {
    // fontStyle points at this local while the bar is read. Since local dies with the call, reset
    // is there to clear the pointer on the way out; the pointer held before is not kept.
    VkFontStyle local(0x0A000001u);
    fontStyle = &local;
    NullOnExit<VkFontStyle> reset{fontStyle};

    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName();
        if (name == u"bgcolor") vk(actions.SetBackgroundColor(parseColor(a->getValue())));
        else if (name == u"bordercolor") vk(actions.SetBorderColor(parseColor(a->getValue())));
        else fail(PYM_ERROR_CODE(1), u"actionbar", name);
    }
    DOMElement* child = firstElementChild(element);
    if (isNamed(child, u"actionbuttonstyle")) {
        for (DOMAttr* a : attributesOf(child)) {
            Text name = a->getName(), value = a->getValue();
            if (name == u"bgcolor") {
                vk(actions.SetButtonColor(parseColor(value)));
            } else if (name == u"heighttype") {
                vk(actions.SetHeightType(styleWord(name, value, {u"default", u"minimum", u"fixed", u"background"})));
            } else if (name == u"height") {
                vk(actions.SetButtonHeight(static_cast<std::uint16_t>(parseUnsigned(value))));
            } else if (name == u"widthtype") {
                // A word's value depends on its list: "background" is 3 as a height type but 1
                // here, and "fixed" is 2 as a height type but 1 as a margin type.
                vk(actions.SetWidthType(styleWord(name, value, {u"default", u"background"})));
            } else if (name == u"margintype") {
                vk(actions.SetMarginType(styleWord(name, value, {u"default", u"fixed"})));
            } else if (name == u"margin") {
                vk(actions.SetMargin(static_cast<std::uint16_t>(parseUnsigned(value))));
            } else if (name == u"displayborder") {
                vk(actions.SetBorderDisplay(
                    static_cast<std::uint16_t>(styleWord(name, value, {u"onmouseover", u"always", u"never"}))));
            } else {
                fail(PYM_ERROR_CODE(1), u"actionbuttonstyle", name);
            }
        }
        DOMElement* sub = firstElementChild(child);
        if (isNamed(sub, u"imageref")) {
            ImageRef image = readImageRef(sub);
            if (image.byFormula) vk(actions.SetBackgroundImageFormula(image.formula));
            else vk(actions.SetBackgroundImageName(image.name));
            sub = nextElementSibling(sub);
        }
        if (sub) fail(PYM_ERROR_CODE(10), u"actionbuttonstyle", nameOf(sub));
        child = nextElementSibling(child);
    }
    if (isNamed(child, u"font")) {
        // getFontStyle is given no base style, so the one for the bar's own font is lent through
        // *fontStyle for this single call, and the former value is put back before the actions are
        // read.
        VkFontStyle saved(*fontStyle);
        *fontStyle = VkFontStyle(0x09000001u);
        VkFontStyle font = getFontStyle(child);
        *fontStyle = saved;
        vk(actions.SetFont(font));
        child = nextElementSibling(child);
    }
    // Counts actions and references together and serves as the insert index, so inserted entries
    // follow the file's order. It also advances past an action that only updated an entry already
    // in the list.
    std::uint32_t position = 0;
    for (; child; child = nextElementSibling(child), ++position) {
        if (isNamed(child, u"action")) processAction(child, actions, position);
        else if (isNamed(child, u"sharedactionref")) processSharedActionRef(child, actions, position);
        else fail(PYM_ERROR_CODE(10), u"actionbar", nameOf(child));
    }
}

// Serves both bars and the list of shared definitions. All attributes are gathered in locals
// first; then the action to fill is chosen, a new one or a system action the list already has, and
// the settings are put on it.
void PymImporter::processAction(Element* element, VkActions& actions, std::uint32_t position) {
    static const char16_t* const kHide[] = {u"read", u"edit", u"preview", u"previewedit", u"tamsel", u"web"};
    static const char16_t* const kCommands[] = {u"categorize", u"edit",         u"send",
                                                u"forward",    u"movetofolder", u"removefromfolder"};
    // Shown in the bar unless the file says otherwise: the exporter writes "showinbar"
    // only when it is false.
    VkString title;
    std::uint32_t shareId = 0;
    // Indexed by the place of the word in kHide and read by fixed index further down: hide="read
    // web" sets hidden[0] and hidden[5], which ends in SetShowWhenReading(false) and
    // SetHideFromWeb(true).
    bool hidden[6] = {};
    bool showInBar = true, showInMenu = true, onlyIcon = false, iconRight = false, alignRight = false;
    std::uint32_t command = 0;
    bool iconGiven = false;
    std::uint16_t icon = 0;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"title") {
            title = toVkString(value, true);
        } else if (name == u"id") {
            shareId = parseUnsigned(value);
        } else if (name == u"hide") {
            TokenList tokens(value);
            for (std::uint32_t i = 0; i < tokens.count(); ++i) {
                int found = -1;
                VkString token = toVkString(tokens[i], true);
                for (int w = 0; w < 6 && found < 0; ++w)
                    if (VkStringCompare(token, toVkString(kHide[w], true), 0) == 0) found = w;
                if (found < 0) fail(PYM_ERROR_CODE(3), u"action", u"hide", value);
                hidden[found] = true;
            }
        } else if (name == u"showinbar") {
            showInBar = parseBoolean(value);
        } else if (name == u"showinmenu") {
            showInMenu = parseBoolean(value);
        } else if (name == u"onlyiconinbar") {
            onlyIcon = parseBoolean(value);
        } else if (name == u"systemcommand") {
            int found = wordIndex(value, kCommands, 6);
            if (found < 0) fail(PYM_ERROR_CODE(3), u"action", u"systemcommand", value);
            command = static_cast<std::uint32_t>(found + 1);
        } else if (name == u"icon") {
            iconGiven = true;
            icon = static_cast<std::uint16_t>(parseUnsigned(value));
        } else if (name == u"graphicalign") {
            iconRight = value == u"right";
        } else if (name == u"align") {
            alignRight = value == u"right";
        } else {
            unknownAttribute(u"action", name);
        }
    }

    VkAction action;
    vk(action.SetTitle(VkString::FromGMBCS("", 0)));
    bool existing = false;
    if (command) {
        // The list is searched first so that it does not get the same system action twice. Entries
        // for which GetSystemActionType throws are passed over.
        for (std::uint32_t i = 0; i < actions.GetCount() && !existing; ++i) {
            VkAction entry = actions[i];
            try {
                if (entry.GetSystemActionType() == command) {
                    // From here action stands for the entry in the list. The settings made below
                    // have to reach the list through it, because nothing puts it back.
                    action = entry;
                    existing = true;
                }
            } catch (VKSTATUS) {}
        }
        if (!existing) action.SetSystemActionType(command);
    }
    if (!title.IsNull() && title.GetByteCount() > 0) vk(action.SetTitle(title));
    if (shareId) vk(action.SetShareID(shareId));

    DOMElement* child = firstElementChild(element);
    if (isNamed(child, u"imageref")) {
        ImageRef image = readImageRef(child);
        if (image.byFormula) vk(action.SetIconImageFormula(image.formula));
        else vk(action.SetIconImageName(image.name));
        child = nextElementSibling(child);
    }
    // Tested after the imageref is passed, so an action with an image alone still gets a formula.
    // A system action from the list keeps its own.
    if (!child && !existing) vk(action.SetFormula(VkFormula(kPlaceholderFormula)));
    VkJavaScript javaScript;
    bool anyJavaScript = false;
    for (; isNamed(child, u"code"); child = nextElementSibling(child)) {
        CodeElement code = parseCodeElement(child);
        switch (code.kind) {
            case CodeElement::kFormula:
                if (code.event == u"click") vk(action.SetFormula(*code.formula()));
                else if (code.event == u"hidewhen") vk(action.SetHideWhenFormula(*code.formula()));
                else fail(PYM_ERROR_CODE(34), code.event, u"formula", u"action");
                break;
            case CodeElement::kJavaScript:
                vk(javaScript.SetEventCode(code.eventIndex, code.javaScript()->GetEventCode(code.eventIndex)));
                anyJavaScript = true;
                break;
            case CodeElement::kScript: vk(action.SetHevraScript(*code.script())); break;
            // Java and simple actions have no code the file carries: refused rather than
            // imported as an action that does something else.
            default: fail(PYM_ERROR_CODE(10), u"code", code.childName);
        }
    }
    if (anyJavaScript) vk(action.SetJavaScript(javaScript));

    // The first four setters ask whether to show and the next two whether to hide, hence the
    // negation on four only. A system action from the list goes through all of this too, so an
    // attribute the file leaves out puts it back to the default, such as true for showinbar.
    action.SetShowWhenReading(!hidden[0]);
    action.SetShowWhenEditing(!hidden[1]);
    action.SetShowWhenPreviewing(!hidden[2]);
    action.SetShowWhenPreviewEditing(!hidden[3]);
    action.SetHideFromTamsel(hidden[4]);
    action.SetHideFromWeb(hidden[5]);
    action.SetShowInBar(showInBar);
    action.SetShowInMenu(showInMenu);
    action.SetOnlyIconInBar(onlyIcon);
    // Set only when the file gave a number, so that a system action from the list otherwise keeps
    // its icon.
    if (iconGiven) vk(action.SetIconNumber(icon));
    action.SetIconAlignRight(iconRight);
    action.SetAlignRight(alignRight);
    // A system action found in the list stays at the index it had; position is not used for it.
    if (!existing) vk(actions.Insert(position, action));
}

// A reference is stored as an action of its own, with the share number and a title made from it.
// While the definitions are unread it keeps the file's number, and referencesInNote marks the note
// for remapEarlyReferences.
void PymImporter::processSharedActionRef(Element* element, VkActions& actions, std::uint32_t position) {
    VkAction action;
    vk(action.SetTitle(VkString::FromGMBCS("", 0)));
    bool given = false;
    std::uint32_t number = 0;
    for (DOMAttr* a : attributesOf(element)) {
        if (!XMLString::equals(a->getName(), u"id")) fail(PYM_ERROR_CODE(1), u"sharedactionref", a->getName());
        number = parseUnsigned(a->getValue());
        given = true;
    }
    // A reference without a number refers to nothing: refused.
    if (!given) fail(PYM_ERROR_CODE(6), u"sharedactionref", u"id");
    // With definitions numbered 4 and 7 in the file, the map holds 4 to 1 and 7 to 2, so a
    // reference to 7 gets 2. A number the map lacks is kept as it is.
    if (designState && designState->sharedActionsRead) {
        auto mapped = designState->sharedActionIds.find(number);
        if (mapped != designState->sharedActionIds.end()) number = mapped->second;
    } else if (designState) {
        designState->referencesInNote = true;
    }
    vk(action.SetShareID(number));
    vk(action.SetFormula(VkFormula("temp")));
    vk(action.SetTitle(sharedTitle(number)));
    vk(actions.Insert(position, action));
}

// Collects the definitions in a list, creates the note from it as the option asks, adds items and
// flag letters, and last fills the number map and corrects the bars that were read earlier.
void PymImporter::processSharedActions(Element* element) {
    if (options.getDesignOption() == PYMIMPORTOPTION_IGNORE) return;
    beginNote(element);
    bool versionGiven = false, noReplaceGiven = false, noReplace = false, languageGiven = false,
         fromTemplateGiven = false, hideClient = false, hideWeb = false;
    VkString language, fromTemplate;
    // Read as "$Flags" letters after the save, or of no consequence for shared actions.
    auto isAcceptedWord = [](const Text& name) {
        for (const char16_t* w :
             {u"version",      u"xmlns",           u"publicaccess", u"nocompose",     u"default",
              u"private",      u"useapplet",       u"treatashtml",  u"htmlallfields", u"allowdocselection",
              u"showinmenu",   u"defaultdesign",   u"showinsearch", u"runaswebuser",  u"x.desflags",
              u"insertdialog", u"newinsertdialog", u"noquery",      u"otherdialog",   u"norenderv3"})
            if (name == w) return true;
        return false;
    };
    std::uint32_t version = 0;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"maxid") {
            parseUnsigned(value);
        } else if (name == u"designerversion") {
            versionGiven = true;
            version = parseDesignerVersion(value);
        } else if (name == u"hide") {
            TokenList tokens(value);
            for (std::uint32_t i = 0; i < tokens.count(); ++i) {
                // Of the known words only tamsel and web have an effect; v3 and v4 are accepted
                // and dropped.
                if (tokens[i] == u"tamsel") hideClient = true;
                else if (tokens[i] == u"web") hideWeb = true;
                else if (tokens[i] != u"v3" && tokens[i] != u"v4")
                    fail(PYM_ERROR_CODE(3), u"sharedactions", u"hide", value);
            }
        } else if (name == u"noreplace") {
            // Kept apart from the value, since an absent attribute leaves the letter P alone while
            // "false" clears it.
            noReplaceGiven = true;
            noReplace = parseBoolean(value);
        } else if (name == u"language") {
            language = toVkString(value, true);
            languageGiven = true;
        } else if (name == u"fromtemplate") {
            fromTemplate = toVkString(value, true);
            fromTemplateGiven = true;
        } else if (!isAcceptedWord(name)) {
            fail(PYM_ERROR_CODE(1), u"sharedactions", name);
        }
    }
    DOMElement* child = firstElementChild(element);
    if (isNamed(child, u"noteinfo")) child = nextElementSibling(child);
    if (isNamed(child, u"updatedby")) child = nextElementSibling(child);
    VkActions list;
    // One entry for each action, 0 where it had no id, so that an index here equals the position
    // in the list.
    std::vector<std::uint32_t> fileIds;
    std::uint32_t position = 0;
    for (; isNamed(child, u"action"); child = nextElementSibling(child), ++position) {
        bool present = false;
        Text id = attributeValue(child, u"id", &present);
        fileIds.push_back(present ? parseUnsigned(id) : 0);
        processAction(child, list, position);
    }
    for (; isNamed(child, u"item"); child = nextElementSibling(child)) {}
    if (child) fail(PYM_ERROR_CODE(10), u"sharedactions", nameOf(child));

    VkNote handle;
    note = &handle;
    PYMIMPORTOPTION option = options.getDesignOption();
    if (option == PYMIMPORTOPTION_REPLACE && database->SharedActionsExist()) {
        vk(database->GetSharedActions(&handle));
        // Copied out before CreateSharedActions reuses handle for the new note. The new note then
        // takes over this UNID, so that whatever refers to the old one by UNID still finds it.
        ZUNID kept = handle.GetOriginatorID()->unid;
        vk(database->CreateSharedActions(list, &handle));
        ZNOTEHANDLE h = handle.GetNoteHandle(true);
        ZOID oid{};
        zcheck(zphNoteGetHeader(h, ZNOTE_FIELD_OID, &oid));
        // The originator ID is read, changed and written back whole, so only its UNID part differs
        // from what the new note was given.
        oid.unid = kept;
        zcheck(zphNoteSetHeader(h, ZNOTE_FIELD_OID, &oid));
        // The header was changed beneath the wrapper, so handle is filled again from the note
        // handle.
        vk(database->GetNoteFromHandle(handle.GetNoteHandle(false), &handle));
    } else if (option == PYMIMPORTOPTION_REPLACE || option == PYMIMPORTOPTION_CREATE) {
        vk(database->CreateSharedActions(list, &handle));
        // REPLACE comes here only when the database had no shared actions, so there is no old UNID
        // to take over.
        if (option == PYMIMPORTOPTION_REPLACE) changeUnid();
    } else {
        fail(PYM_ERROR_INTERNAL, u"PymImporter::processSharedActions: unexpected PYMIMPORTION value");
    }
    processItems(element);
    if (versionGiven) vk(handle.SetDesignerVersion(version));
    if (languageGiven) vk(handle.SetLanguage(language));
    if (fromTemplateGiven) writeTextItem(handle, "$Class", fromTemplate);
    vk(handle.Save(0));
    bool letters = noReplaceGiven && setFlagLetter(handle, "$Flags", 'P', noReplace);
    // The words the exporter writes for the letters "n" and "w"; an absent word clears none.
    if (hideClient) letters |= setFlagLetter(handle, "$Flags", 'n', true);
    if (hideWeb) letters |= setFlagLetter(handle, "$Flags", 'w', true);
    letters |= setDesignLetters(handle, element);
    if (letters) vk(handle.Save(0));
    endNote();

    // The n-th definition is now shared action n.
    designState->sharedActionsRead = true;
    // A missing id or an id of 0 gets no entry. When two definitions carry the same id, the later
    // one wins.
    for (std::uint32_t i = 0; i < fileIds.size(); ++i)
        if (fileIds[i]) designState->sharedActionIds[fileIds[i]] = i + 1;
    remapEarlyReferences();
}

// Bars read before the definitions hold the file's numbers: they are given the new ones.
void PymImporter::remapEarlyReferences() {
    std::map<std::uint32_t, std::uint32_t>& ids = designState->sharedActionIds;
    bool identity = true;
    for (const auto& pair : ids) identity &= pair.first == pair.second;
    std::vector<std::uint32_t> notes;
    // Empties the pending list even when nothing has to change, because a note must not be mapped
    // twice: with 1 to 2 and 2 to 3, a second pass would turn a correct 2 into 3.
    notes.swap(designState->notesWithEarlyReferences);
    if (identity) return;
    // Each action is looked up once, by the number it came with, so a swap of 1 and 2 comes out
    // right. The result tells the code below whether the note needs saving.
    auto remap = [&](VkActions& bar) {
        bool changed = false;
        for (std::uint32_t i = 0; i < bar.GetCount(); ++i) {
            VkAction action = bar[i];
            if (!(action.GetFlags() & VKACTION_SHARED)) continue;
            auto mapped = ids.find(action.GetShareID());
            if (mapped == ids.end() || mapped->second == mapped->first) continue;
            vk(action.SetShareID(mapped->second));
            vk(action.SetTitle(sharedTitle(mapped->second)));
            changed = true;
        }
        return changed;
    };
    for (std::uint32_t id : notes) {
        // This first open serves only to learn the class, which picks the path below; the note is
        // closed before a wrapper opens it again.
        std::uint16_t noteClass = 0;
        ZNOTEHANDLE h = 0;
        zcheck(zphNoteOpen(database->GetDatabaseHandle(true), id, 0, &h));
        zphNoteGetHeader(h, ZNOTE_FIELD_CLASS, &noteClass);
        zphNoteClose(h);
        if (noteClass & ZNOTE_CLASS_VIEW) {
            VkViewFolder view;
            vk(database->GetNote(id, &view));
            vk(view.Open(VKVFOPENFLAGS_DESIGN_ONLY));
            VkActions bar;
            vk(view.GetActions(&bar));
            if (remap(bar)) {
                vk(view.SetActions(bar));
                vk(view.Save(0));
            }
            vk(view.Close());
        } else {
            VkNote design;
            vk(database->GetNote(id, &design));
            vk(design.Open(0));
            VkActions bar(design);
            if (remap(bar)) {
                vk(bar.WriteToNote(&design));
                vk(design.Save(0));
            }
            vk(design.Close());
        }
    }
}

// A design reader that wrote a bar calls this once its note is saved.
void PymImporter::noteDesignReferences(VkNote& design) {
    // The mark belongs to the note just saved and is cleared at once, so that the next note starts
    // without it. Several early references in one note list it once.
    if (!designState || !designState->referencesInNote) return;
    designState->referencesInNote = false;
    designState->notesWithEarlyReferences.push_back(design.GetNoteID());
}
