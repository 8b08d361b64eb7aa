#pragma once
// VkFormula: one formula in its source text and its compiled form. Compiling, turning
// compiled formulas back into text, merging, the summary-name tie and evaluation are the
// C interface's; the layer keeps the two forms together and owns the compiled block.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/cppapi/vkstring.h"

class VkNote;

// The text of a compiled formula of count bytes; a header that claims more bytes than
// there are gives ZERR_DB_CORRUPT, bytes shorter than a header ZERR_FORMULA_NO_TEXT.
PVO_EXPORT VKSTATUS VkFormulaTextOf(const void* bytes, std::uint32_t count, std::uint16_t flag, ZMEMHANDLE* text,
                                    std::uint16_t* length);

class PVO_EXPORT VkFormulaBody : public VkBody {
public:
    VkFormulaBody() = default;
    ~VkFormulaBody() override;
    VkFormulaBody(const VkFormulaBody&) = delete;
    VkFormulaBody& operator=(const VkFormulaBody&) = delete;

    VKCLASSID GetClassID() const override { return VKCLASSID_FORMULABODY; }
    // The clearing step: ends the evaluation context, frees the compiled block, empties the text.
    VKSTATUS Close() override;

    // Compiles. On a syntax error errorA and errorB get the character offset of the
    // error and its length; the body is then unchanged.
    VKSTATUS SetText(const VkString& text, const VkString* name = nullptr, std::uint16_t* errorA = nullptr,
                     std::uint16_t* errorB = nullptr);
    // Copies compiled bytes and turns them into text (none for a compiled form of
    // another producer: the text stays empty).
    VKSTATUS SetCompiled(const void* bytes, std::uint32_t count, std::uint16_t textFlag);
    VKSTATUS SetSummaryItem(const VkString& name);
    // Merges other into this formula.
    VKSTATUS Merge(VkFormulaBody* other);
    // Evaluates against no note. result: a text list handle (VkText) or an item handle;
    // flags, when given: 1 true, +2 delete the note, +4 the note was modified.
    VKSTATUS Evaluate(VkSmartPtr* result, std::uint16_t* flags = nullptr);
    // Against an open note: its pending item changes are written first, and a FIELD
    // assignment leaves its item bodies in line with the note.
    VKSTATUS Evaluate(VkSmartPtr* result, VkNote* note, std::uint16_t* flags);
    bool UsesTimeFunctions() const;

    ZMEMHANDLE CompiledHandle = 0;
    std::uint32_t CompiledSize = 0;
    void* CompiledData = nullptr;
    ZCOMPUTE ComputeHandle = 0;
    VkString Text;

private:
    void EndCompute();
    VKSTATUS Reshape(bool merge, const VkString* name, VkFormulaBody* other);
};

class PVO_EXPORT VkFormula : public VkSmartPtr {
public:
    VkFormula() = default;
    VkFormula(const VkFormula& other) = default;
    VkFormula(const VkString& text);
    VkFormula(const char* platformText);
    VkFormula(const void* compiled, std::uint32_t count, std::uint16_t textFlag);
    VkFormula& operator=(const VkFormula& other) {
        AssignHandle(other);
        return *this;
    }
    VkFormula& operator=(const VkString& text);
    VkFormula& operator=(const char* platformText);

    VKCLASSID GetClassID() const override { return VKCLASSID_FORMULA; }

    // An empty text makes the formula unset. A shared body is never changed: the handle
    // gets a body of its own first. A failure leaves the formula unset.
    VKSTATUS SetText(const VkString& text, std::uint16_t* errorA = nullptr, std::uint16_t* errorB = nullptr);
    VKSTATUS SetCompiledFormula(const void* compiled, std::uint32_t count, std::uint16_t textFlag);
    VkString GetText() const;
    const void* GetCompiledFormula() const;
    std::uint32_t GetCompiledSize() const;
    ZMEMHANDLE GetCompiledHandle() const;
    VKSTATUS Evaluate(VkSmartPtr* result);
    // Against an open note (as the body's note form).
    VKSTATUS Evaluate(VkSmartPtr* result, VkNote* note);

protected:
    VkFormulaBody* GetFormulaBody() const { return static_cast<VkFormulaBody*>(Body); }

private:
    VkFormulaBody* OwnBody();
};
