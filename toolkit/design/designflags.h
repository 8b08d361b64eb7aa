#pragma once
// Design flags ("$Flags") and web flags ("$WebFlags"): letters of a design note parsed into
// flag words, set and tested one by one, and written back in a fixed order; letters the
// layer does not know are kept and written behind the known ones.

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkstring.h"

class PVO_EXPORT VkDesignFlags {
public:
    static constexpr std::uint16_t kChanged = 0x8000;  // in Word3

    void Clear() { Word0 = Word1 = Word2 = Word3 = Word4 = 0; }

    // From the first entry of the letters; an empty text clears the words and keeps the
    // unknown letters held before.
    void ParseLetters(const char* letters, std::size_t length);
    // The letters of the set bits in the write order, then the unknown letters.
    std::string GetLetters() const;

    // "$Flags" of an open note: 0xD000012F when it is missing or not text; reading keeps
    // the words then. Writing replaces "$Flags" with one summary text entry; more than
    // 63 letters are refused (0xC0000028), never cut.
    VKSTATUS ReadFromNote(ZNOTEHANDLE note);
    VKSTATUS WriteToNote(ZNOTEHANDLE note);

    void SetWord0Flag(std::uint16_t mask, int on) { Set(Word0, mask, on); }
    void SetWord1Flag(std::uint16_t mask, int on) { Set(Word1, mask, on); }
    void SetWord2Flag(std::uint16_t mask, int on) { Set(Word2, mask, on); }
    void SetWord3Flag(std::uint16_t mask, int on) { Set(Word3, mask, on); }
    void SetWord4Flag(std::uint16_t mask, int on) { Set(Word4, mask, on); }
    bool AreLetters4To9Set() const { return (Word4 & 0x01F8) == 0x01F8; }
    void SetLetters4To9(int on);
    bool IsChanged() const { return (Word3 & kChanged) != 0; }

    std::uint16_t Word0 = 0, Word1 = 0, Word2 = 0, Word3 = 0, Word4 = 0;
    VkString UnknownLetters;

private:
    void Set(std::uint16_t& word, std::uint16_t mask, int on);
};

class PVO_EXPORT VkWebFlags {
public:
    static constexpr std::uint16_t kChanged = 0x8000;

    void Clear() { Flags = 0; }
    void ParseLetters(const char* letters, std::size_t length);
    std::string GetLetters() const;
    // "$WebFlags": an empty text deletes the item (a missing item is no error).
    VKSTATUS ReadFromNote(ZNOTEHANDLE note);
    VKSTATUS WriteToNote(ZNOTEHANDLE note);
    void SetFlag(std::uint16_t mask, int on);
    bool IsChanged() const { return (State & kChanged) != 0; }

    std::uint16_t Flags = 0;
    std::uint16_t State = 0;
    VkString UnknownLetters;
};
