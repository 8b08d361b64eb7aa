#pragma once
// MIME type of the content part, by the Office application's name.

namespace ombrey {

// Exact, case-sensitive match on "Word", "Excel", "PowerPoint", "Project";
// null for anything else (no MIME type is then set).
const char* mimeTypeForApplication(const char* application);

}  // namespace ombrey
