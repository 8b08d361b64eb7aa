#pragma once
// Cursors over the output tree, the streaming walker, the value makers, the item filter
// and the base64 encoder.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base64/base64.h"
#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/exporter/pymo/datastr.h"

class CPymDomNode;
class CPymDomElement;
class CPymXmlWriter;
class CPymConverter;
class CPymDocumentCursor;

// The items a note's item walk leaves out: names (ASCII case folded), name prefixes,
// item types and an item-flag mask.
class PVO_EXPORT ItemFilter {
public:
    bool IsExcluded(const char* name, std::uint16_t flags, std::uint16_t type) const;
    // Both store a copy; the names are short.
    void Add(const char* name) { AddCopy(name); }
    void AddCopy(const char* name);
    void AddPrefix(const char* prefix);
    void AddType(std::uint16_t type);
    void AddFlags(std::uint16_t mask) { mFlags |= mask; }

private:
    std::vector<std::string> mNames;
    std::vector<std::string> mPrefixes;
    std::vector<std::uint16_t> mTypes;
    std::uint16_t mFlags = 0;
};

// Flag tables of the makers; each table ends with an entry whose name is null. An empty
// name means: known, but not written.
struct PymFlagAttr {
    std::uint32_t flag;
    const PymChar* name;
};
struct PymLetterAttr {
    char chFlag;
    const PymChar* name;
};
struct PymWordFlagAttr {
    std::int32_t index;  // 0..9
    std::uint32_t flag;
    const PymChar* name;
};
struct PymEnumAttr {
    std::uint32_t value;
    const PymChar* name;
};
struct PymTripleAttr {
    std::uint32_t values[3];
    const PymChar* name;
};

// A length in twips as the language writes it: "0", "%din" or "%.4fin" (1440 an inch).
PVO_EXPORT std::string PymTwipsText(std::uint16_t twips);

// Letter sets: at most 32 letters of a value are examined.
PVO_EXPORT bool PymLetterIn(char letter, const char* set);
// The letters of value that are not in set.
PVO_EXPORT std::string PymLettersRemove(const char* value, const char* set);
// Same length, and every letter of a is in b.
PVO_EXPORT bool PymLettersSame(const char* a, const char* b);
PVO_EXPORT void PymLettersSplit(const char* value, const char* set, std::string* in, std::string* out);

class PVO_EXPORT CPymCursor {
public:
    virtual ~CPymCursor();
    CPymCursor(const CPymCursor&) = delete;
    CPymCursor& operator=(const CPymCursor&) = delete;

    CPymDomNode* getNode() const { return mpNode; }
    CPymDocumentCursor* getDocument() const { return mpDocument; }
    bool ownsNode() const { return (mFlags & kOwnsNode) != 0; }

protected:
    enum : std::uint32_t { kOwnsNode = 1 };
    CPymCursor(CPymDomNode* node, CPymDocumentCursor* document, bool owns)
        : mpNode(node), mpDocument(document), mFlags(owns ? std::uint32_t(kOwnsNode) : 0u) {}
    void release() { mFlags &= ~kOwnsNode; }
    friend class CPymElementCursor;
    CPymDomNode* mpNode;
    CPymDocumentCursor* mpDocument;
    std::uint32_t mFlags;
};

struct CPymUnattached {};

class PVO_EXPORT CPymElementCursor : public CPymCursor {
public:
    // A new child element of the parent's node.
    CPymElementCursor(CPymCursor& parent, const PymChar* name);
    // A new element not yet in the tree; the cursor owns it until it is linked.
    CPymElementCursor(CPymDocumentCursor& document, const PymChar* name, CPymUnattached);
    // An existing node.
    CPymElementCursor(CPymDocumentCursor& document, CPymDomNode* node);
    ~CPymElementCursor() override;

    CPymDomElement* element() const;
    // A cursor (to delete) on the n-th child element of that name, or null.
    CPymElementCursor* findChild(const PymChar* name, std::uint32_t n);
    void appendChild(CPymCursor& child);
    void insertAfter(CPymCursor& other);

    // Attributes. A null name appends to the attribute begun with startAttribute.
    void addAttribute(const PymChar* name, const PymChar* value, int length = -1);
    void addAttributeAscii(const PymChar* name, const char* value, int length = -1);
    void addAttributeGmbcs(const PymChar* name, const char* value, int length = -1);
    void startAttribute(const PymChar* name);
    void endAttribute();
    bool hasAttribute(const PymChar* name) const;
    void removeAttribute(const PymChar* name);
    std::uint32_t countAttributes() const;

    // Content.
    void addText(const PymChar* text, int length = -1);
    void addTextAscii(const char* text, int length = -1);
    void addTextGmbcs(const char* text, int length = -1);
    // GMBCS text whose zero bytes are line breaks: each becomes an empty "break" element.
    void addTextWithBreaks(const char* text, int length);
    void addComment(const char* text, int length, bool newlineBefore);
    void addNumberText(double number);

    // Tree editing.
    void hoist(const PymChar* name);
    void hoist(const PymChar* const* names);
    void reorderChildren(const PymChar* const* names);
    void setName(const PymChar* name);

    // Value makers: one text form for each kind of value.
    void writeBoolean(const PymChar* name, bool value);
    void writeHex(const PymChar* name, std::uint32_t value);
    void writeDecimal(const PymChar* name, std::int32_t value);
    // Two words, low word first: 16 upper-case hex digits, high word first.
    void writeNoteId(const PymChar* name, const std::uint32_t words[2]);
    // File part then note part, each low word first.
    void writeUnid(const PymChar* name, const std::uint32_t words[4]);
    void writeNumber(const PymChar* name, double value);
    void writeRatio(const PymChar* name, std::int32_t numerator, std::int32_t denominator);
    void writeTwips(const PymChar* name, std::uint16_t twips, std::uint16_t defaultValue);
    void writePercent(const PymChar* name, std::int16_t percent);
    void writeHundredthsPercent(const PymChar* name, std::int32_t hundredths);
    void writePoints(const PymChar* name, std::int32_t points);
    void writePixels(const PymChar* name, std::int32_t pixels, std::int32_t defaultValue);
    void writeBox(const PymChar* name, std::int32_t top, std::int32_t right, std::int32_t bottom, std::int32_t left,
                  std::int32_t defaultValue);
    void writeColorIndex(const PymChar* name, std::uint16_t index, std::uint16_t defaultValue);
    void writePaletteColor(const PymChar* name, std::uint16_t value, std::uint16_t defaultValue);
    // flags word, red, green, blue; a null default writes any colour.
    void writeColor(const PymChar* name, const ZCOLOR_VALUE& value, const ZCOLOR_VALUE* defaultValue = nullptr);

    std::uint32_t writeFlagsTrue(std::uint32_t value, const PymFlagAttr* table, const PymChar* leftover);
    void writeFlagsMasked(std::uint32_t value, std::uint32_t mask, const PymFlagAttr* table);
    void writeLetters(const char* value, const char* inverted, const PymLetterAttr* table, const PymChar* leftover);
    void writeWordFlagsList(const PymChar* name, const std::uint32_t words[10], const PymWordFlagAttr* table);
    void writeLettersList(const PymChar* name, const char* value, const PymLetterAttr* table);
    bool writeEnum(const PymChar* name, std::uint32_t value, const PymEnumAttr* table);
    bool writeTriple(const PymChar* name, const std::uint32_t values[3], const PymTripleAttr* table);

    // A formula child element holding the formula's text; a formula that cannot be shown
    // as text gets compiled='true' and its compiled bytes in base64 (at most available
    // bytes: a foreign block's header cannot be trusted for its length).
    void writeFormula(const void* compiled, std::uint32_t available);
    // Unless skipped: a code element with the event attribute, holding the formula.
    void writeCodeEvent(const PymChar* event, const void* compiled, std::uint32_t available, bool skip);
    // A child element holding a datetime element (dst='true' in daylight-saving time).
    void writeDatetime(const PymChar* elementName, const ZTIME& value);

    // Item values of a note. Each names the item as written in the filter given, else in
    // the document cursor's filter.
    // The item as text (at most 500 bytes) when it gives any; whether text was written.
    bool writeItemText(ZNOTEHANDLE note, const PymChar* name, const char* itemName, ItemFilter* filter = nullptr);
    // Nothing when the item reads as the default integer; false only when a number that
    // differs from the default cannot be read.
    bool writeItemNumber(ZNOTEHANDLE note, const PymChar* name, const char* itemName, std::int32_t defaultValue,
                         ItemFilter* filter = nullptr);
    // The universal id of a note-reference list of exactly one entry; whether written.
    bool writeItemNoteRef(ZNOTEHANDLE note, const PymChar* name, const char* itemName, ItemFilter* filter = nullptr);

private:
    bool requireElement() const;
    bool unknownValues() const;
    void writeUnknown(const PymChar* name, const char* text);
    CPymDomNode* mpStartedAttr = nullptr;
};

class PVO_EXPORT CPymWriterObjectCursor : public CPymCursor {
public:
    // A node that runs the converter (it takes it) when the output reaches it.
    CPymWriterObjectCursor(CPymCursor& parent, CPymConverter* object);
};

// The root of a converter's tree; it streams finished parts to the writer and frees them.
class PVO_EXPORT CPymDocumentCursor : public CPymCursor {
public:
    explicit CPymDocumentCursor(std::uint32_t exportFlags = 0);
    ~CPymDocumentCursor() override;

    std::uint32_t getExportFlags() const { return mExportFlags; }
    void setExportFlags(std::uint32_t flags) { mExportFlags = flags; }
    ItemFilter& getItemFilter() { return *mpItemFilter; }
    void resetItemFilter();

    void markCanStreamOpen(CPymCursor& cursor);
    void markCanStreamClose(CPymCursor& cursor);
    void beginStreaming(CPymXmlWriter& writer);
    void endStreaming();

private:
    bool step();
    bool advanceTo(CPymDomNode* node, bool inside);
    bool onPath(const CPymDomNode* node) const;
    void streamReady(CPymDomNode* node);

    std::uint32_t mExportFlags;
    ItemFilter* mpItemFilter;
    CPymXmlWriter* mpHandler = nullptr;
    CPymDomNode* mpOutCursor = nullptr;
    std::uint32_t mEntered = 0;
};

// Binary data as base64 text children of an element, in lines of 76 characters that
// start and end with a line feed; pieces of any size give the text of the whole.
class PVO_EXPORT Base64Encoder {
public:
    explicit Base64Encoder(CPymElementCursor& element) : mElement(element) {}
    void Encode(const void* data, std::uint32_t byteCount);
    void Finish();

private:
    void add(const std::string& text);
    CPymElementCursor& mElement;
    pvo::base64::Encoder mCodec{76};
};
