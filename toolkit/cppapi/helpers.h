#pragma once
// Small helpers shared with the rich-text, design and note classes.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "toolkit/cppapi/vkstring.h"

// The part of a path after its last "\", "/" or ":"; empty for "." and "..".
PVO_EXPORT VkString VkExtractFileName(const VkString& path);
// Signature of a composite-data record in on-disk form (byte, word or long header); the
// record length (the header size when the stored length is 0) goes through length.
PVO_EXPORT std::uint16_t VkGetCDRecordSignature(const void* record, std::uint32_t* length = nullptr);
PVO_EXPORT std::uint16_t VkReadOnDiskWord(const void* position);
// Marks a call into a rich-text object from inside a rich-text operation.
PVO_EXPORT void VkSetGlobalRTFlag(bool on);
PVO_EXPORT bool VkGetGlobalRTFlag();
// A text-list item value (after its type word) of the entries.
PVO_EXPORT std::string VkTextListValue(const std::vector<std::string>& entries);
