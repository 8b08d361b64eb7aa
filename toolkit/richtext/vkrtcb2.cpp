// The container body: selections, the hotspot content check, and the link indexes of a
// selection. Also the object-level defaults of the editing operations.

#include <algorithm>
#include <vector>

#include "toolkit/cppapi/vkfont.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtedit.h"

using namespace vkrtedit;

namespace vkrtedit {

// Turns cursors and objects into selections: the first and last object taken, their common
// container and the object that follows. The lookups at the top report a miss as a null object,
// and the selection code builds on them. The two-cursor GetSelection finds the ends, widens them
// to whole tables, and may split runs so that the stretch starts and ends at run borders. The
// hotspot check and the link index collection then read such a selection. The object-level
// defaults do little or nothing, while the container versions pass the same calls down to their
// children.
VKSTATUS NextOfType(VkRTBaseContainerBody* tree, const VkRTObject& from, std::uint32_t type, VkRTObject* out) {
    if (!tree) {
        out->SetBody(nullptr);
        return 0;
    }
    return NoneOnMiss(tree->GetNextChildOfType(from, type, out), out);
}

VKSTATUS PreviousOfType(VkRTBaseContainerBody* tree, const VkRTObject& from, std::uint32_t type, VkRTObject* out) {
    if (!tree) {
        out->SetBody(nullptr);
        return 0;
    }
    return NoneOnMiss(tree->GetPreviousChildOfType(from, type, out), out);
}

// As in the other three lookups, a missing tree is no error: the result is a null object and
// status 0, so callers test the object alone.
VKSTATUS FirstOfType(VkRTBaseContainerBody* tree, std::uint32_t type, VkRTObject* out) {
    if (!tree) {
        out->SetBody(nullptr);
        return 0;
    }
    return NoneOnMiss(tree->GetFirstChildOfType(type, out), out);
}

VKSTATUS LastOfType(VkRTBaseContainerBody* tree, std::uint32_t type, VkRTObject* out) {
    if (!tree) {
        out->SetBody(nullptr);
        return 0;
    }
    return NoneOnMiss(tree->GetLastChildOfType(type, out), out);
}

VkRTContainerBody* RootOf(const VkRTObject& object) {
    if (object.IsNull()) return nullptr;
    VkRTObject root;
    // Warnings count as failure here too, so any status but 0 gives a null root.
    if (object.GetRTObjectBody()->GetRootContainer(&root, 0) != 0) return nullptr;
    return ContainerOf(root);
}

std::uint16_t ParagraphID(const VkRTObject& object) {
    switch (object.GetType()) {
        case VKRTTYPE_PAB_REFERENCE: return VkPABReference(object).GetPABID();
        case VKRTTYPE_PAB_FORMULA_REFERENCE: return VkPABFormulaReference(object).GetPABID();
        // The cast rests on the case label, which has just established the type.
        case VKRTTYPE_PAB_DEFINITION: return static_cast<VkPABDefinitionBody*>(object.GetRTObjectBody())->GetPABID();
        case VKRTTYPE_PAB_HIDE: return VkPABHide(object).GetPABID();
        case VKRTTYPE_PAB_STYLE_NAME: return VkPABStyleName(object).GetPABID();
        default: VkThrowStatus(VKERR_CORRUPT);
    }
}

VkRTObject NewEmptyRun() { return VkStylizedText(VkString::FromGMBCS("")); }

VkRTObject NewParagraphBreak() {
    VkNewParagraph paragraph;
    // The record has to be written before the object can be used as a break. The function returns
    // the object, so a failure can only leave as a thrown status.
    VKSTATUS status = paragraph.WriteParagraphRecord();
    if (VkIsError(status)) VkThrowStatus(status);
    return paragraph;
}

namespace {

// The sections and hotspots around the cursor's element, innermost first.
std::vector<VkRTObject> wrappersAround(const VkRTCursor& cursor) {
    std::vector<VkRTObject> out;
    // The walk starts at the parent of the whole element, with any character offset dropped, so
    // the element itself is not listed.
    for (VkRTObject x = ParentOf(Whole(cursor.GetRTCursorBody()->RTElement)); !x.IsNull(); x = ParentOf(x))
        if (x.IsType(VKRTTYPE_SECTION) || x.IsType(VKRTTYPE_HOTSPOT)) out.push_back(x);
    return out;
}

bool holds(const VkRTObject& wrapper, const VkRTCursor& cursor) {
    return TreeOf(wrapper)->IsAncestorOf(cursor.GetRTCursorBody()->RTElement.GetRTObjectBody());
}

}  // namespace

// Tells whether the stretch takes each section or hotspot that holds just one of its ends
// completely on that side. For a section holding "abc", a stretch from before "a" to text behind
// the section passes, while one from before "b" fails. Wrappers that hold both ends do not matter.
bool KeepsWrappersWhole(const VkRTCursor& start, const VkRTCursor& end) {
    VkThrowModeScope quiet(false);
    for (const VkRTObject& w : wrappersAround(start)) {
        VkRTCursor from;
        // A wrapper whose start cursor cannot be had counts as cut, just like one that the stretch
        // enters further in.
        if (!holds(w, end) && (VkRTContainer(w).GetStartCursor(&from) != 0 || !(start == from))) return false;
    }
    for (const VkRTObject& w : wrappersAround(end)) {
        VkRTCursor to;
        if (!holds(w, start) && (VkRTContainer(w).GetEndCursor(&to) != 0 || !(end == to))) return false;
    }
    return true;
}

// Stricter than KeepsWrappersWhole: a wrapper that holds one end but not the other counts as
// crossed even when the stretch begins exactly at its start.
bool CrossesWrapper(const VkRTCursor& start, const VkRTCursor& end) {
    for (const VkRTObject& w : wrappersAround(start))
        if (!holds(w, end)) return true;
    for (const VkRTObject& w : wrappersAround(end))
        if (!holds(w, start)) return true;
    return false;
}

bool WithinHotspot(const VkRTCursor& start, const VkRTCursor& end) {
    // Looking from the start is enough, since a hotspot that holds both ends is among the wrappers
    // around the start.
    for (const VkRTObject& w : wrappersAround(start))
        if (w.IsType(VKRTTYPE_HOTSPOT) && holds(w, end)) return true;
    return false;
}

}  // namespace vkrtedit

// ---- Object-level defaults -------------------------------------------------------

VKSTATUS VkRTObjectBody::GetRichText(VkRichText* out) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    // The question climbs from parent to parent until a container without a parent answers it. An
    // object outside a tree gets a null item and a warning, not an error.
    if (Parent.IsNull()) {
        if (out) *out = VkRichText();
        return VKWARN_NO_MATCH;
    }
    return Parent.GetRTObjectBody()->GetRichText(out);
}

// A plain object is its own start, end and container. Next is not written and keeps what the
// caller had in it.
bool VkRTObjectBody::GetSelection(const VkRTObject& object, VkRTSelection* out) {
    if (!out) VkThrowStatus(VKERR_INVALID_PARAMETER);
    out->Start = object;
    out->End = object;
    out->Container = object;
    return true;
}

VKSTATUS VkRTObjectBody::EnsureTextAroundParagraphStyle(bool before, bool after, VkRTCursor* cursor) {
    // Two paragraph records never stay side by side without a run between them.
    if (before && (IsType(VKRTTYPE_PAB_REFERENCE) || IsType(VKRTTYPE_PAB_DEFINITION)) &&
        IsOf(PreviousSibling, VKRTTYPE_PAB_REFERENCE)) {
        VKSTATUS status = InsertBefore(NewEmptyRun());
        if (VkIsError(status)) return status;
    }
    // Only pairs whose first record is a reference get a run: reference and reference, or
    // reference and definition. The cursor is set only when a run was inserted behind, so callers
    // can't count on it otherwise.
    if (after && IsType(VKRTTYPE_PAB_REFERENCE) &&
        (IsOf(NextSibling, VKRTTYPE_PAB_REFERENCE) || IsOf(NextSibling, VKRTTYPE_PAB_DEFINITION))) {
        VkRTObject run = NewEmptyRun();
        VKSTATUS status = InsertAfter(run);
        if (VkIsError(status)) return status;
        if (cursor) return VkRTContainer(run).GetEndCursor(cursor);
    }
    return 0;
}

// This and the other empty defaults return 0 so that a container can call them on its children
// without asking for their type.
VKSTATUS VkRTObjectBody::CopyNoteData(const VkRichText&, const VkRichText&) { return 0; }

VKSTATUS VkRTObjectBody::CopyNoteObjects(VkNoteBody*, const VkRichText&) { return 0; }

VKSTATUS VkRTObjectBody::AddFonts(const VkRichText&) { return 0; }

VKSTATUS VkRTObjectBody::AdjustLinkIndex(std::uint32_t, std::int32_t) { return 0; }

// The status is returned without being raised, because callers such as CollectLinkIndexes ask
// objects that may have no id and just skip them.
VKSTATUS VkRTObjectBody::GetLinkID(std::uint16_t*) { return VKERR_INAPPROPRIATE; }

VKSTATUS VkRTObjectBody::SetLinkID(std::uint16_t) { return VkRaiseStatus(VKERR_INAPPROPRIATE); }

VKSTATUS VkRTObjectBody::SetFontStyleAt(const VkRTCursor&, const VkFontStyle&) { return 0; }

VKSTATUS VkRTObjectBody::SetFontStyleRange(const VkRTCursor&, const VkRTCursor&, const VkFontStyle&, std::uint32_t) {
    return 0;
}

// ---- Tree versions ---------------------------------------------------------------

VKSTATUS VkRTBaseContainerBody::GetRichText(VkRichText* out) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    // The parent is asked first, so an owner is looked up only in the outermost container, where
    // AttachToRichText sets it.
    if (!Parent.IsNull()) return Parent.GetRTObjectBody()->GetRichText(out);
    if (!RichTextOwner) {
        if (out) *out = VkRichText();
        return VKWARN_NO_MATCH;
    }
    if (out) *out = VkRichText(RichTextOwner);
    return 0;
}

VKSTATUS VkRTBaseContainerBody::EnsureTextAroundParagraphStyle(bool before, bool after, VkRTCursor* cursor) {
    // Containers need more than single records do: a run has to stand on each requested side,
    // whatever the neighbour is. An existing run, even one with text, is enough and nothing is
    // inserted.
    if (before && !IsOf(PreviousSibling, VKRTTYPE_STYLIZED_TEXT)) {
        VKSTATUS status = InsertBefore(NewEmptyRun());
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    if (after && !IsOf(NextSibling, VKRTTYPE_STYLIZED_TEXT)) {
        VkRTObject run = NewEmptyRun();
        VKSTATUS status = InsertAfter(run);
        if (VkIsError(status)) return VkRaiseStatus(status);
        if (cursor) return Raise(VkRTContainer(run).GetEndCursor(cursor));
    }
    return 0;
}

VKSTATUS VkRTElementBody::EnsureTextAroundParagraphStyle(bool before, bool after, VkRTCursor* cursor) {
    // Raw records need no runs around them; the cursor stays unset.
    if (IsType(VKRTTYPE_COMPOSITE_DATA)) return 0;
    return VkRTBaseContainerBody::EnsureTextAroundParagraphStyle(before, after, cursor);
}

VKSTATUS VkRTBaseContainerBody::CopyNoteData(const VkRichText& source, const VkRichText& target) {
    if (source.IsNull() && target.IsNull()) return 0;
    for (VkRTObject child(FirstChild.GetRTObjectBody()); !child.IsNull(); child = NextOf(child)) {
        // Children are handled in order and the first error ends the walk; what earlier children
        // have copied is not undone.
        VKSTATUS status = child.GetRTObjectBody()->CopyNoteData(source, target);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return 0;
}

VKSTATUS VkRTBaseContainerBody::CopyNoteObjects(VkNoteBody* source, const VkRichText& target) {
    for (VkRTObject child(FirstChild.GetRTObjectBody()); !child.IsNull(); child = NextOf(child)) {
        VKSTATUS status = child.GetRTObjectBody()->CopyNoteObjects(source, target);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return 0;
}

VKSTATUS VkRTBaseContainerBody::AddFonts(const VkRichText& target) {
    // Without a target note there is nowhere to add fonts, so the children are not visited.
    if (target.IsNull() || !target.HasNote() || !HasChildren()) return 0;
    for (VkRTObject child(FirstChild.GetRTObjectBody()); !child.IsNull(); child = NextOf(child)) {
        VKSTATUS status = child.GetRTObjectBody()->AddFonts(target);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return 0;
}

VKSTATUS VkRTContainerBody::AttachToRichText(VkRichTextBody* item) {
    SetType(VKRTTYPE_ROOT_CONTAINER);
    if (!item) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    RichTextOwner = item;
    // The root spans the range of index values from 1 to the maximum. Positions in the tree are
    // compared by these values, as GetSelection does for its end.
    SetIndexValue(1);
    EndIndexValue = VKRT_MAX_INDEX_VALUE;
    return 0;
}

// ---- Selections ------------------------------------------------------------------

namespace {

// Lookups of the selection throw what they do not expect.
void check(VKSTATUS status) {
    // Warnings pass, so a caller that cares about a miss has to test the object it got.
    if (VkIsError(status)) VkThrowStatus(status);
}

// Character offsets count from 1, so a run of five characters has positions 1 to 5.
VkRTObject characterOf(VkRTObjectBody* run, std::uint32_t offset) {
    VkRTObject position;
    position.SetCharacter(run, offset);
    return position;
}

// The paragraph break in front of a table, which a selection of the table takes too.
VkRTObject breakBefore(const VkRTObject& table) {
    VkRTObject previous = PreviousOf(table);
    // A table in a tree has its paragraph break directly before it; anything else there is treated
    // as a corrupt tree.
    if (!IsOf(previous, VKRTTYPE_NEW_PARAGRAPH)) VkThrowStatus(VKERR_CORRUPT);
    return previous;
}

// What follows a table that a selection of it takes: the paragraph break after it. Anything
// else there (text, a section, another table's break) is not the table's: the selection
// then ends at the table's own last object and that object is next.
bool endsAtOwnObjects(const VkRTObject& table, const VkRTObject& after, VkRTObject* end, VkRTObject* next) {
    // In the order table, break, table, the break belongs to the second table, as breakBefore
    // expects. The selection of the first table must not take it and ends inside that table.
    if (IsOf(after, VKRTTYPE_NEW_PARAGRAPH) && !IsOf(NextOf(after), VKRTTYPE_TABLE)) return false;
    VkRTObject last;
    check(LastOfType(TreeOf(table), VKRTTYPE_OBJECT, &last));
    *end = last.IsNull() ? table : last;
    *next = after;
    return true;
}

// The empty run of the paragraph that the break after a table starts: the next object
// behind the break and its paragraph records, when that is a run.
VkRTObject runAfterBreak(const VkRTObject& after) {
    VkRTObject x = NextOf(after);
    while (IsOf(x, VKRTTYPE_PAB)) x = NextOf(x);
    // The run may hold characters; the callers test for an empty one themselves.
    return IsRun(x) ? x : VkRTObject();
}

}  // namespace

// Selects one object whole. A null object and a table cell can't be selected. When false is
// returned further down, out may already be partly filled, so its content counts only with true.
bool VkRTContainerBody::GetSelection(const VkRTObject& object, VkRTSelection* out) {
    if (Closed) VkThrowStatus(VKERR_CLOSED);
    if (!out) VkThrowStatus(VKERR_INVALID_PARAMETER);
    if (object.IsNull() || object.IsType(VKRTTYPE_TABLE_CELL)) return false;
    out->Container = object;
    VkRTContainerBody* root = RootOf(object);
    if (root) check(NextOfType(root, object, VKRTTYPE_OBJECT, &out->Next));
    if (IsRun(object)) {
        const std::uint32_t count = CharactersOf(object);
        // An empty run has no character to name and stands for itself. A run of five characters is
        // selected from offset 1 to offset 5.
        if (count == 0) {
            out->Start = out->End = object;
        } else {
            out->Start = characterOf(object.GetRTObjectBody(), 1);
            out->End = characterOf(object.GetRTObjectBody(), count);
        }
        return true;
    }
    if (object.IsType(VKRTTYPE_TABLE)) {
        VkRTObject parent = ParentOf(object);
        if (!parent.IsNull()) {
            if (!TreeOf(parent)) VkThrowStatus(VKERR_CORRUPT);
            // The break before the table lies outside it, so the parent becomes the container of
            // the selection.
            out->Container = parent;
            out->Start = breakBefore(object);
            VkRTObject after = NextOf(object);
            if (after.IsNull()) VkThrowStatus(VKERR_CORRUPT);
            if (endsAtOwnObjects(object, after, &out->End, &out->Next)) return true;
            const VkRTObject run = runAfterBreak(after);
            // An empty run behind the break is taken too, but only if something follows it; at the
            // end of its parent it stays and the selection ends at the break.
            if (IsRun(run) && CharactersOf(run) == 0 && !NextOf(run).IsNull())
                out->End = characterOf(run.GetRTObjectBody(), 1);
            else out->End = after;
            // The end has moved behind the table, so the object that follows has to be looked up
            // again from there.
            if (root) check(NextOfType(root, out->End, VKRTTYPE_OBJECT, &out->Next));
            return true;
        }
    }
    if (object.IsType(VKRTTYPE_TREE_OBJECT) && TreeOf(object)->HasChildren()) {
        VkThrowModeScope quiet(false);
        const VKSTATUS first = TreeOf(object)->GetFirstChildOfType(VKRTTYPE_OBJECT, &out->Start);
        // A status from the first search is carried over, so one test below covers both searches.
        const VKSTATUS last = first ? first : TreeOf(object)->GetLastChildOfType(VKRTTYPE_OBJECT, &out->End);
        if (last == 0) return true;
        // A picture keeps its parts out of searches: it is selected whole.
        if (last != VKWARN_NO_MATCH) return false;
    }
    out->Start = out->End = object;
    return true;
}

bool VkRTContainerBody::GetSelection(const VkRTCursor& cursor, std::uint32_t type, VkRTSelection* out) {
    VkRTObject enclosing;
    {
        VkThrowModeScope quiet(false);
        try {
            // No enclosing object of the type, an error and a thrown status all mean the same to
            // the caller: there is nothing to select.
            if (cursor.GetAncestorOfType(type, &enclosing) != 0 || enclosing.IsNull()) return false;
        } catch (VKSTATUS) {
            return false;
        }
    }
    return GetSelection(enclosing, out);
}

bool VkRTContainerBody::GetSelection(const VkRTCursor& cursor, std::uint32_t count, bool split, VkRTSelection* out) {
    // A count that leaves the end at the start gives an empty stretch, which the two-cursor
    // overload refuses.
    VkRTCursor end = cursor + count;
    return GetSelection(cursor, end, split, out);
}

bool VkRTContainerBody::GetSelection(const VkRTCursor& start, const VkRTCursor& end, bool split, VkRTSelection* out) {
    if (Closed) VkThrowStatus(VKERR_CLOSED);
    if (!out) VkThrowStatus(VKERR_INVALID_PARAMETER);
    // Empty and reversed stretches are refused; the search for the last object below relies on the
    // start coming first.
    if (start >= end) return false;
    VkRTObject rootHandle;
    if (GetRootContainer(&rootHandle, 0) != 0) return false;
    auto* root = TreeOf(rootHandle);
    const VkRTObject es = start.GetRTCursorBody()->RTElement;
    const VkRTObject ee = end.GetRTCursorBody()->RTElement;
    if (es.IsNull() || ee.IsNull()) VkThrowStatus(VKERR_CORRUPT);
    VkRTObject cs, ce;
    // The innermost cell around each end, or null outside tables. The table rules further down
    // climb from these.
    check(NoneOnMiss(es.GetAncestorOfType(VKRTTYPE_TABLE_CELL, &cs), &cs));
    check(NoneOnMiss(ee.GetAncestorOfType(VKRTTYPE_TABLE_CELL, &ce), &ce));

    // From here on, a is the first object taken, b the last, and x the first one behind the
    // stretch.
    VkRTObject a, b, x;
    // The records in front of the first character (paragraph definitions and references,
    // raw records) go only with a stretch over the whole tree: a stretch from the first
    // character that ends earlier starts at that character, as one from any other does.
    const bool whole = start.IsAtStart() && cs.IsNull() && end.IsAtEnd() && ce.IsNull();
    if (whole) {
        VkThrowModeScope quiet(false);
        if (root->GetFirstChildOfType(VKRTTYPE_OBJECT, &a) != 0) return false;
    } else if (start.GetRTCursorBody()->After) {
        // A cursor after its element takes nothing of that element, so the stretch begins with the
        // next object.
        check(NextOfType(root, es, VKRTTYPE_OBJECT, &a));
    } else {
        a = es;
    }
    // After the last character, a paragraph break still behind it (a hotspot or section
    // at the tree's end ends with one) is not in the stretch: only the records are.
    bool atTreeEnd = end.IsAtEnd() && ce.IsNull();
    if (atTreeEnd && !whole && end.GetRTCursorBody()->After && ee.HasOffset()) {
        VkRTObject behind;
        check(NextOfType(root, ee, VKRTTYPE_NEW_PARAGRAPH, &behind));
        atTreeEnd = behind.IsNull();
    }
    if (atTreeEnd) {
        VkThrowModeScope quiet(false);
        if (root->GetLastChildOfType(VKRTTYPE_OBJECT, &b) != 0) return false;
        // The search returns the whole object, while the cursor's element may name a character in
        // it; the more exact position is kept. Nothing follows at the tree's end, so x stays null.
        if (b.GetRTObjectBody() == ee.GetRTObjectBody()) b = ee;
    } else if (end.GetRTCursorBody()->After) {
        b = ee;
        check(NextOfType(root, ee, VKRTTYPE_OBJECT, &x));
    } else {
        x = ee;
        // The end stands before its element, which is therefore the first object left out. With
        // the start further ahead, an object must come before it.
        check(PreviousOfType(root, ee, VKRTTYPE_OBJECT, &b));
        if (b.IsNull()) VkThrowStatus(VKERR_CORRUPT);
    }
    if (a.IsNull()) return false;
    // Selections name leaves: a container stands for its first or last object.
    while (!a.HasOffset() && a.IsType(VKRTTYPE_CONTAINER) && !a.IsType(VKRTTYPE_STYLIZED_TEXT) &&
           TreeOf(a)->HasChildren())
        a = VkRTObject(TreeOf(a)->FirstChild.GetRTObjectBody());
    // The same descent for the end, by last children. Runs are containers too but count as leaves
    // here, so the loop stops at them.
    while (!b.IsNull() && !b.HasOffset() && b.IsType(VKRTTYPE_CONTAINER) && !b.IsType(VKRTTYPE_STYLIZED_TEXT) &&
           TreeOf(b)->HasChildren())
        b = VkRTObject(TreeOf(b)->LastChild.GetRTObjectBody());
    // A run that ends the stretch is named by its last character, which moves with it when
    // the start splits the same run; the run's body keeps only the part before the start.
    if (IsRun(b) && !b.HasOffset() && CharactersOf(b) > 0) b = characterOf(b.GetRTObjectBody(), CharactersOf(b));
    // The stretch was found in the whole tree, so it still has to lie within this container: not
    // starting before it and not ending past its last index value.
    if (a.GetRTObjectBody()->IsBefore(this) ||
        (!b.IsNull() && GetEndIndexValue() < b.GetRTObjectBody()->GetIndexValue()))
        return false;

    // A selection takes a table whole, with the paragraph break before it.
    auto tableOf = [](const VkRTObject& cell) {
        VkRTObject table;
        check(NoneOnMiss(cell.GetAncestorOfType(VKRTTYPE_TABLE, &table), &table));
        if (table.IsNull()) VkThrowStatus(VKERR_CORRUPT);
        return table;
    };
    auto atTableStart = [&](const VkRTObject& table) {
        VkRTCursor c;
        if (VkRTContainer(table).GetStartCursor(&c) != 0) VkThrowStatus(VKERR_CORRUPT);
        return start == c;
    };
    auto atTableEnd = [&](const VkRTObject& table) {
        VkRTCursor c;
        if (VkRTContainer(table).GetEndCursor(&c) != 0) VkThrowStatus(VKERR_CORRUPT);
        return end == c;
    };
    auto widenStart = [&](const VkRTObject& table) { a = breakBefore(table); };
    auto widenEnd = [&](const VkRTObject& table) {
        VkRTObject after = NextOf(table);
        if (after.IsNull()) VkThrowStatus(VKERR_CORRUPT);
        // When no break of the table's own follows, the helper has already set both the end and
        // the object behind it.
        if (endsAtOwnObjects(table, after, &b, &x)) return;
        const VkRTObject run = runAfterBreak(after);
        // Unlike the overload for a single object, this also takes an empty run with nothing
        // behind it, provided the table has a previous sibling.
        if (IsRun(run) && CharactersOf(run) == 0 && (!NextOf(run).IsNull() || !PreviousOf(table).IsNull()))
            b = characterOf(run.GetRTObjectBody(), 1);
        else b = after;
        check(NextOfType(root, b, VKRTTYPE_OBJECT, &x));
    };
    // Each table left on the way out of the cells around one end, up to the cell that
    // holds the other end, is taken whole: a stretch from a nested table's start past the
    // table around it must start at that table's start too.
    auto cellOf = [](const VkRTObject& object) {
        VkRTObject cell;
        check(NoneOnMiss(object.GetAncestorOfType(VKRTTYPE_TABLE_CELL, &cell), &cell));
        return cell;
    };
    auto cellHolds = [](const VkRTObject& cell, const VkRTObject& element) {
        return TreeOf(cell)->IsAncestorOf(element.GetRTObjectBody());
    };
    VkRTObject t1, t2;
    // Climbs from the innermost cell until a cell holds the other end as well. With table N in a
    // cell of table T and the end behind T, the start must be at the start of N and of T, and t1
    // ends as T. Two ends in one cell skip both loops and select plain content.
    for (VkRTObject c = cs; !c.IsNull() && !cellHolds(c, ee); c = cellOf(t1)) {
        t1 = tableOf(c);
        if (!atTableStart(t1)) return false;
    }
    for (VkRTObject c = ce; !c.IsNull() && !cellHolds(c, es); c = cellOf(t2)) {
        // Two ends in different cells of one table reach this table from both sides, so only a
        // stretch over the whole table is accepted.
        t2 = tableOf(c);
        if (!atTableEnd(t2)) return false;
    }
    // Only the outermost table left on each side widens the stretch; the tables within it are
    // covered by that.
    if (!t1.IsNull()) widenStart(t1);
    if (!t2.IsNull()) widenEnd(t2);

    // A stretch may not begin at a raw record (whose extent the tree does not know).
    if (b != a && !(start.IsAtStart() && end.IsAtEnd()) && !a.HasOffset() && a.IsType(VKRTTYPE_COMPOSITE_DATA))
        return false;

    if (split) {
        // Take a run of five characters, with the start before the third and the end before the
        // fifth: a has offset 3 and x offset 5. Splitting at 3 first would leave the fifth
        // character in another run, where offset 5 no longer fits.
        const std::uint32_t xo = x.GetOffset(), ao = a.GetOffset();
        // The end first, so that the start's offset stays right in one run.
        if (xo > 1 && !end.IsAtEnd() && xo <= CharactersOf(Whole(x))) check(RunOf(x)->Split(xo));
        // Offset 1 needs no split because the run already begins there; objects without characters
        // are left alone by the range test.
        if (ao > 1 && ao <= CharactersOf(Whole(a))) check(RunOf(a)->Split(ao));
    }
    VkRTObject common;
    VKSTATUS status =
        a.GetRTObjectBody()->GetCommonContainer(b.IsNull() ? x.GetRTObjectBody() : b.GetRTObjectBody(), &common);
    if (status == VKWARN_NO_MATCH) return false;
    check(status);
    // Nothing is written to out before this point, so each false return above leaves the caller's
    // selection untouched.
    out->Start = a;
    out->End = b;
    out->Container = common;
    out->Next = x;
    return true;
}

bool VkRTContainerBody::IsValidHotspotContent(const VkRTSelection& selection) {
    static constexpr std::uint32_t kRefused[] = {VKRTTYPE_HOTSPOT, VKRTTYPE_BUTTON, VKRTTYPE_TABLE_CELL, VKRTTYPE_TABLE,
                                                 VKRTTYPE_SECTION};
    const VkRTObject& s0 = selection.Start;
    if (s0.IsNull()) return false;
    // The start itself may not be one of the refused kinds. A position with an offset names a
    // character and passes this test.
    for (std::uint32_t type : kRefused)
        if (!s0.HasOffset() && s0.IsType(type)) return false;
    VkThrowModeScope quiet(false);
    for (std::uint32_t type : {std::uint32_t(VKRTTYPE_HOTSPOT), std::uint32_t(VKRTTYPE_BUTTON)}) {
        VkRTObject enclosing;
        // Only a clear miss lets the check go on: an enclosing hotspot or button refuses the
        // selection, and so does a failed lookup.
        if (Whole(s0).GetAncestorOfType(type, &enclosing) != VKWARN_NO_MATCH) return false;
    }
    auto* holder = TreeOf(selection.Container);
    // A selection of a single object that is no container has nothing further inside to look at.
    if (!holder || selection.Container.HasOffset() || !selection.Container.IsType(VKRTTYPE_CONTAINER)) return true;
    VKSTATUS last = VKWARN_NO_MATCH;
    VkRTObject section;
    for (std::uint32_t type : kRefused) {
        VkRTObject found;
        last = holder->GetNextChildOfType(s0, type, &found);
        // A refused object matters only if it lies before the object that follows the selection.
        // Without such an object, the selection runs to the end and whatever is found counts.
        if (last == 0 && (selection.Next.IsNull() || found.IsBefore(selection.Next))) return false;
        section = found;
    }
    if (last != 0) return true;
    // Records of hotspots, buttons and sections kept raw count as such objects too.
    VkRTObject raw;
    for (VKSTATUS s = holder->GetNextChildOfType(s0, VKRTTYPE_COMPOSITE_DATA, &raw); s == 0;
         s = holder->GetNextChildOfType(raw, VKRTTYPE_COMPOSITE_DATA, &raw)) {
        // The records come in tree order, so the first one behind the selection ends the search.
        if (!selection.Next.IsNull() && selection.Next.IsBefore(raw)) break;
        switch (raw.GetRTObjectBody()->GetCDSignature()) {
            case 0xFFA9:
            case 0xFFAD:
            case 0x00AA:
            case 0x00AE:
            case 0xFFAB:
            case 0xFFAC: return false;
            default: break;
        }
    }
    return true;
}

// Gathers the link ids of a selection in ascending order. Earlier content of the vector is
// dropped, and an id used by several links appears once for each of them.
VKSTATUS VkRTContainerBody::CollectLinkIndexes(const VkRTSelection& selection, std::vector<std::uint32_t>* out) {
    VK_ASSERT(out != nullptr, "vkrtcb2");
    out->clear();
    auto indexOf = [](const VkRTObject& link, std::uint32_t* index) {
        std::uint16_t id = 0;
        VKSTATUS status = link.GetRTObjectBody()->GetLinkID(&id);
        *index = id;
        return status;
    };
    auto* holder = TreeOf(selection.Container);
    if (!holder || selection.Container.HasOffset() || !selection.Container.IsType(VKRTTYPE_CONTAINER)) {
        const VkRTObject& only = selection.Container;
        // A selected object that is no container can contribute only itself, and only if it is a
        // link.
        if (!only.IsNull() && !only.HasOffset() && only.IsType(VKRTTYPE_LINK)) {
            std::uint32_t index = 0;
            if (indexOf(only, &index) == 0) out->push_back(index);
        }
        return 0;
    }
    // Each type needs its own walk through the container, which also meets links outside the
    // selection; the position test below drops those.
    for (std::uint32_t type : {std::uint32_t(VKRTTYPE_LINK), std::uint32_t(VKRTTYPE_RESOURCE_LINK_29)}) {
        VkRTObject link;
        VKSTATUS status = NoneOnMiss(holder->GetFirstChildOfType(type, &link), &link);
        while (status == 0 && !link.IsNull()) {
            // Offsets are removed so that whole objects are compared, which keeps a link at either
            // border inside. A null end means that there is no limit behind.
            const bool inside = !link.IsBefore(Whole(selection.Start)) &&
                                (selection.End.IsNull() || !Whole(selection.End).IsBefore(link));
            std::uint32_t index = 0;
            // An object that gives no id is passed over without an error. Index 0 is a valid
            // entry, except for a resource link whose record carries this one signature.
            if (inside && indexOf(link, &index) == 0 &&
                !(index == 0 && type == VKRTTYPE_RESOURCE_LINK_29 &&
                  link.GetRTObjectBody()->GetCDSignature() == 0xFF92))
                out->push_back(index);
            VkRTObject next;
            // The next link is fetched into a separate handle, since the search still needs the
            // current one; a null result ends the loop.
            status = NextOfType(holder, link, type, &next);
            link = next;
        }
        if (VkIsError(status)) return status;
    }
    // The two walks leave their ids one after the other, say 4 and 1 from links and 2 from
    // resource links; sorting merges them to 1, 2, 4.
    std::sort(out->begin(), out->end());
    return 0;
}
