#pragma once
// VkSearchOptions: the parameters of a database's design-note search: times handed to
// the search and the end time it reports, two numbers, and a design-flags pattern split
// into its three letter sets.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkdtime.h"
#include "toolkit/cppapi/vkstring.h"

class PVO_EXPORT VkSearchOptions : public VkTamselClass {
public:
    VkSearchOptions() = default;
    VKCLASSID GetClassID() const override { return VKCLASSID_SEARCHOPTIONS; }

    VkDatetime GetSinceTime() const { return VkDatetime(SinceTime); }
    VkDatetime GetSecondTime() const { return VkDatetime(SecondTime); }
    VKSTATUS SetEndTime(const ZTIME& end) {
        EndTime = end;
        return 0;
    }
    std::uint32_t GetSearchNumber() const { return SearchNumber; }
    std::uint32_t GetNoteClass() const { return NoteType; }
    VKSTATUS SetNoteType(std::uint32_t type) {
        NoteType = type;
        return 0;
    }
    VkString GetFlagsPattern() const { return FlagsPattern; }
    VkString GetPlusLetters() const { return PlusLetters; }
    VkString GetMinusLetters() const { return MinusLetters; }
    VkString GetStarLetters() const { return StarLetters; }
    // Stores the pattern and splits it: "+letters", "-letters", "*letters", or
    // "(" then "+", "-" and "*" in that order, each followed by its letters.
    VKSTATUS SetFlagsPattern(const VkString& pattern);

    // Filled by the database from its arguments and read back after the search.
    ZTIME SinceTime{ZTIME_WILD, ZTIME_WILD};
    ZTIME EndTime{ZTIME_WILD, ZTIME_WILD};
    ZTIME SecondTime{ZTIME_WILD, ZTIME_WILD};
    std::uint32_t SearchNumber = 0;
    std::uint32_t NoteType = 1;

private:
    VkString FlagsPattern;
    VkString PlusLetters;
    VkString MinusLetters;
    VkString StarLetters;
};
