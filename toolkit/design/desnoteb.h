#pragma once
// The body behind the handle of most design elements: the note body with the five
// properties every design note carries (title with its aliases, comment, design template
// name, design flags, public access), cached, read lazily and written back on a flush or
// when a setter is asked to write at once.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/design/designflags.h"

// A design title split at every "|", each part trimmed of blanks and tabs.
PVO_EXPORT std::vector<std::string> VkSplitDesignTitle(const std::string& full);

// An agent or applet whose Java code lists a file the note has no attachment for.
inline constexpr VKSTATUS VKERR_JAVA_CODE_MISSING = 0xC00000B6u;

class PVO_EXPORT VkDesignNoteBody : public VkNoteBody {
public:
    enum : std::uint32_t {
        kTitlePending = 0x01,
        kFlagsPending = 0x02,
        kCommentPending = 0x04,
        kTemplatePending = 0x08,
        kPublicPending = 0x10,
        kAllPending = 0x1F,
        kOpen = 0x20,
    };

    // A new element of the name (status: the note's creation, then the first write).
    VkDesignNoteBody(VkDatabaseBody* database, const VkString& name, std::uint32_t noteClassFlags, VKSTATUS* status);
    // An element over an open note.
    VkDesignNoteBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status);

    VKSTATUS Close() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_DESIGNNOTEBODY; }
    VkString GetAlias() override { return Alias; }
    VkString GetName() override { return Name; }
    bool IsModified() override;
    VKSTATUS Open(std::uint32_t flags) override;
    VKSTATUS SyncItems() override;
    VKSTATUS Flush() override;

    // The getters refuse a closed body (0xC0000040, thrown); reread takes the item again.
    virtual bool GetAllowDesignRefresh(bool reread);
    virtual bool GetPublicAccess(bool reread);
    virtual VkString GetComment(bool reread);
    virtual bool IsHiddenFromWeb(bool reread);
    virtual bool IsHiddenFromClient(bool reread);
    virtual VkString GetDesignTemplateName(bool reread);
    virtual bool GetDesignFlagR(bool reread);
    virtual void SetPropertiesPending(bool on);
    virtual VKSTATUS ReadProperties();
    virtual VKSTATUS WriteProperties();
    virtual VKSTATUS SetAlias(const VkString& alias, bool writeNow);
    virtual void SetAllowDesignRefresh(int allow, bool writeNow);
    virtual void SetPublicAccess(int value, bool writeNow);
    virtual VKSTATUS SetComment(const VkString& text, bool writeNow);
    virtual void SetHiddenFromWeb(int hide, bool writeNow);
    virtual void SetHiddenFromClient(int hide, bool writeNow);
    virtual VKSTATUS SetDesignTemplateName(const VkString& text, bool writeNow);
    virtual VKSTATUS SetName(const VkString& name, bool writeNow);
    virtual void SetDesignFlagR(int on, bool writeNow);

    std::uint32_t GetPropertyState() const { return PropertyState; }
    const VkDesignFlags& GetFlags() const { return Flags; }

protected:
    VkDesignFlags Flags;
    std::uint32_t PropertyState = 0;
    VkString Name;
    VkString Alias;
    VkString Comment;
    VkString DesignTemplateName;
    bool PublicAccess = false;

private:
    bool IsBodyOpen() const { return (PropertyState & kOpen) != 0; }
    void Reread(std::uint32_t bit, bool reread);
    void SetFlagLetter(std::uint16_t VkDesignFlags::*word, std::uint16_t mask, bool on, bool writeNow);
    VKSTATUS ReadJoined(const char* item, VkString* out);
    VKSTATUS WriteOneText(const char* item, const VkString& text, std::uint16_t itemFlags);
};
