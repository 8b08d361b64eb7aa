#pragma once
// Forms: the form body caches the properties a form note keeps in its items, the form
// handle sets them one by one; a changed group is written on the next flush or save.
// Pages use the same body and handle operations (vkpage.h).

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "toolkit/cppapi/vkcolor.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/richtext/vkgraphic.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/design/designflags.h"
#include "toolkit/design/vkfieldowner.h"
#include "toolkit/design/vkformitems.h"

class VkActions;
class VkFormFieldArray;

inline constexpr VKSTATUS VKERR_FORM_NOT_OPEN = 0xC000008Du;
inline constexpr VKSTATUS VKERR_FORM_NAME_TOO_LONG = 0xC000008Eu;
inline constexpr VKSTATUS VKERR_UNSUPPORTED_EVENT = 0xC000005Du;

// Form bodies and the page bodies built on them.
inline bool VkIsFormBodyClass(VKCLASSID id) { return id == VKCLASSID_FORMBODY || id == VKCLASSID_PAGEBODY; }

// The seven formulas of a form, in event order (SetEventFormula 0..6).
enum VkFormFormula : int {
    kWindowTitleFormula = 0,
    kHTMLHeadTagFormula,
    kHTMLBodyTagFormula,
    kWebQueryOpenFormula,
    kWebQuerySaveFormula,
    kHelpRequestFormula,
    kTargetFrameFormula,
    kFormFormulaCount
};

class PVO_EXPORT VkFormBody : public VkNoteBody, public VkFormFieldOwner {
public:
    // Changed marks of the groups written back.
    enum Mark : std::uint32_t {
        kTitleMark = 1u << 0,
        kCommentMark = 1u << 1,
        kFrameInfoMark = 1u << 2,
        kFormulaMark0 = 1u << 3,  // six item formulas: bits 3..8, in event order
        kFormActionMark = 1u << 9,
        kHTMLCodeMark = 1u << 10,
        kBackgroundRepeatMark = 1u << 11,
        kConflictMark = 1u << 12,
        kTemplateMark = 1u << 13,
        kPublicMark = 1u << 14,
        kOverrideMark = 1u << 15,
        kDocumentMark = 1u << 16,
    };

    // An existing form or page note (type word 0x10004, 0x18004 or 0x30004).
    VkFormBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status);
    // A new form of the name.
    VkFormBody(VkDatabaseBody* database, const VkString& name, VKSTATUS* status);
    ~VkFormBody() override;

    VKSTATUS Close() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_FORMBODY; }
    VkString GetAlias() override;
    VkString GetName() override;
    bool IsModified() override;
    VKSTATUS Open(std::uint32_t flags) override;
    VKSTATUS Save(std::uint32_t updateFlags) override;
    VKSTATUS SyncItems() override;
    VKSTATUS Flush() override;

    bool IsFormOpen() const { return IsOpenForm; }
    VKSTATUS WriteItems();
    VKSTATUS GetBody(VkRichText* out);

    // Property operations; a failing one changes nothing.
    VKSTATUS SetName(const VkString& text);
    VKSTATUS SetAlias(const VkString& text);
    VKSTATUS SetComment(const VkString& text);
    VKSTATUS SetFormula(VkFormFormula which, const VkFormula& formula);
    VKSTATUS SetEventFormula(const VkFormula& formula, std::uint32_t event);
    VKSTATUS SetLinkColor(int which, const VkColor& color);  // 0 unvisited, 1 active, 2 visited
    VKSTATUS SetLetterChoiceCH(std::uint32_t choice);
    void SetDesignLetter(int word, std::uint16_t bit, bool on);
    void SetHiddenFromVersions4To9(bool on);
    void SetWebLetter(std::uint16_t bit, bool on);
    VKSTATUS SetResponseKind(std::uint32_t kind);
    void SetFormFlag(std::uint16_t bit, bool on);
    void SetFormFlag2(std::uint16_t bit, bool on);
    VKSTATUS SetInheritanceMode(std::uint32_t mode);
    VKSTATUS SetFormFlags2Choice(std::uint32_t choice);
    VKSTATUS SetFormFlags2LowChoice(std::uint32_t choice);
    VKSTATUS SetInheritFieldName(const VkString& name);
    VKSTATUS SetFormColor(const VkColor& color);
    void SetDefaultForm(bool on);
    void SetConflictAction(bool on);
    void SetPublicAccess(bool on);
    void SetBackgroundRepeat(bool on);
    void SetAllowBackgroundOverride(bool on);
    VKSTATUS SetDesignTemplateName(const VkString& name);
    // "$SubForms", written at once.
    VKSTATUS AddSubform(const VkString& name);
    VKSTATUS RemoveSubform(const VkString& name);

    // Cached values.
    const VkDesignFlags& GetFlags() const { return Flags; }
    const VkWebFlags& GetWebFlags() const { return WebFlags; }
    const VkDocumentRecord& GetDocumentRecord() const { return DocumentRecord; }
    VkString GetComment() const { return Comment; }
    VkString GetInheritFieldName() const { return InheritFieldName; }
    VkString GetDesignTemplateName() const { return DesignTemplateName; }
    VkFormula GetFormula(VkFormFormula which) const { return Formulas[which]; }
    VkFormula GetFormAction(int slot) const { return FormActions[slot]; }
    VkColor GetLinkColor(int which) const { return LinkColors[which]; }
    VkColor GetFormColor() const;
    bool GetConflictAction() const { return ConflictAction; }
    bool GetPublicAccess() const { return PublicAccess; }
    bool GetBackgroundRepeat() const { return BackgroundRepeat; }
    bool GetAllowBackgroundOverride() const { return AllowBackgroundOverride; }
    std::uint32_t GetMarks() const { return Marks; }

    // ---- The form's fields (vkformfields.cpp) ----
    // Fills the list from "$Body" once (dropping "$Fields" and the summary items, which
    // the next write rebuilds).
    VKSTATUS LoadFields();
    // A field body already listed gives 0xC0000020.
    VKSTATUS AddField(VkFormFieldBody* field);
    VKSTATUS RemoveField(VkFormFieldBody* field) override;
    VKSTATUS RegisterField(const VkRTObject& field) override;
    bool HasField(const VkString& name);
    // 0xD000012F when no field is of the type.
    VKSTATUS GetFieldArray(VkFormFieldArray* out, std::uint32_t richTextType);
    VKSTATUS WriteFieldList();
    VkFormFieldList* GetFieldList() { return &Fields; }

protected:
    // Events 3 and 4 (web queries) are the form's only.
    virtual bool IsPage() const { return false; }
    void CheckOpenForm() const;

private:
    void ResetState();
    VKSTATUS Load();
    VKSTATUS ReadHTMLCode();
    VKSTATUS WriteSteps();
    VKSTATUS WriteTitle();
    VKSTATUS WriteHTMLCode();

    VkDesignFlags Flags;
    VkWebFlags WebFlags;
    VkString Alias;
    VkString Name;
    VkString Comment;
    VkString FrameInfoFirst;
    VkString FrameInfoSecond;
    VkFormula Formulas[kFormFormulaCount];
    VkColor LinkColors[3];
    VkString InheritFieldName;
    VkDocumentRecord DocumentRecord;
    VkString DesignTemplateName;
    VkFormula FormActions[8];
    bool BackgroundRepeat = false;
    bool IsNewForm = false;
    bool IsOpenForm = false;
    bool ConflictAction = false;
    bool PublicAccess = false;
    bool AllowBackgroundOverride = true;
    std::uint32_t Marks = 0;
    // The form's fields (vkformfields.cpp).
    VkFormFieldList Fields;
    bool FieldsLoaded = false;

    // ---- Auto-launch, scripts, JavaScript, background picture, access lists (vkformcode.cpp)
public:
    static constexpr std::uint32_t kAutoLaunchMark = 1u << 17, kFormScriptMark = 1u << 18,
                                   kGlobalsScriptMark = 1u << 19, kBackgroundMark = 1u << 20, kFormUsersMark = 1u << 21,
                                   kReadersMark = 1u << 22, kEncryptionKeysMark = 1u << 23, kKeepPrivateMark = 1u << 24;

    VKSTATUS SetJavaScript(const VkJavaScript& js);
    // A copy of the picture; a null one is refused (0xC000001B).
    VKSTATUS SetBackgroundGraphic(const VkGraphic& picture);
    VKSTATUS SetAutoLaunch(const VkAutoLaunchRecord& record, const VkString& fieldName);
    VKSTATUS SetFormScript(const VkHevraScript& script);
    VKSTATUS SetFormGlobalsScript(const VkHevraScript& script);
    // Null: the form has no such list (the item goes); a list, even empty, is written.
    VKSTATUS SetFormUsers(const VkText* users);
    VKSTATUS SetReaders(const VkText* readers);
    VKSTATUS SetEncryptionKeys(const VkText& keys);
    void SetKeepPrivate(bool on);

    VkJavaScript GetJavaScript() const { return JavaScript; }
    VkGraphic GetBackgroundGraphic() const { return BackgroundPicture; }
    const VkAutoLaunchRecord& GetAutoLaunchRecord() const { return AutoLaunchRecord; }
    VkString GetAutoLaunchFieldName() const { return AutoLaunchFieldName; }
    VkHevraScript GetFormScript() const { return FormScript; }
    VkHevraScript GetFormGlobalsScript() const { return FormGlobalsScript; }
    // Null when the form has no such list.
    const VkText* GetFormUsers() const { return NoFormUsers ? nullptr : &FormUsers; }
    const VkText* GetReaders() const { return NoReaders ? nullptr : &Readers; }
    VkText GetEncryptionKeys() const { return EncryptionKeys; }
    bool GetKeepPrivate() const { return KeepPrivate; }

    // Steps of writing: the picture items, and the launch record brought in line with the
    // launch kind (and the document record's form flags) before it is written.
    VKSTATUS WriteBackground();
    void AdjustAutoLaunch();

private:
    void ResetCodeState();
    VKSTATUS ReadBackground();
    VKSTATUS ReadAutoLaunch();
    VKSTATUS ReadScripts();
    void ReadAccessLists();
    VKSTATUS WriteAutoLaunch();
    VKSTATUS WriteScripts();
    VKSTATUS WriteAccessList(const char* item, bool absent, const VkText& list);
    bool HasBackground() const { return !BackgroundPicture.IsNull(); }

    VkText EncryptionKeys;
    VkText FormUsers;
    VkText Readers;
    VkAutoLaunchRecord AutoLaunchRecord;
    VkString AutoLaunchFieldName;
    VkJavaScript JavaScript;
    VkHevraScript FormScript;
    VkHevraScript FormGlobalsScript;
    VkGraphic BackgroundPicture;
    bool NoFormUsers = true;
    bool NoReaders = true;
    bool KeepPrivate = false;
};

class PVO_EXPORT VkForm : public VkNote {
public:
    VkForm() = default;
    VkForm(const VkForm& other);
    VkForm& operator=(const VkForm& other);
    VkForm& operator=(VkFormBody* body);
    VKCLASSID GetClassID() const override { return VKCLASSID_FORM; }
    void ValidateNoteType(std::uint32_t noteType) const override;
    void ValidateNoteType(const VkNoteBody* body) const override;
    void ValidateNoteType(const VkNote& note) const override;

    VKSTATUS SetName(const VkString& text);
    VKSTATUS SetAlias(const VkString& text);
    VKSTATUS SetComment(const VkString& text);
    VKSTATUS SetHelpRequestFormula(const VkFormula& f) { return Formula(kHelpRequestFormula, f); }
    VKSTATUS SetHTMLBodyTagFormula(const VkFormula& f) { return Formula(kHTMLBodyTagFormula, f); }
    VKSTATUS SetHTMLHeadTagFormula(const VkFormula& f) { return Formula(kHTMLHeadTagFormula, f); }
    VKSTATUS SetWebQueryOpenFormula(const VkFormula& f) { return Formula(kWebQueryOpenFormula, f); }
    VKSTATUS SetWebQuerySaveFormula(const VkFormula& f) { return Formula(kWebQuerySaveFormula, f); }
    VKSTATUS SetWindowTitleFormula(const VkFormula& f) { return Formula(kWindowTitleFormula, f); }
    VKSTATUS SetTargetFrameFormula(const VkFormula& f) { return Formula(kTargetFrameFormula, f); }
    VKSTATUS SetUnvisitedLinkColor(const VkColor& c) { return LinkColor(0, c); }
    VKSTATUS SetActiveLinkColor(const VkColor& c) { return LinkColor(1, c); }
    VKSTATUS SetVisitedLinkColor(const VkColor& c) { return LinkColor(2, c); }
    VKSTATUS SetEventFormula(const VkFormula& formula, std::uint32_t event);
    VKSTATUS SetLetterChoiceCH(std::uint32_t choice);
    void SetLetterDInverted(int on);
    void SetAllowDesignRefresh(int on);
    void SetHiddenFromWeb(int on);
    void SetHiddenFromClient(int on);
    void SetHiddenFromVersions4To9(int on);
    void SetWebFlagF(int on);
    void SetWebFlagH(int on);
    VKSTATUS SetResponseKind(std::uint32_t kind);
    void SetInherit(int on);
    void SetMailable(int on);
    void SetRecalc(int on);
    void SetStoreForm(int on);
    VKSTATUS SetInheritanceMode(std::uint32_t mode);
    void SetEditOnOpen(int on);
    void SetAnonymous(int on);
    void SetNoFieldExchange(int on);
    void SetNotManualVersion(int on);
    VKSTATUS SetFormFlags2Choice(std::uint32_t choice);
    VKSTATUS SetFormFlags2LowChoice(std::uint32_t choice);
    VKSTATUS SetInheritFieldName(const VkString& name);
    VKSTATUS SetFormColor(const VkColor& color);
    void SetDefaultForm(int on);
    void SetConflictAction(int on);
    void SetPublicAccess(int on);
    void SetBackgroundRepeat(int on);
    void SetAllowBackgroundOverride(int on);
    VKSTATUS SetDesignTemplateName(const VkString& name);
    VKSTATUS GetActions(VkActions* out);
    VKSTATUS SetActions(const VkActions& actions);
    VKSTATUS GetBody(VkRichText* out);
    // The form's fields of the rich-text type (47 or a type below it).
    VKSTATUS GetFieldArray(VkFormFieldArray* out, std::uint32_t richTextType);
    bool HasField(const VkString& name);
    VKSTATUS SetJavaScript(const VkJavaScript& js);
    VKSTATUS SetBackgroundGraphic(const VkGraphic& picture);

    VkFormBody* GetFormBody() const { return static_cast<VkFormBody*>(GetNoteBody()); }

private:
    // The handle checks, then the body: 0 or the status to raise.
    VKSTATUS Checked(VkFormBody** body) const;
    VkFormBody* CheckedOrThrow() const;
    VKSTATUS Formula(VkFormFormula which, const VkFormula& f);
    VKSTATUS LinkColor(int which, const VkColor& c);
};
