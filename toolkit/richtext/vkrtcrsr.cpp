// The rich-text cursor.

#include "toolkit/richtext/vkrtcrsr.h"

#include "toolkit/cppapi/session.h"
#include "toolkit/richtext/vkrtchar.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kSource = "vkrtcrsr";

// Null when the body has no container side; the callers test for that before they search in it.
VkRTBaseContainerBody* treeOf(VkRTObjectBody* body) { return VkRTContainerBodyOf(body); }

// The container an element's position is judged by: its body's parent; a text run
// without one is its own.
VkRTObjectBody* parentOf(const VkRTObject& object) {
    VkRTObjectBody* body = object.GetRTObjectBody();
    if (VkRTObjectBody* parent = body->GetRTParentBody()) return parent;
    if (body->IsType(VKRTTYPE_STYLIZED_TEXT)) return body;
    VkThrowStatus(VKERR_CURSOR_INVALID);
}

}  // namespace

// ---- VkRTCursorBody --------------------------------------------------------------

VkRTCursorBody::VkRTCursorBody(const VkRTCursorBody& other) : VkBody() {
    // A cursor whose element has gone bad is refused before any field is taken over, so copying a
    // body throws for it. Copying a VkRTCursor handle does not go through here and makes no such
    // test.
    other.RequireValid();
    RTElement = other.RTElement;
    Container = other.Container;
    Reserved = other.Reserved;
    After = other.After;
}

// The three checks run in this order because IsType needs an object to ask, and the element handle
// is built from an object already known to be an element.
VkRTCursorBody::VkRTCursorBody(const VkRTObject& object, std::uint32_t after) {
    if (object.IsNull()) VkThrowStatus(VKERR_CORRUPT);
    if (!object.IsType(VKRTTYPE_ELEMENT)) VkThrowStatus(VKERR_CONVERSION);
    RTElement = VkRTElement(object);
    VkAssertionFailed(RTElement.IsNull() ? 0 : 1, "!RTElement.IsNull()", kSource, __LINE__);
    // Any nonzero value becomes exactly 1, because charactersBefore adds After to an offset as a
    // number.
    After = after ? 1 : 0;
}

// The offset is 1-based. Offset 3 with after set stands behind the third character, and without it
// between the second and the third.
VkRTCursorBody::VkRTCursorBody(VkStylizedTextBody* textRun, std::uint32_t offset, std::uint32_t after) {
    RTElement.SetCharacter(textRun, offset);
    After = after ? 1 : 0;
}

VkRTCursorBody::~VkRTCursorBody() { VkRTCursorBody::Close(); }

// With the element released, IsValid answers false, so a later move or comparison on this body
// throws until it is positioned again.
VKSTATUS VkRTCursorBody::Close() {
    Container = VkRTContainer();
    RTElement.SetBody(nullptr);
    Reserved = 0;
    After = 0;
    return 0;
}

// An element can be alive and still make the cursor invalid: when a Container is set, the element
// must also still lie inside it, so moving the element elsewhere invalidates the cursor.
bool VkRTCursorBody::IsValid() const {
    if (RTElement.IsNull() || !RTElement.IsValid()) return false;
    if (!Container.IsNull()) {
        auto* container = treeOf(Container.GetRTObjectBody());
        if (!container || !container->IsAncestorOf(RTElement.GetRTObjectBody())) return false;
    }
    return true;
}

bool VkRTCursorBody::IsValidIn(VkRTBaseContainerBody* container) const {
    return IsValid() && container && container->IsAncestorOf(RTElement.GetRTObjectBody());
}

void VkRTCursorBody::RequireValid() const {
    if (!IsValid()) VkThrowStatus(VKERR_CURSOR_INVALID);
}

// The scope of the searches: the Container if one is set, otherwise the root above the element. An
// element without a root falls back to its own body, which lets a cursor walk through a text run
// that is in no container. The result can be null, and Next and Previous then report no match.
VkRTBaseContainerBody* VkRTCursorBody::GetWorkContainer() const {
    if (!Container.IsNull()) return treeOf(Container.GetRTObjectBody());
    VkRTObject root;
    if (RTElement.GetRTObjectBody()->GetRootContainer(&root, 0) == 0) return treeOf(root.GetRTObjectBody());
    return treeOf(RTElement.GetRTObjectBody());
}

VKSTATUS VkRTCursorBody::Next(const VkRTObject& from, std::uint32_t type, VkRTObject* out) const {
    VkRTBaseContainerBody* container = GetWorkContainer();
    if (!container) return VKWARN_NO_MATCH;
    // Running off the end is an ordinary outcome for a cursor, so throwing is switched off for
    // this scope and the outcome comes back as a status.
    VkThrowModeScope quiet(false);
    VKSTATUS status = container->GetNextChildOfType(from, type, out);
    // A hit outside the work container counts as no hit; without this test a cursor bound to a
    // Container could walk out of it.
    if (status == 0 && !container->IsAncestorOf(out->GetRTObjectBody())) status = VKWARN_NO_MATCH;
    return status;
}

VKSTATUS VkRTCursorBody::Previous(const VkRTObject& from, std::uint32_t type, VkRTObject* out) const {
    VkRTBaseContainerBody* container = GetWorkContainer();
    if (!container) return VKWARN_NO_MATCH;
    VkThrowModeScope quiet(false);
    VKSTATUS status = container->GetPreviousChildOfType(from, type, out);
    if (status == 0 && !container->IsAncestorOf(out->GetRTObjectBody())) status = VKWARN_NO_MATCH;
    return status;
}

// After the first and before the second are one position: same parent, no paragraph
// break between them.
bool VkRTCursorBody::Adjacent(const VkRTObject& first, const VkRTObject& second) const {
    if (parentOf(first) != parentOf(second)) return false;
    VkRTObject paragraph;
    // With no further paragraph break in the scope, nothing can separate the two.
    if (Next(first, VKRTTYPE_NEW_PARAGRAPH, &paragraph) != 0) return true;
    // A break lying behind the second element does not separate them either; only one in front of
    // it does.
    return !paragraph.IsBefore(second);
}

// Gives a position one stored form: "after X" becomes "before Y" when X and Y touch, so after
// character 3 turns into before character 4. After stays 1 just where no element follows or a
// paragraph break comes between. Comparisons and the start and end tests rely on this form. It
// rewrites the stored element although the place in the text stays the same, and an invalid cursor
// is left as it is.
void VkRTCursorBody::Normalise() {
    if (!IsValid() || !After) return;
    VkRTObject next;
    if (Next(RTElement, VKRTTYPE_ELEMENT, &next) != 0) return;
    if (Adjacent(RTElement, next)) {
        RTElement = VkRTElement(next);
        After = 0;
    }
}

// Puts the cursor at an element, or at the nearest one when the object is none itself. For an
// element or a container After keeps its old value, so callers set it themselves, GotoObject
// before the call and GotoPrevious after it. When no element is found, neither RTElement nor After
// has been changed.
VKSTATUS VkRTCursorBody::SetPosition(VkRTBaseContainerBody* container, const VkRTObject& object) {
    if (object.IsNull()) return VkRaiseStatus(VKERR_CORRUPT);
    auto before = [&](const VkRTObject& from, VkRTObject* out) -> VKSTATUS {
        VkThrowModeScope quiet(false);
        VKSTATUS s = container ? container->GetPreviousChildOfType(from, VKRTTYPE_ELEMENT, out) : VKWARN_NO_MATCH;
        // The status is tested first, which also keeps a null container from being used, since it
        // yields no match above.
        return s == 0 && container->IsAncestorOf(out->GetRTObjectBody()) ? 0 : VKWARN_NO_MATCH;
    };
    auto after = [&](const VkRTObject& from, VkRTObject* out) -> VKSTATUS {
        VkThrowModeScope quiet(false);
        VKSTATUS s = container ? container->GetNextChildOfType(from, VKRTTYPE_ELEMENT, out) : VKWARN_NO_MATCH;
        return s == 0 && container->IsAncestorOf(out->GetRTObjectBody()) ? 0 : VKWARN_NO_MATCH;
    };
    if (object.IsType(VKRTTYPE_ELEMENT)) {
        RTElement = VkRTElement(object);
        return 0;
    }
    VkRTObject chosen;
    // A container is entered: the cursor goes to the first element inside it, and an empty one is
    // no match.
    if (object.IsType(VKRTTYPE_CONTAINER)) {
        auto* tree = treeOf(object.GetRTObjectBody());
        VkThrowModeScope quiet(false);
        if (!tree || tree->GetFirstChildOfType(VKRTTYPE_ELEMENT, &chosen) != 0) return VKWARN_NO_MATCH;
        RTElement = VkRTElement(chosen);
        return 0;
    }
    // For a paragraph break the element behind it is preferred, so the cursor lands at the start
    // of the new paragraph. If nothing follows, it stands behind the last element before the
    // break.
    if (object.IsType(VKRTTYPE_NEW_PARAGRAPH)) {
        if (after(object, &chosen) == 0) {
            After = 0;
        } else if (before(object, &chosen) == 0) {
            After = 1;
        } else {
            return VKWARN_NO_MATCH;
        }
    } else if (before(object, &chosen) == 0) {
        // Other objects that are not elements are approached from the front: behind the element
        // that precedes them, or, failing that, before the one that follows.
        After = 1;
    } else if (after(object, &chosen) == 0) {
        After = 0;
    } else {
        return VKWARN_NO_MATCH;
    }
    RTElement = VkRTElement(chosen);
    return 0;
}

// Moves one position on. Normalising first means that After is still set just at the end of a
// paragraph or of the scope. Before character 3, the step sets After, and the next call reads that
// as before character 4. From the end of a paragraph the step leads to before the first element of
// the next one.
VKSTATUS VkRTCursorBody::GotoNext() {
    RequireValid();
    Normalise();
    // An attachment does not take this short step; the cursor goes directly to the element behind
    // it.
    if (!RTElement.IsType(VKRTTYPE_ATTACHMENT) && !After) {
        After = 1;
        return 0;
    }
    VkRTObject next;
    if (Next(RTElement, VKRTTYPE_ELEMENT, &next) == 0) {
        // SetPosition keeps After for an element, so it has to be cleared here to stand before the
        // next one.
        After = 0;
        return SetPosition(GetWorkContainer(), next);
    }
    // Nothing follows, so the cursor ends up behind the last element. Calling again changes
    // nothing and still returns 0; IsAtEnd is how a caller notices the end.
    After = 1;
    return 0;
}

VKSTATUS VkRTCursorBody::GotoPrevious() {
    RequireValid();
    // The way back over the element itself: from behind it to in front of it.
    if (After) {
        After = 0;
        return 0;
    }
    VkRTObject previous;
    // Already at the first position: the cursor stays and the status is 0, so callers such as
    // operator- compare positions to notice that it did not move.
    if (Previous(RTElement, VKRTTYPE_ELEMENT, &previous) != 0) return 0;
    // This must be worked out before SetPosition replaces RTElement.
    const bool adjacent = Adjacent(previous, RTElement);
    VKSTATUS status = SetPosition(GetWorkContainer(), previous);
    // If the two elements touch, "after previous" is the place the cursor just left, so it goes in
    // front: from before character 4 to before character 3. Across a paragraph break the end of
    // the earlier paragraph is a position of its own, and the cursor stops there.
    After = adjacent ? 0 : 1;
    return status;
}

VKSTATUS VkRTCursorBody::GotoObject(const VkRTObject& object) {
    if (!object.IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    VkRTBaseContainerBody* container = nullptr;
    if (RTElement.IsNull()) {
        // A cursor without an element has no scope yet, so the object's parent supplies it.
        container = treeOf(object.GetRTObjectBody()->GetRTParentBody());
    } else {
        VkRTObject root;
        if (RTElement.GetRTObjectBody()->GetRootContainer(&root, 0) != 0)
            return object.GetRTObjectBody() == RTElement.GetRTObjectBody() ? 0 : VKWARN_NO_MATCH;
        container = treeOf(root.GetRTObjectBody());
        // A cursor that already stands somewhere can be sent only to objects under the same root.
        if (!container || !container->IsAncestorOf(object.GetRTObjectBody())) return VKWARN_NO_MATCH;
    }
    // SetPosition does not touch After for elements and containers, and a leftover 1 would put the
    // cursor behind its target.
    After = 0;
    return SetPosition(container, object);
}

bool VkRTCursorBody::IsAtEnd() {
    RequireValid();
    Normalise();
    VkRTObject next;
    // After alone is not enough, since it also stays set at the end of a paragraph that others
    // follow.
    return After && Next(RTElement, VKRTTYPE_ELEMENT, &next) != 0;
}

bool VkRTCursorBody::IsAtStart() {
    RequireValid();
    Normalise();
    VkRTObject previous;
    return !After && Previous(RTElement, VKRTTYPE_ELEMENT, &previous) != 0;
}

// Both cursors are normalised, so after character 3 equals before character 4 when the two touch.
// The stored form of either can change, even when called through a const VkRTCursor.
bool VkRTCursorBody::Equals(VkRTCursorBody& other) {
    RequireValid();
    other.RequireValid();
    Normalise();
    other.Normalise();
    return After == other.After && RTElement == other.RTElement;
}

bool VkRTCursorBody::IsBeforeCursor(VkRTCursorBody& other) {
    RequireValid();
    other.RequireValid();
    Normalise();
    other.Normalise();
    if (!(RTElement == other.RTElement)) return RTElement.IsBefore(other.RTElement);
    // On the same element just one order is possible: in front of it comes before behind it.
    return !After && other.After;
}

// The type guides the search only when the cursor stands behind its element; standing in front, it
// returns that element whatever type was asked for. The result is emptied first, so on no match
// the caller holds a null object.
VKSTATUS VkRTCursorBody::GetCurrentObject(VkRTObject* out, std::uint32_t type) {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    RequireValid();
    out->SetBody(nullptr);
    if (!After) {
        *out = RTElement;
        return 0;
    }
    VkRTObject next;
    if (Next(RTElement, type, &next) == 0) {
        *out = next;
        return 0;
    }
    return VKWARN_NO_MATCH;
}

VKSTATUS VkRTCursorBody::GetPreviousObject(VkRTObject* out) {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    RequireValid();
    out->SetBody(nullptr);
    if (After) {
        *out = RTElement;
        return 0;
    }
    VkRTObject previous;
    // The search is for any object, not just elements, so a paragraph break can be the answer.
    if (Previous(RTElement, VKRTTYPE_OBJECT, &previous) == 0) {
        *out = previous;
        return 0;
    }
    return VKWARN_NO_MATCH;
}

VKSTATUS VkRTCursorBody::GetFontID(std::uint32_t* out) {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    RequireValid();
    // An offset marks the element as a character, whose body is its text run; the cast depends on
    // that.
    if (RTElement.HasOffset()) {
        *out = static_cast<VkStylizedTextBody*>(RTElement.GetRTObjectBody())->GetFontID();
        return 0;
    }
    // Other elements have no font of their own here, so the nearest run in front of them within
    // the scope decides, and the default font if there is none.
    VkRTObject run;
    if (Previous(RTElement, VKRTTYPE_STYLIZED_TEXT, &run) == 0) {
        if (auto* body = run.IsNull() ? nullptr : run.GetRTObjectBody()->AsStylizedText()) {
            *out = body->GetFontID();
            return 0;
        }
    }
    *out = VKRT_DEFAULT_FONT_ID;
    return 0;
}

// ---- VkRTCursor ------------------------------------------------------------------

VkRTCursorBody* VkRTCursor::GetRTCursorBody() const { return static_cast<VkRTCursorBody*>(Body); }

// A copy gets its own body, so moving it leaves the original in place; the postfix operators,
// operator+ and operator- depend on this. Copying an empty cursor gives an empty one.
VkRTCursor::VkRTCursor(const VkRTCursor& other) : VkSmartPtr() {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    if (other.Body) {
        auto* body = new VkRTCursorBody();
        VkSmartPtr::operator=(body);
        body->RTElement = other.GetRTCursorBody()->RTElement;
        body->Container = other.GetRTCursorBody()->Container;
        body->Reserved = other.GetRTCursorBody()->Reserved;
        body->After = other.GetRTCursorBody()->After;
    }
}

VkRTCursor::VkRTCursor(const VkRTObject& object, std::uint32_t after) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    if (!object.IsValid()) VkThrowStatus(VKERR_INVALID_PARAMETER);
    VkSmartPtr::operator=(new VkRTCursorBody(object, after));
}

VkRTCursor& VkRTCursor::operator=(const VkRTCursor& other) {
    VKSTATUS status = CopyPosition(other);
    if (VkIsError(status)) VkThrowStatus(status);
    return *this;
}

// Takes the given body itself, unlike assignment from another cursor, which copies the position
// into this cursor's own body.
VkRTCursor& VkRTCursor::operator=(VkRTCursorBody* body) {
    VkSmartPtr::operator=(body);
    return *this;
}

VkRTCursorBody* VkRTCursor::Checked() const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetRTCursorBody();
}

// The new body has no element, so it is invalid until the caller has set a position.
VkRTCursorBody* VkRTCursor::Own() {
    if (!Body) VkSmartPtr::operator=(new VkRTCursorBody());
    return GetRTCursorBody();
}

VKSTATUS VkRTCursor::CopyPosition(const VkRTCursor& other) {
    if (!other.Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // Two handles on one body already share their position; this is answered with an error status,
    // which operator= turns into an exception.
    if (&other == this || other.Body == Body) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkRTCursorBody* body = Own();
    body->RTElement = other.GetRTCursorBody()->RTElement;
    body->Container = other.GetRTCursorBody()->Container;
    body->Reserved = other.GetRTCursorBody()->Reserved;
    body->After = other.GetRTCursorBody()->After;
    return 0;
}

VKSTATUS VkRTCursor::GotoObject(const VkRTObject& object) {
    if (!Body) {
        if (object.IsNull()) VkThrowStatus(VKERR_CORRUPT);
        VkSmartPtr::operator=(new VkRTCursorBody());
    }
    return GetRTCursorBody()->GotoObject(object);
}

// Offsets start at 1, so 0 is refused. There is no upper check: the end cursor of an empty run
// uses offset 1 although the run has no characters.
VKSTATUS VkRTCursor::GotoCharacter(VkStylizedTextBody* textRun, std::uint32_t offset, std::uint32_t after) {
    if (!textRun || offset == 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!textRun->IsValid()) VkThrowStatus(VKERR_INVALID_PARAMETER);
    VkRTCursorBody* body = Own();
    body->RTElement.SetCharacter(textRun, offset);
    body->After = after ? 1 : 0;
    return 0;
}

VKSTATUS VkRTCursor::GotoNext() { return Checked()->GotoNext(); }

// Moving past the end is no error for a single step, so a count that is too large leaves the
// cursor at the end and returns 0.
VKSTATUS VkRTCursor::GotoNext(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        VKSTATUS status = GotoNext();
        if (VkIsError(status)) return status;
    }
    return 0;
}

VKSTATUS VkRTCursor::GotoPrevious() { return Checked()->GotoPrevious(); }

VkRTCursor& VkRTCursor::operator++() {
    GotoNext();
    return *this;
}

VkRTCursor VkRTCursor::operator++(int) {
    VkRTCursor before(*this);
    GotoNext();
    return before;
}

VkRTCursor& VkRTCursor::operator--() {
    GotoPrevious();
    return *this;
}

VkRTCursor VkRTCursor::operator--(int) {
    VkRTCursor before(*this);
    GotoPrevious();
    return before;
}

VkRTCursor VkRTCursor::operator+(std::uint32_t count) const {
    VkRTCursor moved(*this);
    for (std::uint32_t i = 0; i < count; ++i) {
        VkRTCursor step(moved);
        moved.GotoNext();
        // A step that goes nowhere is accepted only at the end, so adding too much yields the end
        // position. Standing still anywhere else would mean a broken element order.
        if (step == moved && !moved.IsAtEnd()) VkThrowStatus(VKERR_CORRUPT);
    }
    return moved;
}

// Counts the steps from one cursor to the other, positive when this one stands later. In one run,
// before character 5 minus before character 2 is 3, and the reverse is -3. The later cursor is
// copied and walked back until it meets the earlier, so the cost grows with the distance.
std::int32_t VkRTCursor::operator-(const VkRTCursor& other) const {
    if (*this == other) return 0;
    const bool after = other < *this;
    VkRTCursor walker(after ? *this : other);
    const VkRTCursor& target = after ? other : *this;
    std::int32_t steps = 0;
    while (!(walker == target)) {
        VkRTCursor before(walker);
        walker.GotoPrevious();
        // GotoPrevious stays put at the start without an error; without this test the loop would
        // not end if the target is not reached.
        if (walker == before) VkThrowStatus(VKERR_CORRUPT);
        ++steps;
    }
    return after ? steps : -steps;
}

bool VkRTCursor::operator==(const VkRTCursor& other) const { return Checked()->Equals(*other.Checked()); }

bool VkRTCursor::operator<(const VkRTCursor& other) const { return Checked()->IsBeforeCursor(*other.Checked()); }

bool VkRTCursor::operator<=(const VkRTCursor& other) const { return *this == other || *this < other; }

VKSTATUS VkRTCursor::GetCurrentObject(VkRTObject* out) const {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetRTCursorBody()->GetCurrentObject(out, VKRTTYPE_ELEMENT);
}

VKSTATUS VkRTCursor::GetObjectAfter(VkRTObject* out) const {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // Searching for any object lets a paragraph break behind the cursor be returned, where
    // GetCurrentObject would pass over it to the next element.
    return GetRTCursorBody()->GetCurrentObject(out, VKRTTYPE_OBJECT);
}

VKSTATUS VkRTCursor::GetPreviousObject(VkRTObject* out) const {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetRTCursorBody()->GetPreviousObject(out);
}

namespace {

// Types a paragraph break belongs to are looked for as elements.
std::uint32_t searchType(std::uint32_t type) {
    return VkRTObject::IsTypeOf(VKRTTYPE_NEW_PARAGRAPH, type) ? std::uint32_t(VKRTTYPE_ELEMENT) : type;
}

}  // namespace

VKSTATUS VkRTCursor::GotoFirstOfType(std::uint32_t type, VkRTObject* out) {
    VkRTCursorBody* body = Checked();
    body->RequireValid();
    VkRTBaseContainerBody* container = body->GetWorkContainer();
    VkRTObject found;
    VKSTATUS status = VKWARN_NO_MATCH;
    if (container) {
        VkThrowModeScope quiet(false);
        status = container->GetFirstChildOfType(searchType(type), &found);
        // The search can return the container itself, as with a text run that is its own scope. A
        // character shares its run's body, so the missing offset is what tells the run from its
        // first character; the run is skipped.
        if (status == 0 && found.GetRTObjectBody() == container && !found.HasOffset())
            status = container->GetNextChildOfType(found, searchType(type), &found);
    }
    if (status != 0) return VKWARN_NO_MATCH;
    // Cleared only once something was found, so a failed search leaves the cursor where it was.
    body->After = 0;
    status = body->SetPosition(container, found);
    // The caller gets the object found, which need not be the element the cursor now stands at:
    // for a container that is the first element inside it.
    if (out) *out = found;
    return status;
}

VKSTATUS VkRTCursor::GotoNextOfType(std::uint32_t type, VkRTObject* out) {
    VkRTCursorBody* body = Checked();
    body->RequireValid();
    // Makes the search start from the element the cursor stands before, so one position gives the
    // same hit in either stored form.
    body->Normalise();
    VkRTObject found;
    if (body->Next(body->RTElement, searchType(type), &found) != 0) return VKWARN_NO_MATCH;
    VKSTATUS status = body->SetPosition(body->GetWorkContainer(), found);
    if (out) *out = found;
    return status;
}

VKSTATUS VkRTCursor::GetFontID(std::uint32_t* out) const {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    return Checked()->GetFontID(out);
}

// Reads the stored form without normalising: behind character 3 it is 3, and once a comparison has
// normalised the cursor to before character 4 it is 4.
std::uint32_t VkRTCursor::GetOffset() const { return Checked()->RTElement.GetOffset(); }

VKSTATUS VkRTCursor::GetAncestorOfType(std::uint32_t type, VkRTObject* out) const {
    VkRTCursorBody* body = Checked();
    body->RequireValid();
    return body->RTElement.GetAncestorOfType(type, out);
}

bool VkRTCursor::IsAtStart() const { return Checked()->IsAtStart(); }

bool VkRTCursor::IsAtEnd() const { return Checked()->IsAtEnd(); }

bool VkRTCursor::IsInsertionPoint() const {
    // The end first: the cursors asked are mostly end cursors, and the start test walks
    // back and normalises again.
    if (IsAtEnd() || IsAtStart()) return true;
    VkRTObject previous;
    if (GetPreviousObject(&previous) != 0) return true;
    // Between two elements the object in front decides; right behind a subform element is not an
    // insertion point.
    return !previous.IsType(VKRTTYPE_SUBFORM_ELEMENT);
}

// An empty cursor is simply invalid here, while the moves and comparisons throw for it.
bool VkRTCursor::IsValid() const { return Body && GetRTCursorBody()->IsValid(); }

bool VkRTCursor::IsValidIn(const VkRTContainer& container) const {
    return Body && GetRTCursorBody()->IsValidIn(VkRTContainerBodyOf(container.GetRTObjectBody()));
}

// ---- Start and end cursors -------------------------------------------------------

VKSTATUS VkRTContainer::GetStartCursor(VkRTCursor* cursor) const {
    VkRTContainerBody* body = GetRTContainerBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetStartCursor(cursor);
}

VKSTATUS VkRTContainer::GetEndCursor(VkRTCursor* cursor) const {
    VkRTContainerBody* body = GetRTContainerBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetEndCursor(cursor);
}

VKSTATUS VkRTContainerBody::GetStartCursor(VkRTCursor* cursor) {
    if (!cursor) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (Closed || !IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    VkRTObject first;
    VKSTATUS status = GetFirstChildOfType(VKRTTYPE_ELEMENT, &first);
    if (status == VKWARN_NO_MATCH) {
        // With no element to stand at, the cursor is emptied, so a caller that ignores the warning
        // does not go on with an old position.
        cursor->ReleaseBody();
        return status;
    }
    if (VkIsError(status)) return VkRaiseStatus(status);
    *cursor = new VkRTCursorBody(first, 0);
    return 0;
}

VKSTATUS VkRTContainerBody::GetEndCursor(VkRTCursor* cursor) {
    if (!cursor) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (Closed || !IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    VkRTObject last;
    VKSTATUS status = GetLastChildOfType(VKRTTYPE_ELEMENT, &last);
    if (status == VKWARN_NO_MATCH) {
        cursor->ReleaseBody();
        return status;
    }
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (last.HasOffset()) last.SetOffset(last.GetOffset() + 1);
    *cursor = new VkRTCursorBody(last, 1);
    return 0;
}

VKSTATUS VkRTContainerBody::GetFontIDAt(const VkRTCursor& cursor, std::uint32_t* fontID) {
    return cursor.GetFontID(fontID);
}

VKSTATUS VkStylizedTextBody::GetStartCursor(VkRTCursor* cursor) {
    if (!cursor) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const std::size_t count = RTChars.size();
    // A cursor already on a character of this run is registered in RTChars and is only moved. Any
    // other adds one entry, which the check below counts.
    const bool inside = cursor->GetRTCursorBody() && cursor->GetRTCursorBody()->RTElement.HasOffset() &&
                        cursor->GetRTCursorBody()->RTElement.GetRTObjectBody() == this;
    VKSTATUS status = cursor->GotoCharacter(this, 1, 0);
    VkAssertionFailed(RTChars.size() == count + (inside ? 0 : 1) ? 1 : 0,
                      "RTCharArray.GetCount() == count + newRTCharCount", "vkrtchar", __LINE__);
    return status;
}

VKSTATUS VkStylizedTextBody::GetEndCursor(VkRTCursor* cursor) {
    if (!cursor) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const std::size_t count = RTChars.size();
    const bool inside = cursor->GetRTCursorBody() && cursor->GetRTCursorBody()->RTElement.HasOffset() &&
                        cursor->GetRTCursorBody()->RTElement.GetRTObjectBody() == this;
    // An empty run still needs a valid offset, so the cursor stands behind character 1 with a
    // count of 0. Code that turns it into a character count must therefore limit it to the real
    // count.
    VKSTATUS status = cursor->GotoCharacter(this, std::max<std::uint32_t>(1, GetCharacterCount()), 1);
    VkAssertionFailed(RTChars.size() == count + (inside ? 0 : 1) ? 1 : 0,
                      "RTCharArray.GetCount() == count + newRTCharCount", "vkrtchar", __LINE__);
    return status;
}

namespace {

// Characters of the run in front of a cursor that stands in it.
std::uint32_t charactersBefore(const VkRTCursorBody* cursor) {
    // Before character 4 gives 3, after character 4 gives 4.
    return cursor->RTElement.GetOffset() - 1 + cursor->After;
}

}  // namespace

VKSTATUS VkStylizedTextBody::Insert(const VkString& text, VkRTCursor& cursor, bool convert) {
    if (!IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    VkRTCursorBody* at = cursor.GetRTCursorBody();
    if (!at || !at->IsValid() || !at->RTElement.HasOffset() || at->RTElement.GetRTObjectBody() != this)
        return VkRaiseStatus(VKERR_CURSOR_INVALID);
    if (!CanInsert(GetType())) return VkRaiseStatus(VKERR_CANNOT_INSERT);
    // A newline is refused when convert is set, before the run or the cursor has changed.
    if (convert && text.GetTextPtr() && std::memchr(text.GetTextPtr(), '\n', text.GetByteCount()))
        return VkRaiseStatus(VKERR_NULLS_IN_TEXT);
    const std::uint32_t count = GetCharacterCount();
    // The limit matters for the end cursor of an empty run, which reports 1 character in front
    // where there are 0.
    const std::uint32_t position = std::min(charactersBefore(at), count);
    // Noted before the insertion, because InsertText can move the character positions attached to
    // the run, this cursor's included.
    const std::uint32_t offset = at->RTElement.GetOffset();
    VKSTATUS status = InsertText(position, text);
    if (VkIsError(status)) return status;
    // Offsets count characters while the text length is in bytes, and a character can take more
    // than one byte.
    const std::uint32_t added = VkRTCountCharacters(text.GetTextPtr(), text.GetByteCount());
    // An offset that moved with the text already has the insertion in front of it. Otherwise the
    // cursor is set by hand: after character 3, inserting 2 characters gives position 3 and an
    // offset of 5 with After set, so 5 characters stand in front. An empty run has no character to
    // move along, so it is set there in any case. An empty text leaves the cursor alone.
    if ((at->RTElement.GetOffset() == offset || count == 0) && added > 0) {
        at->RTElement.SetCharacter(this, position + added);
        at->After = 1;
    }
    return status;
}

VKSTATUS VkStylizedTextBody::GetTextInRange(const VkRTCursor& start, const VkRTCursor& end, VkString* out) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const std::uint32_t count = GetCharacterCount();
    // Turns a cursor into the number of characters in front of it. One that does not stand in this
    // run takes the run's edge instead, 0 for the start and the full count for the end.
    auto bound = [&](const VkRTCursor& cursor, std::uint32_t outside) {
        VkRTCursorBody* body = cursor.GetRTCursorBody();
        if (body && body->RTElement.HasOffset() && body->RTElement.GetRTObjectBody() == this)
            return std::min(charactersBefore(body), count);
        return outside;
    };
    const std::uint32_t from = bound(start, 0), to = bound(end, count);
    if (from > to) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // From counts in front to 1-based inclusive characters: 2 and 5 give characters 3 to 5. Equal
    // bounds ask for a first above the last, which yields an empty text.
    return GetCharacters(from + 1, to, out);
}
