#pragma once
// The exporter's output tree: elements, attributes, text, comments, a document root and
// nodes that run a sub-conversion when the output reaches them. Text is UTF-16.

#include <cstddef>
#include <cstdint>

#include "platform/export.h"
#include "toolkit/exporter/pymo/datastr.h"

class CPymXmlWriter;
class CPymConverter;

// Texts of up to 19 units stay inline; longer ones take one heap block. Always terminated.
class PVO_EXPORT CPymShortString {
public:
    CPymShortString() = default;
    ~CPymShortString();
    CPymShortString(const CPymShortString&) = delete;
    CPymShortString& operator=(const CPymShortString&) = delete;

    // length -1: up to the terminating zero.
    void set(const PymChar* text, int length);
    void append(const PymChar* text, int length);
    const PymChar* get() const { return mpText; }
    std::uint32_t length() const { return mLength; }
    bool isInline() const { return mpText == mInline; }

private:
    PymChar mInline[20] = {};
    PymChar* mpHeap = nullptr;
    PymChar* mpText = mInline;
    std::uint32_t mLength = 0;
};

class PVO_EXPORT CPymDomNode {
public:
    enum NodeType : std::uint32_t {
        kElement = 0,
        kAttribute = 1,
        kText = 2,
        kComment = 4,
        kDocument = 5,
        kWriterObject = 7,
    };
    enum Flags : std::uint32_t {
        newlineBefore = 1,
        transparent = 2,
        omitIfEmpty = 4,
        canStreamOpen = 8,
        canStreamClose = 16,
    };

    // Destroys the child list and every node after this one in its sibling list.
    virtual ~CPymDomNode();
    // Nodes come and go by the million in an export: freed ones are kept for the next.
    static void* operator new(std::size_t size);
    static void operator delete(void* node, std::size_t size);
    CPymDomNode(const CPymDomNode&) = delete;
    CPymDomNode& operator=(const CPymDomNode&) = delete;

    virtual void writeStart(CPymXmlWriter& writer);
    virtual void writeEnd(CPymXmlWriter& writer);
    // Frees what the output has passed: the children and the siblings before this node.
    virtual void releaseWritten();

    void appendChild(CPymDomNode* child);
    void insertAfter(CPymDomNode* node);
    void detach();
    // This node takes the old node's place; the old node is deleted with its children.
    void replace(CPymDomNode* old);
    // This element if its name matches, else the first match depth-first.
    CPymDomNode* findDescendant(const PymChar* name);
    // names: a list ended by a null entry.
    CPymDomNode* findDescendant(const PymChar* const* names);
    void reorderChildren(const PymChar* const* names);
    void setName(const PymChar* text, int length = -1) { mName.set(text, length); }
    void appendValue(const PymChar* text, int length) { mValue.append(text, length); }

    NodeType getNodeType() const { return mType; }
    const PymChar* getName() const { return mName.get(); }
    const PymChar* getValue() const { return mValue.get(); }
    std::uint32_t getValueLength() const { return mValue.length(); }
    std::uint32_t getFlags() const { return mFlags; }
    void setFlags(std::uint32_t bits) { mFlags |= bits & 0x1F; }
    void clearFlags(std::uint32_t bits) { mFlags &= ~bits; }
    bool getCanStreamOpen() const { return (mFlags & canStreamOpen) != 0; }
    bool getCanStreamClose() const { return (mFlags & canStreamClose) != 0; }
    bool nameIs(const PymChar* name) const;

    CPymDomNode* getFirstChild() const { return mpFirstChild; }
    CPymDomNode* getLastChild() const { return mpLastChild; }
    CPymDomNode* getNextSibling() const { return mpNextSibling; }
    CPymDomNode* getPrevSibling() const { return mpPrevSibling; }
    CPymDomNode* getParent() const { return mpParentNode; }

    // Sibling lists, from a given node to the end.
    static std::uint32_t countSiblings(const CPymDomNode* from);
    static CPymDomNode* nthSibling(CPymDomNode* from, std::uint32_t n);
    static CPymDomNode* nthNamedSibling(CPymDomNode* from, const PymChar* name, std::uint32_t n);

    // Whether written nodes are freed (switched on once by the exporter's set-up).
    static void setReleaseWritten(bool on);
    static bool getReleaseWritten();

protected:
    explicit CPymDomNode(NodeType type) : mType(type) {}
    // Deletes a sibling list from first on, without recursing along it.
    static void deleteList(CPymDomNode* first);
    void deleteChildren();

    friend class CPymDomElement;
    NodeType mType;
    CPymShortString mName;
    CPymShortString mValue;
    CPymDomNode* mpFirstChild = nullptr;
    CPymDomNode* mpNextSibling = nullptr;
    CPymDomNode* mpParentNode = nullptr;
    CPymDomNode* mpLastChild = nullptr;
    CPymDomNode* mpPrevSibling = nullptr;
    std::uint32_t mFlags = 0;
};

class PVO_EXPORT CPymDomAttribute : public CPymDomNode {
public:
    CPymDomAttribute(const PymChar* name, const PymChar* value, int valueLength);
};

class PVO_EXPORT CPymDomText : public CPymDomNode {
public:
    CPymDomText(const PymChar* value, int valueLength);
    void writeStart(CPymXmlWriter& writer) override;
};

class PVO_EXPORT CPymDomComment : public CPymDomNode {
public:
    CPymDomComment(const PymChar* value, int valueLength);
    void writeStart(CPymXmlWriter& writer) override;
};

class PVO_EXPORT CPymDomDocument : public CPymDomNode {
public:
    CPymDomDocument();
};

class PVO_EXPORT CPymDomElement : public CPymDomNode {
public:
    explicit CPymDomElement(const PymChar* name);
    ~CPymDomElement() override;
    void writeStart(CPymXmlWriter& writer) override;
    void writeEnd(CPymXmlWriter& writer) override;
    void releaseWritten() override;

    void addAttribute(const PymChar* name, const PymChar* value, int valueLength);
    // Appends an attribute node made by the caller (it must have no parent).
    void addAttribute(CPymDomAttribute* attribute);
    CPymDomAttribute* findAttribute(const PymChar* name) const;
    void removeAttribute(const PymChar* name);
    CPymDomAttribute* getFirstAttribute() const { return mpAttributes; }
    std::uint32_t countAttributes() const { return countSiblings(mpAttributes); }

private:
    bool omitted() const;
    CPymDomAttribute* mpAttributes = nullptr;
    // The start tag went out, so the end tag must follow whatever was added since.
    bool mStartWritten = false;
};

class PVO_EXPORT CPymDomWriterNode : public CPymDomNode {
public:
    explicit CPymDomWriterNode(CPymConverter* object);
    ~CPymDomWriterNode() override;
    void writeStart(CPymXmlWriter& writer) override;
    CPymConverter* getObject() const { return mpObject; }
    bool ownsObject() const { return mOwnsObject; }

private:
    CPymConverter* mpObject;
    bool mOwnsObject = true;
};

// The writer's view of an element's attributes.
class PVO_EXPORT CPymDomAttributeList {
public:
    explicit CPymDomAttributeList(const CPymDomElement* element) : mpElement(element) {}
    virtual ~CPymDomAttributeList() = default;
    virtual std::uint32_t getLength() const;
    virtual const PymChar* getName(std::uint32_t index) const;
    virtual const PymChar* getValue(const PymChar* name) const;
    virtual const PymChar* getValue(std::uint32_t index) const;

private:
    const CPymDomElement* mpElement;
};
