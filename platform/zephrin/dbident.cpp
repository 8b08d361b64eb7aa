// Identities that stand for special databases in references (mail file, address book,
// subscriptions, bookmarks): word 0 the code, word 1 zero, so that no real replica id
// can match one.

#include <cstring>

#include "platform/zephrin/internal.h"

extern "C" {

ZSTATUS zphDbIdSpecial(uint16_t reserved, uint16_t code, uint8_t id[8]) {
    ZPH_ENTER("zphDbIdSpecial");
    if (!id || reserved != 0 || code < ZDBID_MAIL_FILE || code > ZDBID_BOOKMARKS)
        return ZERR_BAD_ARGUMENT;
    const uint32_t words[2] = {code, 0};
    void* p = id;
    return zphOdsWrite(&p, ZODS_DWORD, words, 2);
}

}  // extern "C"
