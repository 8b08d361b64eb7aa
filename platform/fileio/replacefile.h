#pragma once
// Replacing a file's whole content so that a reader sees the old file or the new one, never
// half of one, and so that nothing planted in the folder can redirect the write: the content
// goes to a fresh file of a new random name beside the target (made with O_EXCL, so a link
// planted there is never followed), is flushed to disk and then renamed over the target.

#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/export.h"

namespace pvo::fileio {

// Writes `content` to `path` as above, the new file with `mode` whatever the umask. Returns
// false and leaves the target as it was when any step fails; `error` (when given) then says
// which, with the system's reason.
PVO_EXPORT bool replaceFile(const std::string& path, std::string_view content, mode_t mode,
                            std::string* error = nullptr);

}  // namespace pvo::fileio
