#pragma once
// Numbers (one IEEE double, read from text through the C interface) and the number
// format NFMT that tells how a number is shown.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkcommon.h"

class VkString;
class VkInternational;

enum VKNUMBERFORMAT : std::int32_t {
    VKNUMBERFORMAT_GENERAL = 0,
    VKNUMBERFORMAT_FIXED = 1,
    VKNUMBERFORMAT_SCIENTIFIC = 2,
    VKNUMBERFORMAT_CURRENCY = 3,
};

class PVO_EXPORT VkNumberFormat : public VkTamselClass {
public:
    enum : std::uint8_t { kPunctuated = 0x01, kParentheses = 0x02, kPercent = 0x04, kVarying = 0x08 };

    VkNumberFormat() = default;
    VkNumberFormat(const VkNumberFormat& other) = default;
    VkNumberFormat(const ZNFMT& format) : Format(format) {}
    VkNumberFormat& operator=(const VkNumberFormat& other) = default;
    VkNumberFormat& operator=(const ZNFMT& format) {
        Format = format;
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_NUMBERFORMAT; }

    const ZNFMT* GetNFMT() const { return &Format; }
    std::uint8_t GetDigits() const { return Format.digits; }
    std::uint8_t GetFormat() const { return Format.format; }
    std::uint8_t GetAttributes() const { return Format.attributes; }
    bool GetPunctuated() const { return (Format.attributes & kPunctuated) != 0; }
    bool GetParentheses() const { return (Format.attributes & kParentheses) != 0; }
    bool GetPercent() const { return (Format.attributes & kPercent) != 0; }
    bool GetVarying() const { return (Format.attributes & kVarying) != 0; }

    VKSTATUS SetDigits(std::uint8_t digits) { return Format.digits = digits, 0; }
    // 0 to 3; any other value gives 0xC000001C (not raised) and keeps the format.
    VKSTATUS SetFormat(std::int32_t format);
    void SetPunctuated(bool on) { SetAttribute(kPunctuated, on); }
    void SetParentheses(bool on) { SetAttribute(kParentheses, on); }
    void SetPercent(bool on) { SetAttribute(kPercent, on); }
    void SetVarying(bool on) { SetAttribute(kVarying, on); }

private:
    void SetAttribute(std::uint8_t bit, bool on) {
        Format.attributes = static_cast<std::uint8_t>(on ? (Format.attributes | bit) : (Format.attributes & ~bit));
    }
    ZNFMT Format{8, 0, 0, 0};
};

class PVO_EXPORT VkNumber {
public:
    VkNumber() = default;
    VkNumber(double value) : Value(value) {}
    // A failed conversion is stored through status when one is given and the throw mode
    // is off; otherwise it is thrown.
    explicit VkNumber(const VkString& text, VKSTATUS* status = nullptr);
    VkNumber(const VkString& text, const VkNumberFormat* format, const VkInternational* intl,
             VKSTATUS* status = nullptr);
    VkNumber(const VkNumber& other) = default;
    VkNumber& operator=(const VkNumber& other) = default;
    operator double() const { return Value; }

    // The whole text must be a number: else 0.0 and 0x405. Only 0xC0000021 (settings
    // not loaded) is raised; the other statuses are returned.
    VKSTATUS SetText(const VkString& text, const VkNumberFormat* format = nullptr,
                     const VkInternational* intl = nullptr);

private:
    void FromText(const VkString& text, const VkNumberFormat* format, const VkInternational* intl, VKSTATUS* status);
    double Value = 0.0;
};
