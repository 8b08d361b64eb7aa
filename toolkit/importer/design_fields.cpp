// Fields of forms, subforms and pages, their keyword choices, references to shared fields,
// and shared fields themselves.

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/design/vkfield.h"
#include "toolkit/design/vkscript.h"
#include "toolkit/design/vkshfield.h"
#include "toolkit/importer/design_readers.h"
#include "toolkit/importer/pymimporter.h"
#include "toolkit/importer/rtreaders.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtobj.h"

using namespace pymimport;

namespace {

enum class FieldGroup { Plain, Keyword, Names };

// The group decides how lookup attributes are treated: a Plain type refuses them, while Keyword
// and Names read choicesdialog by different tables and store it through different setters.
struct FieldType {
    const char16_t* word;
    std::uint32_t code;
    FieldGroup group;
};

const FieldType kFieldTypes[] = {{u"text", 48, FieldGroup::Plain},     {u"datetime", 49, FieldGroup::Plain},
                                 {u"number", 50, FieldGroup::Plain},   {u"keyword", 51, FieldGroup::Keyword},
                                 {u"richtext", 52, FieldGroup::Plain}, {u"formula", 53, FieldGroup::Plain},
                                 {u"password", 54, FieldGroup::Plain}, {u"names", 55, FieldGroup::Names},
                                 {u"authors", 56, FieldGroup::Names},  {u"readers", 57, FieldGroup::Names}};

// A row of a table that ends with a null word. The tables carry no count, so without that last row
// lookUp would run off the end.
struct Word {
    const char16_t* word;
    std::uint32_t code;
};

// -1 for a word the table does not hold.
long lookUp(const Word* table, const Text& word) {
    for (; table->word; ++table)
        if (word == table->word) return static_cast<long>(table->code);
    // The result is signed so that a missing word cannot be taken for code 0, which "editable"
    // has.
    return -1;
}

const Word kKinds[] = {
    {u"editable", 0}, {u"computed", 1}, {u"computedfordisplay", 2}, {u"computedwhencomposed", 3}, {nullptr, 0}};
const Word kDisplaySeparators[] = {{u"space", 1},      {u"comma", 2}, {u"semicolon", 4}, {u"newline", 8},
                                   {u"blankline", 16}, {u"none", 8},  {nullptr, 0}};
// The codes are single bits because input separators are combined: "comma semicolon" gives 2 | 4 =
// 6. "none" adds no bit.
const Word kInputSeparators[] = {{u"space", 1},      {u"comma", 2}, {u"semicolon", 4}, {u"newline", 8},
                                 {u"blankline", 16}, {u"none", 0},  {nullptr, 0}};
const Word kKeywordDialogs[] = {{u"none", 0}, {u"addressbook", 2}, {u"acl", 3}, {u"view", 4}, {nullptr, 0}};
// The same words as for keywords but with other codes, "acl" being 2 here and 3 there, so the two
// tables must not be exchanged.
const Word kNamesDialogs[] = {{u"none", 0}, {u"addressbook", 1}, {u"acl", 2}, {u"view", 3}, {nullptr, 0}};
const Word kKeywordUis[] = {{u"checkbox", 1}, {u"radiobutton", 2}, {u"listbox", 3}, {u"combobox", 4}, {nullptr, 0}};
const Word kBorders[] = {{u"none", 0}, {u"inset", 1}, {u"single", 2}, {nullptr, 0}};

// These attributes need a Keyword or Names field; processRTField raises error 43 when one of them
// stands on a Plain type.
bool isLookupAttribute(const Text& name) {
    return name == u"choicesdialog" || name == u"lookupeachchar" || name == u"view" || name == u"viewcolumn" ||
           name == u"viewdatabase";
}

}  // namespace

// Fills the keyword part of a field that already exists: first the attributes, then the first
// child, which gives the choices either as a fixed textlist or as a formula. Without a child no
// choices are set.
void PymImporter::processRTKeywords(Element* element, VkFormField& field) {
    VkFormFieldBody* body = field.GetFormFieldBody();
    // Starts from the importer's current direction, which a readingorder attribute overrides. Only
    // a right-to-left result is written.
    bool rtl = rightToLeft;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"ui") {
            // kKeywordUis has no code for this word, so the field keeps the keyword style it was
            // created with.
            if (value == u"dialoglist") continue;
            long ui = lookUp(kKeywordUis, value);
            if (ui < 0) fail(PYM_ERROR_CODE(3), u"keywords", name, value);
            vk(body->SetKeywordUI(static_cast<std::uint32_t>(ui)));
        } else if (name == u"borderstyle") {
            long border = lookUp(kBorders, value);
            if (border < 0) fail(PYM_ERROR_CODE(3), u"keywords", name, value);
            vk(body->SetKeywordBorder(static_cast<std::uint32_t>(border)));
        } else if (name == u"columns") {
            vk(body->SetKeywordColumns(parseUnsigned(value)));
        } else if (name == u"helperbutton") {
            vk(body->SetHelperButton(parseBoolean(value)));
        } else if (name == u"recalcchoices") {
            vk(body->SetRecalcChoices(parseBoolean(value)));
        } else if (name == u"recalconchange") {
            vk(body->SetRecalcOnChange(parseBoolean(value)));
        } else if (name == u"readingorder") {
            rtl = parseReadingOrder(value);
        } else if (name == u"allownew") {
            // Checked as a boolean; the field records of this build hold no such property.
            parseBoolean(value);
        } else {
            fail(PYM_ERROR_CODE(1), u"keywords", name);
        }
    }
    if (rtl) body->SetKeywordsRightToLeft(true);
    DOMElement* child = firstElementChild(element);
    if (!child) return;
    if (isNamed(child, u"textlist")) {
        VkText choices = textList(child);
        // An empty textlist counts as no list, and SetKeywordList is not called.
        if (choices.GetCount()) vk(body->SetKeywordList(choices));
    } else if (isNamed(child, u"formula")) {
        vk(body->SetKeywordFormula(processFormulaElement(child)));
    } else {
        fail(PYM_ERROR_CODE(10), u"keywords", nameOf(child));
    }
}

bool PymImporter::buildingForm() const {
    constexpr std::uint32_t kFormDesignType = 1;
    // The design type sits above the low 16 bits: a note type of 0x00010004 gives 1, a form.
    // Without a current note the answer is false.
    return note && (note->GetNoteType() >> 16) == kFormDesignType;
}

// Works in two ways. With shared null, the field is made at the end of container and takes the
// current font, so container and fontStyle must be set. With shared given, the field is made by
// itself and wrapped in a shared-field body at the end. In between, attributes, keywords, formats
// and code are read alike for both.
void PymImporter::processRTField(Element* element, VkNote* shared) {
    bool present = false;
    Text nameText = attributeValue(element, u"name", &present);
    if (!present) fail(PYM_ERROR_CODE(6), u"field", u"name");
    Text typeText = attributeValue(element, u"type", &present);
    if (!present) fail(PYM_ERROR_CODE(6), u"field", u"type");
    // Passed over without an error, before anything is added to the container.
    if (typeText == u"mimepart") return;
    const FieldType* type = nullptr;
    for (const FieldType& t : kFieldTypes)
        if (typeText == t.word) type = &t;
    if (!type) fail(PYM_ERROR_CODE(3), u"field", u"type", typeText);
    VkString name = toVkString(nameText, true);

    VkFormField field;
    if (shared) {
        field = VkFormField(name, type->code);
    } else {
        VkRTCursor end;
        VkRTObject made;
        vk(container->CreateField(name, type->code, endOf(*container, &end), &made));
        field = VkFormField(made);
        vk(field.SetFontStyle(*fontStyle));
    }
    VkFormFieldBody* body = field.GetFormFieldBody();

    VkHTMLTags tags;
    // Gathers the bits of protected, sign and seal for a single call: protected and sign together
    // give 0x0400 | 0x1000 = 0x1400. When none of them is true, no options are set.
    std::uint32_t security = 0;
    for (DOMAttr* a : attributesOf(element)) {
        Text n = a->getName(), v = a->getValue();
        // Has to come first, because the branches for view, viewcolumn, viewdatabase and
        // lookupeachchar do not look at the group again.
        if (type->group == FieldGroup::Plain && isLookupAttribute(n)) fail(PYM_ERROR_CODE(43), n, typeText);
        if (n == u"name" || n == u"type") continue;
        if (n == u"allowmultivalues" || n == u"list") field.SetAllowMultipleValues(parseBoolean(v));
        else if (n == u"allowtabout") field.SetAllowTabOut(parseBoolean(v));
        else if (n == u"choicesdialog") {
            // A Plain type cannot get here, so what is not Keyword is Names.
            long code = lookUp(type->group == FieldGroup::Keyword ? kKeywordDialogs : kNamesDialogs, v);
            if (code < 0) fail(PYM_ERROR_CODE(3), u"field", n, v);
            if (type->group == FieldGroup::Keyword) vk(body->SetChoicesSource(static_cast<std::uint32_t>(code)));
            else vk(body->SetChoicesDialog(static_cast<std::uint32_t>(code)));
        } else if (n == u"computeaftervalidation") field.SetComputeAfterValidation(parseBoolean(v));
        else if (n == u"defaultfocus") field.SetDefaultFocus(parseBoolean(v));
        else if (n == u"description") vk(field.SetDescription(toVkString(v, true)));
        else if (readHtmlAttribute(tags, n, v)) continue;
        else if (n == u"kind") {
            long kind = lookUp(kKinds, v);
            if (kind < 0) fail(PYM_ERROR_CODE(3), u"field", n, v);
            vk(field.SetFieldKind(static_cast<std::uint32_t>(kind)));
        } else if (n == u"listdisplayseparator") {
            // Unlike the input separators, the value is looked up as one word, so "comma
            // semicolon" is error 3.
            long code = lookUp(kDisplaySeparators, v);
            if (code < 0) fail(PYM_ERROR_CODE(3), u"field", n, v);
            vk(field.SetDisplaySeparator(static_cast<std::uint32_t>(code)));
        } else if (n == u"listinputseparators") {
            TokenList tokens(v);
            std::uint32_t bits = 0;
            for (std::uint32_t i = 0; i < tokens.count(); ++i) {
                long code = lookUp(kInputSeparators, tokens[i]);
                if (code < 0) fail(PYM_ERROR_CODE(3), u"field", n, v);
                bits |= static_cast<std::uint32_t>(code);
            }
            vk(field.SetInputSeparators(bits));
        } else if (n == u"lookupeachchar") vk(body->SetLookUpEachChar(parseBoolean(v)));
        else if (n == u"protected") security |= parseBoolean(v) ? 0x0400 : 0;
        else if (n == u"sign") security |= parseBoolean(v) ? 0x1000 : 0;
        else if (n == u"seal") security |= parseBoolean(v) ? 0x2000 : 0;
        else if (n == u"showdelimiters") field.SetShowDelimiters(parseBoolean(v));
        else if (n == u"taborder") vk(field.SetTabOrder(static_cast<std::uint16_t>(parseUnsigned(v))));
        else if (n == u"useappletinbrowser") {
            if (parseBoolean(v)) vk(field.SetUseAppletInBrowser(1));
        } else if (n == u"view") vk(body->SetChoicesViewName(toVkString(v, true)));
        else if (n == u"viewcolumn") vk(body->SetChoicesViewColumn(parseUnsigned(v)));
        else if (n == u"viewdatabase") vk(body->SetChoicesDatabaseName(toVkString(v, true)));
        else if (n == u"literalize" || n == u"runexitingonchange" || n == u"height" || n == u"heighttype" ||
                 n == u"width" || n == u"usetamselstyle")
            continue;
        else unknownAttribute(u"field", n);
    }
    if (!tags.IsEmpty()) vk(field.SetHTMLTags(tags));
    if (security) vk(field.SetSecurityOptions(security));

    // The children come in one order: keywords, datetimeformat, numberformat, then any number of
    // code elements. A missing one is passed over; one out of order stays in child and is refused
    // with error 9 after the code loop.
    DOMElement* child = firstElementChild(element);
    if (isNamed(child, u"keywords")) {
        processRTKeywords(child, field);
        child = nextElementSibling(child);
    }
    if (isNamed(child, u"datetimeformat")) {
        vk(field.SetTimeFormat(parseDatetimeFormat(child, 0)));
        child = nextElementSibling(child);
    }
    if (isNamed(child, u"numberformat")) {
        vk(field.SetNumberFormat(parseNumberFormat(child)));
        child = nextElementSibling(child);
    }
    // Each JavaScript code element carries one event. They are gathered here and handed to the
    // field together after the loop.
    VkJavaScript script;
    bool anyScript = false;
    for (; isNamed(child, u"code"); child = nextElementSibling(child)) {
        CodeElement code = parseCodeElement(child);
        switch (code.kind) {
            case CodeElement::kFormula:
                if (code.event == u"defaultvalue" || code.event == u"value")
                    vk(field.SetDefaultValueFormula(*code.formula()));
                else if (code.event == u"inputtranslation") vk(field.SetInputTranslationFormula(*code.formula()));
                else if (code.event == u"inputvalidation") vk(field.SetInputValidationFormula(*code.formula()));
                else if (code.event == u"htmlattributes") vk(field.SetHTMLAttributesFormula(*code.formula()));
                else fail(PYM_ERROR_CODE(34), code.event, u"formula", u"field");
                break;
            case CodeElement::kJavaScript:
                vk(script.SetEventCode(code.eventIndex, code.javaScript()->GetEventCode(code.eventIndex)));
                anyScript = true;
                break;
            case CodeElement::kScript: break;
            case CodeElement::kJava:
            case CodeElement::kSimpleAction: fail(PYM_ERROR_CODE(32), code.childName, u"field");
            default: fail(PYM_ERROR_CODE(10), u"code", u"");
        }
    }
    if (anyScript) vk(field.SetJavaScript(script));
    if (child) fail(PYM_ERROR_CODE(9), u"field", nameOf(child));
    // Said here, the error names the element; the form's save would refuse it naming no field.
    if (!shared && buildingForm()) {
        // The record is read back only now, because the kind comes from the attributes and the
        // formula from the code elements, and both must have been applied.
        VkCDField record;
        vk(body->ReadFieldRecord(&record));
        if (VkFormFieldBody::LacksComputedFormula(record)) fail(PYM_ERROR_CODE(11), u"field", u"code");
    }

    if (shared) {
        // Made, not yet stored: the reader's save stores it and deletes the old one of the
        // name together, so that a run killed or failed before that leaves the old one.
        VKSTATUS status = 0;
        // status is tested only after made has been handed to shared, so that an error raised by
        // vk does not lose the pointer.
        auto* made = new VkSharedFieldBody(database->GetDatabaseBody(), field, &status);
        // The qualified name fixes the call to VkNote's own assignment, whatever the class of the
        // object behind shared; processSharedField passes a VkSharedField.
        shared->VkNote::operator=(made);
        vk(status);
        // The name looked up is that of the field element, not that of the sharedfield element
        // around it.
        made->SetReplacedNote(namesakeOf(*database, DesignKind::SharedField, name));
    }
}

// Needs exactly one attribute, name, and a shared field of that name already in the database. The
// reference goes to the end of container.
void PymImporter::processRTSharedFieldRef(Element* element) {
    std::vector<DOMAttr*> attributes = attributesOf(element);
    if (attributes.empty()) fail(PYM_ERROR_CODE(6), u"sharedfieldref", u"name");
    if (attributes.size() > 1) fail(PYM_ERROR_CODE(8), u"sharedfieldref");
    Text attribute = attributes[0]->getName();
    if (attribute != u"name") fail(PYM_ERROR_CODE(1), u"sharedfieldref", attribute);
    VkString name = toVkString(attributes[0]->getValue(), true);
    if (!database->SharedFieldExists(name)) vk(VKERR_SHARED_FIELD_MISSING);
    VkSharedField shared;
    vk(database->GetSharedField(name, &shared));
    VkRTCursor end;
    VkRTCursor* cursor = endOf(*container, &end);
    vk(shared.Open(0));
    // A failure can come back as a value or as an exception. Both end up in status, so that shared
    // is closed before vk raises the error.
    VKSTATUS status = 0;
    try {
        status = container->CreateSharedFieldReference(shared, cursor, nullptr);
    } catch (VKSTATUS s) {
        status = s;
    }
    shared.Close();
    vk(status);
    if (firstElementChild(element)) fail(PYM_ERROR_CODE(15), u"sharedfieldref");
}

// The inner field element does the main work through processRTField, which gives shared its body.
// The attributes of the sharedfield element are then laid on that body or on the note, and the
// items are read before the first save.
void PymImporter::processSharedField(Element* element) {
    PYMIMPORTOPTION option = options.getDesignOption();
    if (option == PYMIMPORTOPTION_IGNORE) return;
    beginNote(element);
    // The same words in the same order as kShared in designSlots, so a word added to one is not
    // known to the other. Nothing below reads the slots; the values are found by name.
    AttributeSlot slots[] = {
        {u"name", -1},         {u"alias", -1},        {u"comment", -1},           {u"publicaccess", -1},
        {u"language", -1},     {u"default", -1},      {u"designerversion", -1},   {u"fromtemplate", -1},
        {u"private", -1},      {u"treatashtml", -1},  {u"htmlallfields", -1},     {u"useapplet", -1},
        {u"hide", -1},         {u"nocompose", -1},    {u"noquery", -1},           {u"otherdialog", -1},
        {u"noreplace", -1},    {u"norenderv3", -1},   {u"insertdialog", -1},      {u"newinsertdialog", -1},
        {u"version", -1},      {u"xmlns", -1},        {u"showinmenu", -1},        {u"defaultdesign", -1},
        {u"showinsearch", -1}, {u"runaswebuser", -1}, {u"allowdocselection", -1}, {u"x.desflags", -1},
        {nullptr, -1}};
    matchAttributes(slots, attributesOf(element), element, true, true);
    DOMElement* child = firstElementChild(element);
    if (isNamed(child, u"noteinfo")) child = nextElementSibling(child);
    if (isNamed(child, u"updatedby")) child = nextElementSibling(child);
    VkSharedField shared;
    note = &shared;
    if (isNamed(child, u"field")) {
        if (option != PYMIMPORTOPTION_REPLACE && option != PYMIMPORTOPTION_CREATE)
            fail(PYM_ERROR_INTERNAL, u"PymImporter::processSharedField: unexpected PYMIMPORTION value");
        processRTField(child, &shared);
        if (option == PYMIMPORTOPTION_REPLACE) changeUnid();
        // The comment and the flags through the design body, which writes what it holds
        // of them when it is saved.
        auto* body = dynamic_cast<VkSharedFieldBody*>(shared.GetNoteBody());
        // Relies on processRTField having run, since that call puts the VkSharedFieldBody into
        // shared.
        if (!body) fail(PYM_ERROR_INTERNAL, u"PymImporter::processSharedField: no shared-field body");
        // The words that stand for flag letters have no branch here, as setDesignLetters reads
        // them after the first save. noreplace is turned round: "true" hands 0 to
        // SetAllowDesignRefresh.
        for (DOMAttr* a : attributesOf(element)) {
            Text n = a->getName(), v = a->getValue();
            if (n == u"language") vk(shared.SetLanguage(toVkString(v, true)));
            else if (n == u"designerversion") vk(shared.SetDesignerVersion(parseDesignerVersion(v)));
            else if (n == u"fromtemplate") writeTextItem(shared, "$Class", toVkString(v, true));
            else if (n == u"comment") vk(body->SetComment(toVkString(v, true), true));
            else if (n == u"noreplace") body->SetAllowDesignRefresh(parseBoolean(v) ? 0 : 1, true);
        }
    }
    processItems(element);
    vk(shared.Save(0));
    // The letters are set on the note after it was stored, so they need a save of their own,
    // skipped when none changed.
    if (setDesignLetters(shared, element)) vk(shared.Save(0));
    endNote();
}
