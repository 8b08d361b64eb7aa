#pragma once
// Agents: design notes of class 0x200 that run a formula, a script, simple actions or
// Java code on the documents their search criteria select, started by a schedule, an
// event or a user. The body caches the agent's items and writes them back in the
// current format, or in the old one-letter format while the agent still fits it.

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vkinline.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/design/desnoteb.h"
#include "toolkit/design/vkscript.h"
#include "toolkit/design/vksearch.h"
#include "toolkit/design/vksimple.h"

inline constexpr VKSTATUS VKERR_SCRIPT_LIBRARY_TYPE = 0xC00000A1u;
inline constexpr VKSTATUS VKERR_AGENT_TYPE = 0xC00000ADu;
inline constexpr VKSTATUS VKERR_AGENT_NO_NAME = 0xC00000AEu;
inline constexpr VKSTATUS VKERR_AGENT_ALREADY_READ = 0xC00000B0u;
inline constexpr VKSTATUS VKERR_AGENT_NOT_READ = 0xC00000B1u;
inline constexpr VKSTATUS VKERR_NEW_MAIL_AGENT_PRIVATE = 0xC00000B4u;
inline constexpr VKSTATUS VKERR_NEW_MAIL_AGENT_TWICE = 0xC00000B5u;
inline constexpr VKSTATUS VKERR_JAVA_RELEASE = 0xC00000B7u;

class VkAgentBody;

// The Java program of an agent (or of a script library): two texts, the code files
// attached to the owner note and a list of names, kept in one record.
class PVO_EXPORT VkAgentJava {
public:
    VkAgentJava() = default;
    explicit VkAgentJava(VkNoteBody* owner) : Owner(owner) {}
    VkAgentJava(const VkString& text1, const VkString& text2, const VkText& fileNames, VkNoteBody* owner,
                const VkText* nameList = nullptr);
    VkAgentJava(const VkAgentJava& other) { *this = other; }
    VkAgentJava& operator=(const VkAgentJava& other);
    VKCLASSID GetClassID() const { return VKCLASSID_AGENTJAVA; }

    VkString GetText1() const { return Text1; }
    VkString GetText2() const { return Text2; }
    VkText GetFileNames() const;
    VkText GetNameList() const;
    VkNoteBody* GetOwner() const { return Owner; }
    bool GetJLetterAbsent() const { return JLetterAbsent; }
    void SetJLetterAbsent(bool absent) { JLetterAbsent = absent; }

    VKSTATUS Load();
    VKSTATUS Save();

private:
    VKSTATUS CheckOwner(bool forLoad) const;

    VkString Text1, Text2;
    VkText FileNames, NameList;
    bool JLetterAbsent = true;
    VkNoteBody* Owner = nullptr;
};

class PVO_EXPORT VkAgentBody : public VkNoteBody {
public:
    enum : std::uint32_t {
        kRead = 0x01,
        kOldQuery = 0x04,
        kModified = 0x08,
        kCurrentFormat = 0x10,
        kServerChanged = 0x20,
    };
    enum : std::uint32_t {
        kRunsByItself = 0x001,
        kEnabled = 0x002,
        kHiddenFromWeb = 0x004,
        kHiddenFromClient = 0x008,
        kHiddenFromOld = 0x010,
        kLetterN = 0x020,
        kLetterI = 0x040,
        kPrivate = 0x080,
        kPublicAccess = 0x100,
        kLetterU = 0x200,
        kOldFormat = 0x400,
    };
    enum : std::uint32_t { kHidden = 0x1, kRecordFlag8 = 0x2, kNotOnWeekends = 0x4, kChooseServer = 0x8 };

    VkAgentBody(ZNOTEHANDLE note, VkDatabaseBody* database, VKSTATUS* status);
    ~VkAgentBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_AGENTBODY; }
    VKSTATUS Close() override;
    VkString GetAlias() override { return Alias; }
    VkString GetName() override { return Name; }
    VKSTATUS Open(std::uint32_t flags) override;
    VKSTATUS Save(std::uint32_t updateFlags) override;
    VKSTATUS SyncItems() override;
    VKSTATUS Flush() override;
    virtual VKSTATUS WriteAgentItems();

    VKSTATUS ReadAgent();
    std::uint32_t GetAgentType(bool fromNote);
    bool GetPublicAccess(bool fromNote);
    VkString GetComment(bool fromNote);
    VkString GetDesignTemplateName(bool fromNote);
    VkString GetTitle() const { return Title; }
    VkString GetServerName() const { return ServerName; }
    VkString GetUpdatedBy() const { return UpdatedBy; }

    VKSTATUS SetComment(const VkString& text, bool writeNow);
    VKSTATUS SetDesignTemplateName(const VkString& text, bool writeNow);
    VKSTATUS SetServerName(const VkString& name, bool writeNow);

    // Schedule and triggers.
    VKSTATUS SetTrigger(std::uint32_t code);
    std::uint32_t GetTrigger() const;  // throws
    VKSTATUS SetInterval(std::uint32_t hours, std::uint32_t minutes);
    VKSTATUS SetStartTime(std::uint32_t hour);
    VKSTATUS SetEndTime(std::uint32_t hour);
    VKSTATUS SetScheduleDay(std::uint32_t day);
    VKSTATUS SetStartDate(const VkDatetime& date);
    VKSTATUS SetEndDate(const VkDatetime& date);
    VKSTATUS SetRunOnWeekends(int on);
    VKSTATUS SetChooseServerWhenEnabled(int value);

    // Programs.
    VKSTATUS GetFormula(VkFormula* formula, std::uint32_t* kind, bool fromNote);
    VKSTATUS SetFormula(const VkFormula& formula, std::uint32_t kind, bool writeNow);
    VKSTATUS GetHevraScript(VkHevraScript* script, bool fromNote);
    VKSTATUS SetHevraScript(const VkHevraScript& script, bool writeNow);
    VKSTATUS GetSimpleActions(VkSimpleActions* list, bool fromNote);
    VKSTATUS SetSimpleActions(const VkSimpleActions& list, bool writeNow);
    VKSTATUS GetJava(VkAgentJava* java, bool fromNote);
    VKSTATUS SetJava(const VkAgentJava& java, VkAgentJava* copyOut);
    void ClearProgram();

    VKSTATUS GetQuery(VkSearches* searches, bool fromNote);
    VKSTATUS SetQuery(const VkSearches& searches, bool writeNow);

    // Old format.
    bool FitsOldFormat();

    // Cached fields (the XML importer and the tests read them).
    std::uint32_t AgentType = 0;
    VkSimpleActions SimpleActions;
    VkHevraScript Script;
    VkFormula Formula;
    std::uint32_t FormulaKind = 0;
    VkAgentJava Java;
    std::uint32_t AgentFlags = 0;
    bool DesignFlagR = false;
    std::uint32_t MoreFlags = 0;
    std::uint32_t TriggerType = 0, SearchType = 0, IntervalType = 0, Interval = 0, Time1 = 0, Time2 = 0;
    ZTIME StartDate{}, EndDate{};
    std::uint32_t ScheduleFlags = 0;
    VkSearches Query;
    VkAgentRunData RunData;
    VkString Comment, Name, Alias, Title, UpdatedBy, DesignTemplateName, ServerName;
    std::uint32_t State = 0;

private:
    VKSTATUS ReadCurrent();
    VKSTATUS ReadProgramAndFinish();
    VKSTATUS ReadOldFormat();
    VKSTATUS ReadOldQuery();
    VKSTATUS ReadOldFormula(const char* item, bool firstKind, bool secondKind, bool appendSelectAll);
    VKSTATUS WriteOldFormatItems();
    VKSTATUS WriteCurrentItems();
    VKSTATUS WriteProgram();
    VKSTATUS ServerNameRule();
    VKSTATUS CheckNewMailAgents();
    VKSTATUS RemoveJavaFiles();
    VKSTATUS WriteAgentTypeItem(double value);
    VKSTATUS WriteBinary(const char* item, std::uint16_t dataType, const std::string& bytes, std::uint16_t flags);
    VKSTATUS WriteText(const char* item, const VkString& text, std::uint16_t flags);
    VKSTATUS Delete(const char* item);
    VKSTATUS WriteFlags(std::string* letters);
    std::string ReadFlags(VKSTATUS* status);
    void SetOldSchedule(int period);
    VkString TitleForWriting();
};

// Edits a flag-letter text in place: on appends the letter when absent, off removes
// every occurrence. 0xC0000027 without a text.
PVO_EXPORT VKSTATUS VkSetFlagLetter(std::string* letters, char letter, bool on);
// Drops or adds enclosing parentheses; an unbalanced text stays as it is.
PVO_EXPORT VKSTATUS VkStripParentheses(const VkString& text, VkString* out, bool enclose);
