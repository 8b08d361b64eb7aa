// The container body: deleting objects, counts and ranges, keeping the paragraph records
// that later text needs and the links in step with the note's link table.

#include <algorithm>
#include <vector>

#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtedit.h"
#include "toolkit/richtext/vkrtlink.h"
#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vknoteb.h"

using namespace vkrtedit;

namespace {

// Funnels the deletion paths through RemoveSelection, except that Delete(object) has attachments,
// form fields and subform elements delete themselves. RemoveSelection works on a VkRTSelection:
// Start is the first object to go, Next the first to stay, Container the scope. DeleteSelection
// walks the siblings between them and may replace Next, which the cursor overload of Delete then
// reads to place both cursors. Link indexes are gathered before the walk and applied afterwards to
// the link table and to the rich-text items of the note. Empty runs are put back where a paragraph
// would otherwise have no text object.
bool valid(const VkRTObject& object) { return !object.IsNull() && object.IsValid(); }

}  // namespace

// The order matters: paragraph definitions and link indexes are read from objects that
// DeleteSelection then unlinks, and it also empties the selection's Start and End. The link table
// is touched only once the deletion has succeeded, so an earlier failure leaves its entries alone.
VKSTATUS VkRTContainerBody::RemoveSelection(VkRTSelection* selection) {
    VKSTATUS status = PreserveParagraphDefinitions(*selection);
    std::vector<std::uint32_t> links;
    if (!VkIsError(status)) status = CollectLinkIndexes(*selection, &links);
    if (!VkIsError(status)) status = DeleteSelection(selection);
    if (!VkIsError(status) && !links.empty()) status = RemoveLinkEntries(links);
    return VkIsError(status) ? Raise(status) : 0;
}

// Takes a whole object or a single character, which must lie below this container. On success the
// caller's handle is emptied, since what it named has left the tree; on an error it keeps its
// body.
VKSTATUS VkRTContainerBody::Delete(VkRTObject* object) {
    if (Closed || !IsValid() || !object || !valid(*object)) return VkRaiseStatus(VKERR_RT_INVALID);
    if (!IsAncestorOf(object->GetRTObjectBody())) return VkRaiseStatus(VKERR_RT_NOT_MEMBER);
    VKSTATUS status = 0;
    if (!object->HasOffset() && (object->IsType(VKRTTYPE_ATTACHMENT) || object->IsType(VKRTTYPE_FORM_FIELD) ||
                                 object->GetType() == VKRTTYPE_SUBFORM_ELEMENT)) {
        status = object->GetRTObjectBody()->Delete();
        if (VkIsError(status)) return Raise(status);
    } else {
        // Paragraph records a hotspot holds (a copy of a paragraph's text put into it
        // brings them) stand for the text after them, not for the hotspot: they go in
        // front of it first, so that the hotspot and its text go whole.
        if (object->IsType(VKRTTYPE_HOTSPOT) && !object->HasOffset()) {
            // The records are gathered before any is moved, because a moved record's next sibling
            // is no longer the hotspot's next child. Inserting each directly before the hotspot
            // keeps their order: A then B ends as A, B, hotspot.
            std::vector<VkRTObject> records;
            VkRTObject child;
            for (VKSTATUS s = TreeOf(*object)->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child))
                if (child.IsType(VKRTTYPE_PAB)) records.push_back(child);
            for (VkRTObject& record : records) {
                status = record.RemoveFromContainer();
                if (!VkIsError(status)) status = object->InsertBefore(record);
                if (VkIsError(status)) return Raise(status);
            }
        }
        VkRTSelection selection;
        if (!GetSelection(*object, &selection)) return VkRaiseStatus(VKERR_RT_SELECTION_INVALID);
        // The parent is read now because the object has no place in the tree after the removal.
        // The parent itself may go too if this was its last child, hence the closed check on the
        // holder below.
        const VkRTObject parent = ParentOf(*object);
        status = RemoveSelection(&selection);
        if (VkIsError(status)) return status;
        // A section or table that ended its container leaves the paragraph break in front of
        // it last there, a hotspot the paragraph's reference: that paragraph keeps a run, for
        // text typed or appended after it.
        auto* holder = TreeOf(parent);
        const VkRTObject last = holder ? VkRTObject(holder->LastChild.GetRTObjectBody()) : VkRTObject();
        if (holder && !holder->IsClosed() &&
            (IsOf(last, VKRTTYPE_NEW_PARAGRAPH) || IsOf(last, VKRTTYPE_PAB_REFERENCE))) {
            status = holder->AddChild(NewEmptyRun());
            if (VkIsError(status)) return Raise(status);
        }
    }
    status = SetModified(true);
    if (VkIsError(status)) return Raise(status);
    object->SetBody(nullptr);
    return 0;
}

// Checks the count against the distance to the container's end: with 5 positions left, 5 is
// accepted and 6 gives VKERR_OUT_OF_RANGE. A warning from GetEndCursor counts as out of range as
// well. The work is done on copies, so the caller's cursor is not repositioned here.
VKSTATUS VkRTContainerBody::Delete(const VkRTCursor& cursor, std::uint32_t count) {
    if (Closed || !IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    if (!(cursor.GetRTCursorBody() && cursor.GetRTCursorBody()->IsValidIn(this)))
        return VkRaiseStatus(VKERR_CURSOR_INVALID);
    VkRTCursor end;
    VKSTATUS status = GetEndCursor(&end);
    if (VkIsError(status)) return Raise(status);
    if (status != 0 || end - cursor < std::int32_t(count)) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    VkRTCursor start(cursor), stop = cursor + count;
    return Delete(&start, &stop);
}

// Both cursors must be valid in this container. After a successful call they stand at the same
// place, where the stretch was, or are both released if the root was closed by the deletion.
VKSTATUS VkRTContainerBody::Delete(VkRTCursor* start, VkRTCursor* end) {
    if (Closed || !IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    for (VkRTCursor* c : {start, end})
        if (!c || !(c->GetRTCursorBody() && c->GetRTCursorBody()->IsValidIn(this)))
            return VkRaiseStatus(VKERR_CURSOR_INVALID);
    if (!KeepsWrappersWhole(*start, *end)) return VkRaiseStatus(VKERR_RT_SELECTION_INVALID);
    VkRTSelection selection;
    if (!GetSelection(*start, *end, true, &selection)) return VkRaiseStatus(VKERR_RT_SELECTION_INVALID);
    // The climb to the root happens before the removal, because containers emptied by it are
    // deleted and would break the parent chain. DeleteSelection does not take a root container for
    // being empty, so the search for a landing place can start from there.
    VkRTObject root(this);
    while (!root.IsType(VKRTTYPE_ROOT_CONTAINER) && !ParentOf(root).IsNull()) root = ParentOf(root);
    VKSTATUS status = RemoveSelection(&selection);
    if (VkIsError(status)) return status;
    auto* rootBody = TreeOf(root);

    // The object in front of the gap: a paragraph left without text gets an empty run.
    VkRTObject b;
    const bool nextValid = valid(selection.Next);
    if (nextValid) {
        // For a paragraph "reference, text, break" that loses its text, Next is the break and its
        // previous sibling the reference, so b becomes the reference and gets a run below. After a
        // hotspot, or between two table cells, the object to look at is the last one inside that
        // sibling.
        VkRTObject w = PreviousOf(Whole(selection.Next));
        if (selection.Next.IsType(VKRTTYPE_NEW_PARAGRAPH)) b = w;
        else if (IsOf(w, VKRTTYPE_HOTSPOT) ||
                 (IsOf(w, VKRTTYPE_TABLE_CELL) && selection.Next.IsType(VKRTTYPE_TABLE_CELL)))
            status = LastOfType(TreeOf(w), VKRTTYPE_OBJECT, &b);
    } else if (!rootBody->IsClosed()) {
        // Nothing follows the stretch, so the last object of the whole tree is the one in front of
        // the gap.
        status = LastOfType(rootBody, VKRTTYPE_OBJECT, &b);
    }
    if (VkIsError(status)) return status;
    // A paragraph break the stretch leaves at the end of the text starts a paragraph that
    // lost all of its text as well: text typed or appended there goes after the break.
    const bool lastBreak = !nextValid && IsOf(b, VKRTTYPE_NEW_PARAGRAPH);
    if ((IsOf(b, VKRTTYPE_PAB_REFERENCE) || lastBreak) && !b.HasOffset()) {
        VkRTObject run = NewEmptyRun();
        status = b.InsertAfter(run);
        if (VkIsError(status)) return Raise(status);
        // The new run becomes Next, so the cursor lands in the emptied paragraph rather than in
        // whatever follows it.
        selection.Next = run;
    }

    if (valid(selection.Next)) {
        // SetPosition is given a container, but the selection's Container may be a character or
        // another kind of object. Its parent is used then, and the root when there is no parent.
        VkRTObject holder = valid(selection.Container) ? selection.Container : root;
        if (holder.HasOffset() || !holder.IsType(VKRTTYPE_CONTAINER)) holder = ParentOf(Whole(holder));
        if (holder.IsNull()) holder = root;
        status = start->GetRTCursorBody()->SetPosition(TreeOf(holder), selection.Next);
        if (VkIsError(status)) return Raise(status);
        // In front of a break the cursor moves back one position, towards the text that precedes
        // the break.
        if (selection.Next.IsType(VKRTTYPE_NEW_PARAGRAPH)) start->GotoPrevious();
    } else if (rootBody->IsClosed()) {
        start->ReleaseBody();
        end->ReleaseBody();
    } else {
        VkRTCursor last;
        status = ContainerOf(root)->GetEndCursor(&last);
        if (status == VKWARN_NO_MATCH) {
            // Nothing is left: a paragraph to type into.
            status = AddChild(VkPABReference(AllocatePABID()));
            if (!VkIsError(status)) status = AddChild(NewEmptyRun());
            if (!VkIsError(status)) status = ContainerOf(root)->GetEndCursor(&last);
        }
        if (VkIsError(status)) return Raise(status);
        *start = last;
    }
    // A released start has no position to copy; end was released along with it.
    if (!start->IsNull()) {
        status = end->CopyPosition(*start);
        if (VkIsError(status)) return Raise(status);
    }
    return 0;
}

// Deletes from Start up to but not including Next, or to the end of the scope when Next is null.
// Positions inside a run are widened to the whole run here, so a partial run has to be split
// before the call. On success Start and End come back empty, while Next may be changed to a new
// run.
VKSTATUS VkRTContainerBody::DeleteSelection(VkRTSelection* selection) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (!selection) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkRTObject c = selection->Container;
    if (c.IsNull() || c.HasOffset() || !c.IsType(VKRTTYPE_CONTAINER)) c = ParentOf(Whole(c));
    VkRTObject p;
    // The break in front of the stretch is looked up while Start is still linked; it marks the
    // paragraph that may need an empty run afterwards. A break outside the scope is dropped.
    VKSTATUS status = PreviousOfType(TreeOf(c), Whole(selection->Start), VKRTTYPE_NEW_PARAGRAPH, &p);
    if (VkIsError(status)) return status;
    if (!p.IsNull() && !(c.IsNull() || TreeOf(c)->IsAncestorOf(p.GetRTObjectBody()))) p.SetBody(nullptr);

    const VkRTObject next = Whole(selection->Next);
    VkRTObject x = Whole(selection->Start);
    while (!x.IsNull() && (next.IsNull() || x.IsBefore(next))) {
        // Both neighbours are fetched first, as x can no longer lead to them once deleted.
        VkRTObject sibling = NextOf(x), parent = ParentOf(x);
        status = x.GetRTObjectBody()->SetModified(true);
        if (!VkIsError(status)) status = x.GetRTObjectBody()->Delete();
        if (VkIsError(status)) return Raise(status);
        // Containers left empty go too, up to the root.
        while (!parent.IsNull() && !parent.IsType(VKRTTYPE_ROOT_CONTAINER) && !TreeOf(parent)->HasChildren()) {
            VkRTObject up = ParentOf(parent);
            // When the emptied container held nothing after x, the walk resumes behind that
            // container, so its sibling is read before it is deleted.
            if (sibling.IsNull()) sibling = NextOf(parent);
            status = parent.GetRTObjectBody()->Delete();
            if (VkIsError(status)) return Raise(status);
            parent = up;
        }
        // A stretch that leaves a nested container goes on after it.
        while (sibling.IsNull() && !parent.IsNull() && parent != c && !parent.IsType(VKRTTYPE_ROOT_CONTAINER)) {
            sibling = NextOf(parent);
            parent = ParentOf(parent);
        }
        x = sibling;
    }

    if (!p.IsNull()) {
        VkRTObject holder = ParentOf(p);
        if (holder.IsNull()) return VkRaiseStatus(VKERR_RT_INVALID);
        VkRTObject n, t;
        // The paragraph still has text only if a run follows p before the next break n. With "p,
        // reference, n, run" the run found belongs to the next paragraph, so this one gets an
        // empty run.
        status = NextOfType(TreeOf(holder), p, VKRTTYPE_NEW_PARAGRAPH, &n);
        if (!VkIsError(status)) status = NextOfType(TreeOf(holder), p, VKRTTYPE_STYLIZED_TEXT, &t);
        if (VkIsError(status)) return status;
        if (t.IsNull() || (!n.IsNull() && !Whole(t).IsBefore(n))) {
            // The paragraph lost all of its text: it keeps an empty run.
            // Its run goes behind its reference, or behind the break of a paragraph that
            // has none (as a section deleted whole leaves the break in front of it).
            VkRTObject reference = NextOf(p);
            while (!reference.IsNull() && !reference.IsType(VKRTTYPE_PAB_REFERENCE) &&
                   !reference.IsType(VKRTTYPE_NEW_PARAGRAPH))
                reference = NextOf(reference);
            if (!IsOf(reference, VKRTTYPE_PAB_REFERENCE)) reference = p;
            VkRTObject run = NewEmptyRun();
            status = reference.InsertAfter(run);
            if (VkIsError(status)) return Raise(status);
            // In a table cell Next moves to the new run, so a cursor placed from it stays in this
            // cell instead of going to a later one.
            if (holder.IsType(VKRTTYPE_TABLE_CELL)) selection->Next = run;
        }
    }
    selection->Start.SetBody(nullptr);
    selection->End.SetBody(nullptr);
    return 0;
}

// ---- Links -----------------------------------------------------------------------

namespace {

// Every object of the type in the tree, found before any of them changes.
std::vector<VkRTObject> allOfType(VkRTContainerBody* tree, std::uint32_t type, VKSTATUS* status) {
    std::vector<VkRTObject> found;
    VkRTObject x;
    *status = FirstOfType(tree, type, &x);
    while (*status == 0 && !x.IsNull()) {
        found.push_back(x);
        *status = NextOfType(tree, x, type, &x);
    }
    return found;
}

}  // namespace

// Plain link objects are taken out, whereas resource-link hotspots are unwrapped instead of being
// removed as a whole. The link table is not touched here; RemoveLinkEntries deletes it first.
VKSTATUS VkRTContainerBody::RemoveLinks() {
    VKSTATUS status = 0;
    for (VkRTObject& link : allOfType(this, VKRTTYPE_LINK, &status)) {
        status = link.RemoveFromContainer();
        if (!VkIsError(status)) status = SetModified(true);
        if (VkIsError(status)) return Raise(status);
    }
    if (VkIsError(status)) return status;
    for (VkRTObject& hotspot : allOfType(this, VKRTTYPE_RESOURCE_LINK, &status)) {
        status = UnwrapContainer(TreeOf(hotspot));
        if (!VkIsError(status)) status = SetModified(true);
        if (VkIsError(status)) return Raise(status);
    }
    return VkIsError(status) ? status : 0;
}

// The removed indexes must be non-empty, ascending and without duplicates, because the binary
// search result serves both as a membership test and as the amount to shift. With {2, 5} removed,
// links 2 and 5 go, 3 becomes 2, 7 becomes 5 and 1 stays.
VKSTATUS VkRTContainerBody::RenumberLinks(const std::vector<std::uint32_t>& removed) {
    VkAssertionFailed(removed.empty() ? 0 : 1, "count > 0", "vkrtcb1", __LINE__);
    VKSTATUS status = 0;
    for (std::uint32_t type : {std::uint32_t(VKRTTYPE_LINK), std::uint32_t(VKRTTYPE_RESOURCE_LINK)}) {
        for (VkRTObject& link : allOfType(this, type, &status)) {
            std::uint16_t id = 0;
            // A link that reports no id has no table entry to follow and is left as it is.
            if (link.GetRTObjectBody()->GetLinkID(&id) != 0) continue;
            const std::uint32_t below =
                std::uint32_t(std::lower_bound(removed.begin(), removed.end(), std::uint32_t(id)) - removed.begin());
            if (below < removed.size() && removed[below] == id) {
                status = type == VKRTTYPE_LINK ? link.RemoveFromContainer() : UnwrapContainer(TreeOf(link));
                if (!VkIsError(status)) status = SetModified(true);
            } else if (below > 0) {
                status = link.GetRTObjectBody()->SetLinkID(std::uint16_t(id - below));
            }
            if (VkIsError(status)) return Raise(status);
        }
        if (VkIsError(status)) return status;
    }
    return 0;
}

// Having no rich text or no link table means there is nothing to keep in step, and counts as
// success.
VKSTATUS VkRTContainerBody::RemoveLinkEntries(const std::vector<std::uint32_t>& removed) {
    if (removed.empty()) return 0;
    VkRichText rt;
    VKSTATUS status = GetRichText(&rt);
    if (status == VKWARN_NO_MATCH) return 0;
    if (VkIsError(status)) return Raise(status);
    VkRichTextBody* item = rt.GetRichTextBody();
    VkLinks table;
    status = item ? item->GetLinks(&table) : VKWARN_NO_MATCH;
    if (status == VKWARN_NO_MATCH) return 0;
    if (VkIsError(status)) return Raise(status);
    VkNoteBody* noteBody = item->GetNote().GetNoteBody();
    VkAssertionFailed(noteBody ? 1 : 0, "noteBody", "vkrtcb1", __LINE__);
    VkItemArray items;
    // Links in the note's other rich-text items are adjusted too, since their ids index the same
    // table.
    status = noteBody->GetItems(&items, VKITEMTYPE_RICHTEXT);
    if (VkIsError(status)) return Raise(status);
    auto eachItem = [&](auto&& act) -> VKSTATUS {
        for (std::uint32_t i = 0; i < items.GetCount(); ++i) {
            VkRichText each;
            each = items[i];
            const VkRTContainer& root = each.GetContainer();
            // An item without a container is skipped; the first error from the callback ends the
            // round.
            if (root.IsNull()) continue;
            VKSTATUS s = act(root.GetRTContainerBody());
            if (VkIsError(s)) return s;
        }
        return 0;
    };
    // As many removed indexes as entries means the table would be left empty, so its item is
    // deleted and the links go without renumbering.
    if (table.GetCount() == removed.size()) {
        status = noteBody->DeleteItem(VkString(item->GetLinkTableName()), false);
        if (!VkIsError(status)) status = eachItem([](VkRTContainerBody* root) { return root->RemoveLinks(); });
    } else {
        // Links are renumbered before the entries are deleted, so a failure while renumbering
        // leaves the table unchanged.
        status = eachItem([&](VkRTContainerBody* root) { return root->RenumberLinks(removed); });
        if (!VkIsError(status)) status = table.DeleteLinks(std::uint32_t(removed.size()), removed.data());
    }
    return VkIsError(status) ? Raise(status) : 0;
}
