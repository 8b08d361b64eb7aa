// Builders of tables and sections.

#include "toolkit/cppapi/vknote.h"
#include "toolkit/richtext/vkhrule.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vksection.h"
#include "toolkit/richtext/vktable.h"

// Builds tables, sections and horizontal rules in a rich text tree, and gives the container handle
// the same builders plus those for anchors, attachments, buttons and links. A body builder first
// makes a detached object, turning a status thrown by its constructor into a returned one. It then
// inserts the object at a cursor or wraps it around the stretch between two cursors. The handle's
// methods keep no state of their own: they fetch the body, refuse a handle without one, and pass
// their arguments on.
VKSTATUS VkRTContainerBody::CreateTable(std::uint32_t rows, std::uint32_t columns, VkRTCursor* cursor,
                                        VkRTObject* out) {
    VkTable table;
    try {
        // The constructor reports bad input by throwing, so the handle is declared outside the try
        // block and filled inside it; the insertion below runs only with a complete table.
        table = VkTable(rows, columns);
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    return InsertObject(table, true, false, true, cursor, out);
}

VKSTATUS VkRTContainerBody::CreateSection(const VkString& title, const VkRTCursor& start, const VkRTCursor& end,
                                          VkRTObject* out, bool access) {
    VkSection section;
    try {
        section = VkSection(static_cast<VkRTObjectBody*>(new VkSectionBody(title, access)));
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    // The check runs before the wrapping, so a refused access section leaves the tree as it was.
    if (access) {
        // The field goes into the field list of a form or subform; other notes refuse it.
        VkRichText rt;
        VKSTATUS status = GetRichText(&rt);
        if (VkIsError(status)) return VkRaiseStatus(status);
        // A tree that belongs to no rich text item answers with the warning VKWARN_NO_MATCH, not
        // 0. The note type is then not tested and the section is allowed.
        if (status == 0 && !rt.IsNull() && rt.HasNote()) {
            const VkNote note = rt.GetNote();
            // The kind sits in the high word of the note type: 0x00020000 gives 2 and passes,
            // 0x00040000 gives 4 and is refused. A null note counts as 1 and passes.
            const std::uint32_t designType = note.IsNull() ? 1 : note.GetNoteType() >> 16;
            if (designType != 1 && designType != 2) return VkRaiseStatus(VKERR_WRONG_SITUATION);
        }
    }
    // A warning from the wrapping is not an error: the out handle is still set and the warning
    // goes back to the caller. On an error, out keeps its old value.
    VKSTATUS status = WrapInSection(section, start, end);
    if (VkIsError(status)) return status;
    if (out) *out = section;
    return status;
}

VKSTATUS VkRTContainerBody::CreateSection(const VkFormula* title, const VkRTCursor& start, const VkRTCursor& end,
                                          VkRTObject* out) {
    VkSection section;
    try {
        // The null test stands inside the try block so that it leaves by the same catch as a
        // failing constructor, before the pointer is dereferenced.
        if (!title) VkThrowStatus(VKERR_INVALID_PARAMETER);
        section = VkSection(static_cast<VkRTObjectBody*>(new VkSectionBody(*title)));
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    VKSTATUS status = WrapInSection(section, start, end);
    if (VkIsError(status)) return status;
    if (out) *out = section;
    return status;
}

VKSTATUS VkRTContainerBody::CreateHorizontalRule(double width, double height, VkRTCursor* cursor, VkRTObject* out) {
    VkHorizontalRule rule;
    try {
        // As with a table, the rule is complete before the tree is touched, so a throwing
        // constructor inserts nothing.
        rule = VkHorizontalRule(width, height);
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    return InsertObject(rule, true, false, true, cursor, out);
}

VKSTATUS VkRTContainer::CreateTable(std::uint32_t rows, std::uint32_t columns, VkRTCursor* cursor, VkRTObject* out) {
    VkRTContainerBody* body = GetRTContainerBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->CreateTable(rows, columns, cursor, out);
}

VKSTATUS VkRTContainer::CreateSection(const VkRTCursor& start, const VkRTCursor& end, VkRTObject* out) {
    VkRTContainerBody* body = GetRTContainerBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // The empty title and the false access flag pick the title overload and skip its test of the
    // note type.
    return body->CreateSection(VkString(""), start, end, out, false);
}

// The rest of the handle's builders: a body is needed, the body's builder does the work.
#define VKRT_BUILD(call)                                           \
    VkRTContainerBody* body = GetRTContainerBody();                \
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT); \
    return body->call

VKSTATUS VkRTContainer::CreateSection(const VkString& title, const VkRTCursor& start, const VkRTCursor& end,
                                      VkRTObject* out, bool access) {
    // The macro declares a local and ends in a return, so it has to be the whole function body.
    // The arguments are used only after the body was found.
    VKRT_BUILD(CreateSection(title, start, end, out, access));
}

VKSTATUS VkRTContainer::CreateAnchorLocation(const VkString& text, VkRTCursor* cursor, VkRTObject* out) {
    VKRT_BUILD(CreateAnchorLocation(text, cursor, out));
}

VKSTATUS VkRTContainer::CreateAttachment(const VkString& path, VkRTCursor* cursor, const VkString& name, bool compress,
                                         VkRTObject* out) {
    VKRT_BUILD(CreateAttachment(path, cursor, name, compress, out));
}

VKSTATUS VkRTContainer::CreateAttachment(const VkAttachment& attachment, VkRTCursor* cursor, VkRTObject* out) {
    VKRT_BUILD(CreateAttachment(attachment, cursor, out));
}

VKSTATUS VkRTContainer::CreateButton(const VkString& label, const VkFormula& formula, VkRTCursor* cursor,
                                     VkRTObject* out) {
    VKRT_BUILD(CreateButton(label, formula, cursor, out));
}

VKSTATUS VkRTContainer::CreateHorizontalRule(double width, double height, VkRTCursor* cursor, VkRTObject* out) {
    VKRT_BUILD(CreateHorizontalRule(width, height, cursor, out));
}

VKSTATUS VkRTContainer::CreateLink(const VkRTObject& link, const VkRTCursor& start, const VkRTCursor& end,
                                   VkRTObject* out) {
    VKRT_BUILD(CreateLink(link, start, end, out));
}

VKSTATUS VkRTContainer::CreateNamedElementLink(const VkNamedElement& element, const VkRTCursor& start,
                                               const VkRTCursor& end, VkRTObject* out) {
    VKRT_BUILD(CreateNamedElementLink(element, start, end, out));
}

VKSTATUS VkRTContainer::CreateURLLink(const VkString& url, const VkRTCursor& start, const VkRTCursor& end,
                                      VkRTObject* out) {
    VKRT_BUILD(CreateURLLink(url, start, end, out));
}

VKSTATUS VkRTContainer::CreateURLLinkText(const VkFormula& formula, const VkRTCursor& start, const VkRTCursor& end,
                                          VkRTObject* out) {
    // The formula as first argument selects the body's CreateURLLink overload for computed
    // addresses; the body has no separate name for it here.
    VKRT_BUILD(CreateURLLink(formula, start, end, out));
}
