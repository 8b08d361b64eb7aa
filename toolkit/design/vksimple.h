#pragma once
// Simple actions: ready-made steps that agents, actions, buttons and hotspots store as a
// header record followed by one record per step. The layer reads them, keeps them,
// counts, removes and appends them and writes them back byte for byte: every body keeps
// the bytes behind the parts its class understands and writes them back after those.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vkstring.h"

enum VKSIMPLEACTIONKIND : std::uint32_t {
    VKSIMPLEACTION_NONE = 0,
    VKSIMPLEACTION_DATABASE = 1,
    VKSIMPLEACTION_COPY_TO_FOLDER = 2,
    VKSIMPLEACTION_DELETE = 3,
    VKSIMPLEACTION_FIELDS_IN_FORM = 4,
    VKSIMPLEACTION_MARK_READ = 5,
    VKSIMPLEACTION_MARK_UNREAD = 6,
    VKSIMPLEACTION_MODIFY_FIELD = 7,
    VKSIMPLEACTION_MOVE_TO_FOLDER = 8,
    VKSIMPLEACTION_REMOVE_FROM_FOLDER = 9,
    VKSIMPLEACTION_RUN_AGENT = 10,
    VKSIMPLEACTION_RUN_FORMULA = 11,
    VKSIMPLEACTION_JAVA_AGENT = 12,
    VKSIMPLEACTION_SCRIPT_AGENT = 13,
    VKSIMPLEACTION_ATTACH_FILE = 14,
    VKSIMPLEACTION_SEND_MAIL = 15,
    VKSIMPLEACTION_SEND_NEWSLETTER = 16,
    VKSIMPLEACTION_SEND_REPLY = 17,
};

// ---- Field values of the fields-in-form action -----------------------------------------

class PVO_EXPORT VkSimpleFieldValueBody : public VkBody {
public:
    static constexpr std::uint16_t kStructure = 339;

    VkSimpleFieldValueBody();
    VKCLASSID GetClassID() const override { return VKCLASSID_SIMPLEFIELDVALUEBODY; }

    // One record at an even position, from at most available bytes; recordLength is its
    // length rounded up to even and next the position after it (both may be null).
    // 0xC00000BE when its parts run past its length or the available bytes.
    VKSTATUS Load(const std::uint8_t* record, std::uint32_t available, std::uint32_t* recordLength,
                  const std::uint8_t** next);
    virtual VKSTATUS CopyFrom(const VkSimpleFieldValueBody& other);
    virtual std::uint32_t GetRecordSize() const;
    virtual VKSTATUS PutRecord(std::uint8_t* buffer, std::uint8_t** end) const;

    std::uint8_t Fixed[12] = {};
    VkString Name;
    std::string Value;  // the data type word and the data
    std::string Extra;  // whatever follows the value up to the record's length
};

class PVO_EXPORT VkSimpleFieldValue : public VkSmartPtr {
public:
    VkSimpleFieldValue() = default;
    explicit VkSimpleFieldValue(VkSimpleFieldValueBody* body) : VkSmartPtr(body) {}
    VkSimpleFieldValue(const VkSimpleFieldValue& other) = default;
    // Takes a copy of the other value's body, so the two are independent.
    VkSimpleFieldValue& operator=(const VkSimpleFieldValue& other);
    VKCLASSID GetClassID() const override { return VKCLASSID_SIMPLEFIELDVALUE; }

    VkSimpleFieldValueBody* GetFieldValueBody() const { return static_cast<VkSimpleFieldValueBody*>(Body); }
    virtual std::uint32_t GetRecordSize() const;
    virtual VKSTATUS PutRecord(std::uint8_t* buffer, std::uint8_t** end) const;
};

class PVO_EXPORT VkSimpleFieldValueArray : public VkTamselClass {
public:
    VkSimpleFieldValueArray() = default;
    VkSimpleFieldValueArray(const VkSimpleFieldValueArray& other) : VkTamselClass(other) { *this = other; }
    VkSimpleFieldValueArray& operator=(const VkSimpleFieldValueArray& other);
    VKCLASSID GetClassID() const override { return VKCLASSID_SIMPLEFIELDVALUEARRAY; }

    // Holds a copy of the value's body.
    VKSTATUS Append(const VkSimpleFieldValue& value);
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(Elements.size()); }
    std::uint32_t GetCapacity() const { return Capacity; }
    const VkSimpleFieldValue& operator[](std::uint32_t index) const { return Elements.at(index); }
    std::uint32_t GetRecordSize() const;
    VKSTATUS PutRecord(std::uint8_t* buffer, std::uint8_t** end) const;

private:
    std::vector<VkSimpleFieldValue> Elements;
    std::uint32_t Capacity = 10;
};

// ---- One simple action ------------------------------------------------------------------

// The generic body holds the records it does not interpret (delete, mark read or unread,
// attach a file) as read; the classes below add the variable parts of theirs.
class PVO_EXPORT VkSimpleActionBody : public VkBody {
public:
    VkSimpleActionBody() = default;
    VKCLASSID GetClassID() const override { return VKCLASSID_SIMPLEACTIONBODY; }

    // The body for a record of the signature (byte-form signatures alone), loaded from
    // the record's length bytes; null with *status set for a foreign signature
    // (0xC00000BD) or a damaged record.
    static VkSimpleActionBody* FromRecord(std::uint16_t signature, const std::uint8_t* record, std::uint32_t length,
                                          VKSTATUS* status);

    virtual std::uint32_t GetRecordSize() const;
    virtual VKSTATUS PutRecord(std::uint8_t* buffer, std::uint8_t** end) const;
    virtual VKSTATUS CopyFrom(const VkSimpleActionBody& other);

    // The signature of the kind as a number (-1 for a kind outside 1..17).
    double GetSignature() const;
    VKSTATUS SetKind(std::uint32_t kind);
    std::uint32_t GetKind() const { return Kind; }
    std::uint32_t GetFixedLength() const { return FixedLength; }
    const std::string& GetTrailing() const { return Trailing; }

protected:
    VKSTATUS Load(std::uint16_t structure, const std::uint8_t* record, std::uint32_t length);
    // The parts behind the fixed part: read from [p, end), their byte count.
    virtual VKSTATUS LoadVariable(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t* used);
    virtual std::uint32_t GetVariableSize() const { return 0; }
    virtual void PutVariable(std::uint8_t*& p) const { (void)p; }
    virtual bool CanWrite() const;
    std::uint16_t Word(std::uint32_t offset) const;
    std::uint32_t Structure() const;

    std::uint32_t FixedLength = 0;
    std::string Fixed;  // empty: not loaded
    std::string Trailing;
    std::uint32_t Kind = 0;
};

class PVO_EXPORT VkSimpleAction : public VkSmartPtr {
public:
    VkSimpleAction() = default;
    explicit VkSimpleAction(VkSimpleActionBody* body) : VkSmartPtr(body) {}
    VkSimpleAction(const VkSimpleAction& other) = default;
    VkSimpleAction& operator=(const VkSimpleAction& other) {
        AssignHandle(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_SIMPLEACTION; }

    VkSimpleActionBody* GetSimpleActionBody() const { return static_cast<VkSimpleActionBody*>(Body); }
    // Both need a body (0xC0000020).
    virtual std::uint32_t GetRecordSize() const;
    virtual VKSTATUS PutRecord(std::uint8_t* buffer, std::uint8_t** end) const;
};

// Texts at fixed places: the database and modify-field actions carry two, the folder,
// run-agent and reply actions one.
class PVO_EXPORT VkSimpleTextActionBody : public VkSimpleActionBody {
public:
    VkSimpleTextActionBody(VKCLASSID id, std::uint16_t structure, int texts)
        : Id(id), Texts(texts), Struct(structure) {}
    VKCLASSID GetClassID() const override { return Id; }
    VKSTATUS LoadRecord(std::uint16_t signature, const std::uint8_t* record, std::uint32_t length);
    VKSTATUS CopyFrom(const VkSimpleActionBody& other) override;

    VkString Text[2];

protected:
    VKSTATUS LoadVariable(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t* used) override;
    std::uint32_t GetVariableSize() const override;
    void PutVariable(std::uint8_t*& p) const override;

private:
    VKCLASSID Id;
    int Texts;
    std::uint16_t Struct;
};

class PVO_EXPORT VkSimpleRunFormulaActionBody : public VkSimpleActionBody {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_SIMPLERUNFORMULAACTIONBODY; }
    VKSTATUS LoadRecord(const std::uint8_t* record, std::uint32_t length);
    VKSTATUS CopyFrom(const VkSimpleActionBody& other) override;

    VkFormula Formula;

protected:
    VKSTATUS LoadVariable(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t* used) override;
    std::uint32_t GetVariableSize() const override;
    void PutVariable(std::uint8_t*& p) const override;
};

// Send mail and send newsletter: five parts, the first four a text or a compiled formula
// by their flag bits; the newsletter has a leading text before them.
class PVO_EXPORT VkSimpleMailActionBody : public VkSimpleActionBody {
public:
    explicit VkSimpleMailActionBody(bool newsletter) : Newsletter(newsletter) {}
    VKCLASSID GetClassID() const override {
        return Newsletter ? VKCLASSID_SIMPLESENDNEWSLETTERACTIONBODY : VKCLASSID_SIMPLESENDMAILACTIONBODY;
    }
    VKSTATUS LoadRecord(const std::uint8_t* record, std::uint32_t length);
    VKSTATUS CopyFrom(const VkSimpleActionBody& other) override;
    bool IsFormulaPart(int part) const;
    std::uint16_t StoredPartLength(int part) const;
    std::uint32_t TextPartSize(int part) const;

    VkString Leading;
    VkFormula Formulas[4];
    VkString Texts[5];

protected:
    VKSTATUS LoadVariable(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t* used) override;
    std::uint32_t GetVariableSize() const override;
    void PutVariable(std::uint8_t*& p) const override;

private:
    bool Newsletter;
};

class PVO_EXPORT VkSimpleFieldsInFormActionBody : public VkSimpleActionBody {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_SIMPLEFIELDSINFORMACTIONBODY; }
    VKSTATUS LoadRecord(const std::uint8_t* record, std::uint32_t length);
    VKSTATUS CopyFrom(const VkSimpleActionBody& other) override;

    VkString FormName;
    VkSimpleFieldValueArray Values;

protected:
    VKSTATUS LoadVariable(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t* used) override;
    std::uint32_t GetVariableSize() const override;
    void PutVariable(std::uint8_t*& p) const override;
};

// The handles of the kinds with a layout of their own differ only in their class id.
#define VK_SIMPLE_ACTION_HANDLE(Name, Id)                                 \
    class PVO_EXPORT Name : public VkSimpleAction {                       \
    public:                                                               \
        Name() = default;                                                 \
        explicit Name(VkSimpleActionBody* body) : VkSimpleAction(body) {} \
        VKCLASSID GetClassID() const override { return Id; }              \
    };
VK_SIMPLE_ACTION_HANDLE(VkSimpleDatabaseAction, VKCLASSID_SIMPLEDATABASEACTION)
VK_SIMPLE_ACTION_HANDLE(VkSimpleFieldsInFormAction, VKCLASSID_SIMPLEFIELDSINFORMACTION)
VK_SIMPLE_ACTION_HANDLE(VkSimpleFolderAction, VKCLASSID_SIMPLEFOLDERACTION)
VK_SIMPLE_ACTION_HANDLE(VkSimpleModifyFieldAction, VKCLASSID_SIMPLEMODIFYFIELDACTION)
VK_SIMPLE_ACTION_HANDLE(VkSimpleRunAgentAction, VKCLASSID_SIMPLERUNAGENTACTION)
VK_SIMPLE_ACTION_HANDLE(VkSimpleRunFormulaAction, VKCLASSID_SIMPLERUNFORMULAACTION)
VK_SIMPLE_ACTION_HANDLE(VkSimpleSendMailAction, VKCLASSID_SIMPLESENDMAILACTION)
VK_SIMPLE_ACTION_HANDLE(VkSimpleSendNewsletterAction, VKCLASSID_SIMPLESENDNEWSLETTERACTION)
VK_SIMPLE_ACTION_HANDLE(VkSimpleSendReplyAction, VKCLASSID_SIMPLESENDREPLYACTION)
#undef VK_SIMPLE_ACTION_HANDLE

// ---- The list -------------------------------------------------------------------------

class PVO_EXPORT VkSimpleActionsBody : public VkBody {
public:
    static constexpr std::uint8_t kHeaderSignature = 0x81;
    static constexpr std::uint16_t kHeaderStructure = 316;

    VkSimpleActionsBody();
    VKCLASSID GetClassID() const override { return VKCLASSID_SIMPLEACTIONSBODY; }

    virtual VKSTATUS CopyFrom(const VkSimpleActionsBody& other);
    virtual std::uint32_t GetRecordSize() const;
    virtual VKSTATUS PutRecord(std::uint8_t* buffer, std::uint8_t** end) const;

    // The actions of size bytes (no header); 0xD0000141 when a record runs past the end.
    VKSTATUS ParseActions(const std::uint8_t* data, std::uint32_t size);
    VKSTATUS Append(const VkSimpleAction& action);
    VKSTATUS Remove(std::uint32_t index, std::uint32_t count);
    double GetFirstSignature() const;

    std::vector<VkSimpleAction> Elements;
    std::uint32_t Capacity = 10;
    std::string Header;
};

class PVO_EXPORT VkSimpleActions : public VkSmartPtr {
public:
    VkSimpleActions() = default;
    // Copies own a new body whose elements share the source's action bodies.
    VkSimpleActions(const VkSimpleActions& other);
    VkSimpleActions& operator=(const VkSimpleActions& other);
    VKCLASSID GetClassID() const override { return VKCLASSID_SIMPLEACTIONS; }

    VkSimpleActionsBody* GetSimpleActionsBody() const { return static_cast<VkSimpleActionsBody*>(Body); }
    VKSTATUS Append(const VkSimpleAction& action);
    VKSTATUS Remove(std::uint32_t index, std::uint32_t count);
    std::uint32_t GetCount() const;
    VkSimpleAction GetAt(std::uint32_t index) const;
    virtual std::uint32_t GetRecordSize() const;
    virtual VKSTATUS PutRecord(std::uint8_t* buffer, std::uint8_t** end) const;
    // A header and its actions; without a body the data must start with the header,
    // with one it must not (the actions are appended).
    VKSTATUS ReadRecords(const void* data, std::uint32_t size);
    VKSTATUS ReadFromMemoryHandle(ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);

private:
    VKSTATUS CopyBodyFrom(const VkSimpleActions& other);
};
