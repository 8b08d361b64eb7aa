/*
 * Looks up an Office application's name in a small fixed table and returns a pointer to static
 * text, which the caller must not free; a null or unlisted name gives null.
 */
#include "officemacro/mime.h"

#include <cstring>

namespace ombrey {

const char* mimeTypeForApplication(const char* application) {
    static const struct {
        const char* application;
        const char* mimeType;
    } table[] = {
        {"Word", "application/msword"},
        {"Excel", "application/vnd.ms-excel"},
        {"PowerPoint", "application/vnd.ms-powerpoint"},
        {"Project", "application/vnd.ms-project"},
    };
    if (!application) return nullptr;
    for (const auto& row : table)
        if (std::strcmp(application, row.application) == 0) return row.mimeType;
    return nullptr;
}

}  // namespace ombrey
