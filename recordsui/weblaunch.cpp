// Opens the records web client on a result list of components: the desktop
// browser gets a one-shot page from loopback that posts the login form.
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "recordsui/fileplanlogic.h"
#include "recordsui/helpers.h"
#include "recordsui/oneshotpage.h"
#include "recordsui/quessel.h"

using namespace quessel;

std::int32_t Pvo_ShowHtml(const char* pszBase, int nCount, const std::int32_t* plIDs, const char* pszUser,
                          const char* pszGroups, const char* pszPassword, const char* pszDatabase, const char* pszHost,
                          const char* pszLang) {
    if (pszBase == nullptr || nCount < 1 || plIDs == nullptr) return E_INVALIDARG;
    auto orEmpty = [](const char* s) { return s != nullptr ? s : ""; };
    const std::vector<std::int32_t> ids(plIDs, plIDs + nCount);
    WebPost post = buildWebPost(pszBase, ids, orEmpty(pszUser), orEmpty(pszGroups), orEmpty(pszPassword),
                                orEmpty(pszDatabase), orEmpty(pszHost), orEmpty(pszLang));
    std::string page = autoPostPage(post);
    std::string why;
    const bool opened = openOneShotPage(page, why);
    // The password was in these; leave no copy behind in freed memory.
    ::explicit_bzero(page.data(), page.size());
    ::explicit_bzero(post.body.data(), post.body.size());
    if (opened) return 0;
    debugLine("KvTools: Pvo_ShowHtml(), the records web client was not opened: " + why + "\n");
    return E_FAIL;
}
