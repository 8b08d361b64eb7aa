// The container body: inserting objects, rich text and text at cursors, appending, and
// the builders that wrap a range into a hotspot or a section.

#include <algorithm>
#include <cstring>

#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtedit.h"
#include "toolkit/richtext/vktable.h"

using namespace vkrtedit;

namespace {

// Names this source to VkAssertionFailed, which gets it together with the text of the checked
// condition and the line.
constexpr const char* kSource = "vkrtcb3";

// The note of a rich text, when the item belongs to one.
VkNote noteOf(const VkRichText& item) {
    // Without an item or a note the answer is a null VkNote, so callers can pass the result
    // straight to notePresent or isFormNote, which test for null first.
    if (item.IsNull() || !item.HasNote()) return VkNote();
    return item.GetNote();
}

// A handle that is not null is not enough: the note must have a nonzero class, or the top bit of
// its id must be set. InsertObject refuses embedded objects for an item whose note fails this
// test.
bool notePresent(const VkNote& note) {
    return !note.IsNull() && (note.GetNoteClass() != 0 || (note.GetNoteID() & 0x80000000u) != 0);
}

// Forms, subforms and pages start their rich text with a paragraph break.
bool isFormNote(const VkNote& note) { return notePresent(note) && (note.GetNoteClass() & ZNOTE_CLASS_FORM) != 0; }

// A root that holds nothing but paragraph breaks, as the new item of a form does, has no
// text position yet: text coming in starts its paragraph as in an empty item.
bool holdsOnlyBreaks(VkRTContainerBody* root) {
    // Only a root can qualify, and one with no children qualifies as well, since the loop then
    // finds nothing to object to. AppendText relies on that to treat a new root and a form's
    // break-only root alike.
    if (!root->IsType(VKRTTYPE_ROOT_CONTAINER)) return false;
    VkRTObject child;
    for (VKSTATUS s = root->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child))
        if (!child.IsType(VKRTTYPE_NEW_PARAGRAPH)) return false;
    return true;
}

// The characters in front of a cursor that stands in a run, at most the run's count.
std::uint32_t charactersBefore(const VkRTCursorBody* at) {
    // Offsets count from 1. In a run of 5 characters, offset 3 has 2 characters before it, or 3
    // when After is 1. An offset past the end, such as 9, would give 8 and is cut down to 5, so
    // callers can compare the result with the run's count to tell start, middle and end apart.
    const std::uint32_t before = at->RTElement.GetOffset() - 1 + at->After;
    const std::uint32_t count = CharactersOf(Whole(at->RTElement));
    return before < count ? before : count;
}

}  // namespace

// This body takes every type. InsertObject and AppendText ask here before they add anything.
bool VkRTContainerBody::CanInsert(std::uint32_t) const { return true; }

// Empty means leading paragraph records and breaks, followed by nothing but runs of length zero.
// Once a run has been seen, a further record or break makes the container count as filled:
// reference, empty run is empty, while reference, empty run, reference is not.
bool VkRTContainerBody::IsEmpty() const {
    bool text = false;
    for (VkRTObject child(FirstChild.GetRTObjectBody()); !child.IsNull(); child = NextOf(child)) {
        if (!text && (child.IsType(VKRTTYPE_PAB) || child.IsType(VKRTTYPE_NEW_PARAGRAPH))) continue;
        if (!child.IsType(VKRTTYPE_STYLIZED_TEXT) || RunOf(child)->GetTextLength() != 0) return false;
        text = true;
    }
    return true;
}

// All object and rich text insertion ends here. The order is: check the arguments, find the
// neighbours P and N, copy, check the content against hotspot and note, renumber paragraph ids,
// bring over fonts, note data and fields, then link in and move the cursor. With whole set the
// object itself is placed; otherwise its children are moved in one by one. copy leaves the
// caller's object alone, and keepText asks for text runs around the paragraph records.
VKSTATUS VkRTContainerBody::InsertObject(const VkRTObject& object, bool whole, bool copy, bool keepText,
                                         VkRTCursor* cursor, VkRTObject* inserted) {
    if (object.IsNull()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (Closed || !IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    if (cursor && !(cursor->GetRTCursorBody() && cursor->GetRTCursorBody()->IsValidIn(this)))
        return VkRaiseStatus(VKERR_CURSOR_INVALID);
    if (!object.IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    if (!CanInsert(object.GetType())) return VkRaiseStatus(VKERR_CANNOT_INSERT);
    // A cell outside a table would not read back: such an item is refused before anything changes.
    if (!whole && TreeOf(object)) {
        for (VkRTObject top(TreeOf(object)->FirstChild.GetRTObjectBody()); !top.IsNull(); top = NextOf(top))
            if (top.IsType(VKRTTYPE_TABLE_CELL)) return VkRaiseStatus(VKERR_CANNOT_INSERT);
    }

    // Where it goes: between P and N.
    VkRTObject p, n;
    // P and N may lie in a container nested in this one, as the cursor may stand inside a table
    // cell or a section. One of them is null at the edge of its container, and both are null only
    // when there is nothing to stand beside.
    if (cursor) {
        if (!cursor->IsInsertionPoint()) return VkRaiseStatus(VKERR_CANNOT_INSERT);
        VkRTCursorBody* at = cursor->GetRTCursorBody();
        const VkRTObject element = at->RTElement;
        if (element.IsNull()) return VkRaiseStatus(VKERR_CURSOR_INVALID);
        if (at->After) {
            p = Whole(element);
            n = NextOf(p);
        } else {
            n = Whole(element);
            p = PreviousOf(n);
        }
        // For a position in a run, the neighbours chosen above from After alone are replaced here
        // by ones chosen from the number of characters in front of the cursor.
        if (element.HasOffset()) {
            // A cursor inside a run splits it; at its start or its end it does not.
            const std::uint32_t before = charactersBefore(at);
            const VkRTObject run = Whole(element);
            if (before > 0 && before < CharactersOf(run)) {
                // Split takes the 1-based character that starts the second part. With 3 of 8
                // characters in front of the cursor it is called with 4: the run keeps characters
                // 1 to 3 and becomes P, and the new run with the other 5 follows it as N.
                VKSTATUS status = RunOf(run)->Split(before + 1);
                if (VkIsError(status)) return Raise(status);
                p = run;
                n = NextOf(run);
            } else if (before == 0) {
                // Nothing of the run lies before the cursor, so the object goes in front of the
                // whole run and no empty run is split off.
                n = run;
                p = PreviousOf(run);
            } else {
                p = run;
                n = NextOf(run);
            }
        }
    } else {
        // Without a cursor the object goes behind the last child. A warning from GetEndCursor, as
        // opposed to an error, is let through: P is then simply the last child, or null in an
        // empty container.
        VkRTCursor end;
        VKSTATUS status = GetEndCursor(&end);
        if (VkIsError(status)) return Raise(status);
        if (status == 0 && !end.IsInsertionPoint()) return VkRaiseStatus(VKERR_CANNOT_INSERT);
        p = VkRTObject(LastChild.GetRTObjectBody());
    }
    // The container that really receives the object, which the checks for hotspots, cells and the
    // root below start from. It is this one only when neither neighbour exists or the neighbour is
    // a direct child.
    VkRTObject c = !n.IsNull() ? ParentOf(n) : !p.IsNull() ? ParentOf(p) : VkRTObject(this);
    if (c.IsNull()) return VkRaiseStatus(VKERR_RT_INVALID);

    VkRTObject x;
    if (copy) {
        VKSTATUS status = x.CopyFrom(object);
        if (VkIsError(status)) return Raise(status);
    } else {
        // Without a copy the caller's own object is linked in, and the renumbering and font
        // changes below act on it directly.
        x = object;
    }
    VkRTSelection selection;
    if (!object.GetRTObjectBody()->GetSelection(x, &selection)) return VkRaiseStatus(VKERR_RT_SELECTION_INVALID);
    {
        VkRTObject hotspot;
        // The content rule applies only when a hotspot encloses the place of insertion at some
        // level. VKWARN_NO_MATCH means there is none and is the ordinary case; other nonzero
        // results are passed on.
        VKSTATUS status = c.GetRTObjectBody()->GetAncestorOfType(VKRTTYPE_HOTSPOT, &hotspot);
        if (status == 0 && !IsValidHotspotContent(selection)) return VkRaiseStatus(VKERR_RT_HOTSPOT_CONTENT);
        if (status != 0 && status != VKWARN_NO_MATCH) return Raise(status);
    }
    VkRichText rt;
    VKSTATUS status = GetRichText(&rt);
    if (VkIsError(status)) return Raise(status);
    const VkNote note = noteOf(rt);
    if (!notePresent(note)) {
        if (x.IsType(VKRTTYPE_EMBEDDED_OBJECT)) return VkRaiseStatus(VKERR_NO_NOTE_FOR_OBJECT);
        if (x.IsType(VKRTTYPE_CONTAINER)) {
            VkRTObject embedded;
            // Throwing is switched off for this search, since not finding an embedded object is
            // the wanted outcome and must come back as a status. Any result but VKWARN_NO_MATCH, a
            // failed search included, refuses the insertion.
            VkThrowModeScope quiet(false);
            if (TreeOf(x)->GetFirstChildOfType(VKRTTYPE_EMBEDDED_OBJECT, &embedded) != VKWARN_NO_MATCH)
                return VkRaiseStatus(VKERR_NO_NOTE_FOR_OBJECT);
        }
    }
    if (x.IsType(VKRTTYPE_CONTAINER)) {
        // Paragraph ids of the new part go above those the tree has.
        VkRTObject cell;
        // The enclosing cell, or a null container when there is none, is handed to the renumbering
        // below.
        status = c.GetRTObjectBody()->GetAncestorOfType(VKRTTYPE_TABLE_CELL, &cell);
        if (VkIsError(status)) return Raise(status);
        VkRTContainerBody* root = RootOf(c);
        // The counter lives on the root, as ids are shared by the whole tree. A container that has
        // no root yet counts for itself.
        VkRTContainerBody* counter = root ? root : this;
        // Id 1 is the first paragraph's: the starter reference and the reference that
        // ends a table or section name it, so the new part never takes it.
        if (counter->PABIDCounter == 0) counter->PABIDCounter = 1;
        std::uint16_t highest = 0;
        status =
            ContainerOf(x)->RenumberParagraphIDs(counter->PABIDCounter, &highest, VkRTContainer(ContainerOf(cell)));
        if (VkIsError(status)) return Raise(status);
        // The highest id given out becomes the new starting point, so a second insertion cannot
        // reuse the ids of this one.
        counter->PABIDCounter = highest;
    }
    // Fonts and note data are brought over before the object is linked in, so a failure up to here
    // leaves the object unplaced.
    status = x.GetRTObjectBody()->AddFonts(rt);
    if (VkIsError(status)) return Raise(status);
    {
        VkRichText source;
        status = object.GetRTObjectBody()->GetRichText(&source);
        if (VkIsError(status)) return Raise(status);
        status = x.GetRTObjectBody()->CopyNoteData(source, rt);
        if (VkIsError(status)) return Raise(status);
        // Fields and subforms: duplicate names refused, the design note told of them.
        status = RegisterFields(TreeOf(c), x);
        if (VkIsError(status)) return Raise(status);
        const VkNote sourceNote = noteOf(source);
        // Objects stored in the source's note can be fetched only when the source belongs to a
        // note that has a body. A rich text without a note skips this step.
        if (!sourceNote.IsNull() && sourceNote.GetNoteBody()) {
            status = x.GetRTObjectBody()->CopyNoteObjects(sourceNote.GetNoteBody(), rt);
            if (VkIsError(status)) return Raise(status);
        }
    }

    if (whole) {
        // Each object goes where the last one went, in order.
        VkRTObject after = p;
        auto place = [&](const VkRTObject& o) -> VKSTATUS {
            // With a P, each object goes behind the one placed before it, and after moves along.
            // Without a P, after stays null and each object goes directly in front of N, which
            // also puts it behind the earlier ones. With neither, AddChild appends.
            VKSTATUS s = !after.IsNull() ? after.InsertAfter(o) : !n.IsNull() ? n.InsertBefore(o) : AddChild(o);
            if (!VkIsError(s) && !after.IsNull()) after = o;
            return s;
        };
        // The first object of an empty item gets the paragraph records text needs. So does
        // the first object of a root that holds only paragraph breaks (a form's new item):
        // it has no reference yet, and its paragraph could not be styled. A table there
        // opens at that break, and the paragraph after it names id 1: the records would only
        // put an empty paragraph in front of it.
        const bool empty = p.IsNull() && n.IsNull();
        if (IsType(VKRTTYPE_ROOT_CONTAINER) && keepText &&
            (empty || (holdsOnlyBreaks(this) && !x.IsType(VKRTTYPE_TABLE)))) {
            if (empty && isFormNote(note)) {
                // Only an entirely empty form item gets the break here. A root that already holds
                // breaks has its own.
                status = place(NewParagraphBreak());
                if (VkIsError(status)) return Raise(status);
            }
            // An object that is itself a paragraph reference opens the paragraph, so no starter is
            // put in front of it.
            if (!x.IsType(VKRTTYPE_PAB_REFERENCE)) {
                const VkPABReference starter(std::uint16_t(1));
                status = place(starter);
                if (!VkIsError(status)) status = NoteParagraphID(starter);
                // The starter reference is followed by an empty run when the object is not text,
                // so that the first paragraph has a run in front of, say, a table or a hotspot.
                if (!VkIsError(status) && !x.IsType(VKRTTYPE_STYLIZED_TEXT)) status = place(NewEmptyRun());
                if (VkIsError(status)) return Raise(status);
            }
        }
        status = place(x);
        // The exact type VKRTTYPE_PAB is left out, and only the more specific record types are
        // reported to the root's counter. The starter above was already reported when it was
        // placed.
        if (!VkIsError(status) && x.GetType() != VKRTTYPE_PAB && VkRTObject::IsTypeOf(x.GetType(), VKRTTYPE_PAB)) {
            // A paragraph record placed by hand: its id is taken from then on.
            VkRTContainerBody* root = RootOf(c);
            status = (root ? root : this)->NoteParagraphID(x);
        }
        if (VkIsError(status)) return Raise(status);
        if (auto* table = dynamic_cast<VkTableBody*>(x.GetRTObjectBody())) {
            // A table inside a cell is stored with the nested signatures.
            bool inCell = false;
            // The search climbs through all parents, so a table in a section inside a cell counts
            // as nested too. It can run only after place has linked the table in, since before
            // that it has no parents here.
            for (VkRTObjectBody* up = table->GetRTParentBody(); up && !inCell; up = up->GetRTParentBody())
                inCell = up->IsType(VKRTTYPE_TABLE_CELL);
            if (inCell && VkIsError(status = table->SetNested(true))) return Raise(status);
        }
        if (keepText) {
            // Asks for runs on both sides of the placed object. The cursor is passed along because
            // new runs may be put in where it stands.
            status = x.GetRTObjectBody()->EnsureTextAroundParagraphStyle(true, true, cursor);
            if (VkIsError(status)) return Raise(status);
        }
    } else {
        // The other mode needs a container as source, as only the children of x are used. The
        // emptied container x itself is never linked in.
        auto* source = TreeOf(x);
        VkAssertionFailed(source && x.IsType(VKRTTYPE_CONTAINER) ? 1 : 0, "!containerToInsert.IsNull()", kSource,
                          __LINE__);
        // Both ends are noted before the move, since the loop empties the source and its
        // FirstChild and LastChild no longer lead to them afterwards.
        VkRTObject first(source->FirstChild.GetRTObjectBody()), last(source->LastChild.GetRTObjectBody());
        // Used only when nothing follows the place of insertion; the children are then appended to
        // P's container, or to this one when it is empty.
        auto* parent = !p.IsNull() ? TreeOf(ParentOf(p)) : static_cast<VkRTBaseContainerBody*>(this);
        for (VkRTObject child = first; !child.IsNull();) {
            // The successor is read before the child is taken out, because removal cuts the link
            // to it. Inserting each child in front of the same N keeps their order: A, B, C end up
            // as A, B, C, N.
            VkRTObject next = NextOf(child);
            status = child.RemoveFromContainer();
            if (!VkIsError(status)) status = !n.IsNull() ? n.InsertBefore(child) : parent->AddChild(child);
            if (VkIsError(status)) return Raise(status);
            child = next;
        }
        // Text is ensured only at the outer edges, in front of the first object and behind the
        // last. The stretch in between keeps the neighbours it had in the source.
        if (keepText && !first.IsNull()) {
            status = first.GetRTObjectBody()->EnsureTextAroundParagraphStyle(true, false, nullptr);
            if (!VkIsError(status))
                status = last.GetRTObjectBody()->EnsureTextAroundParagraphStyle(false, true, cursor);
            if (VkIsError(status)) return Raise(status);
        }
    }

    if (cursor) {
        // The cursor ends up behind the new content. When nothing follows, that is the end of the
        // receiving container. When a paragraph break follows, it is the end of the object in
        // front of the break, so that typing continues in the inserted paragraph. Before any other
        // object the cursor is not moved here.
        if (n.IsNull()) {
            VkRTCursor end;
            status = ContainerOf(c) ? ContainerOf(c)->GetEndCursor(&end) : VKWARN_NO_MATCH;
            if (VkIsError(status)) return Raise(status);
            if (status == 0) {
                status = cursor->CopyPosition(end);
                if (VkIsError(status)) return Raise(status);
            }
        } else if (n.IsType(VKRTTYPE_NEW_PARAGRAPH)) {
            VkRTObject b = PreviousOf(n);
            // Something was just placed in front of the break, so a missing neighbour means the
            // tree is not in the expected state.
            if (b.IsNull()) return VkRaiseStatus(VKERR_INAPPROPRIATE);
            if (b.IsType(VKRTTYPE_CONTAINER)) {
                VkRTCursor end;
                status = ContainerOf(b)->GetEndCursor(&end);
                if (status == 0) status = cursor->CopyPosition(end);
            } else if (b.IsType(VKRTTYPE_ELEMENT)) {
                *cursor = VkRTCursor(b, 1);
            }
            if (VkIsError(status)) return Raise(status);
        }
    }
    if (inserted) *inserted = x;
    return 0;
}

// Places a copy of the object at the cursor with text ensured around it. A cursor is required
// here; the handle's Insert sends calls without one to Append.
VKSTATUS VkRTContainerBody::Insert(const VkRTObject& object, VkRTCursor* cursor, VkRTObject* inserted) {
    if (!cursor) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    return InsertObject(object, true, true, true, cursor, inserted);
}

VKSTATUS VkRTContainerBody::Insert(const VkRichText& item, VkRTCursor* cursor) {
    VkRTCursor end;
    if (!cursor) {
        VKSTATUS status = GetEndCursor(&end);
        if (VkIsError(status)) return Raise(status);
        // An empty container may have no end position. The cursor then stays null, and
        // InsertObject appends after the last child.
        cursor = status == 0 ? &end : nullptr;
    }
    return InsertRichText(item, cursor);
}

// The copies of another item's top-level objects, at the cursor or at the end.
VKSTATUS VkRTContainerBody::InsertRichText(const VkRichText& item, VkRTCursor* cursor) {
    VkRichTextBody* body = item.GetRichTextBody();
    if (!body) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // An item may be handed over before its container has been set up, so it is initialised on
    // demand. Its contents are then copied as one container and the copy's children are moved in,
    // which leaves the item's own objects in place.
    if (!body->IsInitialized()) {
        VKSTATUS status = body->Initialize();
        if (VkIsError(status)) return Raise(status);
    }
    return InsertObject(body->GetContainer(), false, true, true, cursor, nullptr);
}

namespace {

// A cursor before a run that an empty hotspot or a paragraph reference (left by edits)
// parts from the text in front stands after that text as well: typed text goes there, in
// that text's run and font, and not behind those objects into another paragraph.
void standAfterText(VkRTCursorBody* at) {
    // Walks back from the run over empty runs and paragraph definitions until it meets text. With
    // the objects "abc", reference, "def" and the cursor before "d", the cursor moves behind "c".
    // When "abc" directly precedes "def", nothing separates them and the cursor stays.
    const VkRTObject element = at->RTElement;
    // Only a cursor right at the start of a run qualifies, that is offset 1 without After. Any
    // other position already has its own run's text in front.
    if (at->After || !element.HasOffset() || element.GetOffset() != 1) return;
    bool between = false;
    for (VkRTObject x = PreviousOf(Whole(element)); !x.IsNull(); x = PreviousOf(x)) {
        if (IsRun(x)) {
            if (CharactersOf(x) == 0) continue;
            if (between) {
                at->RTElement.SetCharacter(RunOf(x), CharactersOf(x));
                at->After = 1;
            }
            return;
        }
        if (x.IsType(VKRTTYPE_PAB_REFERENCE)) {
            between = true;
        } else if (x.IsType(VKRTTYPE_CONTAINER) && !x.IsType(VKRTTYPE_TABLE)) {
            VkRTObject inside;
            VkThrowModeScope quiet(false);
            // A container with an element inside is real content, and the cursor must not jump
            // over it. Only an empty one may be passed, and then it counts as a separator.
            if (TreeOf(x)->GetFirstChildOfType(VKRTTYPE_ELEMENT, &inside) == 0) return;
            between = true;
        } else if (!x.IsType(VKRTTYPE_PAB_DEFINITION)) {
            // Tables, paragraph breaks and all other objects end the search: text before them
            // belongs to another place.
            return;
        }
    }
}

}  // namespace

// Text without line feeds that meets a run is handed to that run. Otherwise the neighbours P and N
// of the cursor are found, the text is cut at its line feeds, and each cut puts in a paragraph
// break and a copy of the reference in effect. The cursor, when given, ends up behind the new
// text.
VKSTATUS VkRTContainerBody::Insert(const VkString& text, VkRTCursor* cursor, bool lineFeeds) {
    if (Closed || !IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    VkRTCursor end;
    VkRTCursor* q = cursor;
    if (!q) {
        VKSTATUS status = GetEndCursor(&end);
        if (VkIsError(status)) return Raise(status);
        q = &end;
    }
    if (!(q->GetRTCursorBody() && q->GetRTCursorBody()->IsValidIn(this))) return VkRaiseStatus(VKERR_CURSOR_INVALID);
    if (!q->IsInsertionPoint()) return VkRaiseStatus(VKERR_CANNOT_INSERT);
    const char* bytes = text.GetTextPtr() ? text.GetTextPtr() : "";
    const std::uint32_t length = text.GetByteCount();
    // A text without a line feed takes the simple path through the run below, whatever the caller
    // asked for.
    if (lineFeeds && !std::memchr(bytes, '\n', length)) lineFeeds = false;

    VkRTCursorBody* at = q->GetRTCursorBody();
    standAfterText(at);
    VkRTObject element = at->RTElement;
    if (element.HasOffset()) {
        VkStylizedTextBody* run = RunOf(element);
        if (!lineFeeds) return run->Insert(text, *q, false);
        // With line feeds the new paragraphs must stand between two objects, so a run is split at
        // the cursor. For "abcd" with the cursor behind "b", Split(3) leaves "ab" in front and
        // "cd" behind.
        const std::uint32_t before = charactersBefore(at);
        if (before > 0 && before < run->GetCharacterCount()) {
            VKSTATUS status = run->Split(before + 1);
            if (VkIsError(status)) return Raise(status);
        }
        // Read again, because splitting the run may have changed where the cursor stands.
        element = at->RTElement;
    }
    VkRTObject p, n;
    VKSTATUS status = 0;
    // The cursor's object is the left neighbour when the cursor stands behind it or its offset
    // lies past the last character. Otherwise it is the right neighbour, and the other side is
    // searched for in the tree, which may lead into another container.
    if (at->After || (element.HasOffset() && element.GetOffset() > CharactersOf(Whole(element)))) {
        p = Whole(element);
        status = NextOfType(this, p, VKRTTYPE_OBJECT, &n);
    } else {
        n = Whole(element);
        status = PreviousOfType(this, n, VKRTTYPE_OBJECT, &p);
    }
    if (VkIsError(status)) return status;
    p = Whole(p);
    n = Whole(n);
    // The text stays in the container the cursor stands in: at the end of a section's text
    // the object after it lies outside the section, and at the start the one before it.
    if (!p.IsNull() && !n.IsNull() && ParentOf(p) != ParentOf(n)) {
        // The neighbour the cursor is attached to is kept and the one in the other container is
        // dropped. The helper place then links only to the kept one.
        if (at->After || element.GetRTObjectBody() == p.GetRTObjectBody()) n.SetBody(nullptr);
        else p.SetBody(nullptr);
    }

    VkFontStyle style(VKRT_DEFAULT_FONT_ID);
    // New runs take the font of the run after the cursor, or else of the run before it, or else
    // the default font.
    if (IsRun(n)) status = VkStylizedText(n).GetFontStyle(&style);
    else if (IsRun(p)) status = VkStylizedText(p).GetFontStyle(&style);
    if (VkIsError(status)) return Raise(status);

    VkRTContainerBody* root = RootOf(VkRTObject(this));
    if (!root) root = this;
    VkRTObject reference;
    // The reference in effect at the cursor: the last one before it.
    if (!n.IsNull()) status = PreviousOfType(root, n, VKRTTYPE_PAB_REFERENCE, &reference);
    else if (IsOf(p, VKRTTYPE_PAB_REFERENCE)) reference = p;
    else if (!p.IsNull()) status = PreviousOfType(root, p, VKRTTYPE_PAB_REFERENCE, &reference);
    else status = LastOfType(root, VKRTTYPE_PAB_REFERENCE, &reference);
    if (VkIsError(status)) return status;
    // No paragraph has been set up before the cursor, so the further paragraphs get a reference
    // with a newly allocated id.
    if (reference.IsNull()) reference = VkPABReference(AllocatePABID());

    // At least one neighbour must exist, as the cursor stood on an object. P moves forward while
    // the lines are added, so successive objects line up behind each other.
    auto place = [&](const VkRTObject& object) -> VKSTATUS {
        if (!p.IsNull()) return p.InsertAfter(object);
        VkAssertionFailed(n.IsNull() ? 0 : 1, "!nextObject.IsNull()", kSource, __LINE__);
        return n.InsertBefore(object);
    };
    VkRTObject paragraphTemplate;
    // Lines are cut by byte position, so a long text of short lines is read once.
    std::uint32_t offsetInNext = 1;
    std::uint32_t from = 0;
    bool more = true;
    // Runs at least once, so an empty text is handled as one empty piece. For "ab\ncd" between
    // runs P and N, "ab" is appended to P, then a break and a reference follow and become the new
    // P, and "cd" is put at the front of N with offsetInNext at 3.
    do {
        const void* found = lineFeeds ? std::memchr(bytes + from, '\n', length - from) : nullptr;
        const std::uint32_t stop = found ? std::uint32_t(static_cast<const char*>(found) - bytes) : length;
        const bool last = !found;
        const VkString piece = VkString::FromGMBCS(std::string(bytes + from, stop - from).c_str());
        if (IsRun(p)) {
            status = VkStylizedText(p).Append(piece, lineFeeds);
        } else if (last && IsRun(n)) {
            // Only the last line may join the run behind the cursor. An earlier line put there
            // would land behind the breaks that are still to come.
            status = RunOf(n)->InsertText(0, piece);
            offsetInNext = VkRTCountCharacters(piece.GetTextPtr(), piece.GetByteCount()) + 1;
        } else {
            VkStylizedText run(piece);
            status = run.SetFontStyle(style);
            if (!VkIsError(status)) status = place(run);
            if (!VkIsError(status)) p = run;
        }
        // VKWARN_TEXT_RUN_LONG does not stop the insertion.
        if (VkIsError(status) && status != VKWARN_TEXT_RUN_LONG) return Raise(status);
        if (!last) {
            if (paragraphTemplate.IsNull()) paragraphTemplate = NewParagraphBreak();
            VkRTObject brk, ref;
            // Each break and each reference is a fresh copy, since one object can stand at only
            // one place in the tree.
            status = brk.CopyFrom(paragraphTemplate);
            if (!VkIsError(status)) status = ref.CopyFrom(reference);
            if (!VkIsError(status)) status = place(brk);
            if (!VkIsError(status)) status = !p.IsNull() ? brk.InsertAfter(ref) : n.InsertBefore(ref);
            if (VkIsError(status)) return Raise(status);
            p = ref;
            // Without a run behind the cursor, an empty one is created once and stays N for the
            // rest of the loop. It takes the last line, and it gives the cursor a place to stand
            // when the text ends in a line feed.
            if (!IsRun(n)) {
                VkStylizedText run(VkString::FromGMBCS(""));
                status = run.SetFontStyle(style);
                if (!VkIsError(status)) status = p.InsertAfter(run);
                if (VkIsError(status)) return Raise(status);
                n = run;
            }
        }
        // Skips the line feed itself. For "ab\n" from becomes 3, the length, and the loop ends:
        // the new paragraph is there, and no further piece is added to it.
        from = stop + 1;
        more = from < length;
    } while (more);

    if (IsRun(n)) {
        // After the last character, the cursor says so rather than naming a character
        // past the end.
        const std::uint32_t characters = CharactersOf(n);
        // With "cd" put into an empty N, offsetInNext is 3 but the run has 2 characters, so the
        // cursor goes to character 2 with After set. If the text went to P instead, offsetInNext
        // is still 1 and the start of N is the position right behind it.
        if (offsetInNext > characters && characters > 0) return Raise(q->GotoCharacter(RunOf(n), characters, 1));
        return Raise(q->GotoCharacter(RunOf(n), offsetInNext, 0));
    }
    if (IsRun(p)) {
        const std::uint32_t characters = CharactersOf(p);
        // The text ended in P and no run follows: the cursor stands behind its last character, or
        // before position 1 when the run is empty.
        return Raise(characters ? q->GotoCharacter(RunOf(p), characters, 1) : q->GotoCharacter(RunOf(p), 1, 0));
    }
    // Neither neighbour is a run, so there is no character position to give the cursor.
    return VkRaiseStatus(VKERR_WRONG_SITUATION);
}

// ---- Appending -------------------------------------------------------------------

VKSTATUS VkRTContainerBody::AppendObject(const VkRTObject& object, VkRTObject* inserted) {
    // The null cursor makes InsertObject work behind the last child.
    return InsertObject(object, true, true, true, nullptr, inserted);
}

VKSTATUS VkRTContainerBody::AppendRichText(const VkRichText& item) { return InsertRichText(item, nullptr); }

// A plain assignment; nothing of the container is read or changed.
VKSTATUS VkRTContainerBody::CopyParagraphStyle(const VkParagraphStyle& source, VkParagraphStyle* target) {
    if (!target) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *target = source;
    return 0;
}

// There are three cases. After a last child that is no container, the text goes through Insert at
// the end cursor. A root with no children or only breaks first gets paragraph records. Behind a
// container such as a table or hotspot, a new run is added directly.
VKSTATUS VkRTContainerBody::AppendText(const VkString& text, bool convert) {
    if (Closed || !IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    if (!CanInsert(VKRTTYPE_STYLIZED_TEXT)) return VkRaiseStatus(VKERR_CANNOT_INSERT);
    VkRTObject last(LastChild.GetRTObjectBody());
    auto insertAtEnd = [&](const VkString& rest) -> VKSTATUS {
        // The cursor is taken at the time of the call, not earlier, because the second use follows
        // after a run has been added.
        VkRTCursor end;
        VKSTATUS status = GetEndCursor(&end);
        if (status == VKWARN_NO_MATCH) return VkRaiseStatus(VKERR_CANNOT_INSERT);
        if (VkIsError(status)) return Raise(status);
        return Insert(rest, &end, convert);
    };
    const bool breaksOnly = holdsOnlyBreaks(this);
    const bool atEnd =
        !last.IsNull() && !breaksOnly && (last.IsType(VKRTTYPE_STYLIZED_TEXT) || !last.IsType(VKRTTYPE_CONTAINER));
    // Text that its runs could not hold is refused before anything is added: the first
    // line may join the last run, every further one starts a run of its own.
    {
        auto* run = atEnd && !last.IsNull() ? last.GetRTObjectBody()->AsStylizedText() : nullptr;
        // Counts bytes, not characters, starting with what the last run already holds. With 10
        // bytes in that run and a first line of 5, lengths 11 to 15 are tested; with convert a
        // line feed then sets the count back to 0. Without convert a line feed is an ordinary byte
        // of one long line.
        std::uint64_t line = run ? run->GetTextLength() : 0;
        const char* bytes = text.GetTextPtr() ? text.GetTextPtr() : "";
        for (std::uint32_t i = 0, n = text.GetByteCount(); i < n; ++i) {
            if (convert && bytes[i] == '\n') line = 0;
            else if (!VkRTTextFitsRun(++line)) return VkRaiseStatus(VKERR_TEXT_RUN_TOO_LONG);
        }
    }
    if (atEnd) return insertAtEnd(text);
    VKSTATUS status = 0;
    if (breaksOnly) {
        VkRichText rt;
        status = GetRichText(&rt);
        if (VkIsError(status)) return Raise(status);
        // A form's break is added only when the root has no children. A root that passed
        // breaksOnly with children already has one.
        if (last.IsNull() && isFormNote(noteOf(rt))) {
            status = AddChild(NewParagraphBreak());
            if (VkIsError(status)) return Raise(status);
        }
        VkPABDefinition definition;
        // The definition and the reference behind it must carry the same id, or the text would
        // refer to a paragraph that this step did not define.
        const std::uint16_t id = AllocatePABID();
        status = definition.Reset();
        if (!VkIsError(status)) status = definition.SetPABID(id);
        if (!VkIsError(status)) status = AddChild(definition);
        if (!VkIsError(status)) status = AddChild(VkPABReference(id));
        if (VkIsError(status)) return Raise(status);
    }
    const char* bytes = text.GetTextPtr() ? text.GetTextPtr() : "";
    // Only the first line is added here as a run. For "ab\ncd" the run "ab" is added, and "\ncd"
    // then goes through Insert, whose end cursor can now stand in that run. A text that starts
    // with a line feed gets an empty run first for the same purpose.
    const char* feed = convert ? static_cast<const char*>(std::memchr(bytes, '\n', text.GetByteCount())) : nullptr;
    if (!feed) {
        status = AddChild(VkStylizedText(text));
        return VkIsError(status) ? Raise(status) : 0;
    }
    const std::uint32_t head = std::uint32_t(feed - bytes);
    status = AddChild(VkStylizedText(VkString::FromGMBCS(std::string(bytes, head).c_str())));
    if (VkIsError(status)) return Raise(status);
    return insertAtEnd(head == 0 ? text : VkString::FromGMBCS(feed));
}

// ---- Wrapping a range ------------------------------------------------------------

VKSTATUS VkRTContainerBody::Wrap(const VkRTContainer& wrapper, const VkRTCursor& start, const VkRTCursor& end,
                                 bool hotspot) {
    if (!start.GetRTCursorBody() || !end.GetRTCursorBody() || start.GetRTCursorBody()->RTElement.IsNull() ||
        end.GetRTCursorBody()->RTElement.IsNull())
        return VkRaiseStatus(VKERR_CURSOR_INVALID);
    // A hotspot holds neither a section nor another hotspot, not even part of one; a
    // section takes the ones it crosses whole.
    if (hotspot && CrossesWrapper(start, end)) return VkRaiseStatus(VKERR_RT_HOTSPOT_CONTENT);
    if (!hotspot && !KeepsWrappersWhole(start, end)) return VkRaiseStatus(VKERR_RT_SELECTION_INVALID);
    if (!hotspot && WithinHotspot(start, end)) return VkRaiseStatus(VKERR_RT_HOTSPOT_CONTENT);
    VkRTSelection selection;
    // Splitting is asked for, because whole objects are moved below and a range may begin or end
    // inside a run.
    if (!GetSelection(start, end, true, &selection)) return VkRaiseStatus(VKERR_RT_SELECTION_INVALID);
    if (hotspot && !IsValidHotspotContent(selection)) return VkRaiseStatus(VKERR_RT_HOTSPOT_CONTENT);
    VkRTObject holder = selection.Container;
    // When the selection's container is a run, an element or a position in one, the object around
    // it holds the wrapper.
    if (holder.HasOffset() || !holder.IsType(VKRTTYPE_CONTAINER) || holder.IsType(VKRTTYPE_STYLIZED_TEXT))
        holder = ParentOf(Whole(holder));
    VkAssertionFailed(holder.IsNull() ? 0 : 1, hotspot ? "!hotspotsContainer.IsNull()" : "!sectionsContainer.IsNull()",
                      "vkrtcb1", __LINE__);
    VkRTObject first = Whole(selection.Start);
    // Climbs from the start of the selection to the direct child of the holder, since the wrapper
    // goes in among the holder's children. Reaching the top without meeting the holder is an
    // error.
    while (ParentOf(first) != holder) {
        first = ParentOf(first);
        if (first.IsNull()) return VkRaiseStatus(VKERR_RT_WRONG_TYPE);
    }
    // A stretch over the whole text starts with the first paragraph's records: they stay
    // in front, for the text before the wrapper. So does the paragraph break that opens
    // the text of a form, subform or page: in a hotspot it would make the hotspot's text
    // a paragraph of its own.
    auto opening = [&](const VkRTObject& x) {
        return IsOf(x, VKRTTYPE_PAB) || (hotspot && x.IsType(VKRTTYPE_NEW_PARAGRAPH) && PreviousOf(x).IsNull());
    };
    // Stops before passing the end of the selection or the last sibling, so at least one object
    // remains for the wrapper even if all of them are opening records.
    while (opening(first) && !NextOf(first).IsNull() && !Whole(selection.End).IsBefore(NextOf(first)))
        first = NextOf(first);
    VkRTBaseContainerBody* into = TreeOf(wrapper);
    if (!into) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VKSTATUS status = 0;
    if (!hotspot && first.GetType() != VKRTTYPE_NEW_PARAGRAPH) {
        // A section always begins with a paragraph break and a reference.
        VkPABReference reference;
        reference = VkPABReference(std::uint16_t(1));
        // These go into the still empty wrapper before any content is moved, and so stand at its
        // front.
        status = into->AddChild(NewParagraphBreak());
        if (!VkIsError(status)) status = into->AddChild(reference);
        if (VkIsError(status)) return Raise(status);
    }
    // The wrapper is linked in while the first object still marks the place; once the loop has
    // moved that object, the place could not be found through it.
    status = first.InsertBefore(wrapper);
    if (VkIsError(status)) return Raise(status);
    // The loop ends at the first object that lies behind the selection's end. This still works
    // after the end itself has been moved, because the wrapper that now holds it stands in front
    // of the remaining objects. The next sibling is read before removal, which would cut the link.
    for (VkRTObject x = first; !x.IsNull() && !Whole(selection.End).IsBefore(x);) {
        VkRTObject next = NextOf(x);
        status = x.RemoveFromContainer();
        if (!VkIsError(status)) status = into->AddChild(x);
        if (VkIsError(status)) return Raise(status);
        x = next;
    }
    status = into->EnsureTextAroundParagraphStyle(true, true, nullptr);
    // A section's references name id 1, the first paragraph's: it is taken from now on.
    VkRTContainerBody* root = RootOf(first);
    if (!VkIsError(status) && !hotspot && root) status = root->NoteParagraphID(VkPABReference(std::uint16_t(1)));
    return Raise(status);
}

VKSTATUS VkRTContainerBody::WrapInHotspot(const VkRTContainer& hotspot, const VkRTCursor& start,
                                          const VkRTCursor& end) {
    return Wrap(hotspot, start, end, true);
}

VKSTATUS VkRTContainerBody::WrapInSection(const VkRTContainer& section, const VkRTCursor& start,
                                          const VkRTCursor& end) {
    if (section.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return Wrap(section, start, end, false);
}

// ---- The container handle --------------------------------------------------------

VkRTContainerBody* VkRTContainer::Forward() const {
    // A container handle is expected to name the whole object, not a character position in it. The
    // body returned may be null, which the callers turn into VKERR_NOT_INITIALIZED_OBJECT.
    AssertNoOffset();
    return GetRTContainerBody();
}

// Declares body and returns, so it can be used once in a method and only as its last statement.
// Being several statements, it must not follow an if without braces.
#define VKRT_FORWARD(call)                                         \
    VkRTContainerBody* body = Forward();                           \
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT); \
    return body->call

VKSTATUS VkRTContainer::Append(const VkRTObject& object, VkRTObject* inserted) {
    // Appending may be the first use of a handle, so the body is ensured before the call is
    // forwarded. The Insert methods with a cursor do not do this, as a cursor needs existing
    // content to stand in.
    EnsureBody();
    VKRT_FORWARD(AppendObject(object, inserted));
}

VKSTATUS VkRTContainer::Append(const VkRichText& item) {
    EnsureBody();
    VKRT_FORWARD(AppendRichText(item));
}

VKSTATUS VkRTContainer::Append(const VkString& text, bool convert) {
    EnsureBody();
    VKRT_FORWARD(AppendText(text, convert));
}

VKSTATUS VkRTContainer::Insert(const VkRTObject& object, VkRTCursor* cursor, VkRTObject* inserted) {
    // A missing cursor means the end, so the call becomes an append. The other two Insert methods
    // do the same.
    if (!cursor) return Append(object, inserted);
    VKRT_FORWARD(Insert(object, cursor, inserted));
}

VKSTATUS VkRTContainer::Insert(const VkRichText& item, VkRTCursor* cursor) {
    if (!cursor) return Append(item);
    VKRT_FORWARD(Insert(item, cursor));
}

VKSTATUS VkRTContainer::Insert(const VkString& text, VkRTCursor* cursor, bool lineFeeds) {
    if (!cursor) return Append(text, lineFeeds);
    VKRT_FORWARD(Insert(text, cursor, lineFeeds));
}

VKSTATUS VkRTContainer::InsertObject(const VkRTObject& object, bool keepText, VkRTObject* inserted) {
    EnsureBody();
    // Works on a copy and at the end of the container; only the keeping of text around paragraph
    // records is left to the caller.
    VKRT_FORWARD(InsertObject(object, true, true, keepText, nullptr, inserted));
}

VKSTATUS VkRTContainer::Delete(VkRTObject* object) { VKRT_FORWARD(Delete(object)); }

VKSTATUS VkRTContainer::Delete(const VkRTCursor& cursor, std::uint32_t count) { VKRT_FORWARD(Delete(cursor, count)); }

VKSTATUS VkRTContainer::Delete(VkRTCursor* start, VkRTCursor* end) { VKRT_FORWARD(Delete(start, end)); }

VKSTATUS VkRTContainer::SetText(const VkString& text, bool convert) {
    // A null handle has no text to replace, so this is the same as appending, and Append sees to
    // the body.
    if (IsNull()) return Append(text, convert);
    VKRT_FORWARD(SetText(text, convert));
}

VKSTATUS VkRTContainer::GetParagraphStyle(const VkRTCursor& cursor, VkParagraphStyle* out) const {
    VkRTObject at;
    VKSTATUS status = cursor.GetCurrentObject(&at);
    // At the very end no object follows the cursor, so the style is taken from the object in front
    // of it. Any other nonzero status, warnings included, goes back to the caller and leaves the
    // style unset.
    if (status == VKWARN_NO_MATCH) status = cursor.GetPreviousObject(&at);
    if (status != 0) return Raise(status);
    VKRT_FORWARD(GetParagraphStyle(at, out));
}

VKSTATUS VkRTContainer::SetParagraphStyle(const VkRTCursor& cursor, const VkParagraphStyle& style) const {
    VKRT_FORWARD(SetParagraphStyle(cursor, style));
}

VKSTATUS VkRTContainer::SetParagraphStyleOf(const VkPABReference& reference, const VkParagraphStyle& style) const {
    VKRT_FORWARD(SetParagraphStyleOf(reference, style));
}

VKSTATUS VkRTContainer::InsertParagraph(VkRTCursor* cursor) const { VKRT_FORWARD(InsertParagraph(cursor)); }

VKSTATUS VkRTContainer::SetPABIDRange(const VkPABReference& start, const VkPABReference& end, std::uint16_t id,
                                      std::uint16_t second) const {
    VKRT_FORWARD(SetPABIDRange(start, end, id, second));
}

VKSTATUS VkRTContainer::SetFontStyleRange(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                                          std::uint32_t mask) const {
    VKRT_FORWARD(SetFontStyleRange(start, end, style, mask));
}

VKSTATUS VkRTContainer::FindParagraphDefinition(const VkParagraphStyle& style, VkPABDefinition* definition,
                                                VkPABStyleName* styleName, VkPABHide* hide) const {
    VKRT_FORWARD(FindParagraphDefinition(style, definition, styleName, hide));
}

VKSTATUS VkRTContainer::CopyParagraphStyle(const VkParagraphStyle& source, VkParagraphStyle* target) const {
    VKRT_FORWARD(CopyParagraphStyle(source, target));
}

VKSTATUS VkRTContainer::GetFontStyleAt(const VkRTCursor& cursor, VkFontStyle* out) const {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // The container only has to exist; the font comes from the cursor itself. The output is
    // written on status 0 alone, so a warning leaves it as it was.
    if (!GetRTContainerBody()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    std::uint32_t fontID = 0;
    VKSTATUS status = cursor.GetFontID(&fontID);
    if (status == 0) *out = VkFontStyle(fontID);
    return status;
}

#undef VKRT_FORWARD

namespace {

// The selection builders throw what is not a matter of the selection (a stored table
// without the paragraph break before it); a copy reports it, in any throw mode. Failed
// checks still throw.
template <class F>
VKSTATUS selectionStatus(F&& select) {
    // Turns both ways a selection can fail, a false result and a thrown status, into one returned
    // status. Zero means the selection was filled in.
    try {
        return select() ? 0 : VkRaiseStatus(VKERR_RT_SELECTION_INVALID);
    } catch (VKSTATUS thrown) {
        if (thrown == VKERR_ASSERTION_FAILED) throw;
        return VkRaiseStatus(thrown);
    }
}

VkRTContainerBody* selectionBody(const VkRTContainer& container) {
    VkRTContainerBody* body = container.GetRTContainerBody();
    // The callers return bool and could not tell a null handle from an empty selection or
    // container, so the missing body is thrown.
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body;
}

}  // namespace

bool VkRTContainer::GetSelection(const VkRTObject& object, VkRTSelection* out) const {
    return selectionBody(*this)->GetSelection(object, out);
}

bool VkRTContainer::GetSelection(const VkRTCursor& cursor, std::uint32_t type, VkRTSelection* out) const {
    return selectionBody(*this)->GetSelection(cursor, type, out);
}

bool VkRTContainer::GetSelection(const VkRTCursor& cursor, std::uint32_t count, bool split, VkRTSelection* out) const {
    return selectionBody(*this)->GetSelection(cursor, count, split, out);
}

bool VkRTContainer::GetSelection(const VkRTCursor& start, const VkRTCursor& end, bool split, VkRTSelection* out) const {
    return selectionBody(*this)->GetSelection(start, end, split, out);
}

bool VkRTContainer::IsEmpty() const { return selectionBody(*this)->IsEmpty(); }

// ---- Copying a range into a new rich text ----------------------------------------

namespace {

// A copied record of the source, placed before an object of the copy.
VKSTATUS copyBefore(const VkRTObject& record, const VkRTObject& before) {
    // The source keeps its record, since it is a copy that goes into the new item.
    VkRTObject copy;
    VKSTATUS status = copy.CopyFrom(record);
    if (!VkIsError(status)) status = before.GetRTObjectBody()->InsertBefore(copy);
    return status;
}

// Whether the selection is the one of the container itself: its first object to its last.
bool selectsWhole(const VkRTObject& container, const VkRTSelection& selection) {
    VkRTSelection whole;
    try {
        // The root is asked for the container's own selection, and its two ends are compared with
        // those given. A selection without an end counts as ending at its start.
        VkRTContainerBody* root = RootOf(container);
        if (!root || !root->GetSelection(container, &whole)) return false;
    } catch (VKSTATUS) {
        return false;  // a container the selection rules cannot name is not taken whole
    }
    const VkRTObject end = selection.End.IsNull() ? selection.Start : selection.End;
    return whole.Start == selection.Start && whole.End == end;
}

}  // namespace

// Runs on the root of the new item and fills it from the source. Depending on the holder, either
// the contents alone are taken or the holder is copied along with them.
VKSTATUS VkRTContainerBody::CopySelection(const VkRTSelection& selection) {
    VkRTObject holder = selection.Container;
    // A selection within a run names the run or a position in it; the object around it is then the
    // holder.
    if (holder.HasOffset() || !holder.IsType(VKRTTYPE_TREE_OBJECT)) holder = ParentOf(Whole(holder));
    if (holder.IsNull()) return VkRaiseStatus(VKERR_CORRUPT);
    const VkRTObject end = selection.End.IsNull() ? selection.Start : selection.End;
    // A cell stands only in a table: a stretch inside one cell copies the cell's contents.
    // So does a stretch inside one section or hotspot, whatever runs its characters are in:
    // the container comes along only with itself or with a stretch partway into it.
    const bool inBox = holder.IsType(VKRTTYPE_SECTION) || holder.IsType(VKRTTYPE_HOTSPOT);
    // Contents alone are taken from a container without a parent, from a table cell, and from a
    // section or hotspot that is not selected as a whole. Copying a few words of a section
    // therefore gives just those words, while selecting all of it gives the section.
    if ((ParentOf(holder).IsNull() && holder.IsType(VKRTTYPE_CONTAINER)) || holder.IsType(VKRTTYPE_TABLE_CELL) ||
        (inBox && !selectsWhole(holder, selection)))
        return Raise(TrimToRange(selection.Start, end, holder.GetRTObjectBody(), nullptr));
    VkRTObject copy;
    // Otherwise the holder's copy is added to this container first, and the trimming is then run
    // on that copy against the original holder.
    VKSTATUS status = copy.CreateCopy(holder, 0);
    if (!VkIsError(status)) status = AddChild(copy);
    if (!VkIsError(status) && TreeOf(copy))
        status = TreeOf(copy)->TrimToRange(selection.Start, end, holder.GetRTObjectBody(), nullptr);
    return Raise(status);
}

// Makes the copy readable without its source: it gets a run at the end, a reference before its
// first element, and the definitions its references name. The position is where the copied stretch
// began in the source, and records are searched backwards from there.
VKSTATUS VkRTContainerBody::CopyMissingParagraphDefinitions(const VkRTObject& position, VkRTContainerBody* source) {
    VkRTObject last, first;
    VKSTATUS status = LastOfType(this, VKRTTYPE_ELEMENT, &last);
    if (VkIsError(status)) return status;
    if (last.IsNull()) {
        // A copy of paragraph breaks alone still needs a run for its paragraph records.
        if (!HasChildren()) return 0;
        last = NewEmptyRun();
        status = AddChild(last);
        if (VkIsError(status)) return Raise(status);
    }
    // A break behind the last element opens a paragraph with no run in it, so an empty run is
    // added at the end.
    if (IsOf(NextOf(Whole(last)), VKRTTYPE_NEW_PARAGRAPH)) {
        status = AddChild(NewEmptyRun());
        if (VkIsError(status)) return Raise(status);
    }
    status = FirstOfType(this, VKRTTYPE_ELEMENT, &first);
    if (VkIsError(status)) return status;
    if (first.IsNull()) return VkRaiseStatus(VKERR_CORRUPT);
    first = Whole(first);
    VkRTObject reference;
    // A stretch taken from the middle of a paragraph does not include the reference that governs
    // it. The one in effect at the source position is copied in front of the first element; if the
    // source has none either, a new id is allocated.
    status = PreviousOfType(this, first, VKRTTYPE_PAB_REFERENCE, &reference);
    if (VkIsError(status)) return status;
    if (reference.IsNull()) {
        VkRTObject inEffect;
        if (source) status = PreviousOfType(source, Whole(position), VKRTTYPE_PAB_REFERENCE, &inEffect);
        if (VkIsError(status)) return status;
        status = inEffect.IsNull() ? first.InsertBefore(VkPABReference(AllocatePABID())) : copyBefore(inEffect, first);
        if (VkIsError(status)) return Raise(status);
    }
    // Without a source there is nothing to take definitions from.
    if (!source) return 0;
    // Holds the ids already dealt with, including those the source has no record for, so each id
    // is searched for once.
    std::vector<std::uint16_t> defined;
    auto known = [&](std::uint16_t id) { return std::find(defined.begin(), defined.end(), id) != defined.end(); };
    VkRTObject x;
    status = FirstOfType(this, VKRTTYPE_PAB, &x);
    while (status == 0 && !x.IsNull()) {
        switch (x.GetType()) {
            case VKRTTYPE_PAB_DEFINITION:
            case VKRTTYPE_PAB_HIDE:
            case VKRTTYPE_PAB_STYLE_NAME:
                // Because the walk goes from front to back, a record settles its id only for the
                // references behind it. A reference in front of it still gets its own copy.
                if (!known(ParagraphID(x))) defined.push_back(ParagraphID(x));
                break;
            case VKRTTYPE_PAB_REFERENCE:
            case VKRTTYPE_PAB_FORMULA_REFERENCE: {
                const std::uint16_t id = ParagraphID(x);
                if (!known(id)) {
                    VkRTObject definition;
                    // When reference 7 is met first, the source's last definition of 7 is copied
                    // in front of it, then the hide record if one directly follows that
                    // definition. Both are put before x, so they keep their order and the walk,
                    // which goes on behind x, does not meet them.
                    status = source->FindPreviousParagraphRecord(Whole(position), VKRTTYPE_PAB_DEFINITION, id,
                                                                 &definition, 0);
                    if (status == 0) {
                        status = copyBefore(definition, x);
                        VkRTObject hide = NextOf(definition);
                        if (!VkIsError(status) && IsOf(hide, VKRTTYPE_PAB_HIDE)) status = copyBefore(hide, x);
                    } else if (status == VKWARN_NO_MATCH) {
                        // A reference whose definition the source lacks is left as it is; that
                        // does not fail the copy.
                        status = 0;
                    }
                    if (VkIsError(status)) return Raise(status);
                    defined.push_back(id);
                }
                if (x.GetType() == VKRTTYPE_PAB_FORMULA_REFERENCE) {
                    // A formula reference names a second id as well. For that one a hide record is
                    // looked for first, and a style name record only if there is none.
                    const std::uint16_t sourceID = VkPABFormulaReference(x).GetSourcePABID();
                    if (sourceID != id && !known(sourceID)) {
                        VkRTObject record;
                        status = source->FindPreviousParagraphRecord(Whole(position), VKRTTYPE_PAB_HIDE, sourceID,
                                                                     &record, 0);
                        if (status == VKWARN_NO_MATCH)
                            status = source->FindPreviousParagraphRecord(Whole(position), VKRTTYPE_PAB_STYLE_NAME,
                                                                         sourceID, &record, 0);
                        if (status == 0) status = copyBefore(record, x);
                        else if (status == VKWARN_NO_MATCH) status = 0;
                        if (VkIsError(status)) return Raise(status);
                        defined.push_back(sourceID);
                    }
                }
                break;
            }
            default: return VkRaiseStatus(VKERR_CORRUPT);
        }
        status = NextOfType(this, x, VKRTTYPE_PAB, &x);
    }
    // The walk ends with a nonzero status even when it simply runs out of records, so only true
    // errors are reported.
    return VkIsError(status) ? status : 0;
}

// Builds the copy in a fixed order: content, paragraph records, note data, conversion of shared
// fields, removal of embedded files, and text at both edges. The records come after the content
// because they depend on which references were copied.
VKSTATUS VkRTContainerBody::CopyRange(const VkRTSelection& selection, VkRichText* out) {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // The new item is put into the caller's handle at once, so after a failure further on *out
    // holds an unfinished copy and not its earlier value.
    auto* item = new VkRichTextBody();
    *out = VkRichText(item);
    VKSTATUS status = item->Initialize();
    if (VkIsError(status)) return Raise(status);
    auto* root = ContainerOf(item->GetContainer());
    // A stretch that ends before it starts (its cursors stand on either side of a
    // container's edge) holds nothing: the copy is empty.
    if (!selection.End.IsNull() && selection.End.IsBefore(selection.Start)) return 0;
    status = root->CopySelection(selection);
    if (VkIsError(status)) return status;
    // The root of the selection's start is the tree searched for definitions, which need not be
    // the container this method was called on.
    status = root->CopyMissingParagraphDefinitions(selection.Start, RootOf(Whole(selection.Start)));
    if (VkIsError(status)) return status;
    VkRichText source;
    status = selection.Container.GetRTObjectBody()->GetRichText(&source);
    if (VkIsError(status)) return Raise(status);
    status = root->CopyNoteData(source, *out);
    // The copy stands on its own: references to shared fields become local fields.
    if (!VkIsError(status)) status = root->ConvertSharedFieldsToLocal();
    if (VkIsError(status)) return Raise(status);
    // Icons and OLE objects name files of the source note, which the copy has not.
    status = item->RemoveEmbeddedFiles();
    if (VkIsError(status)) return Raise(status);
    VkRTObject first(root->FirstChild.GetRTObjectBody()), last(root->LastChild.GetRTObjectBody());
    if (!first.IsNull()) {
        // Only the outer edges can have lost the text next to their paragraph records, so the
        // first object is checked in front and the last one behind.
        status = first.GetRTObjectBody()->EnsureTextAroundParagraphStyle(true, false, nullptr);
        if (!VkIsError(status)) status = last.GetRTObjectBody()->EnsureTextAroundParagraphStyle(false, true, nullptr);
    }
    return Raise(status);
}

VKSTATUS VkRTContainerBody::CopyRange(const VkRTObject& object, VkRichText* out) {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (Closed || !IsValid() || !object.IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    VkRTSelection selection;
    // The selection is made through selectionStatus, so a container the rules cannot select comes
    // back as a status and *out is left alone.
    if (VKSTATUS s = selectionStatus([&] { return GetSelection(object, &selection); })) return s;
    return CopyRange(selection, out);
}

VKSTATUS VkRTContainerBody::CopyRange(const VkRTCursor& start, const VkRTCursor& end, VkRichText* out) {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (Closed || !IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    if (!start.IsValid() || !end.IsValid()) return VkRaiseStatus(VKERR_CURSOR_INVALID);
    // Equal cursors enclose nothing, so the result is a new initialised item and no selection is
    // attempted.
    if (start == end) {
        auto* item = new VkRichTextBody();
        *out = VkRichText(item);
        return Raise(item->Initialize());
    }
    VkRTSelection selection;
    // Asks for no splitting, unlike Wrap, as copying must leave the source's runs as they are; the
    // cutting is done on the copy.
    if (VKSTATUS s = selectionStatus([&] { return GetSelection(start, end, false, &selection); })) return s;
    return CopyRange(selection, out);
}

VKSTATUS VkRTContainerBody::CopyRange(const VkRTCursor& cursor, std::uint32_t count, VkRichText* out) {
    // The end is count steps behind the cursor, and a count that leads to an equal cursor gives an
    // empty copy.
    return CopyRange(cursor, cursor + count, out);
}

VKSTATUS VkRTContainer::CopyRange(const VkRTCursor& start, const VkRTCursor& end, VkRichText* out) const {
    // As in the two methods below, a null body is reported before *out is touched.
    VkRTContainerBody* body = Forward();
    return body ? body->CopyRange(start, end, out) : VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
}

VKSTATUS VkRTContainer::CopyRange(const VkRTCursor& cursor, std::uint32_t count, VkRichText* out) const {
    VkRTContainerBody* body = Forward();
    return body ? body->CopyRange(cursor, count, out) : VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
}

VKSTATUS VkRTContainer::CopyRange(const VkRTObject& object, VkRichText* out) const {
    VkRTContainerBody* body = Forward();
    return body ? body->CopyRange(object, out) : VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
}
