#pragma once
// Text runs: a stretch of text in one font, stored as one text record (0xFF85) that may
// be preceded by an effect record (extended styles) and framed, together with a colour
// record, by begin and end records. Characters are addressed by character positions:
// handles on the run with a 1-based offset, which the run keeps track of so that they
// move with the text.

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/cppapi/vkcolor.h"
#include "toolkit/richtext/vkrtobj.h"

class VkStylizedTextBody;

inline constexpr std::uint32_t VKRT_DEFAULT_FONT_ID = 0x0A000001u;
inline constexpr std::uint32_t VKRT_TEXT_RUN_LIMIT = 40960;
inline constexpr std::uint32_t VKRT_TEXT_RUN_WARNING = 20480;
inline constexpr VKSTATUS VKERR_TEXT_RUN_TOO_LONG = 0xC00000E2u;
inline constexpr VKSTATUS VKWARN_TEXT_RUN_LONG = 0xD000014Bu;
// The text bytes one run can hold: its record (an 8-byte header, the text, a pad byte
// after an odd length) stays within the limit.
inline constexpr bool VkRTTextFitsRun(std::uint64_t bytes) { return 8 + bytes + (bytes & 1u) <= VKRT_TEXT_RUN_LIMIT; }

class PVO_EXPORT VkStylizedText : public VkRTContainer {
public:
    VkStylizedText() = default;
    VkStylizedText(const VkStylizedText& other) : VkRTContainer(other) {}
    explicit VkStylizedText(const VkString& text);
    // Shares the object's body without testing its type.
    explicit VkStylizedText(const VkRTObject& object);
    explicit VkStylizedText(VkStylizedTextBody* body);
    VkStylizedText& operator=(const VkStylizedText& other);

    VKCLASSID GetClassID() const override { return VKCLASSID_STYLIZEDTEXT; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;

    VKSTATUS Append(const VkString& text, bool convert);
    std::uint32_t GetTextLength() const;
    std::uint32_t GetCharacterCount() const;
    VKSTATUS Split(std::uint32_t position);
    std::uint32_t GetFontID() const;
    VKSTATUS SetFontID(std::uint32_t fontID);
    VKSTATUS SetColor(const VkColor& color);
    VKSTATUS GetFontStyle(VkFontStyle* out) const;
    VKSTATUS SetFontStyle(const VkFontStyle& style);

    VkStylizedTextBody* GetStylizedTextBody() const;

private:
    VkStylizedTextBody* CheckedBody() const;
};

class PVO_EXPORT VkStylizedTextBody : public VkRTContainerBody {
public:
    // A run with an empty text record.
    explicit VkStylizedTextBody(std::uint16_t signature = 0xFF85);
    // Over a stored text record; effect: the 0xFFC3 record read before it, or null.
    VkStylizedTextBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size,
                       const VkRTObject* effect = nullptr);
    explicit VkStylizedTextBody(const VkString& text);
    ~VkStylizedTextBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_STYLIZEDTEXTBODY; }
    VkStylizedTextBody* AsStylizedText() override { return this; }
    VKSTATUS Close() override;
    VKSTATUS AddChild(const VkRTObject& object) override;
    VKSTATUS SetFirstChild(const VkRTObject& object) override;
    VKSTATUS RemoveAllChildren() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    // Coming from another note, a face of that note's font table is entered in the
    // target note's table and the run takes its number there.
    VKSTATUS CopyNoteData(const VkRichText& source, const VkRichText& target) override;
    bool IsLastReference() const override;
    VKSTATUS GetFirstChildOfType(std::uint32_t type, VkRTObject* out) override;
    VKSTATUS GetLastChildOfType(std::uint32_t type, VkRTObject* out) override;
    std::uint32_t GetSize() override;
    VKSTATUS GetText(VkString* out) override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;
    VKSTATUS TrimToRange(const VkRTObject& start, const VkRTObject& end, VkRTObjectBody* source,
                         const VkRTObject* insertionPoint) override;
    void AttachCharacter(VkRTObject* position) override;
    void DetachCharacter(VkRTObject* position) override;

    VKSTATUS GetStartCursor(VkRTCursor* cursor) override;
    VKSTATUS GetEndCursor(VkRTCursor* cursor) override;
    // The text goes in at the cursor, which then stands after it.
    using VkRTContainerBody::Insert;
    VKSTATUS Insert(const VkString& text, VkRTCursor& cursor, bool convert);
    VKSTATUS GetTextInRange(const VkRTCursor& start, const VkRTCursor& end, VkString* out);

    bool CanInsert(std::uint32_t type) const override;
    VKSTATUS EnsureTextAroundParagraphStyle(bool, bool, VkRTCursor*) override { return 0; }
    VKSTATUS GetFontStyle(VkFontStyle* out) const;
    // Merges every part of the style into the run's and applies its colour.
    VKSTATUS SetFontStyle(const VkFontStyle& style);
    VKSTATUS SetFontStyleAt(const VkRTCursor& cursor, const VkFontStyle& style) override;
    VKSTATUS SetFontStyleRange(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                               std::uint32_t mask) override;
    // p characters are kept in front of the text (p = 0 puts it first).
    VKSTATUS InsertText(std::uint32_t position, const VkString& text);
    VKSTATUS AppendText(const VkString& text, bool convert);
    VKSTATUS SetText(const VkString& text, bool convert) override;
    // Character `position` and what follows move into a new run placed after this one.
    VKSTATUS Split(std::uint32_t position);
    // The characters first..last (1-based, inclusive); first > last gives an empty text.
    VKSTATUS GetCharacters(std::uint32_t first, std::uint32_t last, VkString* out);
    std::uint32_t GetTextLength();
    std::uint32_t GetCharacterCount();
    std::uint32_t GetCharacterPositionCount() const { return std::uint32_t(RTChars.size()); }

    std::uint32_t GetFontID() const { return FontID; }
    VKSTATUS SetFontID(std::uint32_t fontID);
    const VkColor& GetColor() const { return Color; }
    VKSTATUS ApplyColor(const VkColor& color);
    VKSTATUS SetColorRecord(const VkRTObject* record);
    bool HasColorRecord() const { return !ColorRecord.IsNull(); }

private:
    // The text bytes as stored (behind the 8-byte header, without the pad byte).
    std::vector<char> ReadText();
    void WriteRecord(const char* text, std::uint32_t length);
    VKSTATUS SetRGBColor(const VkColor& color);
    void RemoveColor();
    VKSTATUS CopyColorFrom(VkStylizedTextBody* other);
    void ReleaseCharacters();
    void SetPaletteColor(const VkColor& color);

    std::uint32_t FontID = VKRT_DEFAULT_FONT_ID;
    VkColor Color;
    std::vector<VkRTObject*> RTChars;
    VkRTObject ColorRecord;
    // The character count of the text as it stood at CountRevision: cursors ask for it at
    // every step, and counting reads and walks the whole text.
    std::uint32_t CharacterCount = 0;
    std::uint64_t CountRevision = 0;
    bool CountKnown = false;
};

// GMBCS helpers over stored text (zero bytes are characters here).
PVO_EXPORT std::uint32_t VkRTCountCharacters(const char* text, std::uint32_t length);
// Bytes of the first count characters (all bytes when the text has fewer).
PVO_EXPORT std::uint32_t VkRTCharacterBytes(const char* text, std::uint32_t length, std::uint32_t count);

// A text made of the texts of consecutive runs, each segment remembering its run, so that
// a place in the joined text can be traced back to a run and an offset in it. Positions
// count characters from 0.
class PVO_EXPORT VkTextRunList {
public:
    struct Segment {
        VkStylizedText Run;
        VkString Text;
        std::uint32_t CharacterCount = 0;
    };

    void Append(const VkStylizedText& run, const VkString& text);
    void Prepend(const VkStylizedText& run, const VkString& text);
    void Clear();
    // The segment holding the position (the previous result when none does).
    const Segment* Locate(std::uint32_t position);
    std::uint32_t GetSegmentOffset() const { return SegmentOffset; }
    const Segment* GetFirst() const { return Segments.empty() ? nullptr : &Segments.front(); }
    const Segment* GetLast() const { return Segments.empty() ? nullptr : &Segments.back(); }
    std::uint32_t GetCharacterCount() const { return std::uint32_t(Characters.size()); }
    // From *position on (backwards: at or below it); 0xD000012F when not there.
    VKSTATUS FindCharacter(const std::string& character, std::uint32_t* position) const;
    VKSTATUS FindCharacterBackward(const std::string& character, std::uint32_t* position) const;
    VKSTATUS Find(const std::vector<std::string>& text, std::uint32_t* position) const;
    VKSTATUS IsAt(const std::vector<std::string>& text, std::uint32_t position) const;

    // A text cut into its characters.
    static std::vector<std::string> Split(const VkString& text);

private:
    std::vector<Segment> Segments;
    std::vector<std::string> Characters;
    std::size_t Located = 0;
    std::uint32_t SegmentOffset = 0;
};
