// Pages, the "body" of form-like design elements, the second flag word of a stored form
// information record, and the two help documents, whose content is built as a page.

#include <algorithm>
#include <iterator>

#include <cstring>

#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/design/vkpage.h"
#include "toolkit/importer/design_readers.h"
#include "toolkit/importer/pymimporter.h"

using namespace pymimport;

namespace {

// Title of the page that help content is built on. processHelpDocument deletes that page again and
// removes the items that carry this name from the help document.
const char kTemporaryPage[] = "PymImporterHelpTemporaryPageName";

}  // namespace

// Applies a background element to a form, a page or the temporary page of a help document. Bits
// are added to mask and value and nothing is reset, so the caller starts both at 0 and may have
// put the reading order there already. The word names the design in error messages. With
// allowOverride false an "allowoverride" attribute is refused like an unknown one.
void pymimport::readDesignBackground(DOMElement* background, VkForm& page, const Text& word, bool allowOverride,
                                     std::uint32_t* mask, std::uint32_t* value) {
    for (DOMAttr* a : attributesOf(background)) {
        Text n = a->getName(), v = a->getValue();
        if (n == u"allowoverride" && allowOverride) {
            page.SetAllowBackgroundOverride(parseBoolean(v) ? 1 : 0);
        } else if (n == u"hide") {
            // "editdesign" puts 0x8000 into both mask and value, which sets the bit; "none" puts
            // it into the mask only, which clears it. Without the attribute the stored bit stays.
            if (v == u"editdesign") {
                *mask |= 0x8000;
                *value |= 0x8000;
            } else if (v == u"none") {
                *mask |= 0x8000;
            } else {
                fail(PYM_ERROR_CODE(3), word, u"hide", v);
            }
        } else if (n == u"tile") {
            page.SetBackgroundRepeat(parseBoolean(v) ? 0 : 1);
        } else {
            fail(PYM_ERROR_CODE(1), word, n);
        }
    }
    // The picture is optional, but a child that is there must be one of the kinds
    // readBackgroundPicture knows, or it fails.
    if (DOMElement* picture = firstElementChild(background)) readBackgroundPicture(picture, page, word);
}

// Builds the $Body item of the current note from the single richtext child. An empty body is
// accepted and adds nothing. A second child is refused only after the first has been processed,
// yet before the caller's save.
void PymImporter::processFormBody(Element* body) {
    DOMElement* richtext = firstElementChild(body);
    if (!richtext) return;
    if (!isNamed(richtext, u"richtext")) fail(PYM_ERROR_CODE(11), u"body", u"richtext");
    processRichTextItem(richtext, VkString("$Body"), 1);
    if (DOMElement* extra = nextElementSibling(richtext)) fail(PYM_ERROR_CODE(10), u"body", nameOf(extra));
}

// Changes chosen bits of the second flag word directly in the $Info item of the current note. If
// the item is missing, has another type, is too short or begins with another signature, it returns
// without an error and changes nothing.
void PymImporter::updateFormFlags2(std::uint32_t mask, std::uint32_t value) {
    ZNOTEHANDLE h = note->GetNoteHandle(true);
    std::uint16_t type = 0;
    ZBLOCKID block{};
    std::uint32_t length = 0;
    if (zphItemInfo(h, "$Info", 5, nullptr, &type, &block, &length) != 0 || type != 1) return;
    // The record: signature and length bytes, then the flags, the second flag word at 8.
    if (length < 2 + 10) return;
    auto* p = static_cast<unsigned char*>(zphBlockLock(block));
    if (!p) return;
    ZSTATUS update = 0;
    if (p[2] == 0x86) {
        std::uint16_t old = 0;
        // Copied with memcpy, since a position inside the record need not be aligned for a 16-bit
        // read.
        std::memcpy(&old, p + 2 + 8, 2);
        // With old 0x8001, mask 0xC000 and value 0x4000, clearing the masked bits leaves 0x0001
        // and the result is 0x4001. Bits outside the mask pass through.
        auto word = static_cast<std::uint16_t>((old & ~mask) | (value & mask));
        // The note is written only if the word really changed.
        if (word != old) {
            std::memcpy(p + 2 + 8, &word, 2);
            update = zphNoteUpdate(h, 0);
        }
    }
    // The status is kept until the block is unlocked; checking it earlier could leave by an
    // exception with the block still locked.
    zphBlockUnlock(block);
    zcheck(update);
}

// The attributes, the children and the items of a page; the help documents build their
// content with it. Returns the mask and value for the second flag word.
void PymImporter::readPageContent(Element* element, VkPage& page, bool helpDocument, std::uint32_t* mask,
                                  std::uint32_t* value) {
    // A help document is named by its own element in error messages.
    const Text word = helpDocument ? nameOf(element) : Text(u"page");
    // Attributes are applied in the order of the element, not in slot order as for a form. With
    // helpDocument set, several branches are closed and the name falls through to the later tests.
    for (DOMAttr* a : attributesOf(element)) {
        Text n = a->getName(), v = a->getValue();
        if (n == u"comment" && !helpDocument) vk(page.SetComment(toVkString(v, true)));
        else if (n == u"publicaccess") page.SetPublicAccess(parseBoolean(v) ? 1 : 0);
        else if (n == u"language") vk(page.SetLanguage(toVkString(v, true)));
        else if (n == u"designerversion") vk(page.SetDesignerVersion(parseDesignerVersion(v)));
        else if (n == u"fromtemplate") vk(page.SetDesignTemplateName(toVkString(v, true)));
        else if (n == u"treatashtml") page.SetWebFlagH(parseBoolean(v) ? 1 : 0);
        else if (n == u"hide") {
            TokenList tokens(v);
            for (std::uint32_t i = 0; i < tokens.count(); ++i) {
                // For a help document "v3" and "v4" are accepted here without setting anything;
                // for a page they are errors.
                if (tokens[i] == u"tamsel") page.SetHiddenFromClient(1);
                else if (tokens[i] == u"web") page.SetHiddenFromWeb(1);
                else if (helpDocument && (tokens[i] == u"v3" || tokens[i] == u"v4")) continue;
                else fail(PYM_ERROR_CODE(2), word, u"hide", v);
            }
        } else if (n == u"noreplace") page.SetAllowDesignRefresh(parseBoolean(v) ? 0 : 1);
        else if (n == u"bgcolor") vk(page.SetFormColor(parseColor(v)));
        else if (n == u"activelinkcolor" && !helpDocument) vk(page.SetActiveLinkColor(parseColor(v)));
        else if (n == u"visitedlinkcolor" && !helpDocument) vk(page.SetVisitedLinkColor(parseColor(v)));
        else if (n == u"unvisitedlinkcolor" && !helpDocument) vk(page.SetUnvisitedLinkColor(parseColor(v)));
        else if (n == u"readingorder" && !helpDocument) {
            *mask |= 0x4000;
            if (parseReadingOrder(v)) *value |= 0x4000;
        } else if (n == u"default" || n == u"private" || n == u"htmlallfields" || n == u"useapplet" ||
                   n == u"nocompose" || n == u"noquery" || n == u"otherdialog" || n == u"norenderv3" ||
                   n == u"insertdialog" || n == u"newinsertdialog" || n == u"version" || n == u"xmlns" ||
                   n == u"name" || n == u"alias" || (helpDocument && n == u"comment") || n == u"showinmenu" ||
                   n == u"defaultdesign" || n == u"showinsearch" || n == u"runaswebuser" || n == u"allowdocselection" ||
                   n == u"x.desflags" ||
                   std::any_of(kFormOnlyWords.begin(), kFormOnlyWords.end(),
                               [&](const char16_t* w) { return n == w; })) {
            // Known words that set nothing at this point, so that they are not reported as
            // unknown. The name and alias are read by the callers.
            continue;  // the design letters are set after the save
        } else {
            fail(PYM_ERROR_CODE(1), word, n);
        }
    }

    DOMElement* child = firstElementChild(element);
    if (isNamed(child, u"noteinfo")) child = nextElementSibling(child);
    if (isNamed(child, u"updatedby")) child = nextElementSibling(child);
    // A help document has no globals, code or action bar. Such a child is not stepped over and
    // ends at the body check below.
    if (!helpDocument) {
        if (isNamed(child, u"globals")) {
            parseGlobals(child);
            child = nextElementSibling(child);
        }
        // A shorter list than the form's, with the same code for each event the two share.
        static const DesignEvent kEvents[] = {
            {u"postopen", 16},   {u"queryclose", 30}, {u"queryopen", 15}, {u"queryrecalc", 22}, {u"postrecalc", 19},
            {u"windowtitle", 0}, {u"htmlhead", 1},    {u"htmlbody", 2},   {u"helprequest", 5},  {u"targetframe", 6}};
        child = processCodeAndActionBar(child, page, kEvents, std::size(kEvents), u"page", false);
    }
    if (isNamed(child, u"background")) {
        readDesignBackground(child, page, word, false, mask, value);
        child = nextElementSibling(child);
    }
    if (!isNamed(child, u"body")) fail(PYM_ERROR_CODE(11), word, u"body");
    processFormBody(child);
    // Receives the whole element, not the cursor, and so runs whatever child the cursor has
    // reached.
    processItems(element);
}

// Follows the same course as processForm, but readPageContent applies the settings. The slots
// serve only to match the attributes and are not read afterwards.
void PymImporter::processPage(Element* element) {
    PYMIMPORTOPTION option = options.getDesignOption();
    if (option == PYMIMPORTOPTION_IGNORE) return;
    beginNote(element);
    std::vector<AttributeSlot> slots = designSlots(kFormOnlyWords, {});
    std::vector<DOMAttr*> attributes = attributesOf(element);
    matchAttributes(slots.data(), attributes, element, false, true);
    const DesignNames names = readDesignNames(element, u"page");
    const VkString &name = names.name, &alias = names.alias;
    VkPage page;
    note = &page;
    VkString title;
    if (openOrCreateDesign(
            element, option, DesignKind::Page, page, name, alias, &title,
            [&](const VkString& t) { return database->CreatePage(t, &page); },
            u"PymImporter::processPage: unexpected PYMIMPORTION value"))
        vk(page.SetName(title));
    if (!name.IsNull()) vk(page.SetAlias(alias));
    std::uint32_t mask = 0, value = 0;
    readPageContent(element, page, false, &mask, &value);
    vk(page.Save(0));
    if (setDesignLetters(page, element)) vk(page.Save(0));
    noteDesignReferences(page);
    // Patches the stored record after the last page.Save, as for a form.
    if (mask) updateFormFlags2(mask, value);
    endNote();
}

// The content on the temporary page, then the special note found or made and the page's
// items copied into it.
void PymImporter::fillHelpDocument(Element* element, bool usingDocument, VkPage& page, VkDocument& special,
                                   std::uint32_t* mask, std::uint32_t* value) {
    // The member points to the page while the content is built, so that body and items land there,
    // and moves to the special note before changeUnid can run.
    note = &page;
    readPageContent(element, page, true, mask, value);
    vk(page.Save(0));
    note = &special;
    // A status that the lookup throws is turned into a returned one, so "no match" is recognised
    // below whichever way it arrives.
    auto lookup = [&]() -> VKSTATUS {
        try {
            return usingDocument ? database->GetHelpUsingDocument(&special) : database->GetHelpAboutDocument(&special);
        } catch (VKSTATUS s) {
            return s;
        }
    };
    auto create = [&] {
        vk(usingDocument ? database->CreateHelpUsingDocument(&special) : database->CreateHelpAboutDocument(&special));
    };
    PYMIMPORTOPTION option = options.getDesignOption();
    VKSTATUS found = lookup();
    if (option == PYMIMPORTOPTION_REPLACE) {
        // An existing document is opened and emptied, and the same note is filled again. Only one
        // made here goes through changeUnid.
        if (found == 0) {
            vk(special.Open());
            vk(special.DeleteAllItems());
        } else if (found == VKWARN_NO_MATCH) {
            create();
            changeUnid();
        } else {
            vk(found);
        }
    } else if (option == PYMIMPORTOPTION_CREATE) {
        // "create" deletes a document that is already there. The handle is then replaced by a
        // fresh one, so that nothing of the deleted note is carried into the new one.
        if (found == 0) vk(database->DeleteDocument(&special));
        else if (found != VKWARN_NO_MATCH) vk(found);
        special = VkDocument();
        create();
    } else {
        fail(PYM_ERROR_INTERNAL, u"PymImporter::processHelpDocument: unexpected PYMIMPORTION value");
    }

    // From here the items are copied at handle level. If a copy fails, the target handle is closed
    // before the error is raised; if all succeed, GetNoteFromHandle gives it back to the special
    // object.
    ZNOTEHANDLE from = page.GetNoteHandle(true);
    ZNOTEHANDLE to = special.GetNoteHandle(false);
    ZBLOCKID item{}, itemValue{};
    std::uint16_t type = 0;
    std::uint32_t length = 0;
    // No item name is given, so the walk visits every item of the page, and the first nonzero
    // status ends it.
    for (ZSTATUS s = zphItemInfo(from, nullptr, 0, &item, &type, &itemValue, &length); s == 0;) {
        if (ZSTATUS copied = zphItemCopy(from, item, to)) {
            zphNoteClose(to);
            zcheck(copied);
        }
        ZBLOCKID next{};
        s = zphItemInfoNext(from, item, nullptr, 0, &next, &type, &itemValue, &length);
        item = next;
    }
    vk(database->GetNoteFromHandle(to, &special));
}

// Builds the content on a temporary page, copies it into the special note, deletes the page and
// then corrects what the copy brought along: the $Flags letters, the title items and the second
// flag word. The final save comes after all of these.
void PymImporter::processHelpDocument(Element* element, bool usingDocument) {
    PYMIMPORTOPTION option = options.getDesignOption();
    if (option == PYMIMPORTOPTION_IGNORE) return;
    beginNote(element);
    VkPage page;
    vk(database->CreatePage(VkString(kTemporaryPage), &page));
    VkDocument special;
    std::uint32_t mask = 0, value = 0;
    // However the content or the special note fails, the temporary page does not stay
    // in the database.
    try {
        fillHelpDocument(element, usingDocument, page, special, &mask, &value);
    } catch (...) {
        // The page is deleted only if it has a note id. A failure of that deletion is swallowed,
        // so that the error thrown on is the one that stopped the import.
        if (page.GetNoteID()) {
            try {
                database->DeleteNote(&page);
            } catch (...) {}
        }
        throw;
    }
    vk(database->DeleteNote(&page));

    // The page-only marks leave the special note, and so do the page's title and the
    // name it was given for scripts, which name the temporary page.
    std::vector<std::pair<char, bool>> designMarks = designLetters(element);
    if (special.HasItem(VkString("$Flags")) || !designMarks.empty()) {
        char buffer[64] = {};
        std::uint16_t n = special.HasItem(VkString("$Flags"))
                              ? zphItemGetText(special.GetNoteHandle(true), "$Flags", buffer, sizeof buffer)
                              : 0;
        std::string letters(buffer, n);
        // Removal comes before the file's own marks, so a letter taken out here returns if the
        // element sets it. "CWQ" becomes "Q", and a mark of '3' with true then makes it "Q3".
        for (char c : {'C', 'W', 'O', '3', '4'}) {
            std::size_t at = letters.find(c);
            if (at != std::string::npos) letters.erase(at, 1);
        }
        for (const auto& [letter, set] : designMarks) {
            // A letter is added only if absent, so a mark that is already there is not doubled.
            std::size_t at = letters.find(letter);
            if (set && at == std::string::npos) letters += letter;
            else if (!set && at != std::string::npos) letters.erase(at, 1);
        }
        // Set on the note itself, where the page's items were copied: an item made through
        // the object layer here was lost on saving, and with it the hide words.
        zcheck(zphItemSetText(special.GetNoteHandle(true), "$Flags", letters.c_str(),
                              static_cast<std::uint16_t>(letters.size())));
    }
    // A title the file gives as an item is the help document's own, and stays.
    bool titleItem = false;
    for (DOMElement* c = firstElementChild(element); c && !titleItem; c = nextElementSibling(c))
        titleItem = isNamed(c, u"item") && attributeValue(c, u"name") == u"$TITLE";
    for (const char* item : {"$TITLE", "$Title", "$$ScriptName"}) {
        // The second character tells the titles from "$$ScriptName", which is removed even when
        // the file supplies its own $TITLE.
        if (titleItem && item[1] != '$') continue;
        try {
            while (special.HasItem(VkString(item))) vk(special.DeleteItem(VkString(item)));
        } catch (...) {}  // the temporary page's name only; the note is saved without it either way
    }
    // The name and alias are the title, joined as a form's are; the exporter writes the
    // title of a help document as its item, so it comes back the same from there.
    bool named = false, aliased = false;
    Text name = attributeValue(element, u"name", &named), alias = attributeValue(element, u"alias", &aliased);
    // An item named $TITLE wins over the attributes. Otherwise name "Guide" with alias "g" gives
    // "Guide|g", and an alias alone gives "|g".
    if ((named || aliased) && !titleItem) {
        VkString title = toVkString(aliased ? name + u"|" + alias : name, true);
        zcheck(zphItemSetText(special.GetNoteHandle(true), "$TITLE", title.GetTextPtr(),
                              static_cast<std::uint16_t>(title.GetByteCount())));
    }
    note = &special;
    // Works on the $Info item that was copied from the page.
    if (mask) updateFormFlags2(mask, value);
    vk(special.Save(0));
    endNote();
}
