#pragma once
// The stored form of an agent's search criteria: a data type word, a 6-byte header and
// one record per criterion (several kinds share a record kind, and the writer adds an
// "AND" record between two criteria that are not plain text). Reading checks every part
// against the end of the value.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "toolkit/design/vksearch.h"

inline constexpr VKSTATUS VKERR_FOLDER_SEARCH_MISSING = 0xC00000B9u;
inline constexpr VKSTATUS VKERR_FIELDS_IN_FORM_INVALID = 0xC00000BAu;

// What writing needs of the agent's database. Without one, fields-in-form and in-folder
// criteria are refused and form names are written as they stand.
class PVO_EXPORT VkSearchLookup {
public:
    struct Field {
        VkString Name;
        bool RichText = false;
    };
    virtual ~VkSearchLookup() = default;
    // The form's fields in its order; false when there is no such form.
    virtual bool GetFormFields(const VkString& form, std::vector<Field>* fields) = 0;
    // The kind of the named view or folder (1 a folder); false when there is none.
    virtual bool GetFolderKind(const VkString& name, std::uint32_t* kind) = 0;
    // The whole title list of the named form; false when there is no such form.
    virtual bool GetFormTitle(const VkString& form, VkText* title) = 0;
};

// The largest value the writer builds.
inline constexpr std::uint32_t kSearchQueryMaxBytes = 65535;

// Criteria from a whole item value (data type word first); the list stays without body
// when the value holds no record. 0xC0000026 for a damaged or foreign record.
PVO_EXPORT VKSTATUS VkReadSearchQuery(const void* value, std::uint32_t size, VkSearches* searches);

// The whole item value (data type 15) for the criteria.
PVO_EXPORT VKSTATUS VkWriteSearchQuery(const VkSearches& searches, VkSearchLookup* lookup, std::string* value);
