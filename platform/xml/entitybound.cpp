/*
 * Keeps a running total of what entity references can expand to, adding size times count as
 * declarations and references arrive in either order. Once a value names an undeclared entity,
 * later declarations only mark the sizes stale, and settle() takes them all again, so it has to
 * run before over() is relied on. Sums are capped at one past the limit, enough to show that it
 * was passed.
 */
#include "platform/xml/entitybound.h"

namespace pvo::xml {

namespace {

std::string utf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a surrogate pair and steps over its second half: D83D DCE7 gives 0x10000 + 0xF400
        // + 0xE7 = 0x1F4E7. A lone surrogate takes the three-byte form below.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

void EntityBound::clear() {
    entities_.clear();
    references_.clear();
    forward_ = dirty_ = false;
    bound_ = 0;
    longest_ = 0;
}

void EntityBound::declare(const std::string& name, const char16_t* value, std::size_t length) {
    auto [it, added] = entities_.try_emplace(name);
    if (!added) return;
    it->second.value.assign(value, length);
    if (name.size() > longest_) longest_ = name.size();
    // An earlier value may refer to this very name, so sizes already taken may be wrong.
    if (forward_) {
        dirty_ = true;
        return;
    }
    it->second.size = expandedSize(it->second, 0);
    // Brings in the references counted before this declaration, zero if there were none.
    bound_ = capped(bound_ + capped(it->second.size * references_[name]));
    dirty_ = forward_;
}

void EntityBound::reference(const std::string& name, std::size_t count) {
    references_[name] += count;
    // The count is kept even so, as recompute() multiplies the full counts.
    if (dirty_) return;
    auto it = entities_.find(name);
    if (it != entities_.end() && it->second.size != kUnknown) bound_ = capped(bound_ + capped(it->second.size * count));
}

void EntityBound::settle() {
    if (dirty_) recompute();
}

void EntityBound::recompute() {
    for (auto& [name, e] : entities_) e.size = kUnknown;
    forward_ = false;
    std::size_t bound = 0;
    for (auto& [name, e] : entities_) {
        // May be filled in already, as part of an entity visited earlier.
        if (e.size == kUnknown) e.size = expandedSize(e, 0);
        auto refs = references_.find(name);
        if (refs != references_.end()) bound = capped(bound + capped(e.size * refs->second));
    }
    bound_ = bound;
    dirty_ = false;
}

// The characters an entity's replacement text gives, its own references expanded (a
// character reference left in it counted as its text). A reference back to an entity
// being expanded counts nothing: the parser refuses such a document anyway.
std::size_t EntityBound::expandedSize(Entity& e, int level) {
    if (level > 64) return limit_ + 1;
    e.busy = true;
    std::size_t total = 0;
    const std::u16string& v = e.value;
    for (std::size_t i = 0; i < v.size() && total <= limit_;) {
        std::size_t semi = v[i] == u'&' ? v.find(u';', i + 1) : std::u16string::npos;
        // Without a semicolon the ampersand counts as one character; "&#65;" counts as five, one
        // per pass.
        if (semi == std::u16string::npos || v[i + 1] == u'#') {
            ++total;
            ++i;
            continue;
        }
        std::u16string bare(v, i + 1, semi - i - 1);
        auto it = entities_.find("&" + utf8(bare));
        if (it == entities_.end()) {
            if (bare != u"lt" && bare != u"gt" && bare != u"amp" && bare != u"apos" && bare != u"quot") forward_ = true;
            // The reference counts as its own text: "&lt;" adds 4.
            total += semi - i + 1;
        } else if (!it->second.busy) {
            // Each size is kept once taken, so ten references to a ten-character entity add 100
            // after a single walk of it.
            if (it->second.size == kUnknown) it->second.size = expandedSize(it->second, level + 1);
            total += it->second.size;
        }
        i = semi + 1;
    }
    e.busy = false;
    return capped(total);
}

}  // namespace pvo::xml
