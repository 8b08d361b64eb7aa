#pragma once
// Framesets: a window split into frames. The layout lives in "$FrameSet" as a tree of
// records: a header, then framesets (rows times columns children each) whose leaves are
// frames. The body reads the tree, keeps it, and writes it back unchanged but for what
// was set.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/design/desnoteb.h"

class VkFramesetTreeBody;

// A node of the layout; the buffers hold the item's value with its type word first.
class PVO_EXPORT VkFramesetBaseBody {
public:
    virtual ~VkFramesetBaseBody() = default;
    virtual VKCLASSID GetClassID() const = 0;
    // Bytes of the node and its subtree; 0xC0000026 thrown for a damaged record.
    virtual std::uint32_t GetSize() const = 0;
    virtual VKSTATUS Read(const std::string& source, std::uint32_t offset, std::uint32_t* nextOffset) = 0;
    virtual VKSTATUS Write(std::string& target, std::uint32_t offset, std::uint32_t* nextOffset) const = 0;

    VkFramesetTreeBody* GetParent() const { return Parent; }
    std::uint32_t GetIndex() const { return Index; }

protected:
    friend class VkFramesetTreeBody;
    friend class VkFramesets;
    VkFramesetTreeBody* Parent = nullptr;
    std::uint32_t Index = 0;
};

class PVO_EXPORT VkFrameBody : public VkFramesetBaseBody {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_FRAMEBODY; }
    std::uint32_t GetSize() const override;
    VKSTATUS Read(const std::string& source, std::uint32_t offset, std::uint32_t* nextOffset) override;
    VKSTATUS Write(std::string& target, std::uint32_t offset, std::uint32_t* nextOffset) const override;

    const std::string& GetFirstText() const { return FirstText; }
    const std::string& GetSecondText() const { return SecondText; }
    bool HasContentLink() const { return !ContentLink.empty(); }
    const std::string& GetRecord() const { return Record; }

private:
    std::string Record;  // the fixed part (type 628)
    std::string ContentLink;
    std::string FirstText;
    std::string SecondText;
};

class PVO_EXPORT VkFramesetTreeBody : public VkFramesetBaseBody {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_FRAMESETTREEBODY; }
    std::uint32_t GetSize() const override;
    VKSTATUS Read(const std::string& source, std::uint32_t offset, std::uint32_t* nextOffset) override;
    VKSTATUS Write(std::string& target, std::uint32_t offset, std::uint32_t* nextOffset) const override;

    std::uint16_t GetRows() const;
    std::uint16_t GetColumns() const;
    const std::vector<std::uint32_t>& GetSizes() const { return Sizes; }
    std::size_t GetChildCount() const { return Children.size(); }
    VkFramesetBaseBody* GetChild(std::size_t i) const { return Children[i].get(); }

private:
    std::vector<std::uint32_t> Sizes;
    std::vector<std::unique_ptr<VkFramesetBaseBody>> Children;
    std::string Record;  // type 627
    std::string HTMLTags;
};

class PVO_EXPORT VkFramesets {
public:
    VkFramesets();
    VKCLASSID GetClassID() const { return VKCLASSID_FRAMESETS; }
    VKSTATUS Read(const std::string& source);
    // Sizes the buffer, then the type word, the header and the tree.
    VKSTATUS Write(std::string& target) const;
    std::uint32_t GetSize() const;
    bool WasRead() const { return ReadDone; }
    VkFramesetTreeBody* GetRoot() const { return Root.get(); }

private:
    friend class VkFramesetBody;
    std::string Header;  // type 626
    std::unique_ptr<VkFramesetTreeBody> Root;
    mutable bool ReadDone = false;
};

class PVO_EXPORT VkFramesetBody : public VkDesignNoteBody {
public:
    enum : std::uint32_t { kWindowTitlePending = 0x1, kLayoutPending = 0x2 };

    VkFramesetBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status);
    VKCLASSID GetClassID() const override { return VKCLASSID_FRAMESETBODY; }
    void SetPropertiesPending(bool on) override;
    VKSTATUS ReadProperties() override;
    VKSTATUS WriteProperties() override;

    const VkFramesets& GetFramesets() const { return Framesets; }
    VkFormula GetWindowTitle() const { return WindowTitle; }
    void SetWindowTitle(const VkFormula& formula);
    // The layout is written again on the next flush.
    void MarkLayoutChanged() { FramesetState |= kLayoutPending; }

private:
    std::uint32_t FramesetState = 0;
    VkFramesets Framesets;
    std::string FormLinks;  // "$FormLinks" as read
    std::uint16_t FormLinksType = 0;
    VkFormula WindowTitle;
};
