// The container body: paragraphs (joining, splitting, restyling, renumbering), font styles
// over ranges, and the lookups between paragraph references and their definitions.

#include <algorithm>
#include <map>
#include <vector>

#include "toolkit/cppapi/vkfont.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtedit.h"

using namespace vkrtedit;

namespace {

// Goes into the VkAssertionFailed calls as the source name, beside __LINE__.
constexpr const char* kSource = "vkrtcb1";

// An object with an offset is not taken for a formula reference, whatever its type says.
bool isFormula(const VkRTObject& object) {
    return !object.HasOffset() && object.GetType() == VKRTTYPE_PAB_FORMULA_REFERENCE;
}

// The id a reference's hide-when or style-name record carries.
std::uint16_t sourceIdOf(const VkRTObject& reference) {
    // Only a formula reference keeps a source id apart from its own id. For the other records both
    // are the same number, so callers can compare source ids without asking for the type first.
    return isFormula(reference) ? VkPABFormulaReference(reference).GetSourcePABID() : ParagraphID(reference);
}

// Renumbers a paragraph record of any of the five kinds. References get both ids; definitions,
// hide-when and style-name records have a single one, so source is ignored for them. With id 7 and
// source 4 a formula reference points at definition 7 and hide-when record 4.
VKSTATUS setIdOf(const VkRTObject& object, std::uint16_t id, std::uint16_t source) {
    switch (object.GetType()) {
        case VKRTTYPE_PAB_REFERENCE: return VkPABReference(object).SetPABID(id, source);
        case VKRTTYPE_PAB_FORMULA_REFERENCE: return VkPABFormulaReference(object).SetPABID(id, source);
        case VKRTTYPE_PAB_DEFINITION: return static_cast<VkPABDefinitionBody*>(object.GetRTObjectBody())->SetPABID(id);
        case VKRTTYPE_PAB_HIDE: return VkPABHide(object).SetPABID(id);
        case VKRTTYPE_PAB_STYLE_NAME: return VkPABStyleName(object).SetPABID(id);
        default: return VkRaiseStatus(VKERR_CORRUPT);
    }
}

// Visits the references a restyle of start..end renumbers: those of this tree itself,
// not those of the tables inside it.
template <typename Visit>
VKSTATUS forEachRenumbered(VkRTContainerBody* tree, const VkRTObject& start, const VkRTObject& end, Visit visit) {
    // The loop visits the references before end, and end itself is visited after it. A range of
    // one paragraph, where start equals end, skips the loop and still gets its one visit.
    VkRTObject cur = start;
    while (cur.IsBefore(end)) {
        VkRTObject table;
        VKSTATUS status = NoneOnMiss(cur.GetAncestorOfType(VKRTTYPE_TABLE, &table), &table);
        if (VkIsError(status)) return status;
        VkRTObject from = cur;
        // A reference under a table other than the tree is not visited. The search then goes on
        // from the table itself, which steps over the rest of its cells in one move.
        if (!table.IsNull() && table.GetRTObjectBody() != tree) from = table;
        else if (VkIsError(status = visit(cur))) return Raise(status);
        VkRTObject next;
        status = tree->GetNextChildOfType(from, VKRTTYPE_PAB_REFERENCE, &next);
        // Running out of references before end is reached means that start and end do not belong
        // to one sequence in this tree.
        if (status == VKWARN_NO_MATCH) return VkRaiseStatus(VKERR_CORRUPT);
        if (VkIsError(status)) return Raise(status);
        cur = next;
    }
    return Raise(visit(end));
}

// A formula reference counts as a user of an id on either side, through its own id or through its
// source.
bool refersTo(const VkRTObject& reference, std::uint16_t id) {
    return ParagraphID(reference) == id || sourceIdOf(reference) == id;
}

// Whether a new definition for start..end may take the id those references carry: nothing
// in the whole item defines that id, and no reference the restyle leaves alone uses it.
// Restyling the lead paragraph of a new item so keeps its id instead of taking the next.
VKSTATUS idFreeForRange(VkRTContainerBody* root, VkRTContainerBody* tree, const VkRTObject& start,
                        const VkRTObject& end, bool* unused) {
    *unused = false;
    // A formula reference may carry two different ids, so its id is not kept. The caller sees
    // unused as false and takes a new id.
    if (isFormula(start)) return 0;
    const std::uint16_t id = ParagraphID(start);
    // The two counts are compared at the end: users over the whole item, renumbered over the
    // range. If three references carry id 5 and the range covers two of them, 3 against 2 keeps
    // the id taken; if it covers all three, the id may be reused.
    std::size_t renumbered = 0, users = 0;
    VKSTATUS status = forEachRenumbered(tree, start, end, [&](const VkRTObject& r) -> VKSTATUS {
        if (refersTo(r, id)) ++renumbered;
        return 0;
    });
    if (VkIsError(status)) return status;
    VkRTObject x, next;
    for (status = root->GetFirstChildOfType(VKRTTYPE_PAB, &x); status == 0;
         status = root->GetNextChildOfType(x, VKRTTYPE_PAB, &next), x = next) {
        switch (x.GetType()) {
            case VKRTTYPE_PAB_REFERENCE:
            case VKRTTYPE_PAB_FORMULA_REFERENCE:
                if (refersTo(x, id)) ++users;
                break;
            case VKRTTYPE_PAB_DEFINITION:
            case VKRTTYPE_PAB_HIDE:
            case VKRTTYPE_PAB_STYLE_NAME:
                // One record that already defines the id settles the answer. The walk ends early
                // with unused still false.
                if (ParagraphID(x) == id) return 0;
                break;
            default: break;
        }
    }
    // The walk ends normally with VKWARN_NO_MATCH; any other status that stops it is a failure,
    // and the counts would be incomplete.
    if (status != VKWARN_NO_MATCH) return Raise(status);
    *unused = users == renumbered;
    return 0;
}

// The ids the references start..end carry, their formulas' sources among them.
VKSTATUS idsOfRange(VkRTContainerBody* tree, const VkRTObject& start, const VkRTObject& end,
                    std::vector<std::uint16_t>* ids) {
    // Has to run before the range is renumbered, since afterwards the old ids can no longer be
    // read from the references. StyleReferences passes the list on to dropUnused.
    return forEachRenumbered(tree, start, end, [&](const VkRTObject& r) -> VKSTATUS {
        // Both ids are equal on a plain reference, so the second pass finds the first one's entry
        // and the list stays free of duplicates.
        for (std::uint16_t id : {ParagraphID(r), sourceIdOf(r)})
            if (std::find(ids->begin(), ids->end(), id) == ids->end()) ids->push_back(id);
        return 0;
    });
}

// Drops the definition, hide-when and style-name records of those ids that no reference
// of the item uses any more: a paragraph restyled again and again would otherwise leave
// an unused definition behind each time. Records inside tables stay (cells keep their
// columns' definitions), and so does id 1, which the references that sections and tables
// end with name.
VKSTATUS dropUnused(VkRTContainerBody* root, std::vector<std::uint16_t> ids) {
    ids.erase(std::remove(ids.begin(), ids.end(), std::uint16_t(1)), ids.end());
    // With id 1 taken out the list may be empty, and then the walk over the item is spared.
    if (ids.empty()) return 0;
    // Works in two steps: the walk collects the ids in use and the candidate records, and removal
    // follows. A definition stands before its references, so on meeting it the walk can't tell yet
    // whether it is used, and removing it there would take away the object from which the next
    // search starts.
    std::vector<std::uint16_t> used;
    std::vector<VkRTObject> records;
    VkRTObject x, next;
    VKSTATUS status = 0;
    for (status = root->GetFirstChildOfType(VKRTTYPE_PAB, &x); status == 0;
         status = root->GetNextChildOfType(x, VKRTTYPE_PAB, &next), x = next) {
        switch (x.GetType()) {
            case VKRTTYPE_PAB_REFERENCE:
            case VKRTTYPE_PAB_FORMULA_REFERENCE:
                used.push_back(ParagraphID(x));
                // The source id counts as used as well, or the hide-when record of a formula
                // reference would be dropped while the reference still names it.
                used.push_back(sourceIdOf(x));
                break;
            case VKRTTYPE_PAB_DEFINITION:
            case VKRTTYPE_PAB_HIDE:
            case VKRTTYPE_PAB_STYLE_NAME: {
                if (std::find(ids.begin(), ids.end(), ParagraphID(x)) == ids.end()) break;
                VkRTObject table;
                // This overwrites the status of the walk, which does no harm because the loop step
                // assigns it again before it is tested.
                status = NoneOnMiss(x.GetAncestorOfType(VKRTTYPE_TABLE, &table), &table);
                if (VkIsError(status)) return status;
                if (table.IsNull()) records.push_back(x);
                break;
            }
            default: break;
        }
    }
    if (status != VKWARN_NO_MATCH) return Raise(status);
    for (VkRTObject& record : records) {
        // With ids 4 and 6 in the list and a reference that still carries 6, the records of 4 are
        // removed and those of 6 stay.
        if (std::find(used.begin(), used.end(), ParagraphID(record)) != used.end()) continue;
        status = record.RemoveFromContainer();
        if (VkIsError(status)) return Raise(status);
    }
    return 0;
}

// Hands a body to a style handle of either kind.
void bind(VkParagraphStyle* style, VkParagraphStyleBody* body) { style->VkSmartPtr::operator=(body); }

}  // namespace

// ---- Lookups ---------------------------------------------------------------------

namespace {

// Steps from record to record of the given type, in either direction, until one matches. A
// definition or style-name record must carry id; a hide-when record or plain reference may carry
// id or second; a formula reference matches by its own id against id or by its source against
// second. A second of 0 is not skipped but compared like any other value.
VKSTATUS findParagraphRecord(VkRTContainerBody* tree, const VkRTObject& object, std::uint32_t type, std::uint16_t id,
                             VkRTObject* out, std::uint16_t second, bool forward) {
    // The type must be a paragraph record type. The general VKRTTYPE_PAB is accepted too, and the
    // rule for matching is then chosen for each record met.
    if (!out || !VkRTObject::IsTypeOf(type, VKRTTYPE_PAB)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkRTObject candidate = object;
    for (;;) {
        VkRTObject next;
        VKSTATUS status = forward ? tree->GetNextChildOfType(candidate, type, &next)
                                  : tree->GetPreviousChildOfType(candidate, type, &next);
        if (status == VKWARN_NO_MATCH) {
            // Emptying the result lets callers turn the warning into success and test the handle
            // instead, as ReleaseParagraphDefinition does.
            out->SetBody(nullptr);
            return status;
        }
        if (VkIsError(status)) return Raise(status);
        candidate = next;
        bool match = false;
        switch (candidate.GetType()) {
            case VKRTTYPE_PAB_DEFINITION:
            case VKRTTYPE_PAB_STYLE_NAME: match = ParagraphID(candidate) == id; break;
            case VKRTTYPE_PAB_HIDE:
            case VKRTTYPE_PAB_REFERENCE:
                match = ParagraphID(candidate) == id || ParagraphID(candidate) == second;
                break;
            case VKRTTYPE_PAB_FORMULA_REFERENCE:
                match = ParagraphID(candidate) == id || sourceIdOf(candidate) == second;
                // With id 7 and second 4, a formula reference with ids 9 and 4 matches through its
                // source, while one with ids 4 and 9 does not match.
                break;
            default: return VkRaiseStatus(VKERR_WRONG_SITUATION);
        }
        if (match) {
            *out = candidate;
            return 0;
        }
    }
}

}  // namespace

// Searching backward from a reference gives the nearest earlier record of the id. That is the
// definition in effect there, since a later definition of an id replaces an earlier one for the
// references behind it.
VKSTATUS VkRTContainerBody::FindPreviousParagraphRecord(const VkRTObject& object, std::uint32_t type, std::uint16_t id,
                                                        VkRTObject* out, std::uint16_t second) {
    return findParagraphRecord(this, object, type, id, out, second, false);
}

// Searching forward finds who else depends on an id, or the next definition that takes over from
// the current one.
VKSTATUS VkRTContainerBody::FindNextParagraphRecord(const VkRTObject& object, std::uint32_t type, std::uint16_t id,
                                                    VkRTObject* out, std::uint16_t second) {
    return findParagraphRecord(this, object, type, id, out, second, true);
}

// Builds a style from the records in effect at the object: the reference before it, the definition
// that reference names, then the hide-when or style-name record of its source id. The records are
// copied, so the style has its own. Text without a reference or definition gets the default style.
VKSTATUS VkRTContainerBody::GetParagraphStyle(const VkRTObject& object, VkParagraphStyle* out) {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Read before the body is released. A caller who passes a named-style handle can't be given an
    // unnamed style, so the paths that find no style name return VKERR_INVALID_PARAMETER for it.
    const bool named = out->GetClassID() == VKCLASSID_NAMEDSTYLE;
    out->ReleaseBody();
    // The search runs over the whole item, because the reference and definition that apply may lie
    // outside this container.
    VkRTContainerBody* root = RootOf(VkRTObject(this));
    if (!root) root = this;
    auto defaults = [&]() -> VKSTATUS {
        if (!out->IsNull()) return 0;
        if (named) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
        return Raise(out->SetDefaults());
    };
    VkRTObject reference;
    VKSTATUS status = PreviousOfType(root, object, VKRTTYPE_PAB_REFERENCE, &reference);
    if (VkIsError(status)) return status;
    if (reference.IsNull()) return defaults();
    // The definition is looked up by the reference's own id, and the hide-when or style-name
    // record by the source id. The two differ only for formula references.
    const std::uint16_t source = sourceIdOf(reference), destination = ParagraphID(reference);
    VkRTObject definition;
    status = root->FindPreviousParagraphRecord(reference, VKRTTYPE_PAB_DEFINITION, destination, &definition, 0);
    if (status == VKWARN_NO_MATCH) return defaults();
    if (VkIsError(status)) return status;
    VkRTObject hide, styleName;
    // Flag 0x0800 on the definition decides which kind of companion is looked up, so at most one
    // of hide and styleName gets filled. Finding neither is a warning and not an error: the style
    // then simply has no companion.
    if (static_cast<VkPABDefinitionBody*>(definition.GetRTObjectBody())->GetFlag0800())
        status = root->FindPreviousParagraphRecord(reference, VKRTTYPE_PAB_HIDE, source, &hide, 0);
    else status = root->FindPreviousParagraphRecord(reference, VKRTTYPE_PAB_STYLE_NAME, source, &styleName, 0);
    if (VkIsError(status)) return status;
    VkPABDefinition copy;
    status = copy.CopyFrom(definition);
    if (VkIsError(status)) return Raise(status);
    if (styleName.IsNull()) {
        if (named) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
        VkPABHide hideCopy;
        if (!hide.IsNull()) {
            status = hideCopy.CopyFrom(hide);
            if (VkIsError(status)) return Raise(status);
        }
        // The style body takes a null pointer where there is no hide-when record, rather than an
        // empty record.
        bind(out, new VkParagraphStyleBody(copy, hide.IsNull() ? nullptr : &hideCopy));
        return 0;
    }
    VkPABStyleName nameCopy;
    status = nameCopy.CopyFrom(styleName);
    if (VkIsError(status)) return Raise(status);
    bind(out, new VkNamedStyleBody(copy, nameCopy));
    return 0;
}

// Gives the style at the first element of this container. A container without any element is
// treated as corrupt, not as having the default style.
VKSTATUS VkRTContainerBody::GetParagraphStyle(VkParagraphStyle* out) {
    VkRTObject first;
    VKSTATUS status = GetFirstChildOfType(VKRTTYPE_ELEMENT, &first);
    if (status == VKWARN_NO_MATCH) return VkRaiseStatus(VKERR_CORRUPT);
    if (VkIsError(status)) return Raise(status);
    return GetParagraphStyle(first, out);
}

// Looks in this tree for the records that already express a style, so that StyleReferences can
// share their id instead of adding a copy. It can also write: for a named style whose stored
// records differ, they are brought up to date in place, which restyles the paragraphs that refer
// to them. A miss returns VKWARN_NO_MATCH with the outputs empty.
VKSTATUS VkRTContainerBody::FindParagraphDefinition(const VkParagraphStyle& style, VkPABDefinition* definition,
                                                    VkPABStyleName* styleName, VkPABHide* hide) {
    if (!definition) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    definition->SetBody(nullptr);
    if (styleName) styleName->SetBody(nullptr);
    if (hide) hide->SetBody(nullptr);
    if (style.IsNull() || !HasChildren()) return VKWARN_NO_MATCH;
    const bool named = style.IsNamedStyle();
    VkString name;
    if (named) {
        VKSTATUS status = VkNamedStyle(style).GetName(&name);
        if (VkIsError(status)) return Raise(status);
    }
    VkRTObject x;
    VKSTATUS status = FirstOfType(this, VKRTTYPE_PAB_DEFINITION, &x);
    while (status == 0 && !x.IsNull()) {
        VkRTObject table;
        status = NoneOnMiss(x.GetAncestorOfType(VKRTTYPE_TABLE, &table), &table);
        if (VkIsError(status)) return status;
        // When this container is itself a cell, the table around it is not below it. The test on
        // ancestry therefore lets a cell's own definitions through, and only tables nested in the
        // searched tree are skipped.
        if (!table.IsNull() && table.GetRTObjectBody() != this && IsAncestorOf(table.GetRTObjectBody())) {
            // Definitions inside tables belong to their cells; a cell searches its own.
            status = NextOfType(this, table, VKRTTYPE_PAB_DEFINITION, &x);
            continue;
        }
        VkRTObject y;
        // The companion is recognised by its place, as the very next object after the definition,
        // and not by its id.
        status = NextOfType(this, x, VKRTTYPE_OBJECT, &y);
        if (VkIsError(status)) return status;
        if (y.IsNull()) return Raise(VKWARN_NO_MATCH);
        VkPABStyleName sn;
        VkPABHide hw;
        if (!y.HasOffset() && y.IsType(VKRTTYPE_PAB_STYLE_NAME)) sn = VkPABStyleName(y);
        else if (!y.HasOffset() && y.IsType(VKRTTYPE_PAB_HIDE)) hw = VkPABHide(y);
        // A second handle on the body in the tree, not a copy. What a caller does to the returned
        // definition happens to the record itself: StyleReferences sets a flag on it and moves it.
        const VkPABDefinition asDefinition(static_cast<VkPABDefinitionBody*>(x.GetRTObjectBody()));
        // A definition with a style name is passed over for an unnamed style, even where the
        // formatting is equal. Otherwise a later change to the named style would reach paragraphs
        // that never used it.
        if (!sn.IsNull()) {
            if (named) {
                VkNamedStyle namedStyle(style);
                VkString storedName;
                status = sn.GetName(&storedName);
                if (VkIsError(status)) return Raise(status);
                if (namedStyle.MatchesStyle(asDefinition, sn)) {
                    *definition = asDefinition;
                    if (styleName) *styleName = sn;
                    return 0;
                }
                if (VkStringCompare(storedName, name, 0) == 0) {
                    // The style changed since it was written: its records follow it.
                    VkNamedStyleBody* body = namedStyle.GetNamedStyleBody();
                    // The style's records may carry another id, so the old one is put back on both
                    // after the copy. If the tree has the style under id 6 and the style's own
                    // records say 2, they end up as 6, and the references with 6 still find them.
                    const std::uint16_t keep = ParagraphID(x);
                    status = x.GetRTObjectBody()->CopyFrom(body->Definition.GetRTObjectBody(), 1);
                    if (!VkIsError(status))
                        status = sn.GetRTObjectBody()->CopyFrom(body->StyleName.GetRTObjectBody(), 1);
                    if (!VkIsError(status))
                        status = static_cast<VkPABDefinitionBody*>(x.GetRTObjectBody())->SetPABID(keep);
                    if (!VkIsError(status)) status = sn.SetPABID(keep);
                    if (VkIsError(status)) return Raise(status);
                    *definition = asDefinition;
                    if (styleName) *styleName = sn;
                    return 0;
                }
            }
        } else if (style.MatchesPAB(asDefinition, hw)) {
            *definition = asDefinition;
            if (hide) *hide = hw;
            return 0;
        }
        status = NextOfType(this, x, VKRTTYPE_PAB_DEFINITION, &x);
    }
    return VkIsError(status) ? status : VKWARN_NO_MATCH;
}

// ---- Font styles -----------------------------------------------------------------

VKSTATUS VkRTContainerBody::SetFontStyleAt(const VkRTCursor& cursor, const VkFontStyle& style) {
    if (Closed || !IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    VkRTCursorBody* at = cursor.GetRTCursorBody();
    if (!at || !at->IsValidIn(this)) return VkRaiseStatus(VKERR_CURSOR_INVALID);
    VkRTObject element = at->RTElement;
    // A cursor that stands behind a whole object sets the style on what follows it, if anything
    // does. Otherwise the element it stands on is used.
    if (!element.HasOffset() && at->After) {
        VkRTObject next;
        if (cursor.GetObjectAfter(&next) == 0 && !next.IsNull()) element = next;
    }
    if (element.IsNull()) return VkRaiseStatus(VKERR_CURSOR_INVALID);
    VkRTObjectBody* body = element.GetRTObjectBody();
    // Only text runs and form fields take a font style here; at any other element the cursor
    // counts as invalid.
    if (body->IsType(VKRTTYPE_STYLIZED_TEXT) || body->IsType(VKRTTYPE_FORM_FIELD))
        return Raise(body->SetFontStyleAt(cursor, style));
    return VkRaiseStatus(VKERR_CURSOR_INVALID);
}

// Hands the unchanged range to each direct child it touches, and each child applies the part that
// concerns it. A child that is a container repeats this with the same cursors, so the checks below
// must also cope with a range that begins before this container or ends after it.
VKSTATUS VkRTContainerBody::SetFontStyleRange(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                                              std::uint32_t mask) {
    if (start == end) return 0;
    VkRTObject ps, ne;
    VKSTATUS status = start.GetPreviousObject(&ps);
    if (status == VKWARN_NO_MATCH) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (VkIsError(status)) return Raise(status);
    status = end.GetObjectAfter(&ne);
    if (status == VKWARN_NO_MATCH) {
        // A range that runs to the end of the tree has no object after it.
        ne.SetBody(nullptr);
    } else if (VkIsError(status)) {
        return Raise(status);
    }
    // The object after the end lying before the object ahead of the start means that the cursors
    // are in the wrong order.
    if (!ne.IsNull() && ne.IsBefore(ps)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const VkRTObject self(this);
    // A container that the range does not reach has nothing to do, and that counts as success.
    if ((!ne.IsNull() && ne.IsBefore(self)) || self.IsBefore(ps)) return 0;
    VkRTObject child;
    // A range that begins ahead of this container covers it from its first child. Otherwise the
    // code climbs from the start to the direct child that holds it.
    if (ps.IsBefore(self)) {
        child = VkRTObject(FirstChild.GetRTObjectBody());
    } else {
        VkRTObject up;
        status = NoneOnMiss(start.GetAncestorOfType(VKRTTYPE_TREE_OBJECT, &up), &up);
        if (VkIsError(status)) return status;
        // If the nearest tree object is this container, climbing from there would go past it and
        // never meet a direct child. The climb starts at the object before the cursor instead.
        if (up.GetRTObjectBody() == this) {
            up = Whole(ps);
        }
        while (!up.IsNull() && ParentOf(up).GetRTObjectBody() != this) up = ParentOf(up);
        if (up.IsNull()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
        child = up;
    }
    for (; !child.IsNull(); child = NextOf(child)) {
        // Children come in document order, so the first one beyond the end finishes the loop. With
        // no object after the end, it runs to the last child.
        if (!ne.IsNull() && ne.IsBefore(child)) break;
        status = child.GetRTObjectBody()->SetFontStyleRange(start, end, style, mask);
        if (VkIsError(status)) return Raise(status);
    }
    return 0;
}

// ---- Paragraphs ------------------------------------------------------------------

VKSTATUS VkRTContainerBody::RemoveEmptyRunBeforeCursor(VkRTCursor* cursor) {
    // Drops the run before the cursor if it has no characters and directly follows another run.
    // Returns 0 when a run was removed and VKWARN_NO_MATCH when there was nothing to remove, which
    // the joining methods accept as success.
    VkRTObject before;
    VKSTATUS status = cursor->GetPreviousObject(&before);
    if (status != 0) return status == VKWARN_NO_MATCH ? status : Raise(status);
    before = Whole(before);
    if (IsRun(before) && IsRun(PreviousOf(before)) && CharactersOf(before) == 0) {
        // The cursor steps back first, because it may stand on the very run that is about to go.
        status = cursor->GotoPrevious();
        if (!VkIsError(status)) status = before.RemoveFromContainer();
        return Raise(status);
    }
    return VKWARN_NO_MATCH;
}

// Prepares a reference for removal by seeing to the definition it uses. If an earlier reference
// still uses the definition, it stays; if only later ones do, it moves in front of the next; if
// none does, it goes, and its companion with it. In the order definition 5, A, B, with A and B
// both carrying 5, releasing A moves the definition before B, while releasing B changes nothing.
VKSTATUS VkRTContainerBody::ReleaseParagraphDefinition(const VkPABReference& reference) {
    VkAssertionFailed(reference.IsNull() ? 0 : 1, "!PABReference.IsNull()", kSource, __LINE__);
    VkRTContainerBody* root = RootOf(reference);
    if (!root) return VkRaiseStatus(VKERR_RT_INVALID);
    const std::uint16_t id = ParagraphID(reference), second = sourceIdOf(reference);
    // A miss becomes success with an empty handle, so the steps below only have to test for null.
    auto find = [&](const VkRTObject& from, std::uint32_t type, std::uint16_t a, std::uint16_t b, bool forward,
                    VkRTObject* out) {
        VKSTATUS s = forward ? root->FindNextParagraphRecord(from, type, a, out, b)
                             : root->FindPreviousParagraphRecord(from, type, a, out, b);
        return s == VKWARN_NO_MATCH ? 0 : s;
    };
    VkRTObject q, d, n, h, sn, x;
    VKSTATUS status = find(reference, VKRTTYPE_PAB_REFERENCE, id, second, false, &q);
    if (!VkIsError(status)) status = find(reference, VKRTTYPE_PAB_DEFINITION, id, 0, false, &d);
    if (VkIsError(status)) return status;
    // With no definition there is nothing to hand over. If a reference with the same id stands
    // between the definition and this one, it still needs the definition where it is.
    if (d.IsNull() || (!q.IsNull() && d.IsBefore(q))) return 0;
    status = find(reference, VKRTTYPE_PAB_REFERENCE, id, second, true, &x);
    if (!VkIsError(status)) status = find(reference, VKRTTYPE_PAB_DEFINITION, id, 0, true, &n);
    if (VkIsError(status)) return status;
    // A later definition of the id serves the references after it.
    if (!n.IsNull() && (x.IsNull() || n.IsBefore(x))) x.SetBody(nullptr);
    status = find(d, VKRTTYPE_PAB_HIDE, second, second, true, &h);
    if (!VkIsError(status)) status = find(d, VKRTTYPE_PAB_STYLE_NAME, second, 0, true, &sn);
    if (VkIsError(status)) return status;
    // Only the records right behind the definition go with it.
    if (!h.IsNull() && NextOf(d) != h) h.SetBody(nullptr);
    if (!sn.IsNull() && NextOf(d) != sn) sn.SetBody(nullptr);
    VkAssertionFailed(h.IsNull() || sn.IsNull() ? 1 : 0, "PABHide.IsNull() || PABStyleName.IsNull()", kSource,
                      __LINE__);
    // At most one of the two is set, as asserted above, so a single handle can stand for either
    // kind from here on.
    VkRTObject companion = !h.IsNull() ? h : sn;
    status = d.RemoveFromContainer();
    if (VkIsError(status)) return Raise(status);
    if (!x.IsNull()) {
        status = x.InsertBefore(d);
        // The companion is moved only if it lies before the new user. It goes directly behind the
        // definition, since other code, such as FindParagraphDefinition, recognises it by that
        // place alone.
        if (!VkIsError(status) && !companion.IsNull() && companion.IsBefore(x)) {
            status = companion.RemoveFromContainer();
            if (!VkIsError(status)) status = d.InsertAfter(companion);
        }
    } else if (!companion.IsNull()) {
        // No later reference uses the definition, so its companion leaves the tree with it.
        status = companion.RemoveFromContainer();
    }
    return Raise(status);
}

// Merges the paragraph into the one before by removing its break and its reference. The text then
// falls under the reference before it and takes that paragraph's style. VKWARN_NO_MATCH means that
// this boundary is not one to be joined, and nothing was changed.
VKSTATUS VkRTContainerBody::RemoveParagraph(const VkPABReference& reference) {
    VkAssertionFailed(reference.IsNull() ? 0 : 1, "!PABReference->IsNull()", kSource, __LINE__);
    if (!reference.SameParagraphAsPrevious()) return VKWARN_NO_MATCH;
    VkRTContainerBody* root = RootOf(reference);
    if (!root) return VkRaiseStatus(VKERR_RT_INVALID);
    VkRTObject brk;
    VKSTATUS status = root->GetPreviousChildOfType(reference, VKRTTYPE_NEW_PARAGRAPH, &brk);
    if (status != 0) return Raise(status);
    // Must come before the reference is removed, as the search for other users of the definition
    // starts from the reference's place in the tree.
    status = ReleaseParagraphDefinition(reference);
    if (!VkIsError(status)) status = brk.RemoveFromContainer();
    if (!VkIsError(status)) {
        VkRTObject gone = reference;
        status = gone.RemoveFromContainer();
    }
    return VkIsError(status) ? Raise(status) : 0;
}

// Removes the paragraph boundary at the reference; the cursor loses an emptied run.
VKSTATUS VkRTContainerBody::JoinAt(const VkRTObject& reference, VkRTCursor* cursor) {
    VKSTATUS status = RemoveParagraph(VkPABReference(reference));
    // A boundary that can't be joined ends here too, before the item is marked as modified.
    if (status != 0) return Raise(status);
    status = SetModified(true);
    if (!VkIsError(status)) status = RemoveEmptyRunBeforeCursor(cursor);
    return status == VKWARN_NO_MATCH ? 0 : Raise(status);
}

// Joins at the next reference after the cursor, which opens the following paragraph. If the object
// before the cursor is itself a reference, that one is used.
VKSTATUS VkRTContainerBody::JoinNextParagraph(VkRTCursor* cursor) {
    if (!cursor) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkRTObject before;
    VKSTATUS status = cursor->GetPreviousObject(&before);
    if (status != 0) return Raise(status);
    VkRTObject reference = Whole(before);
    if (!reference.IsType(VKRTTYPE_PAB_REFERENCE)) {
        VkRTContainerBody* root = RootOf(reference);
        if (!root) return VkRaiseStatus(VKERR_RT_INVALID);
        status = root->GetNextChildOfType(before, VKRTTYPE_PAB_REFERENCE, &reference);
        if (status != 0) return Raise(status);
    }
    return JoinAt(reference, cursor);
}

// Joins the paragraph the cursor is in with the one before it, working from the reference in
// effect at the cursor.
VKSTATUS VkRTContainerBody::JoinPreviousParagraph(VkRTCursor* cursor) {
    if (!cursor) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkRTContainerBody* root = RootOf(VkRTObject(this));
    if (!root) root = this;
    VkRTObject before;
    VKSTATUS status = cursor->GetPreviousObject(&before);
    // With no object before the cursor, the last element of the whole item serves as the starting
    // point.
    if (status == VKWARN_NO_MATCH) status = LastOfType(root, VKRTTYPE_ELEMENT, &before);
    if (VkIsError(status)) return Raise(status);
    if (before.IsNull()) return VkRaiseStatus(VKERR_CORRUPT);
    // At the start of a paragraph the object before the cursor is its own reference.
    VkRTObject reference;
    if (!before.HasOffset() && before.IsType(VKRTTYPE_PAB_REFERENCE)) reference = before;
    else if ((status = root->GetPreviousChildOfType(before, VKRTTYPE_PAB_REFERENCE, &reference)) != 0)
        return Raise(status);
    return JoinAt(reference, cursor);
}

// Removes the paragraph boundaries between the two cursors, going backward from the end.
// Boundaries that RemoveParagraph declines are skipped. If none could be joined, the result is
// VKWARN_NO_MATCH and the item is not marked as modified.
VKSTATUS VkRTContainerBody::JoinParagraphs(VkRTCursor* start, VkRTCursor* end) {
    if (!start || !end || start->IsNull() || end->IsNull() || *end <= *start)
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkRTContainerBody* root = RootOf(VkRTObject(this));
    if (!root) root = this;
    VkRTObject ps, pe;
    VKSTATUS status = start->GetPreviousObject(&ps);
    if (status != 0) return Raise(status);
    status = end->GetPreviousObject(&pe);
    if (status == VKWARN_NO_MATCH) status = LastOfType(root, VKRTTYPE_ELEMENT, &pe);
    if (VkIsError(status)) return Raise(status);
    if (pe.IsNull()) return VkRaiseStatus(VKERR_CORRUPT);
    VkRTObject rs;
    status = PreviousOfType(root, ps, VKRTTYPE_PAB_REFERENCE, &rs);
    if (VkIsError(status)) return status;
    // Without a reference ahead of the start, the object before the start itself marks where the
    // backward walk stops.
    if (rs.IsNull()) rs = Whole(ps);
    VkRTObject r;
    if (!pe.HasOffset() && pe.IsType(VKRTTYPE_PAB_REFERENCE)) r = pe;
    else status = PreviousOfType(root, pe, VKRTTYPE_PAB_REFERENCE, &r);
    if (VkIsError(status)) return status;
    bool joined = false;
    while (!r.IsNull() && (r == rs || rs.IsBefore(r))) {
        VkRTObject earlier;
        // Looked up before the removal: once the reference is out of the tree, there is no place
        // left to search from.
        status = PreviousOfType(root, r, VKRTTYPE_PAB_REFERENCE, &earlier);
        if (VkIsError(status)) return status;
        status = RemoveParagraph(VkPABReference(r));
        if (status == 0) {
            joined = true;
            // Each join can leave an empty run behind at either end, so both cursors are tidied
            // after every boundary and not once at the close.
            for (VkRTCursor* c : {start, end}) {
                VKSTATUS s = RemoveEmptyRunBeforeCursor(c);
                if (VkIsError(s)) return Raise(s);
            }
        } else if (status != VKWARN_NO_MATCH) {
            return Raise(status);
        }
        r = earlier;
    }
    if (!joined) return VKWARN_NO_MATCH;
    return Raise(SetModified(true));
}

// Gives the references from start to end, both included, the new ids; second becomes the source
// id. This container must be the tree in which the references lie, as it drives the walk.
VKSTATUS VkRTContainerBody::SetPABIDRange(const VkPABReference& start, const VkPABReference& end, std::uint16_t id,
                                          std::uint16_t second) {
    VkAssertionFailed(start.IsNull() ? 0 : 1, "start", kSource, __LINE__);
    VkAssertionFailed(end.IsNull() ? 0 : 1, "end", kSource, __LINE__);
    return forEachRenumbered(this, start, end, [&](const VkRTObject& r) { return setIdOf(r, id, second); });
}

// An empty range stands for the one paragraph the cursor is in.
VKSTATUS VkRTContainerBody::SetParagraphStyle(const VkRTCursor& cursor, const VkParagraphStyle& style) {
    return SetParagraphStyle(cursor, cursor, style);
}

// Reserves a particular id for a new definition and reports whether that worked. On success the
// counter is raised to at least that id, so call it only when the id will really be used.
bool VkRTContainerBody::ClaimPABID(std::uint16_t id) {
    // Passes the request up to the outermost container, because ids are shared by the whole item
    // and its counter is the one that counts.
    for (VkRTObjectBody* up = GetRTParentBody(); up; up = up->GetRTParentBody())
        if (auto* container = up->AsContainer()) return container->ClaimPABID(id);
    // Id 1 is the one new paragraphs, sections and tables take by default, left to the
    // lead paragraph; high ids are not taken, so that later ones stay clear of the end.
    if (id <= 1 || id > 0x7FFF) return false;
    // An id above the counter counts as new and needs no search. With the counter at 9, claiming
    // 12 succeeds at once and sets it to 12, while claiming 5 walks the records and succeeds only
    // if none carries 5.
    if (id <= PABIDCounter) {
        VkRTObject x, next;
        VKSTATUS status = GetFirstChildOfType(VKRTTYPE_PAB, &x);
        for (; status == 0; status = GetNextChildOfType(x, VKRTTYPE_PAB, &next), x = next)
            if (ParagraphID(x) == id || (x.IsType(VKRTTYPE_PAB_FORMULA_REFERENCE) && refersTo(x, id))) return false;
        // If the walk broke off, the id can't be shown to be free, so it is refused rather than
        // reported as an error.
        if (status != VKWARN_NO_MATCH) return false;
    }
    if (id > PABIDCounter) PABIDCounter = id;
    return true;
}

namespace {

// The tree whose paragraph records a restyle from a to pe changes: the root, or the table
// cell both lie in; the end of a table counts as its last cell.
VKSTATUS styleTreeOf(const VkRTObject& a, const VkRTObject& pe, VkRTContainerBody** tree, bool* inCell) {
    VkRTContainerBody* root = RootOf(a);
    if (!root) return VkRaiseStatus(VKERR_RT_INVALID);
    *tree = root;
    *inCell = false;
    VkRTObject table;
    // Outside any table the answer is the root, already set above.
    VKSTATUS status = NoneOnMiss(a.GetAncestorOfType(VKRTTYPE_TABLE, &table), &table);
    if (VkIsError(status) || table.IsNull()) return status;
    VkRTObject ca, ce;
    // The status of these two lookups is not kept; a cell that was not found shows as an empty
    // handle and is dealt with below.
    NoneOnMiss(a.GetAncestorOfType(VKRTTYPE_TABLE_CELL, &ca), &ca);
    if (!pe.IsNull()) NoneOnMiss(pe.GetAncestorOfType(VKRTTYPE_TABLE_CELL, &ce), &ce);
    if (ca.IsNull()) return VkRaiseStatus(VKERR_CORRUPT);
    // Inside a table, start and end have to lie in the same cell. An empty end is refused as well,
    // because it can't be placed in any cell.
    if (ce.IsNull() || ce != ca) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *tree = ContainerOf(ca);
    *inCell = true;
    return 0;
}

}  // namespace

// Turns two cursors into the first and last paragraph reference they cover, and leaves the
// restyling to StyleReferences. Equal cursors mean the one paragraph around them.
VKSTATUS VkRTContainerBody::SetParagraphStyle(const VkRTCursor& start, const VkRTCursor& end,
                                              const VkParagraphStyle& style) {
    if (start.IsNull() || end.IsNull() || style.IsNull() || start > end) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkRTObject a, pe;
    VKSTATUS status = start.GetPreviousObject(&a);
    // At the very start of the text nothing precedes the cursor, so the object after it is tried,
    // and then the element on which the cursor stands.
    if (status == VKWARN_NO_MATCH) status = start.GetObjectAfter(&a);
    if (status == VKWARN_NO_MATCH) {
        a = start.GetRTCursorBody()->RTElement;
        status = 0;
    }
    if (!VkIsError(status)) {
        status = end.GetPreviousObject(&pe);
        // No object before the end is accepted here and leaves pe empty. The end cursor itself is
        // then passed on as the limit for the font change.
        if (status == VKWARN_NO_MATCH) status = 0;
    }
    if (VkIsError(status)) return Raise(status);
    a = Whole(a);
    pe = Whole(pe);
    VkRTContainerBody* w = nullptr;
    bool inCell = false;
    if (VkIsError(status = styleTreeOf(a, pe, &w, &inCell))) return status;
    VkRTObject r1, r2;
    if (a.IsType(VKRTTYPE_PAB_REFERENCE)) r1 = a;
    else if (VkIsError(status = PreviousOfType(w, a, VKRTTYPE_PAB_REFERENCE, &r1))) return status;
    // The tree needs a reference to renumber; text without one can't be restyled this way.
    if (r1.IsNull()) return VkRaiseStatus(VKERR_RT_NOT_MEMBER);
    if (start == end) {
        r2 = r1;
    } else {
        VkRTObject b;
        // The last reference is looked for from the object after the end. If that object is a
        // reference, it is taken itself, so its paragraph is included. A range with nothing after
        // its end is an error.
        status = end.GetObjectAfter(&b);
        if (status != 0) return Raise(status == VKWARN_NO_MATCH ? VkRaiseStatus(status) : status);
        b = Whole(b);
        if (b.IsType(VKRTTYPE_PAB_REFERENCE)) r2 = b;
        else if (VkIsError(status = PreviousOfType(w, b, VKRTTYPE_PAB_REFERENCE, &r2))) return status;
        if (r2.IsNull()) return VkRaiseStatus(VKERR_RT_NOT_MEMBER);
    }
    return StyleReferences(w, inCell, r1, r2, pe.IsNull() ? &end : nullptr, style);
}

// For callers that already have the reference: no cursors are resolved, and the same reference
// serves as first and last.
VKSTATUS VkRTContainerBody::SetParagraphStyleOf(const VkPABReference& reference, const VkParagraphStyle& style) {
    if (reference.IsNull() || style.IsNull() || !reference.IsType(VKRTTYPE_PAB_REFERENCE))
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const VkRTObject r = Whole(reference);
    VkRTContainerBody* w = nullptr;
    bool inCell = false;
    VKSTATUS status = styleTreeOf(r, r, &w, &inCell);
    if (VkIsError(status)) return status;
    return StyleReferences(w, inCell, r, r, nullptr, style);
}

// Restyles the paragraphs from first to last. It applies a named style's font to their text, finds
// or places a definition ahead of the first reference, renumbers the references, and finally drops
// records that nothing uses any more. fontEnd, if given, limits the font change.
VKSTATUS VkRTContainerBody::StyleReferences(VkRTContainerBody* w, bool inCell, const VkRTObject& first,
                                            const VkRTObject& last, const VkRTCursor* fontEnd,
                                            const VkParagraphStyle& style) {
    VkRTObject r1 = first, r2 = last;
    VkRTContainerBody* root = RootOf(r1);
    if (!root) return VkRaiseStatus(VKERR_RT_INVALID);
    VkParagraphStyle working;
    // Works on a copy made by the target tree, so the caller's style is not the object handed
    // around below. The wanted id is still read from the original.
    VKSTATUS status = w->CopyParagraphStyle(style, &working);
    if (VkIsError(status)) return Raise(status);
    if (working.IsNamedStyle()) {
        VkNamedStyle named(working);
        if (named.HasFontStyle()) {
            std::uint32_t fontID = 0;
            status = named.GetFontID(&fontID);
            if (VkIsError(status)) return Raise(status);
            VkRTCursor from, to;
            status = GetStartCursor(&from);
            if (!VkIsError(status)) status = from.GotoObject(r1);
            if (VkIsError(status)) return Raise(status);
            VkRTObject after;
            // The font reaches to the given cursor, or to the next reference after the range,
            // which is where the following paragraph starts, or to the end of the container if
            // there is no such reference.
            if (fontEnd) status = to.CopyPosition(*fontEnd);
            else if ((status = NextOfType(w, r2, VKRTTYPE_PAB_REFERENCE, &after)) == 0 && !after.IsNull())
                status = to.CopyPosition(from) == 0 ? to.GotoObject(after) : VKERR_CORRUPT;
            else if (!VkIsError(status)) status = GetEndCursor(&to);
            if (!VkIsError(status)) status = SetFontStyleRange(from, to, VkFontStyle(fontID), 0xFFFFFFFFu);
            if (VkIsError(status)) return Raise(status);
        }
    }
    std::vector<std::uint16_t> before;
    // Taken before renumbering, as the old ids are gone afterwards. In a cell the list stays
    // empty, so the clean-up at the end has nothing to do.
    if (!inCell && VkIsError(status = idsOfRange(w, r1, r2, &before))) return status;
    VkPABDefinition d;
    VkPABStyleName n;
    VkPABHide h;
    std::uint16_t id = 0, id2 = 0;
    status = w->FindParagraphDefinition(working, &d, &n, &h);
    // A new definition takes the id wanted where that id is free; an equal one is shared.
    const std::uint16_t wanted = style.GetParagraphStyleBody()->WantedPABID;
    // The claim is made only if no equal definition exists, because a successful one raises the
    // item's id counter. Here status still holds the result of the search.
    const bool claimed = wanted && status == VKWARN_NO_MATCH && root->ClaimPABID(wanted);
    if (status == 0) {
        if (inCell) {
            // Definitions used in a cell carry flag 0x0080. A shared one is marked here, a new one
            // in placeCopy.
            status = d.GetOrCreateBody()->SetFlag(0x0080, true);
            if (VkIsError(status)) return Raise(status);
        }
        id = ParagraphID(d);
        // The companion's id becomes the source id of the references, as that is the id by which
        // GetParagraphStyle looks it up. Without a companion both ids are the same.
        id2 = !n.IsNull() ? ParagraphID(n) : !h.IsNull() ? ParagraphID(h) : id;
        VkAssertionFailed(n.IsNull() || h.IsNull() ? 1 : 0, "pabhide.IsNull()", kSource, __LINE__);
        // A definition works only for references behind it, so records found after the first
        // reference are moved in front of it. Each one goes directly before the reference, which
        // keeps the definition ahead of its companion.
        for (VkRTObject record : {VkRTObject(d), VkRTObject(n), VkRTObject(h)}) {
            if (record.IsNull() || !r1.IsBefore(record)) continue;
            status = record.RemoveFromContainer();
            if (!VkIsError(status)) status = r1.InsertBefore(record);
            if (VkIsError(status)) return Raise(status);
        }
    } else if (status == VKWARN_NO_MATCH) {
        VkParagraphStyleBody* body = working.GetParagraphStyleBody();
        VkPABDefinition def = body->Definition;
        VkPABHide hw;
        VkPABStyleName sn;
        body->GetHideWhenRecord(&hw);
        body->GetStyleName(&sn);
        // Cell paragraphs carry their column's defined id, so only others look for a free one.
        bool keep = false;
        if (!claimed && !inCell && VkIsError(status = idFreeForRange(root, w, r1, r2, &keep))) return status;
        // The id counter is 16 bits: a new id past its top would repeat one in use.
        if (!claimed && !keep && root->GetPABIDCounter() == 0xFFFF) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
        // The id is chosen in order of preference: the wanted one if it was claimed, the first
        // reference's present one if nobody outside the range uses it, or else a newly allocated
        // one.
        id = claimed ? wanted : keep ? ParagraphID(r1) : AllocatePABID();
        VkAssertionFailed(def.IsNull() ? 0 : 1, "!pabdef.IsNull()", kSource, __LINE__);
        // Inserts a copy, so the style keeps its own records and can be applied again. Each copy
        // goes directly before the first reference, so the order of the calls is the order in the
        // tree: definition first, then its companion.
        auto placeCopy = [&](const VkRTObject& record, bool definition) -> VKSTATUS {
            VkRTObject copy;
            VKSTATUS s = copy.CopyFrom(record);
            if (!VkIsError(s)) s = setIdOf(copy, id, id);
            if (!VkIsError(s) && definition && inCell)
                s = static_cast<VkPABDefinitionBody*>(copy.GetRTObjectBody())->SetFlag(0x0080, true);
            if (!VkIsError(s)) s = r1.InsertBefore(copy);
            return s;
        };
        status = placeCopy(def, true);
        if (!VkIsError(status) && !hw.IsNull()) {
            VkAssertionFailed(sn.IsNull() ? 1 : 0, "stylename.IsNull()", kSource, __LINE__);
            status = placeCopy(hw, false);
        }
        if (!VkIsError(status) && !sn.IsNull()) status = placeCopy(sn, false);
        if (VkIsError(status)) return Raise(status);
        id2 = id;
    } else {
        return Raise(status);
    }
    // From here the references name the new records. This has to come after the records are placed
    // and before the unused ones are dropped.
    status = w->SetPABIDRange(VkPABReference(r1), VkPABReference(r2), id, id2);
    if (VkIsError(status)) return Raise(status);
    // The ids just assigned may be among the old ones, when an id was kept or the style was
    // already in use. They are struck from the list, as they are certainly still needed.
    before.erase(std::remove_if(before.begin(), before.end(), [&](std::uint16_t o) { return o == id || o == id2; }),
                 before.end());
    return Raise(dropUnused(root, before));
}

// Replaces the whole content: what lies between the start and end cursors is deleted, then the new
// text is appended.
VKSTATUS VkRTContainerBody::SetText(const VkString& text, bool convert) {
    if (HasChildren()) {
        VkRTCursor start, end;
        VKSTATUS status = GetStartCursor(&start);
        if (status == 0) status = GetEndCursor(&end);
        if (VkIsError(status)) return Raise(status);
        // Children may exist without anything between the two cursors; then there is no range to
        // delete.
        if (status == 0 && start != end) {
            status = Delete(&start, &end);
            if (VkIsError(status)) return Raise(status);
        }
    }
    return AppendText(text, convert);
}

// Splits the paragraph at the cursor by inserting a break and a copy of the reference in effect.
// The new paragraph shares the ids and so the style, and no definition is added. What else goes in
// depends on the neighbours p and n: an empty run is added where a side would otherwise have no
// text to hold the cursor.
VKSTATUS VkRTContainerBody::InsertParagraph(VkRTCursor* cursor) {
    if (!cursor) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkRTContainerBody* root = RootOf(VkRTObject(this));
    if (!root) return VkRaiseStatus(VKERR_RT_INVALID);
    VkRTObject p, n, reference;
    VKSTATUS status = cursor->GetPreviousObject(&p);
    if (VkIsError(status)) return Raise(status);
    p = Whole(p);
    // With nothing before the cursor, the last reference of the item supplies the ids.
    status = p.IsNull() ? LastOfType(root, VKRTTYPE_PAB_REFERENCE, &reference)
                        : PreviousOfType(root, p, VKRTTYPE_PAB_REFERENCE, &reference);
    if (VkIsError(status)) return status;
    // Text without any reference gets one with id 1, the default id for new paragraphs.
    if (reference.IsNull()) reference = VkPABReference(std::uint16_t(1));
    status = cursor->GetObjectAfter(&n);
    if (VkIsError(status)) return Raise(status);
    n = Whole(n);
    VkRTObject brk = NewParagraphBreak(), r, t = NewEmptyRun();
    status = r.CopyFrom(reference);
    if (VkIsError(status)) return Raise(status);
    // A run outside this container does not belong to this paragraph. Clearing it makes the cursor
    // count as standing at the start.
    if (IsRun(p) && IsRun(n) && !IsAncestorOf(p.GetRTObjectBody())) p.SetBody(nullptr);
    // At the end of a cell the cursor sees the end of the table: what follows the cell is
    // not this paragraph's, and the new one's run would land outside the cell.
    if (!n.IsNull() && !IsAncestorOf(n.GetRTObjectBody())) n.SetBody(nullptr);
    // What goes in at the cursor is a copy: later placements go beside that copy.
    VkRTObject placed;
    auto insertAtCursor = [&](const VkRTObject& object) { return Insert(object, cursor, &placed); };
    // The new paragraph: its break, then the copy of the reference in effect, in front
    // of what followed the cursor.
    if (IsRun(p) && !n.IsNull() && !IsOf(n, VKRTTYPE_SUBFORM_ELEMENT)) {
        // The cursor is between text and something that follows. A following run already serves as
        // the new paragraph's text, so the empty run is needed only for other objects.
        status = insertAtCursor(brk);
        if (!VkIsError(status)) status = placed.InsertAfter(r);
        if (!VkIsError(status) && !IsRun(n)) status = n.InsertAfter(t);
    } else if (!p.IsNull() && n.IsNull()) {
        status = insertAtCursor(brk);
        if (!VkIsError(status)) status = placed.InsertAfter(r);
        if (!VkIsError(status)) status = r.InsertAfter(t);
        // Nothing follows, so the new paragraph consists of the empty run alone, and the cursor is
        // moved into it instead of staying at the end of the old one.
        if (!VkIsError(status)) status = cursor->GotoCharacter(RunOf(t), 1, 0);
    } else if ((p.IsNull() || !IsRun(p)) && IsOf(n, VKRTTYPE_SUBFORM_ELEMENT)) {
        // Each insertion goes directly behind n, so they are made in reverse: run, reference,
        // break ends up in the tree as break, reference, run.
        status = n.InsertAfter(t);
        if (!VkIsError(status)) status = n.InsertAfter(r);
        if (!VkIsError(status)) status = n.InsertAfter(brk);
        if (!VkIsError(status)) status = cursor->GotoObject(t);
    } else {
        // At the start of a paragraph: the old one keeps an empty run.
        status = insertAtCursor(t);
        if (!VkIsError(status)) status = placed.InsertAfter(brk);
        if (!VkIsError(status)) status = brk.InsertAfter(r);
        if (!VkIsError(status) && n.IsNull()) {
            // With nothing after the cursor, the new paragraph needs a run of its own besides the
            // one left in the old paragraph.
            VkRTObject run = NewEmptyRun();
            status = r.InsertAfter(run);
            if (!VkIsError(status)) status = cursor->GotoCharacter(RunOf(run), 1, 0);
        }
    }
    // The reference may be the stand-in for a text without one: later ids go above it.
    if (!VkIsError(status)) status = root->NoteParagraphID(r);
    return VkIsError(status) ? Raise(status) : 0;
}

// ---- Renumbering and preservation ------------------------------------------------

VKSTATUS VkRTContainerBody::RenumberParagraphIDs(std::uint16_t base, std::uint16_t* highest,
                                                 const VkRTContainer& into) {
    VkAssertionFailed(highest ? 1 : 0, "newHighestPABID", kSource, __LINE__);
    *highest = base;
    // Old ids map to new ones in the order in which they are met, counting up from base. With a
    // base of 10, the ids 3, 7, 3 become 11, 12, 11 and the highest is 12. Records that shared an
    // id before share one afterwards.
    std::map<std::uint16_t, std::uint16_t> ids;
    std::uint16_t next = base;
    auto mapped = [&](std::uint16_t old) {
        auto found = ids.find(old);
        if (found != ids.end()) return found->second;
        ids[old] = ++next;
        return next;
    };
    VkRTObject x;
    VKSTATUS status = FirstOfType(this, VKRTTYPE_PAB, &x);
    while (status == 0 && !x.IsNull()) {
        const std::uint16_t id = mapped(ParagraphID(x));
        // The source goes through the same map as the other ids, so a formula reference stays tied
        // to its hide-when record.
        const std::uint16_t source = isFormula(x) ? mapped(sourceIdOf(x)) : id;
        status = setIdOf(x, id, source);
        if (VkIsError(status)) return Raise(status);
        status = NextOfType(this, x, VKRTTYPE_PAB, &x);
    }
    if (VkIsError(status)) return status;
    *highest = next;
    VkRTContainerBody* cell = into.GetRTContainerBody();
    // Without a target cell the renumbering is the whole job.
    if (!cell) return 0;
    // Made to fit into a table cell: the cell's paragraphs and no hide-when formulas.
    VkRTObject first;
    status = FirstOfType(cell, VKRTTYPE_PAB_REFERENCE, &first);
    if (VkIsError(status)) return status;
    if (first.IsNull()) return VkRaiseStatus(VKERR_CORRUPT);
    // References that have no definition ahead of them in this tree take this id, and so the style
    // of the cell's first paragraph.
    const std::uint16_t cellID = ParagraphID(first);
    std::vector<VkRTObject> hides;
    status = FirstOfType(this, VKRTTYPE_PAB, &x);
    while (status == 0 && !x.IsNull()) {
        if (x.IsType(VKRTTYPE_PAB_REFERENCE)) {
            VkRTObject definition;
            VKSTATUS s = FindPreviousParagraphRecord(x, VKRTTYPE_PAB_DEFINITION, ParagraphID(x), &definition, 0);
            if (s == VKWARN_NO_MATCH) s = setIdOf(x, cellID, cellID);
            if (VkIsError(s)) return Raise(s);
        } else if (x.IsType(VKRTTYPE_PAB_HIDE)) {
            // Only noted here and removed after the walk, which still needs the record as the
            // place to continue from.
            hides.push_back(x);
        } else if (x.IsType(VKRTTYPE_PAB_DEFINITION)) {
            auto* body = static_cast<VkPABDefinitionBody*>(x.GetRTObjectBody());
            // Flag 0x0800 makes GetParagraphStyle look for a hide-when record. As those are
            // removed below, it is cleared, and the lookup turns to the style name instead.
            VKSTATUS s = body->SetFlag(0x0800, false);
            if (VkIsError(s)) return Raise(s);
        }
        status = NextOfType(this, x, VKRTTYPE_PAB, &x);
    }
    for (VkRTObject& hide : hides) {
        VKSTATUS s = hide.RemoveFromContainer();
        if (VkIsError(s)) return Raise(s);
    }
    return VkIsError(status) ? status : 0;
}

// Moves the definition that the first reference after the selection depends on out of the
// selection, to a place directly before that reference. Otherwise removing the selection would
// take the definition along and leave the text behind it without its style.
VKSTATUS VkRTContainerBody::PreserveParagraphDefinitions(const VkRTSelection& selection) {
    const VkRTObject& holder = selection.Container;
    // A single leaf holds no definition that others need.
    if (holder.IsNull() || holder.HasOffset() || !holder.IsType(VKRTTYPE_CONTAINER)) return 0;
    VkRTContainerBody* root = RootOf(holder);
    if (!root) return 0;
    // The first reference after the selection: definitions it needs stay.
    VkRTObject after;
    VKSTATUS status = selection.Next.IsNull()
                          ? 0
                          : (Whole(selection.Next).IsType(VKRTTYPE_PAB_REFERENCE)
                                 ? (after = Whole(selection.Next), 0)
                                 : NextOfType(root, Whole(selection.Next), VKRTTYPE_PAB_REFERENCE, &after));
    if (VkIsError(status)) return status;
    // No paragraph reference follows, so nothing outside the selection depends on its definitions.
    if (after.IsNull()) return 0;
    const std::uint16_t needed = ParagraphID(after);
    std::vector<VkRTObject> definitions;
    VkRTObject x = Whole(selection.Start);
    if (!x.IsType(VKRTTYPE_PAB_DEFINITION)) status = NextOfType(root, x, VKRTTYPE_PAB_DEFINITION, &x);
    // An empty End leaves the selection open, and the definitions are then gathered up to the end
    // of the item.
    while (status == 0 && !x.IsNull() && (selection.End.IsNull() || !Whole(selection.End).IsBefore(x))) {
        if (ParagraphID(x) == needed) definitions.push_back(x);
        status = NextOfType(root, x, VKRTTYPE_PAB_DEFINITION, &x);
    }
    if (VkIsError(status)) return status;
    if (definitions.empty()) return 0;
    // The last definition of the id in the selection is the one the reference uses,
    // unless another one lies between the selection and the reference.
    VkRTObject keep = definitions.back();
    VkRTObject between;
    status = NextOfType(root, keep, VKRTTYPE_PAB_DEFINITION, &between);
    while (status == 0 && !between.IsNull() && between.IsBefore(after)) {
        // A definition of the same id between the selection and the reference is the one in effect
        // there, so the selection's own may go and nothing is moved.
        if (ParagraphID(between) == needed && !(selection.End.IsNull() || !Whole(selection.End).IsBefore(between)))
            return 0;
        status = NextOfType(root, between, VKRTTYPE_PAB_DEFINITION, &between);
    }
    if (VkIsError(status)) return status;
    // Only the object directly behind the definition can be its companion; anything else stays
    // where it is.
    VkRTObject companion = NextOf(keep);
    if (!IsOf(companion, VKRTTYPE_PAB_HIDE) && !IsOf(companion, VKRTTYPE_PAB_STYLE_NAME)) companion.SetBody(nullptr);
    if (!companion.IsNull()) {
        VkRTObject following = NextOf(companion);
        VkAssertionFailed(!IsOf(following, VKRTTYPE_PAB_HIDE) ? 1 : 0, "!nextPABObject.IsType(VKRTTYPE_PAB_HIDE)",
                          kSource, __LINE__);
        VkAssertionFailed(!IsOf(following, VKRTTYPE_PAB_STYLE_NAME) ? 1 : 0,
                          "!nextPABObject.IsType(VKRTTYPE_PAB_STYLE_NAME)", kSource, __LINE__);
    }
    // The definition goes directly before the reference and the companion directly behind the
    // definition, which restores the adjacent pair that the lookups expect.
    status = keep.RemoveFromContainer();
    if (!VkIsError(status)) status = after.InsertBefore(keep);
    if (!VkIsError(status) && !companion.IsNull()) {
        status = companion.RemoveFromContainer();
        if (!VkIsError(status)) status = keep.InsertAfter(companion);
    }
    return VkIsError(status) ? Raise(status) : 0;
}
