#pragma once
// Subforms: pieces of form design (design type 2 of the form class) that forms include.
// The body is a design-note body that also keeps the document record, the eight form
// actions and the rich-text "$Body" of the subform.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/design/desnoteb.h"
#include "toolkit/design/vkfieldowner.h"
#include "toolkit/design/vkformitems.h"
#include "toolkit/richtext/vkrtbody.h"

class VkActions;

class PVO_EXPORT VkSubformBody : public VkDesignNoteBody, public VkFormFieldOwner {
public:
    enum : std::uint32_t { kDocumentPending = 0x1, kScriptPending = 0x4, kGlobalsPending = 0x8 };

    VkSubformBody(VkDatabaseBody* database, const VkString& name, VKSTATUS* status);
    VkSubformBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status);

    VKCLASSID GetClassID() const override { return VKCLASSID_SUBFORMBODY; }
    bool IsModified() override;
    VKSTATUS Open(std::uint32_t flags) override;
    VKSTATUS Save(std::uint32_t updateFlags) override;
    void SetPropertiesPending(bool on) override;
    VKSTATUS ReadProperties() override;
    VKSTATUS WriteProperties() override;

    VKSTATUS GetBody(VkRichText* out);
    // Event codes 15, 16, 30, 17, 18, 19, 28, 29: the form actions 0 to 7; others thrown.
    VKSTATUS SetEventFormula(const VkFormula& formula, std::uint32_t event);
    // "$SubForms": a name already listed gives 0xC0000046.
    VKSTATUS AddSubformName(const VkString& name);
    // "$Flags" letters of the insert dialog ("A", "N") and of old renderers ("x").
    void SetLetter(std::uint16_t word1Bit, bool on);

    // ---- Fields put into the subform's rich text (vkformfields.cpp) ----
    // Lists the field in "$Fields" and writes its summary item and script.
    VKSTATUS RegisterField(const VkRTObject& field) override;
    VKSTATUS RemoveField(VkFormFieldBody* field) override;
    // Prepares the fields of "$Body" for the save (the form does so in its field list).
    VKSTATUS PrepareFields();

    const VkDocumentRecord& GetDocumentRecord() const { return DocumentRecord; }
    VkFormula GetFormAction(int slot) const { return FormActions[slot]; }

private:
    bool IsOpenBody() const { return (GetPropertyState() & kOpen) != 0; }

    VkDocumentRecord DocumentRecord;
    std::uint32_t PendingItems = 0;
    bool FormActionsPending = false;
    VkFormula FormActions[8];

    // ---- Script pairs and the JavaScript of "$HTMLCode"
public:
    enum : std::uint32_t { kJavaScriptPending = 0x1 };
    // Only the header code (event type 15) is kept; code of other events gives the
    // warning 0xD000014C.
    VKSTATUS SetJavaScript(const VkJavaScript& js);
    VKSTATUS SetFormScript(const VkHevraScript& script);
    VKSTATUS SetFormGlobalsScript(const VkHevraScript& script);
    VkJavaScript GetJavaScript() const { return JavaScript; }
    VkHevraScript GetFormScript() const { return FormScript; }
    VkHevraScript GetFormGlobalsScript() const { return FormGlobalsScript; }

private:
    VKSTATUS ReadCode();
    VKSTATUS WriteScripts();
    VKSTATUS WriteJavaScript();

    VkHevraScript FormScript;
    VkHevraScript FormGlobalsScript;
    std::uint32_t HTMLPending = 0;
    VkJavaScript JavaScript;
};

class PVO_EXPORT VkSubform : public VkNote {
public:
    VkSubform() = default;
    VkSubform(const VkSubform& other);
    VkSubform& operator=(const VkSubform& other);
    VkSubform& operator=(VkSubformBody* body);
    VKCLASSID GetClassID() const override { return VKCLASSID_SUBFORM; }
    void ValidateNoteType(std::uint32_t noteType) const override;
    void ValidateNoteType(const VkNoteBody* body) const override;
    void ValidateNoteType(const VkNote& note) const override;

    void GetName(VkString* out);
    void GetAlias(VkString* out);
    VKSTATUS GetBody(VkRichText* out);
    VKSTATUS GetActions(VkActions* out);
    VKSTATUS SetActions(const VkActions& actions);
    VKSTATUS SetAlias(const VkString& text);
    VKSTATUS SetComment(const VkString& text);
    void SetAllowDesignRefresh(int on);
    void SetHiddenFromWeb(int on);
    void SetHiddenFromClient(int on);
    void SetInsertDialog(int on);
    void SetNewInsertDialog(int on);
    void SetNoRenderV3(int on);
    VKSTATUS SetEventFormula(const VkFormula& formula, std::uint32_t event);
    VKSTATUS SetJavaScript(const VkJavaScript& js);

    VkSubformBody* GetSubformBody() const { return static_cast<VkSubformBody*>(GetNoteBody()); }

private:
    VkSubformBody* CheckedOrThrow() const;
};
