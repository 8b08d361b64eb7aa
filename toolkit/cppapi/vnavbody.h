#pragma once
// View positions: where an entry lies in a view's outline, as the C interface's
// collection position holds it (its depth and its place among its siblings at every
// level down to it), compared the way the outline orders entries.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkstring.h"

using COLLECTIONPOSITION = ZCOLLPOS;

class PVO_EXPORT VkVFPosition : public VkTamselClass {
public:
    // The first top-level entry: Level 0, MinLevel 0, MaxLevel 31, ordinal 0 equal to 1.
    // Throws 0xC000002B when the position cannot be allocated.
    VkVFPosition();
    // Copies the short form (8 + 4 x Level bytes); null gives the first entry.
    explicit VkVFPosition(const COLLECTIONPOSITION* position);
    // A source without a position leaves this one without one too.
    VkVFPosition(const VkVFPosition& other);
    ~VkVFPosition() override;
    VkVFPosition& operator=(const VkVFPosition& other);
    // Copies the short form; null frees the position.
    VkVFPosition& operator=(const COLLECTIONPOSITION* position);

    VKCLASSID GetClassID() const override { return VKCLASSID_VFPOSITION; }

    // Equal: the same Level and the same ordinals down to it (MinLevel and MaxLevel are
    // not compared). Order: ordinal by ordinal, a parent before its descendants. A
    // position without buffer throws 0xC0000020, a null argument 0xC0000019.
    bool operator==(const VkVFPosition& other) const { return Compare(other.Checked()) == 0; }
    bool operator!=(const VkVFPosition& other) const { return Compare(other.Checked()) != 0; }
    bool operator<(const VkVFPosition& other) const { return Compare(other.Checked()) < 0; }
    bool operator<=(const VkVFPosition& other) const { return Compare(other.Checked()) <= 0; }
    bool operator>(const VkVFPosition& other) const { return Compare(other.Checked()) > 0; }
    bool operator>=(const VkVFPosition& other) const { return Compare(other.Checked()) >= 0; }
    bool operator==(const COLLECTIONPOSITION* other) const { return Compare(NonNull(other)) == 0; }
    bool operator!=(const COLLECTIONPOSITION* other) const { return Compare(NonNull(other)) != 0; }
    bool operator<(const COLLECTIONPOSITION* other) const { return Compare(NonNull(other)) < 0; }
    bool operator<=(const COLLECTIONPOSITION* other) const { return Compare(NonNull(other)) <= 0; }
    bool operator>(const COLLECTIONPOSITION* other) const { return Compare(NonNull(other)) > 0; }
    bool operator>=(const COLLECTIONPOSITION* other) const { return Compare(NonNull(other)) >= 0; }

    // The entry number: ordinal 0, then each further level's ordinal after the
    // separator ("3.1.4"). Throws 0xC0000020 without a buffer.
    VkString GetDocNumber(char separator) const;

    // The position itself, for the navigator, its cache and its entries (null when
    // there is none).
    COLLECTIONPOSITION* GetCollectionPosition() const { return Position; }

    // The short form's size of a position: 8 + 4 x Level bytes (Level capped at 31).
    static std::uint32_t ShortSize(const COLLECTIONPOSITION& position);
    static void Reset(COLLECTIONPOSITION& position);

private:
    const COLLECTIONPOSITION* Checked() const;
    static const COLLECTIONPOSITION* NonNull(const COLLECTIONPOSITION* position);
    int Compare(const COLLECTIONPOSITION* other) const;
    void Allocate();

    COLLECTIONPOSITION* Position = nullptr;
};
