#pragma once
// The rich-text item: a composite item of a note, held as one or more item values of the
// same name. The body reads the values into a tree of objects on first use, commits the
// tree into fresh blocks of at most 40,960 bytes and writes them back as the note's items.

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vkitem.h"
#include "toolkit/richtext/vkrtobj.h"

class VkRTCursor;
class VkLinks;
class VkParagraphStyle;
class VkRTAttachment;
class VkFontStyle;
class VkFontTable;

inline constexpr std::uint32_t VKRT_BLOCK_LIMIT = 40960;

class PVO_EXPORT VkRichTextBody : public VkItemBody, public VkRTRecordSink {
public:
    // A detached rich text, in no note.
    VkRichTextBody();
    // An item of a note; further items of its name come with RegisterItem.
    VkRichTextBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
                   std::uint32_t size);
    ~VkRichTextBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_RICHTEXTBODY; }
    VKSTATUS Close() override;
    bool IsModified() const override;
    VKSTATUS Save(const char* name) override;
    VKSTATUS GetRecordPlace(std::uint32_t size, std::uint32_t* offset, VkMemoryBlock** block) override;

    // The size of the whole value without the blocks' type words (committing a built
    // tree first). The item's own GetValueSize stays the size of its first value.
    std::uint32_t GetRichTextSize();
    bool IsInitialized() const { return ParseState > 0; }
    VKSTATUS Initialize();
    // The root container, the tree built first; null when reading failed.
    const VkRTContainer& GetContainer();
    VKSTATUS GetCursor(VkRTCursor* out);
    VKSTATUS Commit();
    // Writes the tree back as the note's items of this name; flag 0 skips an unchanged one.
    VKSTATUS Update(bool force);
    // Writes records made elsewhere (without type words) as the note's items of this name,
    // broken into items as Update writes a tree that commits to them; the tree is not built.
    VKSTATUS WriteRecords(const void* records, std::uint32_t size);
    VKSTATUS RegisterItem(ZBLOCKID item, ZBLOCKID value, std::uint32_t size);
    std::uint32_t GetItemCount() const { return std::uint32_t(Items.size()) + 1; }
    // length bytes of the value with every block's type word left out.
    VKSTATUS ReadValue(std::uint32_t offset, std::uint32_t length, void* destination);

    // The note's document-link table ($Links, or $FormLinks for forms and their kin):
    // 0xD000012F, out cleared, without a note or a table.
    VKSTATUS GetLinks(VkLinks* out);
    // Adds a 40-byte link record to the note's table (made when missing); *index is its
    // entry. 0xC0000007 without a note.
    VKSTATUS AddLink(const void* record, std::uint16_t* index);
    const char* GetLinkTableName() const;
    // The table the reader resolves link references against: the note's own, or while
    // MergeNoteTables reads, that of the note the text came from.
    VKSTATUS GetReadingLinks(VkLinks* out);
    // For an item just copied from another note's rich text, before its tree is built:
    // the tree is read against the other note's link table, and its links and faces are
    // entered in this note's tables. 0xC0000007 when the tree was built or outside a note.
    VKSTATUS MergeNoteTables(const VkRichText& other);

    // Editing through the root container; each builds the tree first and needs it valid
    // (0xC00000BE).
    VKSTATUS AppendText(const VkString& text, bool convert);
    VKSTATUS AppendObject(const VkRTObject& object, VkRTObject* inserted);
    VKSTATUS InsertObject(const VkRTObject& object, VkRTCursor* cursor, VkRTObject* inserted);
    // 0xC0000007 when the tree was never built.
    VKSTATUS DeleteObject(VkRTObject* object);
    // access: the section carries an access field; refused (0xC0000007) in a note that
    // is not a form or subform.
    VKSTATUS CreateSection(const VkString& title, const VkRTCursor& start, const VkRTCursor& end, VkRTObject* out,
                           bool access);
    VKSTATUS SetParagraphStyle(const VkRTCursor& cursor, const VkParagraphStyle& style);
    VKSTATUS InsertParagraph(VkRTCursor* cursor);
    // The first attachment icon (OLE object) of the name leaves the tree; fromNote: the
    // note's attachment (OLE item) goes too. 0xD000012F when there is none.
    VKSTATUS RemoveAttachment(const VkString& name, bool fromNote);
    VKSTATUS RemoveOLEObject(const VkString& name, bool fromNote);
    // Every attachment icon and OLE object leaves the tree; the note keeps what they name.
    VKSTATUS RemoveEmbeddedFiles();
    // The first attachment icon of the name; 0xD000012F, out cleared, when none.
    VKSTATUS FindObject(const VkString& name, VkRTAttachment* out);
    // out takes the style; with option 0x20000 its face goes into the font table.
    VKSTATUS AddFont(const VkFontStyle& style, VkFontStyle* out, std::uint32_t options);
    // The font table the faces above 4 of this text are numbered by: the note's, or for a
    // rich text in no note a table of its own, made when a face first enters it. Out
    // cleared and 0xD000012F when there is none.
    VKSTATUS GetFontTable(VkFontTable* out);
    // The style's face (above 4) enters that table, made when missing; the style takes
    // the number the face has there.
    VKSTATUS AddFontToTable(VkFontStyle* style);
    // AddFont with the options, then the style over the range.
    VKSTATUS SetTextRangeFont(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                              std::uint32_t options);

    // The note's further items of the name (beyond the first), for its copies and
    // deletes. GetBlockEntry throws 0xC000001C past the last; null outs are skipped.
    std::uint32_t GetBlockCount() const { return std::uint32_t(Items.size()); }
    void GetBlockEntry(std::uint32_t index, ZBLOCKID* item, ZBLOCKID* value, std::uint32_t* size) const;
    // The note deleted those items.
    void ClearBlockEntries() { Items.clear(); }

private:
    VKSTATUS WriteBlocks(const char* name, std::uint16_t nameLength);
    struct Entry {
        ZBLOCKID item;
        ZBLOCKID value;
        std::uint32_t size;
    };
    struct Further {
        std::unique_ptr<VkMemoryBlock> block;
        std::uint32_t used = 0;
    };

    VKSTATUS CheckOpen() const;
    // Open, tree built and valid: the root container's body.
    VKSTATUS Ready(VkRTContainerBody** root);
    VKSTATUS RemoveFirstOfType(std::uint32_t type, const VkString& name, bool fromNote);
    // Update writing the items under the name given (null: the item's own).
    VKSTATUS UpdateAs(bool force, const char* name, std::uint16_t nameLength);
    // The stored values copied as they stand under another name (a tree never built).
    VKSTATUS CopyItemsAs(const char* name, std::uint16_t nameLength);
    // The blocks of the value as they stand: committed blocks, or the items' values.
    std::vector<std::unique_ptr<VkMemoryBlock>> ValueBlocks() const;
    VKSTATUS TrimBlocks(std::uint32_t lastUsed);
    VKSTATUS NewBlock(std::uint32_t size, VkMemoryBlock* block);
    void FreeHandles(std::vector<ZMEMHANDLE>& handles);

    VkMemoryBlock FirstBlock;
    std::uint32_t FirstBlockUsed = 0;
    std::uint32_t RTClosed = 0;
    VkRTContainer Root;
    std::uint32_t ParseState = 0;
    std::vector<Entry> Items;
    std::uint32_t MBIndex = 65535;
    std::uint32_t TotalSize = 0;
    std::vector<Further> Blocks;
    bool Committed = false;
    // An edit committed into the blocks (by a size query or a read of the records) that no
    // update has written to the note yet: the tree reads as unchanged, the item does not.
    bool Unwritten = false;
    VkRichTextBody* LinksFrom = nullptr;
    // The faces of a rich text in no note (a range copied out of a note, say).
    VkFontTable OwnFonts;
    // Entries of the note's link table this rich text's new links were given.
    std::vector<std::uint16_t> LinksTaken;
    // Memory this body allocated that no note item has taken over yet.
    std::vector<ZMEMHANDLE> OwnedHandles;
};

class PVO_EXPORT VkRichText : public VkItem {
public:
    VkRichText() = default;
    VkRichText(const VkRichText& other) : VkItem(other) {}
    explicit VkRichText(VkRichTextBody* body);
    // A detached rich text holding the text (the layer must be started: 0xC000000B).
    explicit VkRichText(const VkString& text);
    // The other item's body must be a rich-text body (0xC0000023).
    VkRichText& operator=(const VkItem& other);
    VkRichText& operator=(const VkRichText& other);

    VKCLASSID GetClassID() const override { return VKCLASSID_RICHTEXT; }
    VkRichTextBody* GetRichTextBody() const;
    const VkRTContainer& GetContainer() const;
    // Without a body: a detached one holding an empty text.
    VKSTATUS GetCursor(VkRTCursor* out);
    virtual std::uint32_t GetValueSize() const;
    virtual VKSTATUS Update(bool force);
    // As the body's WriteRecords.
    VKSTATUS WriteRecords(const void* records, std::uint32_t size);

    // The append and insert forms make a detached body when there is none; the others
    // need one (0xC0000020), as the body's operations of the same names.
    VKSTATUS AppendText(const VkString& text, bool convert = false);
    // A new body holding the text, for an item of the note: forms (type bit 4) start with a
    // paragraph break. 0xC0000006 when the handle has a body, 0xC0000007 without a note.
    VKSTATUS CreateItem(const VkString& text, bool convert, const VkNote* note);
    VKSTATUS AppendObject(const VkRTObject& object, VkRTObject* inserted = nullptr);
    VKSTATUS InsertObject(const VkRTObject& object, VkRTCursor* cursor, VkRTObject* inserted = nullptr);
    VKSTATUS DeleteObject(VkRTObject* object);
    VKSTATUS CreateSection(const VkRTCursor& start, const VkRTCursor& end, VkRTObject* out = nullptr);
    VKSTATUS CreateSection(const VkString& title, const VkRTCursor& start, const VkRTCursor& end, VkRTObject* out);
    VKSTATUS SetParagraphStyle(const VkRTCursor& cursor, const VkParagraphStyle& style);
    VKSTATUS InsertParagraph(VkRTCursor* cursor);
    VKSTATUS RemoveAttachment(const VkString& name, bool fromNote);
    VKSTATUS RemoveOLEObject(const VkString& name, bool fromNote);
    // Without a body: out cleared and 0xD000012F.
    VKSTATUS FindObject(const VkString& name, VkRTAttachment* out);
    virtual VKSTATUS SetTextRangeFont(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                                      std::uint32_t options);

private:
    VkRichTextBody* Made();
    VkRichTextBody* Checked() const;
};
