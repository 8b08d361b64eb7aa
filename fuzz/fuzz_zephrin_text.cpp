// The groupware store's character calls and translations, on texts of exact size
// (so that any read past a text's end or its terminator is caught).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/zephrin/zephrin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFE) return 0;
    const auto n = static_cast<uint16_t>(size);
    std::unique_ptr<char[]> run(new char[size + 1]);  // the bytes, as a run of known length
    std::memcpy(run.get(), data, size);
    run[size] = '\0';
    const std::size_t zlen = std::strlen(run.get());
    std::unique_ptr<char[]> text(new char[zlen + 1]);  // up to the first zero, zero-terminated
    std::memcpy(text.get(), run.get(), zlen + 1);

    static const uint16_t modes[] = {ZXLATE_PLATFORM_TO_GMBCS, ZXLATE_GMBCS_TO_PLATFORM, ZXLATE_FOLD_ACCENTS,
                                     ZXLATE_FOLD_CASE,         ZXLATE_GMBCS_TO_UTF16,    ZXLATE_GMBCS_TO_8BIT,
                                     ZXLATE_UTF16_TO_GMBCS,    ZXLATE_8BIT_TO_GMBCS};
    for (uint16_t mode : modes) {
        for (uint16_t cap : {uint16_t(0), uint16_t(3), uint16_t(3 * (n + 1))}) {
            std::unique_ptr<char[]> out(new char[cap + 1]);
            if (zphTranslate(mode, run.get(), n, out.get(), cap) > cap) std::abort();
        }
    }

    uint16_t count = 0, bytes = 0;
    if (zphCharCount(run.get(), n, &count, nullptr) != 0) std::abort();
    if (zphCharCount(text.get(), 0xFFFF, &count, nullptr) != 0) std::abort();
    for (std::size_t at = 0; at < size;) {
        uint16_t step = zphCharNext(run.get() + at, static_cast<uint16_t>(size - at), nullptr);
        if (step < 1 || step > 4 || at + step > size) std::abort();
        if (zphCharPrev(run.get(), run.get() + at + step) < 1) std::abort();
        at += step;
    }
    (void)zphCharBytes(text.get(), count, &bytes, nullptr);
    (void)zphCharBytes(text.get(), static_cast<uint16_t>(count + 1), &bytes, nullptr);

    // Walk the text a character at a time, up to and with its terminator.
    const char* p = text.get();
    char one[4];
    uint16_t len = 0;
    for (;;) {
        (void)zphCharIsAlpha(p, nullptr);
        (void)zphCharIsAlnum(p, nullptr);
        (void)zphCharIsSpace(p, nullptr);
        const bool end = *p == '\0';
        if (zphCharCopy(&p, one, &len, nullptr) != 0 || len < 1 || len > 4) std::abort();
        if (end) break;
        if (p > text.get() + zlen) std::abort();
    }

    // The second half of the run sought in the first, and compared with it.
    const uint16_t half = n / 2;
    const char* found = run.get();
    (void)zphTextFind(&found, half, run.get() + half, static_cast<uint16_t>(n - half), nullptr);
    found = text.get();
    (void)zphTextFindAny(&found, 0xFFFF, text.get() + zlen / 2, 0, nullptr);
    for (uint16_t flags = 0; flags < 4; ++flags) {
        int c = zphCompare(run.get(), half, run.get() + half, static_cast<uint16_t>(n - half), flags, nullptr);
        int r = zphCompare(run.get() + half, static_cast<uint16_t>(n - half), run.get(), half, flags, nullptr);
        if ((c < 0) != (r > 0) || (c == 0) != (r == 0)) std::abort();
    }
    return 0;
}
