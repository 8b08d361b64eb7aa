#pragma once
// Rich text for the exporter: a note's font table, the record stream over composite
// items, the record-walking converter base and the rich-text converter.
//
// Records come from stored notes and may be damaged: every read goes through the
// converter's record readers, which answer zero past the end of a record or value.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/exporter/pymo/datastr.h"

class CPymDomNode;
class CPymDocumentCursor;
class CPymElementCursor;
class Base64Encoder;

// ---- font table ------------------------------------------------------------------------

class PVO_EXPORT FontTable {
public:
    struct Face {
        std::uint8_t number = 0;
        std::uint8_t family = 0;
        char name[33] = {};
    };

    // Fills the table from the note's "$Fonts" and puts that item on the document's filter.
    void LoadFontTable(ZNOTEHANDLE note, CPymDocumentCursor* document);
    // The face's name (GMBCS for table faces), or null.
    const char* FindFaceName(std::uint8_t face) const;
    std::uint16_t Count() const { return static_cast<std::uint16_t>(mFaces.size()); }

    static void HideElement(CPymElementCursor& element);
    // Whether any attribute was written; an element that got one is no longer transparent.
    bool WriteFontAttributes(CPymElementCursor& element, std::uint32_t fontId) const;
    static bool WriteFontColor(CPymElementCursor& element, const ZCOLOR_VALUE& color);

private:
    std::vector<Face> mFaces;
};

// ---- record stream ---------------------------------------------------------------------

// Refuses as damaged in that note and item a composite value (the records after its type
// word, borrowed) whose records are cut short or run past it, as CdStream does; for values
// written as they are stored, without reading the records' contents.
PVO_EXPORT void PymCheckRecordFraming(ZNOTEHANDLE note, std::string_view item, const unsigned char* records,
                                      std::uint32_t length);

class PVO_EXPORT CdStream {
public:
    CdStream(ZNOTEHANDLE note, const char* itemName);
    CdStream(ZNOTEHANDLE note, ZBLOCKID item);
    ~CdStream();
    CdStream(const CdStream&) = delete;
    CdStream& operator=(const CdStream&) = delete;

    int NextRecord(const unsigned char** position, std::uint16_t* signature, std::uint32_t* length);
    void GetCurrent(const unsigned char** position, std::uint16_t* signature, std::uint32_t* length) const;
    // Bytes of the current value from the current record on (a record's length may claim more).
    std::uint32_t Available() const { return mEnd - mRecord; }
    void Unlock();
    // "cd #%d; item NAME" and "(%d)" from the second item on; the buffer holds name + 32.
    int FormatLocation(char* buffer) const;
    const char* ItemName() const { return mName; }
    std::uint16_t ItemNameLength() const { return mNameLength; }

private:
    void Lock();
    bool NextItem();

    ZNOTEHANDLE mhNote;
    ZBLOCKID mItem{};
    ZBLOCKID mValue{};
    std::uint32_t mValueLength = 0;
    const unsigned char* m_plockValue = nullptr;  // the first record of the locked value
    char mName[256] = {};                         // the longest item name the store takes, and its terminator
    std::uint16_t mNameLength = 0;
    std::int32_t mOccurrence = 1;
    std::int32_t mIndex = -1;
    // Offsets into the locked value: current record, next record, end.
    std::uint32_t mRecord = 0;
    std::uint16_t mSignature = 0;
    std::uint32_t mLength = 0;
    std::uint32_t mNext = 0;
    std::uint32_t mEnd = 0;
    std::uint32_t mEndFlag = 0;
};

// ---- converter base --------------------------------------------------------------------

class PVO_EXPORT CdConverter {
public:
    CdConverter(ZNOTEHANDLE note, CdStream* stream, CPymElementCursor* parent);
    CdConverter() = default;
    virtual ~CdConverter();
    CdConverter(const CdConverter&) = delete;
    CdConverter& operator=(const CdConverter&) = delete;

    virtual void Run();
    virtual void ConvertRecord() = 0;

    void SetNote(ZNOTEHANDLE note);
    void SetStream(CdStream* stream);
    void SetParent(CPymElementCursor* parent);

    int NextRecord();
    void DumpRecord(CPymElementCursor& parent);
    void WriteTargetFrameCode(CPymElementCursor& element);
    // The current record is an event record: a code element under the parent, its text
    // taken from the blob-part records that follow.
    void WriteEventCode(CPymElementCursor& parent);
    // Ends the export at a damaged record, naming the note and the item it is in.
    [[noreturn]] void RefuseDamaged() const;

protected:
    std::uint32_t ExportFlags() const;
    CPymDocumentCursor& Doc() const;

    // The current record, bounded: readers answer 0 past its end.
    std::uint32_t RecordSize() const { return mAvail; }
    std::uint8_t R8(std::uint32_t offset) const;
    std::uint16_t R16(std::uint32_t offset) const;
    std::uint32_t R32(std::uint32_t offset) const;
    ZCOLOR_VALUE RColor(std::uint32_t offset) const;
    // Bytes from offset on, at most want (fewer when the record ends first).
    const char* RBytes(std::uint32_t offset, std::uint32_t want, std::uint32_t* got) const;
    // A code element holding the compiled formula found at offset (length bytes).
    void WriteCode(CPymElementCursor& parent, const PymChar* event, std::uint32_t offset, std::uint32_t length);

    ZNOTEHANDLE mhNote = 0;
    CdStream* mpCdStr = nullptr;
    CPymElementCursor* mpParent = nullptr;
    const unsigned char* mpRecord = nullptr;
    std::uint16_t mSignature = 0;
    std::uint32_t mLength = 0;
    std::uint32_t mAvail = 0;
    FontTable mFonts;
};

// ---- the rich-text converter -----------------------------------------------------------

class PVO_EXPORT RichTextConverter : public CdConverter {
public:
    RichTextConverter(ZNOTEHANDLE note, CdStream* stream, CPymElementCursor* parent);
    ~RichTextConverter() override;

    void Run() override;
    void ConvertRecord() override;
    virtual void SetPromoteName(const PymChar* name) { mpPromoteName = name; }
    void SetPromoteList(const PymChar* const* names) { mpPromoteList = names; }
    bool Unsupported() const { return mUnsupported != 0; }

    // Flows: where paragraphs and text go.
    void PushFlow(CPymDomNode* element);
    void PushTextFlow(CPymDomNode* element);
    void PopFlow();
    void SetTextParent(CPymDomNode* element);
    void SetSuppressed(std::uint32_t bit);
    bool IsSuppressed() const;
    std::uint16_t TopBeginSignature() const { return mBeginEnd.empty() ? 0 : mBeginEnd.back(); }

    int EnsureParagraph();
    int EnsureRun();
    void ApplyFont(std::uint32_t fontId);

private:
    struct Flow {
        CPymDomNode* pParParent = nullptr;
        CPymDomNode* pTextParent = nullptr;
        std::uint32_t flags = 0;
        std::uint16_t lastDef = 0xFFFF;
    };
    struct ParDef;
    struct Table;
    enum ParState : std::uint32_t { kNone = 0, kBeforeFirst = 1, kBreakPending = 2, kOpening = 3, kInside = 4 };

    Flow* CurrentFlow();
    CPymDomNode* ParParent();
    CPymDomNode* TextParent();
    CPymDomNode* NewChild(CPymDomNode* parent, const PymChar* name);
    void Unknown();
    void WriteUnknownHex(CPymElementCursor& element, const PymChar* name, std::uint32_t value);
    void WriteText(CPymElementCursor& element, const PymChar* name, std::uint32_t offset, std::uint32_t length);

    // begin/end brackets and hotspots
    void OnBegin();
    void OnEnd();
    void OnHotspotBegin();
    void OnHotspotEnd();
    int CurrentHotspotCategory() const;
    void WriteGenericBegin(std::uint16_t type);
    void WriteGenericEnd();
    void OnHtmlAttributes();
    void DispatchHotspotRecord(std::uint16_t top);

    // buttons, attachment and subform references
    void OpenButton(std::uint32_t flags, std::uint16_t dataLength);
    void CloseButton();
    void OnButton();
    void OnButtonColor();
    void OpenAttachmentRef(std::uint16_t dataLength);
    void CloseAttachmentRef();
    bool TakeCaption();
    void OpenSubformRef(std::uint32_t flags, std::uint16_t dataLength);
    void CloseSubformRef();

    // fields
    bool BeginField();
    void EndField();
    CPymElementCursor* GetKeywords(bool create);
    void OnFieldControl();
    void OnFieldExtension2();
    void OnFieldExtension();
    void OnField();

    // pictures and horizontal rules
    void OnGraphic();
    void EndPicture();
    void ClosePendingPicture();
    void ClosePicture();
    void OnBitmapHeader();
    void OnPictureDataHeader();
    void OnPictureData();
    void OnImageHeader();
    void OnImageSegment();
    void OnImageResource();
    CPymDomNode* NewPictureData(const PymChar* name);
    void OnRuleBegin();
    void OnRuleEnd();
    void OnRule();
    void OnRuleColor();

    // paragraphs
    void OnParDef();
    void OnParRef();
    void OnParBreak();
    void OnHideWhen();
    void OnFormulaRef();
    void OpenParagraph();
    void CloseParagraph();
    void EndOfFlow();
    void GrantBreak() { ++mBreakCredit; }
    ParDef* FindParDef(std::uint16_t id);
    ParDef* CurrentParDef();
    void WriteParDef(ParDef& def);
    void WriteMargins(const ParDef& def, CPymElementCursor& element, std::uint16_t defaultLeft,
                      std::uint16_t defaultRight);

    // runs
    void OnText();
    void OnFontChange();
    void OnRunColor();
    void EndRun();
    void OpenComputedText(std::uint32_t flags, std::uint16_t dataLength, std::uint32_t dataOffset);
    void CloseComputedText();
    void WriteHtmlAttributes(CPymDomNode* element, bool withName);

    // tables
    Table* CurrentTable();
    void OpenTable();
    void OnTableBegin();
    void OnTablePrefs();
    void WriteTableMargins(CPymElementCursor& table, std::uint16_t leftMargin);
    void OnTableCell();
    void OnTableEnd();
    void OnCellRecord();
    void ReleaseCell(Table& t);

    // sections, borders, captions
    void OpenSection();
    void EndSection();
    void OnSection();
    void OnSectionTitleColor();
    void ClosePendingSections();
    void WriteSectionField();
    void WriteBorder(CPymDomNode* element);

    // links
    void OnLinkBegin();
    void OnLinkEnd();
    void OnDocLink(bool inlineTarget);
    void OnAnchor();
    void OnTargetFrame();
    void OnResourceLink();
    void OpenResourceLinkHotspot(std::uint32_t flags);
    void CloseResourceLinkHotspot();
    void OpenUrlHotspot(std::uint32_t flags, std::uint16_t dataLength, std::uint32_t dataOffset);
    void CloseUrlHotspot();
    bool FindLinkTarget(std::uint16_t index, unsigned char target[40]);
    void WriteLinkTarget(const unsigned char target[40]);
    void WriteLink(const unsigned char target[40], std::uint32_t areaOffset, std::uint32_t areaLength);
    void MarkUnresolved(bool on);
    // A new element under the text parent, in a paragraph and outside any run; null when
    // the flow is suppressed.
    CPymDomNode* NewInline(const PymChar* name);
    bool OpenHotspotLink(std::uint32_t flags);

    CPymDomNode* mpRichText = nullptr;
    std::vector<std::unique_ptr<ParDef>> mParDefs;
    std::vector<Flow> mFlows;

    CPymDomNode* mpRun = nullptr;
    std::uint32_t mRunFlags = 0;  // bit 0 HTML mode, bit 1 font written
    std::unique_ptr<CPymElementCursor> mpCompText;
    // The computed text once its text record has placed it: the HTML record after it
    // still belongs to it, up to the hotspot's end.
    CPymDomNode* mpPlacedCompText = nullptr;

    CPymDomNode* mpPar = nullptr;
    std::uint32_t mParState = kBeforeFirst;
    std::uint16_t mParId = 0xFFFF;
    std::uint32_t mBreakCredit = 0;
    bool mRefBeforeFirst = false;
    std::uint32_t mParFlags = 0;  // bit 0: the next paragraph is a section title

    std::vector<std::unique_ptr<Table>> mTables;
    std::vector<CPymDomNode*> mSections;
    // Whether each open section has had its section record, which gives its title.
    std::vector<bool> mSectionTitled;
    std::uint32_t mPendingSectionCloses = 0;
    struct Hotspot {
        std::uint16_t signature;
        std::uint16_t type;
        std::uint32_t flags;
    };
    std::vector<Hotspot> mHotStack;
    std::vector<std::uint16_t> mBeginEnd;

    CPymDomNode* mpLink = nullptr;
    bool mInRcLink = false;

    CPymDomNode* mpButton = nullptr;
    CPymDomNode* mpFile = nullptr;
    bool mFileCaptioned = false;  // the attachment reference has had its first text record
    CPymDomNode* mpPicture = nullptr;
    CPymDomNode* mpPictureData = nullptr;
    std::unique_ptr<CPymElementCursor> mpPictureCursor;
    std::unique_ptr<Base64Encoder> mpEncoder;
    bool mPictureBracketed = false;
    bool mImageOpen = false;       // an image header began the picture's data
    std::uint64_t mImageLeft = 0;  // of the data size that header gives, the bytes not yet met
    CPymDomNode* mpRule = nullptr;

    std::unique_ptr<CPymElementCursor> mpField;
    std::unique_ptr<CPymElementCursor> mpKeywords;
    std::uint32_t mFieldFlags = 0;  // bit 0: the date-time format omits this year
    std::uint16_t mControlHeight = 0, mControlWidth = 0, mControlFlags = 0;

    const PymChar* mpPromoteName = nullptr;
    const PymChar* const* mpPromoteList = nullptr;
    std::uint32_t mUnsupported = 0;
};
