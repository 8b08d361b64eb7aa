#pragma once
// Shared fields: a field defined once in a design note of its own ("$Body" holds the
// definition) and used by forms through reference fields of the same name.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/design/desnoteb.h"
#include "toolkit/design/vkfield.h"

inline constexpr VKSTATUS VKERR_SHARED_FIELD_EXISTS = 0xC00000A9u;

class PVO_EXPORT VkSharedFieldBody : public VkDesignNoteBody {
public:
    // kReadOnOpen: closed, so the fields are read again on the next open (no change pending).
    enum : std::uint32_t { kFieldsPending = 0x3, kReadOnOpen = 0x4 };

    // A new shared field defined by the field (its name is the field's).
    VkSharedFieldBody(VkDatabaseBody* database, const VkFormField& field, VKSTATUS* status);
    // An existing shared field over an open note.
    VkSharedFieldBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status);
    ~VkSharedFieldBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_SHAREDFIELDBODY; }
    VKSTATUS Close() override;
    bool IsModified() override;
    VKSTATUS Save(std::uint32_t flags) override;
    void SetPropertiesPending(bool on) override;
    VKSTATUS ReadProperties() override;
    VKSTATUS WriteProperties() override;
    VKSTATUS SetName(const VkString& name, bool writeNow) override;

    // which 0: the definition; else the reference field.
    VKSTATUS GetField(VkFormField* out, std::uint32_t which);

private:
    VKSTATUS RegisterField();
    VKSTATUS EnsureBody();
    void BindFields();

    std::uint32_t FieldState = 0;
    VkFormField Definition;
    VkFormField Reference;
};

// Creates a shared field from a field and saves it; out receives the note.
PVO_EXPORT VKSTATUS VkCreateSharedField(VkDatabase* database, const VkFormField& field, VkSharedField* out);
