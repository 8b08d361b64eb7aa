/*
 * Keeps small sets of values behind getters and setters, plus one handle type that carries a tag.
 * The value classes own their strings and hand out copies, so a caller changes them through the
 * setters alone. One of them has no setters and is filled by a friend class. The search handle
 * differs: its body is shared among copies, while the kind sits in each handle and has to travel
 * with every copy.
 */
#pragma once
// Small value records and handles of the rich-text, element, design and agent classes
// that stand alone: HTML attributes, an agent's last run, frame split options, and the
// search criterion handle that every kind of criterion derives from.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkdtime.h"
#include "toolkit/cppapi/vkstring.h"

class VkRTObject;

// The signature is stored beside the texts and is not checked by its setter, so an object can
// carry a value other than kSignature until Clear puts it back.
class PVO_EXPORT VkHTMLTags : public VkTamselClass {
public:
    static constexpr std::uint16_t kSignature = 0xFF7A;

    // Clear sets the same state that it restores later, so the starting values are defined in one
    // place.
    VkHTMLTags() { Clear(); }
    VkHTMLTags(const VkHTMLTags& other);
    VkHTMLTags& operator=(const VkHTMLTags& other);
    VKCLASSID GetClassID() const override { return VKCLASSID_HTMLTAGS; }

    // Signature 0xFF7A and every text empty.
    void Clear();
    std::uint16_t GetSignature() const { return Signature; }

    VkString GetIdTag() const { return IdTag; }
    VkString GetClassTag() const { return ClassTag; }
    VkString GetStyleTag() const { return StyleTag; }
    VkString GetTitleTag() const { return TitleTag; }
    VkString GetHTMLCode() const { return HTMLCode; }
    VkString GetName() const { return Name; }
    void SetIdTag(const VkString& v) { IdTag = v; }
    void SetClassTag(const VkString& v) { ClassTag = v; }
    void SetStyleTag(const VkString& v) { StyleTag = v; }
    void SetTitleTag(const VkString& v) { TitleTag = v; }
    void SetHTMLCode(const VkString& v) { HTMLCode = v; }
    void SetName(const VkString& v) { Name = v; }

    // The record form (structure 708 and the six texts), with the rich-text classes.
    void SetSignature(std::uint16_t signature) { Signature = signature; }
    std::uint32_t GetRecordLength() const;
    bool IsEmpty() const;
    VKSTATUS ReadFromObject(const VkRTObject& object);
    VKSTATUS CreateObject(VkRTObject* object) const;

private:
    std::uint16_t Signature = kSignature;
    VkString IdTag, ClassTag, StyleTag, TitleTag, HTMLCode, Name;
};

class VkAgentBody;

// Callers can just read this record. Its fields are private and have no setters, and VkAgentBody
// writes them as a friend; until then the counts are 0.
class PVO_EXPORT VkAgentRunData {
public:
    VkAgentRunData() = default;
    virtual ~VkAgentRunData() = default;
    virtual VKCLASSID GetClassID() const { return VKCLASSID_AGENTRUNDATA; }

    // Returned by value, so changing the result does not touch the record.
    VkDatetime GetRunDatetime() const { return RunDatetime; }
    VkDatetime GetAgentModificationDatetime() const { return AgentModificationDatetime; }
    std::uint32_t GetProcessedDocumentsCount() const { return ProcessedDocumentsCount; }
    ZTIME GetRunDatabaseID() const { return RunDatabaseID; }
    std::uint32_t GetRunExitCode() const { return RunExitCode; }
    VkString GetRunLog() const { return RunLog; }

private:
    // The agent classes fill the record from the agent's run information.
    friend class VkAgentBody;
    VkDatetime RunDatetime;
    std::uint32_t ProcessedDocumentsCount = 0;
    VkDatetime AgentModificationDatetime;
    ZTIME RunDatabaseID{ZTIME_WILD, ZTIME_WILD};  // not set until an agent fills it
    std::uint32_t RunExitCode = 0;
    VkString RunLog;
};

// Holds the values as given: the setters check no range, and neither the size nor the direction
// affects the other.
class PVO_EXPORT VkFrameSplitOptions : public VkTamselClass {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_FRAMESPLITOPTIONS; }

    VkString GetFirstFrameName() const { return FirstFrameName; }
    VkString GetSecondFrameName() const { return SecondFrameName; }
    // The comma expression assigns first and then yields 0, so the status reports success for
    // whatever name is passed.
    VKSTATUS SetFirstFrameName(const VkString& name) { return FirstFrameName = name, 0; }
    VKSTATUS SetSecondFrameName(const VkString& name) { return SecondFrameName = name, 0; }
    std::uint32_t GetFirstFrameSize() const { return FirstFrameSize; }
    void SetFirstFrameSize(std::uint32_t size) { FirstFrameSize = size; }
    std::int32_t GetVertical() const { return Vertical; }
    void SetVertical(std::int32_t vertical) { Vertical = vertical; }

private:
    VkString FirstFrameName;
    VkString SecondFrameName;
    std::uint32_t FirstFrameSize = 0;
    std::int32_t Vertical = 0;
};

// Kinds of search criteria; every criterion handle carries its kind.
enum VKSEARCHTYPE : std::uint32_t {
    // The kind of a default-made VkSearch, which stands for no criterion yet.
    VKSEARCHTYPE_NONE = 0,
    VKSEARCHTYPE_BY_AUTHOR = 1,
    VKSEARCHTYPE_BY_DATE = 2,
    VKSEARCHTYPE_BY_TEXT_IN_FIELD = 3,
    VKSEARCHTYPE_BY_NUMBER_IN_FIELD = 4,
    VKSEARCHTYPE_BY_DATE_IN_FIELD = 5,
    VKSEARCHTYPE_BY_FIELDS_IN_FORM = 6,
    VKSEARCHTYPE_IN_FOLDER = 7,
    VKSEARCHTYPE_BY_FORM_USED = 8,
    VKSEARCHTYPE_BY_TEXT_TERMS = 9,
    VKSEARCHTYPE_BY_PLAIN_TEXT = 10,
};

// Pairs a shared body with a kind stored in the handle itself. Code outside the class family can
// read the kind but not set it; derived handles choose it through the protected constructor or
// SetSearchType.
class PVO_EXPORT VkSearch : public VkSmartPtr {
public:
    VkSearch() = default;
    // The base copies the body reference but knows nothing of the kind, so it is copied by hand.
    // Without that, a copy of a BY_DATE handle would report NONE.
    VkSearch(const VkSearch& other) : VkSmartPtr(other), SearchType(other.SearchType) {}
    VkSearch& operator=(const VkSearch& other) {
        if (this != &other) {
            // Body and kind must change together, or the handle would refer to one criterion and
            // report the kind of another.
            AssignHandle(other);
            SearchType = other.SearchType;
        }
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_SEARCH; }
    VKSEARCHTYPE GetSearchType() const { return SearchType; }

protected:
    explicit VkSearch(VKSEARCHTYPE type) : SearchType(type) {}
    // Changes this handle alone. Other handles on the same body keep the kind they were given.
    void SetSearchType(VKSEARCHTYPE type) { SearchType = type; }

private:
    VKSEARCHTYPE SearchType = VKSEARCHTYPE_NONE;
};
