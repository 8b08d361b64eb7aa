#pragma once
// A bound on the characters that entity references can add to a text, known before any
// of them is expanded: every entity's expanded size follows from its declaration, and
// every reference stands somewhere in the text, so the sum over the references seen (in
// the document type declaration too, which only overestimates) bounds what expansion
// can produce. The references may be counted all at once or as the text streams past.

#include <cstddef>
#include <string>
#include <unordered_map>

#include "platform/export.h"

namespace pvo::xml {

class PVO_EXPORT EntityBound {
public:
    // limit: the characters that references may add in all, as kMaxExpandedCharacters.
    explicit EntityBound(std::size_t limit) : limit_(limit) {}

    // Forgets every declaration and reference, for the next text.
    void clear();
    // name: "&name" for a general entity, "%name" for a parameter entity. The first
    // declaration binds; external and unparsed entities are not declared here.
    void declare(const std::string& name, const char16_t* value, std::size_t length);
    void reference(const std::string& name, std::size_t count = 1);
    bool declared(const std::string& name) const { return entities_.count(name) != 0; }
    // Takes every size again when an entity was declared before one it refers to.
    void settle();
    bool over() const { return bound_ > limit_; }
    std::size_t limit() const { return limit_; }
    // The longest name declared so far, its "&" or "%" included.
    std::size_t longestName() const { return longest_; }

private:
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

    struct Entity {
        std::u16string value;
        std::size_t size = kUnknown;
        bool busy = false;
    };

    std::size_t capped(std::size_t n) const { return n > limit_ + 1 ? limit_ + 1 : n; }
    void recompute();
    std::size_t expandedSize(Entity& e, int level);

    std::size_t limit_;
    std::unordered_map<std::string, Entity> entities_;
    std::unordered_map<std::string, std::size_t> references_;
    bool forward_ = false;  // some entity refers to one not declared (yet)
    bool dirty_ = false;    // declared since the sizes were last taken whole
    std::size_t bound_ = 0;
    std::size_t longest_ = 0;
};

}  // namespace pvo::xml
