// Subforms: their design flags, events, action bar and body, and the placeholder that a
// reference made before the subform was read.

#include <iterator>

#include "toolkit/design/vkactions.h"
#include "toolkit/design/vksubform.h"
#include "toolkit/importer/design_readers.h"
#include "toolkit/importer/pymimporter.h"

using namespace pymimport;

// Builds one subform note from its element. Attributes are applied before the children are read,
// and the children are taken in one fixed order, ending with the required body. The local subform
// is set as the current note before any of the child readers run. The first save comes before the
// "$Flags" letters, which are put on the saved note and saved again. An ignored design option
// returns before beginNote, so beginNote and endNote stay paired.
void PymImporter::processSubform(Element* element) {
    PYMIMPORTOPTION option = options.getDesignOption();
    if (option == PYMIMPORTOPTION_IGNORE) return;
    beginNote(element);
    std::vector<AttributeSlot> slots = designSlots(kFormOnlyWords, {});
    matchAttributes(slots.data(), attributesOf(element), element, false, true);
    const DesignNames names = readDesignNames(element, u"subform");
    const VkString &name = names.name, &alias = names.alias;
    VkSubform subform;
    note = &subform;

    // The placeholder of this subform goes before the subform is looked up.
    Text key = names.nameText;
    // The key has the form of a full title: name "Address" with alias "adr" gives "Address | adr".
    if (!names.aliasText.empty()) key += u" | " + names.aliasText;
    if (placeholderSubforms && placeholderSubforms->GetCount()) {
        std::uint32_t at = 0;
        VKSTATUS found = 0;
        try {
            // Find may return a status or throw one. Either way a status other than 0 counts as no
            // placeholder, and the import goes on.
            found = placeholderSubforms->Find(toVkString(key, true), &at);
        } catch (VKSTATUS s) {
            found = s;
        }
        if (found == 0) {
            vk(database->DeleteSubform((*placeholderSubforms)[at].GetText()));
            // The entry goes together with the subform, so that a later lookup of this title does
            // not delete the real subform as a placeholder.
            vk(placeholderSubforms->Delete(at, 1));
        }
    }

    VkString title;
    const bool found = openOrCreateDesign(
        element, option, DesignKind::Subform, subform, name, alias, &title,
        [&](const VkString& t) { return database->CreateSubform(t, &subform); },
        u"PymImporter::processSubform: unexpected PYMIMPORTION value");
    if (!name.IsNull()) vk(subform.SetAlias(alias));

    // Only remembered here: the letter for "v4" is written to "$Flags" after the save.
    bool hideV4 = false;
    for (DOMAttr* a : attributesOf(element)) {
        Text n = a->getName(), v = a->getValue();
        if (n == u"comment") vk(subform.SetComment(toVkString(v, true)));
        else if (n == u"language") vk(subform.SetLanguage(toVkString(v, true)));
        else if (n == u"designerversion") vk(subform.SetDesignerVersion(parseDesignerVersion(v)));
        else if (n == u"fromtemplate") writeTextItem(subform, "$Class", toVkString(v, true));
        else if (n == u"hide") {
            // The words only switch settings on. One unknown word fails the attribute, with its
            // whole value in the error.
            TokenList tokens(v);
            for (std::uint32_t i = 0; i < tokens.count(); ++i) {
                if (tokens[i] == u"v3") subform.SetNoRenderV3(1);
                else if (tokens[i] == u"v4") hideV4 = true;
                else if (tokens[i] == u"tamsel") subform.SetHiddenFromClient(1);
                else if (tokens[i] == u"web") subform.SetHiddenFromWeb(1);
                else fail(PYM_ERROR_CODE(2), u"subform", u"hide", v);
            }
        }
    }
    // A new subform starts with the letters the exporter leaves unsaid for a subform: "x"
    // as well as the "A" and "C" it is made with.
    if (!found && attributeValue(element, u"norenderv3").empty()) subform.SetNoRenderV3(1);
    // After "hide", whatever the attribute order: "norenderv3" decides the letter "x".
    for (DOMAttr* a : attributesOf(element)) {
        // With hide="v3" and norenderv3="false" the first loop sets the flag and this one clears
        // it. "noreplace" is stored as its opposite: "true" gives SetAllowDesignRefresh(0).
        Text n = a->getName(), v = a->getValue();
        if (n == u"norenderv3") subform.SetNoRenderV3(parseBoolean(v) ? 1 : 0);
        else if (n == u"insertdialog") subform.SetInsertDialog(parseBoolean(v) ? 1 : 0);
        else if (n == u"newinsertdialog") subform.SetNewInsertDialog(parseBoolean(v) ? 1 : 0);
        else if (n == u"noreplace") subform.SetAllowDesignRefresh(parseBoolean(v) ? 0 : 1);
    }

    // Each optional child is looked for once, in this order, and child moves on only when it is
    // there.
    DOMElement* child = firstElementChild(element);
    if (isNamed(child, u"noteinfo")) child = nextElementSibling(child);
    if (isNamed(child, u"updatedby")) child = nextElementSibling(child);
    if (isNamed(child, u"globals")) {
        parseGlobals(child);
        child = nextElementSibling(child);
    }
    static const DesignEvent kEvents[] = {{u"queryopen", 15},      {u"postopen", 16},   {u"querymodechange", 17},
                                          {u"postmodechange", 18}, {u"postrecalc", 19}, {u"querysave", 28},
                                          {u"postsave", 29},       {u"queryclose", 30}, {u"queryrecalc", 22}};
    child = processCodeAndActionBar(child, subform, kEvents, std::size(kEvents), u"subform", true);
    if (!isNamed(child, u"body")) fail(PYM_ERROR_CODE(11), u"subform", u"body");
    processFormBody(child);
    processItems(element);
    vk(subform.Save(0));
    // Saved again only when a letter changed.
    if (setDesignLetters(subform, element)) vk(subform.Save(0));
    noteDesignReferences(subform);
    if (hideV4) {
        setFlagLetter(subform, "$Flags", '4', true);
        vk(subform.Save(0));
    }
    endNote();
}
