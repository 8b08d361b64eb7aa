// The output tree.

#include "toolkit/exporter/pymo/pymdom.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/xmlwriter.h"

namespace {

// Builds a tree of output nodes, passes their content to an XML writer and can free what has been
// written while the rest of the tree is still growing. Children form a doubly linked list under
// their parent; an element keeps its attributes in a second list of the same kind. A parent owns
// its nodes, so deleting one also deletes its children and the siblings after it unless it was
// unlinked first. Writing goes through writeStart() and writeEnd(), and releaseWritten() then
// drops the passed nodes if this process-wide switch is on. Node memory is recycled through
// per-thread lists.
std::atomic<bool> releaseSwitch{false};

// Freed nodes of this thread by size, in 16-byte steps. Each list keeps a bounded number,
// so that the pool holds no more than the nodes of a large document. Plain data, so that
// each allocation reaches it with one thread-local look-up; a reaper object returns the
// blocks to the heap when the thread ends.
struct NodePool {
    // Sizes below 24 * 16 = 384 bytes are pooled, with at most 4096 free blocks per list.
    static constexpr std::size_t kStep = 16, kLists = 24, kKept = 4096;
    struct Free {
        Free* next;
    };
    Free* lists[kLists];
    std::uint32_t counts[kLists];
    bool reaperSet;
    bool gone;  // the thread's pool was emptied at its end: later frees go to the heap
};

// A node may be freed on another thread than the one that made it: its block then joins the
// freeing thread's list, which works because the blocks all come from the global heap.
thread_local NodePool pool{};

struct NodePoolReaper {
    ~NodePoolReaper() {
        for (NodePool::Free*& list : pool.lists)
            while (list) ::operator delete(std::exchange(list, list->next));
        pool.gone = true;
    }
};

// The size a list's blocks all have, so that any block of the list fits any request.
std::size_t poolSize(std::size_t size) {
    // List i serves sizes from 16 * i to 16 * i + 15 with blocks of 16 * (i + 1) bytes. A size of
    // 40 gives i = 2 and a 48-byte block; 48 gives i = 3 and 64 bytes. Larger sizes are not
    // rounded.
    return size / NodePool::kStep < NodePool::kLists ? (size / NodePool::kStep + 1) * NodePool::kStep : size;
}

// Counts UTF-16 units, not bytes. Null text counts as empty whatever length is given, and a
// negative length asks for the terminating zero to be searched.
std::uint32_t lengthOf(const PymChar* text, int length) {
    if (!text) return 0;
    return length < 0 ? UStrLen(text) : static_cast<std::uint32_t>(length);
}

}  // namespace

// ---- CPymShortString -------------------------------------------------------------------

CPymShortString::~CPymShortString() { std::free(mpHeap); }

// Falls back to the inline buffer but keeps the old heap block, which goes at the next long append
// or in the destructor. The text must not lie in this string's own inline buffer, since its first
// unit is cleared before the copy.
void CPymShortString::set(const PymChar* text, int length) {
    mLength = 0;
    mpText = mInline;
    mInline[0] = 0;
    append(text, length);
}

void CPymShortString::append(const PymChar* text, int length) {
    std::uint32_t n = lengthOf(text, length);
    if (n == 0) return;
    std::uint32_t total = mLength + n;
    // The inline buffer has 20 units, one of them for the terminator: 15 + 4 = 19 units stay
    // inline, 15 + 5 = 20 move to the heap. The block has no spare room, so each append to a long
    // text allocates and copies again.
    if (total > 19) {
        auto* block = static_cast<PymChar*>(std::malloc((total + 1) * sizeof(PymChar)));
        // When memory runs out the string keeps what it held before the append.
        if (!block) {
            PymAssertFailed("block", __FILE__, __LINE__);
            return;
        }
        // Both parts are copied before the old block goes: the text may lie in it.
        std::memcpy(block, mpText, mLength * sizeof(PymChar));
        std::memcpy(block + mLength, text, n * sizeof(PymChar));
        std::free(mpHeap);
        mpHeap = block;
        mpText = block;
    } else {
        // A total of at most 19 means that mpText still points at the inline buffer, as the length
        // shrinks only in set(). The text may overlap that buffer, hence memmove.
        std::memmove(mpText + mLength, text, n * sizeof(PymChar));
    }
    mLength = total;
    mpText[mLength] = 0;
}

// ---- CPymDomNode -----------------------------------------------------------------------

// Under AddressSanitizer every node goes back to the heap, so that a use after free is caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

void* CPymDomNode::operator new(std::size_t size) {
    if (!kPooled) return ::operator new(size);
    NodePool& p = pool;
    std::size_t i = size / NodePool::kStep;
    // A fresh block is rounded up as well, because it may join list i when it is freed and must
    // then fit the largest size of that list.
    if (p.gone || i >= NodePool::kLists || !p.lists[i]) return ::operator new(poolSize(size));
    --p.counts[i];
    return std::exchange(p.lists[i], p.lists[i]->next);
}

// The virtual destructor makes size that of the actual node class, so the block returns to the
// list that operator new would search for it.
void CPymDomNode::operator delete(void* node, std::size_t size) {
    if (!kPooled) {
        ::operator delete(node);
        return;
    }
    NodePool& p = pool;
    std::size_t i = size / NodePool::kStep;
    if (p.gone || i >= NodePool::kLists || p.counts[i] >= NodePool::kKept) {
        ::operator delete(node);
        return;
    }
    // The reaper is constructed when control first passes its declaration, so its destructor is
    // registered before the first block is kept.
    if (!p.reaperSet) {
        p.reaperSet = true;
        thread_local NodePoolReaper reaper;
        (void)reaper;
    }
    // The link is stored in the dead node's own memory, so the lists need no storage besides their
    // heads.
    p.lists[i] = new (node) NodePool::Free{p.lists[i]};
    ++p.counts[i];
}

void CPymDomNode::setReleaseWritten(bool on) { releaseSwitch = on; }

bool CPymDomNode::getReleaseWritten() { return releaseSwitch; }

// Each node is cut from the list before it is deleted. Otherwise its destructor would delete the
// rest of the list, one nested call per sibling. Recursion remains for the depth of the tree.
void CPymDomNode::deleteList(CPymDomNode* first) {
    while (first) {
        CPymDomNode* next = first->mpNextSibling;
        first->mpNextSibling = nullptr;
        first->mpPrevSibling = nullptr;
        first->mpParentNode = nullptr;
        if (next) next->mpPrevSibling = nullptr;
        delete first;
        first = next;
    }
}

void CPymDomNode::deleteChildren() {
    CPymDomNode* first = mpFirstChild;
    mpFirstChild = mpLastChild = nullptr;
    deleteList(first);
}

// Neither the parent nor the previous sibling is told, so a node that is still linked must go
// through detach() before it is deleted alone.
CPymDomNode::~CPymDomNode() {
    deleteChildren();
    CPymDomNode* next = mpNextSibling;
    mpNextSibling = nullptr;
    deleteList(next);
}

void CPymDomNode::writeStart(CPymXmlWriter&) {}

void CPymDomNode::writeEnd(CPymXmlWriter&) {}

// With children A, B and C, a call on C frees C's children, then A and B, and leaves C as the
// first child. The node itself stays, so that its links to the parent and to later siblings keep
// working.
void CPymDomNode::releaseWritten() {
    if (!releaseSwitch) return;
    deleteChildren();
    if (!mpParentNode) return;
    CPymDomNode* first = mpParentNode->mpFirstChild;
    if (first == this) return;
    // The list is cut in front of this node first, or deleteList() would run on into it and the
    // siblings after it.
    mpPrevSibling->mpNextSibling = nullptr;
    mpPrevSibling = nullptr;
    mpParentNode->mpFirstChild = this;
    for (CPymDomNode* n = first; n; n = n->mpNextSibling) n->mpParentNode = nullptr;
    deleteList(first);
}

bool CPymDomNode::nameIs(const PymChar* name) const { return name && UStrCmp(mName.get(), name) == 0; }

void CPymDomNode::appendChild(CPymDomNode* pNode) {
    if (!PYM_CHECK(pNode, "pNode")) return;
    PYM_CHECK(!getCanStreamClose(), "!getCanStreamClose()");
    // A node that is linked elsewhere would end up in two lists and be freed twice.
    if (!PYM_CHECK(pNode->mpParentNode == nullptr, "pNode->mpParentNode == NULL") ||
        !PYM_CHECK(pNode != this, "pNode != pNew"))
        return;
    // The parent owns the node from here on. A node refused above stays with the caller.
    pNode->mpParentNode = this;
    pNode->mpPrevSibling = mpLastChild;
    pNode->mpNextSibling = nullptr;
    if (mpLastChild) mpLastChild->mpNextSibling = pNode;
    else mpFirstChild = pNode;
    mpLastChild = pNode;
}

// Also works on a node without a parent, which builds a loose sibling list. The new node must be
// fully unlinked, since its old links are overwritten.
void CPymDomNode::insertAfter(CPymDomNode* pNew) {
    if (!PYM_CHECK(pNew, "pNode")) return;
    if (!PYM_CHECK(pNew != this, "pNode != pNew") ||
        !PYM_CHECK(pNew->mpParentNode == nullptr, "pNode->mpParentNode == NULL") ||
        !PYM_CHECK(pNew->mpNextSibling == nullptr, "pNode->mpNextSibling == NULL") ||
        !PYM_CHECK(pNew->mpPrevSibling == nullptr, "pNode->mpPrevSibling == NULL"))
        return;
    pNew->mpParentNode = mpParentNode;
    pNew->mpPrevSibling = this;
    pNew->mpNextSibling = mpNextSibling;
    if (mpNextSibling) mpNextSibling->mpPrevSibling = pNew;
    else if (mpParentNode) mpParentNode->mpLastChild = pNew;
    mpNextSibling = pNew;
}

// The node keeps its children, and the caller becomes its owner.
void CPymDomNode::detach() {
    if (mpPrevSibling) mpPrevSibling->mpNextSibling = mpNextSibling;
    else if (mpParentNode) mpParentNode->mpFirstChild = mpNextSibling;
    if (mpNextSibling) mpNextSibling->mpPrevSibling = mpPrevSibling;
    else if (mpParentNode) mpParentNode->mpLastChild = mpPrevSibling;
    mpParentNode = mpPrevSibling = mpNextSibling = nullptr;
}

void CPymDomNode::replace(CPymDomNode* old) {
    if (!PYM_CHECK(old, "pNode") || !PYM_CHECK(old != this, "pNode != pNew")) return;
    // Must come before the old node's links are read, as this node may be its neighbour. If B
    // replaces A in the list A, B, detaching first leaves A without a next sibling; read earlier,
    // that link would make B its own successor. It also lets a child replace its parent without
    // being deleted with it.
    detach();
    mpParentNode = old->mpParentNode;
    mpPrevSibling = old->mpPrevSibling;
    mpNextSibling = old->mpNextSibling;
    if (mpPrevSibling) mpPrevSibling->mpNextSibling = this;
    else if (mpParentNode) mpParentNode->mpFirstChild = this;
    if (mpNextSibling) mpNextSibling->mpPrevSibling = this;
    else if (mpParentNode) mpParentNode->mpLastChild = this;
    // With its links cleared, the old node's destructor cannot reach the siblings that now follow
    // this node.
    old->mpParentNode = old->mpPrevSibling = old->mpNextSibling = nullptr;
    delete old;
}

CPymDomNode* CPymDomNode::findDescendant(const PymChar* name) {
    const PymChar* names[] = {name, nullptr};
    return findDescendant(names);
}

// The tree order decides, not the order of the names: the first element that matches any of them
// is returned. A starting node that is no element is not compared, but its children are searched.
CPymDomNode* CPymDomNode::findDescendant(const PymChar* const* names) {
    // Depth-first without recursion: deep trees come from nested tables and sections.
    std::vector<CPymDomNode*> stack{this};
    while (!stack.empty()) {
        CPymDomNode* n = stack.back();
        stack.pop_back();
        if (n->mType == kElement) {
            for (const PymChar* const* p = names; *p; ++p) {
                if (n->nameIs(*p)) return n;
            }
        }
        std::vector<CPymDomNode*> children;
        for (CPymDomNode* c = n->mpFirstChild; c; c = c->mpNextSibling) {
            if (c->mType == kElement) children.push_back(c);
        }
        // Pushed in reverse, so that the first child is popped next and its whole subtree is
        // visited before the second child.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return nullptr;
}

// Moves the named children to the front in the order of names and keeps the relative order
// otherwise. Names b, a turn the children a1, x, b1, a2 into b1, a1, a2, x. The names must differ,
// because a child collected twice would be linked twice.
void CPymDomNode::reorderChildren(const PymChar* const* names) {
    std::vector<CPymDomNode*> front, rest;
    for (const PymChar* const* p = names; *p; ++p) {
        for (CPymDomNode* c = mpFirstChild; c; c = c->mpNextSibling) {
            if (c->nameIs(*p)) front.push_back(c);
        }
    }
    for (CPymDomNode* c = mpFirstChild; c; c = c->mpNextSibling) {
        bool listed = false;
        for (CPymDomNode* f : front) listed = listed || f == c;
        if (!listed) rest.push_back(c);
    }
    front.insert(front.end(), rest.begin(), rest.end());
    // Relinking starts after both vectors are filled, since collecting them walks the old sibling
    // links.
    CPymDomNode* prev = nullptr;
    for (CPymDomNode* c : front) {
        c->mpPrevSibling = prev;
        c->mpNextSibling = nullptr;
        if (prev) prev->mpNextSibling = c;
        prev = c;
    }
    mpFirstChild = front.empty() ? nullptr : front.front();
    mpLastChild = prev;
}

std::uint32_t CPymDomNode::countSiblings(const CPymDomNode* from) {
    std::uint32_t n = 0;
    for (; from; from = from->mpNextSibling) ++n;
    return n;
}

// Counts from zero, so n = 0 gives the starting node; past the end the result is null.
CPymDomNode* CPymDomNode::nthSibling(CPymDomNode* from, std::uint32_t n) {
    for (; from && n; --n) from = from->mpNextSibling;
    return from;
}

CPymDomNode* CPymDomNode::nthNamedSibling(CPymDomNode* from, const PymChar* name, std::uint32_t n) {
    for (; from; from = from->mpNextSibling) {
        // n drops only on a matching name: for p, r, p and n = 1 the second p is returned.
        if (from->nameIs(name) && n-- == 0) return from;
    }
    return nullptr;
}

// ---- node kinds ------------------------------------------------------------------------

CPymDomAttribute::CPymDomAttribute(const PymChar* name, const PymChar* value, int valueLength)
    : CPymDomNode(kAttribute) {
    mName.set(name, -1);
    mValue.set(value, valueLength);
    // The node is complete once built; canStreamClose makes the check in appendChild() fail if a
    // child is added to it.
    mFlags = canStreamOpen | canStreamClose;
}

CPymDomText::CPymDomText(const PymChar* value, int valueLength) : CPymDomNode(kText) {
    mValue.set(value, valueLength);
    mFlags = canStreamOpen | canStreamClose;
}

void CPymDomText::writeStart(CPymXmlWriter& writer) { writer.characters(mValue.get(), mValue.length()); }

CPymDomComment::CPymDomComment(const PymChar* value, int valueLength) : CPymDomNode(kComment) {
    mValue.set(value, valueLength);
    mFlags = canStreamOpen | canStreamClose;
}

void CPymDomComment::writeStart(CPymXmlWriter& writer) {
    static const PymChar lf[] = u"\n";
    if (mFlags & newlineBefore) writer.rawText(lf, 1);
    writer.comment(mValue.get());
}

// Starts without canStreamClose, as children are still to be appended.
CPymDomDocument::CPymDomDocument() : CPymDomNode(kDocument) { mFlags = canStreamOpen; }

CPymDomElement::CPymDomElement(const PymChar* name) : CPymDomNode(kElement) { mName.set(name, -1); }

CPymDomElement::~CPymDomElement() {
    CPymDomAttribute* first = mpAttributes;
    mpAttributes = nullptr;
    deleteList(first);
}

// A transparent element never gets tags; one with omitIfEmpty loses them while it has neither
// children nor attributes.
bool CPymDomElement::omitted() const {
    return (mFlags & transparent) || ((mFlags & omitIfEmpty) && !mpFirstChild && !mpAttributes);
}

void CPymDomElement::writeStart(CPymXmlWriter& writer) {
    static const PymChar lf[] = u"\n";
    if (omitted()) return;
    if (mFlags & newlineBefore) writer.rawText(lf, 1);
    CPymDomAttributeList list(this);
    writer.startElement(mName.get(), list);
    mStartWritten = true;
}

void CPymDomElement::writeEnd(CPymXmlWriter& writer) {
    // Goes by what was written and does not ask omitted() again, as releaseWritten() may have
    // emptied the element since its start tag.
    if (!mStartWritten) return;
    writer.endElement(mName.get());
    mStartWritten = false;
}

// The base class knows nothing of the attribute list, so it is freed here. The start tag must be
// out by then, because writeStart() reads the attributes.
void CPymDomElement::releaseWritten() {
    if (!getReleaseWritten()) return;
    CPymDomAttribute* first = mpAttributes;
    mpAttributes = nullptr;
    deleteList(first);
    CPymDomNode::releaseWritten();
}

void CPymDomElement::addAttribute(const PymChar* name, const PymChar* value, int valueLength) {
    addAttribute(new CPymDomAttribute(name, value, valueLength));
}

// Takes ownership and keeps the order of addition. Names are not compared, so a duplicate is
// stored too, and findAttribute() returns the earlier one.
void CPymDomElement::addAttribute(CPymDomAttribute* pAttribute) {
    PYM_CHECK(!getCanStreamOpen(), "!getCanStreamOpen()");
    if (!PYM_CHECK(pAttribute->mpParentNode == nullptr, "pAttribute->mpParentNode == NULL")) return;
    pAttribute->mpParentNode = this;
    if (!mpAttributes) {
        mpAttributes = pAttribute;
        return;
    }
    CPymDomNode* last = mpAttributes;
    while (last->mpNextSibling) last = last->mpNextSibling;
    last->mpNextSibling = pAttribute;
    pAttribute->mpPrevSibling = last;
}

CPymDomAttribute* CPymDomElement::findAttribute(const PymChar* name) const {
    for (CPymDomNode* a = mpAttributes; a; a = a->getNextSibling()) {
        if (a->nameIs(name)) return static_cast<CPymDomAttribute*>(a);
    }
    return nullptr;
}

// Unlinks by hand because detach() would update the parent's child list, while attributes hang on
// mpAttributes. The links are cleared before the delete so that the attributes after this one
// survive.
void CPymDomElement::removeAttribute(const PymChar* name) {
    CPymDomAttribute* a = findAttribute(name);
    if (!a) return;
    if (a == mpAttributes) mpAttributes = static_cast<CPymDomAttribute*>(a->mpNextSibling);
    if (a->mpPrevSibling) a->mpPrevSibling->mpNextSibling = a->mpNextSibling;
    if (a->mpNextSibling) a->mpNextSibling->mpPrevSibling = a->mpPrevSibling;
    a->mpParentNode = a->mpPrevSibling = a->mpNextSibling = nullptr;
    delete a;
}

CPymDomWriterNode::CPymDomWriterNode(CPymConverter* object) : CPymDomNode(kWriterObject), mpObject(object) {
    mFlags = canStreamOpen;
}

CPymDomWriterNode::~CPymDomWriterNode() {
    if (mOwnsObject) delete mpObject;
}

// Runs at most once. The node gives up the object before the call, so its destructor will not
// delete it and getObject() returns null from then on.
void CPymDomWriterNode::writeStart(CPymXmlWriter& writer) {
    if (!mOwnsObject || !mpObject) return;
    mOwnsObject = false;
    CPymConverter* object = mpObject;
    mpObject = nullptr;
    writer.writeObject(object);
}

// ---- CPymDomAttributeList --------------------------------------------------------------

std::uint32_t CPymDomAttributeList::getLength() const { return mpElement->countAttributes(); }

// Walks the list from its head for each index; an index past the end gives null.
const PymChar* CPymDomAttributeList::getName(std::uint32_t index) const {
    CPymDomNode* a = CPymDomNode::nthSibling(mpElement->getFirstAttribute(), index);
    return a ? a->getName() : nullptr;
}

// Null means that the attribute is absent; one with an empty value gives a pointer to an empty
// string.
const PymChar* CPymDomAttributeList::getValue(const PymChar* name) const {
    CPymDomAttribute* a = mpElement->findAttribute(name);
    return a ? a->getValue() : nullptr;
}

const PymChar* CPymDomAttributeList::getValue(std::uint32_t index) const {
    CPymDomNode* a = CPymDomNode::nthSibling(mpElement->getFirstAttribute(), index);
    return a ? a->getValue() : nullptr;
}
