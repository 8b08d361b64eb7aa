/*
 * Declares two kinds of list item, each built from three layers: a value-like item, the body that
 * does the work on the stored value, and a small element proxy returned by operator[]. An item
 * answers a count of zero while it has no body and otherwise passes the call down. An element
 * keeps only a body pointer and an index, so it reads the list afresh on each GetValue and does
 * not hold a value of its own. Texts are turned into a VkDatetime first and then follow the same
 * path as a date/time.
 */
#pragma once
// Number and date/time items: VkNumbers (a number or a list of numbers) and VkDatetimes
// (a date/time, or a list of date/times followed by date/time ranges), on item bodies.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/vkdtime.h"
#include "toolkit/cppapi/vkitem.h"

class VkNumbers;
class VkDatetimes;

class PVO_EXPORT VkNumbersBody : public VkItemBody {
public:
    // Free-standing: the value's bytes after the type word.
    VkNumbersBody(const void* value, std::uint16_t dataType, std::uint32_t count);
    // The form for a value that belongs to an item of a note. It only forwards to the base and
    // does no checking of its own.
    VkNumbersBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
                  std::uint32_t size)
        : VkItemBody(note, item, dataType, itemFlags, value, size) {}
    VKCLASSID GetClassID() const override { return VKCLASSID_NUMBERSBODY; }

    // Declaring this overload would hide every SetValue of the base class, so the using
    // declaration below brings them back into overload resolution.
    VKSTATUS SetValue(double value);
    using VkItemBody::SetValue;
    VKSTATUS SetElement(std::uint32_t index, double value);
    VKSTATUS Insert(std::uint32_t index, double value);
    VKSTATUS InsertList(std::uint32_t index, const VkNumbers& other);
    double GetElement(std::uint32_t index);

private:
    VKSTATUS Check();
};

class PVO_EXPORT VkNumbersElement : public VkTamselClass {
public:
    VkNumbersElement(VkNumbersBody* body, std::uint32_t index);
    VkNumbersElement(const VkNumbersElement& other);
    ~VkNumbersElement() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_NUMBERSELEMENT; }
    // Reads through to the body at the time of the call, so a change made after the element was
    // created is seen.
    double GetValue() const { return Body->GetElement(Index); }
    VkNumbersElement& operator=(double value);
    // Copies the number, not the binding. The implicit assignment would re-point Body and Index
    // instead and leave the list as it was. With a list of 3 and 7, assigning element 1 to element
    // 0 makes it 7 and 7.
    VkNumbersElement& operator=(const VkNumbersElement& other) { return *this = other.GetValue(); }

private:
    VkNumbersBody* Body;
    std::uint32_t Index;
};

class PVO_EXPORT VkNumbers : public VkItem {
public:
    VkNumbers() = default;
    VkNumbers(const VkNumbers& other) = default;
    // The class adds no fields, so the base assignment is all there is to do; this overload just
    // gives the result the derived type.
    VkNumbers& operator=(const VkNumbers& other) {
        VkItem::operator=(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_NUMBERS; }
    // The cast is unchecked: Body must be null or a VkNumbersBody. A null pointer stays null.
    VkNumbersBody* GetNumbersBody() const { return static_cast<VkNumbersBody*>(Body); }

    std::uint32_t GetCount() const { return Body ? GetNumbersBody()->GetCount() : 0; }
    VkNumbersElement operator[](std::uint32_t index);
    VKSTATUS SetValue(double value);
    VKSTATUS SetValue(const VkNumbersElement& element) { return SetValue(element.GetValue()); }
    VKSTATUS SetValue(const VkNumbers& other);
    VKSTATUS Insert(std::uint32_t index, double value);
    VKSTATUS Insert(std::uint32_t index, const VkNumbersElement& element) { return Insert(index, element.GetValue()); }
    VKSTATUS InsertList(std::uint32_t index, const VkNumbers& other);
    // Inserting at the count puts the value behind the last one: with three numbers it goes to
    // index 3. An item without a body counts zero, so Insert gets index 0.
    VKSTATUS Append(double value) { return Insert(GetCount(), value); }
    VKSTATUS Append(const VkNumbersElement& element) { return Insert(GetCount(), element.GetValue()); }
    VKSTATUS Append(const VkNumbers& other) { return InsertList(GetCount(), other); }
    VkNumbers& operator<<(double value);
};

class PVO_EXPORT VkDatetimesBody : public VkItemBody {
public:
    VkDatetimesBody(const void* value, std::uint16_t dataType, std::uint32_t count);
    VkDatetimesBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
                    std::uint32_t size);
    VKCLASSID GetClassID() const override { return VKCLASSID_DATETIMESBODY; }

    // The entry's address in the locked value; range tells whether it is a begin/end pair.
    std::uint8_t* GetEntry(std::uint8_t* value, std::uint32_t index, bool* range);
    std::uint32_t GetDatetimeCount();
    VKSTATUS SetValue(const VkDatetime& value);
    VKSTATUS SetValue(const VkDatetimeRange& value);
    using VkItemBody::SetValue;
    VKSTATUS InsertDatetime(std::uint32_t index, const VkDatetime& value);
    VKSTATUS InsertRange(std::uint32_t index, const VkDatetimeRange& value);
    VKSTATUS AppendRange(const VkDatetimeRange& value);
    VKSTATUS SetElement(std::uint32_t index, const VkDatetime& value);
    VKSTATUS SetElement(std::uint32_t index, const VkDatetimeRange& value);
    // Single date/times come back in the range type too, so one return type serves both halves of
    // the list.
    VkDatetimeRange GetElement(std::uint32_t index);

private:
    VKSTATUS Check();
    // Both results are 16 bits wide, so neither half can report more than 65535 entries.
    void Counts(std::uint16_t* list, std::uint16_t* ranges);
};

class PVO_EXPORT VkDatetimesElement : public VkTamselClass {
public:
    VkDatetimesElement(VkDatetimesBody* body, std::uint32_t index);
    VkDatetimesElement(const VkDatetimesElement& other);
    ~VkDatetimesElement() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_DATETIMESELEMENT; }
    VkDatetimeRange GetValue() const { return Body->GetElement(Index); }
    VkDatetimesElement& operator=(const VkDatetime& value);
    VkDatetimesElement& operator=(const VkDatetimeRange& value);
    VkDatetimesElement& operator=(const VkString& text) { return *this = VkDatetime(text); }
    // As with numbers, this writes the other element's value into the list rather than re-binding
    // the proxy. The value travels as a range even when the source is a single date/time.
    VkDatetimesElement& operator=(const VkDatetimesElement& other) { return *this = other.GetValue(); }

private:
    VkDatetimesBody* Body;
    std::uint32_t Index;
};

class PVO_EXPORT VkDatetimes : public VkItem {
public:
    VkDatetimes() = default;
    VkDatetimes(const VkDatetimes& other) = default;
    VkDatetimes& operator=(const VkDatetimes& other) {
        VkItem::operator=(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_DATETIMES; }
    VkDatetimesBody* GetDatetimesBody() const { return static_cast<VkDatetimesBody*>(Body); }

    std::uint32_t GetCount() const { return Body ? GetDatetimesBody()->GetCount() : 0; }
    std::uint32_t GetDatetimeCount() const { return Body ? GetDatetimesBody()->GetDatetimeCount() : 0; }
    VkDatetimesElement operator[](std::uint32_t index);
    VKSTATUS SetValue(const VkDatetime& value);
    VKSTATUS SetValue(const VkDatetimeRange& value);
    VKSTATUS SetValue(const VkString& text) { return SetValue(VkDatetime(text)); }
    VKSTATUS SetValue(const VkDatetimesElement& element) { return SetValue(element.GetValue()); }
    VKSTATUS Insert(std::uint32_t index, const VkDatetime& value);
    VKSTATUS Insert(std::uint32_t index, const VkDatetimeRange& value);
    VKSTATUS Insert(std::uint32_t index, const VkString& text) { return Insert(index, VkDatetime(text)); }
    // Uses the number of single date/times, not the total, because these must stay ahead of the
    // ranges. With three date/times and two ranges the new one goes to index 3, before the first
    // range.
    VKSTATUS Append(const VkDatetime& value) { return Insert(GetDatetimeCount(), value); }
    VKSTATUS Append(const VkString& text) { return Append(VkDatetime(text)); }
    // Takes no index, unlike the date/time overload: ranges form the tail of the list, so the
    // date/time count is not the place to add one.
    VKSTATUS Append(const VkDatetimeRange& value);
    // GetValue returns a range, so this picks the range overload of Append, never the date/time
    // one.
    VKSTATUS Append(const VkDatetimesElement& element) { return Append(element.GetValue()); }
    VkDatetimes& operator<<(const VkDatetime& value);
    VkDatetimes& operator<<(const VkDatetimeRange& value);
};
