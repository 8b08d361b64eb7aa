#pragma once
// Statuses of the object layer, the throw mode and assertions.
//
// A status is one 32-bit VKSTATUS everywhere: 0 success; high word 0 a status of the
// groupware C interface passed on unchanged; 0xC000nnnn an error and 0xD000nnnn a
// warning of the layer, nnnn being the entry of the message table. Errors are thrown
// as the VKSTATUS itself (catch (VKSTATUS)); warnings are never thrown.

#include <cstdint>

#include "platform/export.h"

using VKSTATUS = std::uint32_t;

constexpr VKSTATUS VkError(std::uint32_t entry) { return 0xC0000000u | entry; }
constexpr VKSTATUS VkWarning(std::uint32_t entry) { return 0xD0000000u | entry; }

// Statuses the layer's own code names.
inline constexpr VKSTATUS VKERR_ASSERTION_FAILED = 0xC0000001u;
inline constexpr VKSTATUS VKERR_NO_MESSAGE = 0xC0000002u;
inline constexpr VKSTATUS VKERR_NO_MATCH = 0xC0000003u;
inline constexpr VKSTATUS VKERR_INAPPROPRIATE = 0xC0000006u;
inline constexpr VKSTATUS VKERR_WRONG_SITUATION = 0xC0000007u;
inline constexpr VKSTATUS VKERR_UNEXPECTED_CALLED = 0xC0000008u;
inline constexpr VKSTATUS VKERR_TERMINATE_CALLED = 0xC0000009u;
inline constexpr VKSTATUS VKERR_INCOMPATIBLE_API = 0xC000000Au;
inline constexpr VKSTATUS VKERR_NOT_INITIALIZED = 0xC000000Bu;
inline constexpr VKSTATUS VKERR_ALREADY_INITIALIZED = 0xC000000Cu;
inline constexpr VKSTATUS VKERR_NO_SETTINGS_FILE = 0xC000000Eu;
inline constexpr VKSTATUS VKERR_NOT_IN_LIST = 0xC0000013u;
inline constexpr VKSTATUS VKERR_SORT_KEY_REQUIRED = 0xC0000014u;
inline constexpr VKSTATUS VKERR_ALREADY_IN_LIST = 0xC0000015u;
inline constexpr VKSTATUS VKERR_NOT_ON_HEAP = 0xC0000016u;
inline constexpr VKSTATUS VKERR_NULL_POINTER = 0xC0000019u;
inline constexpr VKSTATUS VKERR_INVALID_PARAMETER = 0xC000001Bu;
inline constexpr VKSTATUS VKERR_OUT_OF_RANGE = 0xC000001Cu;
inline constexpr VKSTATUS VKERR_SUBSCRIPT_RANGE = 0xC000001Du;
inline constexpr VKSTATUS VKERR_NOT_INITIALIZED_OBJECT = 0xC0000020u;
inline constexpr VKSTATUS VKERR_UNINITIALIZED_ARGUMENT = 0xC0000021u;
inline constexpr VKSTATUS VKERR_NULL_STRING = 0xC0000027u;
inline constexpr VKSTATUS VKERR_STRING_TOO_LONG = 0xC0000028u;
inline constexpr VKSTATUS VKERR_STRING_SIZE = 0xC0000029u;
inline constexpr VKSTATUS VKERR_CORRUPT = 0xC0000026u;
inline constexpr VKSTATUS VKERR_NO_MEMORY = 0xC000002Bu;
inline constexpr VKSTATUS VKERR_DELETE_ALL_RUNNING = 0xC000002Eu;
inline constexpr VKSTATUS VKERR_NOT_FROM_VKNEW = 0xC000002Fu;
inline constexpr VKSTATUS VKERR_NO_THREAD_SLOT = 0xC0000032u;
inline constexpr VKSTATUS VKERR_BAD_PATHNAME = 0xC0000033u;
inline constexpr VKSTATUS VKERR_DATABASE_NOT_OPEN = 0xC0000034u;
inline constexpr VKSTATUS VKERR_PATH_IS_DIRECTORY = 0xC0000036u;
inline constexpr VKSTATUS VKERR_NOT_A_TEMPLATE = 0xC0000037u;
inline constexpr VKSTATUS VKERR_PATH_EXISTS = 0xC0000038u;
inline constexpr VKSTATUS VKERR_CANNOT_CREATE_ACL = 0xC0000039u;
inline constexpr VKSTATUS VKERR_ACL_ALREADY_OPEN = 0xC000003Au;
inline constexpr VKSTATUS VKERR_NOTE_NOT_OPEN = 0xC0000040u;
inline constexpr VKSTATUS VKERR_WRONG_NOTE_CLASS = 0xC0000042u;
inline constexpr VKSTATUS VKERR_WRONG_ITEM_TYPE = 0xC0000047u;
inline constexpr VKSTATUS VKERR_DATETIME_CONVERSION = 0xC0000049u;
inline constexpr VKSTATUS VKERR_DATETIME_ADJUST = 0xC000004Au;
inline constexpr VKSTATUS VKERR_DATETIME_SPECIAL = 0xC000004Bu;
inline constexpr VKSTATUS VKERR_ITEM_NOT_IN_NOTE = 0xC000004Du;
inline constexpr VKSTATUS VKWARN_NO_MATCH = 0xD000012Fu;
inline constexpr VKSTATUS VKWARN_UNDELETED_OBJECTS = 0xD0000130u;
inline constexpr VKSTATUS VKWARN_NOT_OPEN = 0xD0000131u;
inline constexpr VKSTATUS VKWARN_ALREADY_OPEN = 0xD0000132u;
// Reading views: navigators, their cache, entries and finds.
inline constexpr VKSTATUS VKERR_NO_COLLECTION = 0xC000006Cu;
inline constexpr VKSTATUS VKERR_TOO_MANY_FIND_KEYS = 0xC000006Du;
inline constexpr VKSTATUS VKERR_FIND_KEYS_TOO_LARGE = 0xC000006Eu;
inline constexpr VKSTATUS VKERR_NO_UNREAD_LIST = 0xC000006Fu;
inline constexpr VKSTATUS VKERR_NOT_ON_FIND_RESULT = 0xC0000071u;
inline constexpr VKSTATUS VKERR_CATEGORY_HAS_NO_DOCUMENT = 0xC0000073u;
inline constexpr VKSTATUS VKERR_NO_ENTRIES = 0xC0000074u;
inline constexpr VKSTATUS VKERR_CANNOT_CREATE_ENTRY = 0xC0000075u;
inline constexpr VKSTATUS VKERR_SPECIAL_TEXT = 0xC0000077u;
inline constexpr VKSTATUS VKERR_COLUMN_FORMULA = 0xC0000078u;
inline constexpr VKSTATUS VKERR_READ_ENTRIES = 0xC0000079u;
inline constexpr VKSTATUS VKERR_TOO_MANY_KEYS_FOR_COLUMNS = 0xC0000088u;
inline constexpr VKSTATUS VKWARN_CACHE_DECLINED = 0xD0000148u;
// Stored design records: simple actions, actions, action bars.
inline constexpr VKSTATUS VKERR_CONVERSION = 0xC0000023u;
inline constexpr VKSTATUS VKERR_RT_WRONG_TYPE = 0xC00000BDu;
inline constexpr VKSTATUS VKERR_RT_INVALID = 0xC00000BEu;
inline constexpr VKSTATUS VKWARN_CD_LENGTH = 0xD0000141u;

// Objects, items and values, named here once for every file of the layer.
inline constexpr VKSTATUS VKERR_NOT_IMPLEMENTED = 0xC0000004u;
inline constexpr VKSTATUS VKERR_NULL_ARGUMENT = 0xC000001Au;
inline constexpr VKSTATUS VKERR_CLOSED = 0xC000001Fu;
inline constexpr VKSTATUS VKERR_CANNOT_INSERT = 0xC0000024u;
inline constexpr VKSTATUS VKERR_WRONG_TYPE = 0xC0000025u;
inline constexpr VKSTATUS VKERR_ALREADY_ALLOCATED = 0xC000002Du;
inline constexpr VKSTATUS VKERR_ITEM_OF_NOTE = 0xC0000044u;
inline constexpr VKSTATUS VKERR_ITEM_UNINITIALIZED = 0xC0000045u;
inline constexpr VKSTATUS VKERR_ITEM_EXISTS = 0xC0000046u;
inline constexpr VKSTATUS VKERR_BEYOND_ITEM = 0xC0000048u;
inline constexpr VKSTATUS VKERR_DATETIME_CANNOT_BE_RANGE = 0xC000004Fu;
inline constexpr VKSTATUS VKERR_DATETIME_MUST_BE_RANGE = 0xC0000050u;
inline constexpr VKSTATUS VKERR_TITLE_TOO_LONG = 0xC0000052u;  // or too many cascade levels
inline constexpr VKSTATUS VKERR_ITEM_NOT_CREATED = 0xC0000053u;
inline constexpr VKSTATUS VKERR_ITEM_NOT_READ = 0xC0000054u;
inline constexpr VKSTATUS VKERR_NAME_ENDS_IN_BACKSLASH = 0xC0000056u;
inline constexpr VKSTATUS VKERR_NOT_DESIGN_NOTE = 0xC0000090u;
inline constexpr VKSTATUS VKERR_SHARED_FIELD_OTHER_DATABASE = 0xC00000AAu;
inline constexpr VKSTATUS VKERR_SHARED_FIELD_MISSING = 0xC00000ABu;
inline constexpr VKSTATUS VKERR_NO_NOTE_FOR_OBJECT = 0xC00000CEu;
inline constexpr VKSTATUS VKERR_ATTACH_UNINITIALIZED = 0xC00000CFu;
inline constexpr VKSTATUS VKERR_NULLS_IN_TEXT = 0xC00000D3u;
inline constexpr VKSTATUS VKERR_ARRAY_FAILED = 0xC00000E5u;
inline constexpr VKSTATUS VKWARN_END_OF_DATA = 0xD0000142u;
// Rich text.
inline constexpr VKSTATUS VKERR_RT_NOT_IN_PAGE = 0xC000009Fu;
inline constexpr VKSTATUS VKERR_RT_SELECTION_INVALID = 0xC00000BFu;
inline constexpr VKSTATUS VKERR_RT_HOTSPOT_CONTENT = 0xC00000C0u;
inline constexpr VKSTATUS VKERR_RT_NO_DIRECT_ACCESS = 0xC00000C4u;
inline constexpr VKSTATUS VKERR_RT_NOT_MEMBER = 0xC00000C5u;
inline constexpr VKSTATUS VKERR_RT_ALREADY_MEMBER = 0xC00000C6u;
inline constexpr VKSTATUS VKERR_ANCHOR_NOT_IN_RT = 0xC00000DEu;
inline constexpr VKSTATUS VKERR_TABLE_TOO_WIDE = 0xC00000EAu;
inline constexpr VKSTATUS VKWARN_TEXT_OVER_64K = 0xD0000147u;

// An error: top four bits 0xC, or a non-zero C-interface status (high word 0).
PVO_EXPORT bool VkIsError(VKSTATUS status);

// Returns the status; throws it when it is an error and the throw mode is on.
PVO_EXPORT VKSTATUS VkRaiseStatus(VKSTATUS status);
// Throws a status whatever the mode.
[[noreturn]] PVO_EXPORT void VkThrowStatus(VKSTATUS status);

PVO_EXPORT bool VkGetThrowMode();
PVO_EXPORT void VkSetThrowMode(bool on);
PVO_EXPORT bool VkGetGlobalThrowMode(std::uint32_t* sequence);
PVO_EXPORT void VkSetGlobalThrowMode(bool on);

// Saves the throw mode, sets it for a span, and puts it back on every path.
class PVO_EXPORT VkThrowModeScope {
public:
    explicit VkThrowModeScope(bool on) : saved_(VkGetThrowMode()) { VkSetThrowMode(on); }
    ~VkThrowModeScope() { VkSetThrowMode(saved_); }
    VkThrowModeScope(const VkThrowModeScope&) = delete;
    VkThrowModeScope& operator=(const VkThrowModeScope&) = delete;

private:
    bool saved_;
};

// Formats the assertion text and throws 0xC0000001 when condition is 0.
PVO_EXPORT void VkAssertionFailed(int condition, const char* expression, const char* source, unsigned line);
#define VK_ASSERT(expr, source) VkAssertionFailed((expr) ? 1 : 0, #expr, source, __LINE__)

PVO_EXPORT unsigned VkGetStatusText(VKSTATUS status, char* buffer, unsigned size);
PVO_EXPORT const char* VkLookupStatusText(VKSTATUS status);
PVO_EXPORT const char* VkMessageTableEntry(std::uint32_t entry);

PVO_EXPORT VKSTATUS VkErrorStart();
PVO_EXPORT void VkErrorEnd();
