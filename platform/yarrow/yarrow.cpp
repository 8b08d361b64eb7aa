/*
 * Looks up a text by language and number in the generated table. PvoLoadString asks PvoGetLang for
 * the language on each call and nothing is cached, so a change of PVO_LANG takes effect at the
 * next lookup. It searches that language first, then English.
 */
#include "platform/yarrow/yarrow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/yarrow/texts.h"

namespace {

const pvo::yarrow::Text* find(std::string_view lang, unsigned id) {
    using pvo::yarrow::Text;
    const Text* begin = pvo::yarrow::kTexts;
    const Text* end = begin + pvo::yarrow::kTextCount;
    // The generated table is sorted by language, then id.
    const Text* it = std::lower_bound(begin, end, std::pair{lang, id}, [](const Text& t, const auto& key) {
        int c = std::string_view(t.lang).compare(key.first);
        return c < 0 || (c == 0 && t.id < key.second);
    });
    // lower_bound stops at the first entry not below the key, which may be the end or another id.
    return it != end && it->lang == lang && it->id == id ? it : nullptr;
}

bool knownLanguage(std::string_view lang) {
    for (size_t i = 0; i < pvo::yarrow::kTextCount; ++i)
        if (pvo::yarrow::kTexts[i].lang == lang) return true;
    return false;
}

}  // namespace

std::string PvoGetLang() {
    const char* lang = std::getenv("PVO_LANG");
    if (lang != nullptr && *lang != '\0' && knownLanguage(lang)) return lang;
    return "en";
}

std::string PvoLoadString(unsigned id) {
    const pvo::yarrow::Text* t = find(PvoGetLang(), id);
    if (t == nullptr) t = find("en", id);
    return t != nullptr ? t->text : std::string();
}
