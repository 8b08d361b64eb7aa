// The groupware store's formula compiler, its text form and its evaluator, on formula
// texts of exact size over a small summary of items: every outcome is a status.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzzhome.h"
#include "platform/zephrin/zephrin.h"

namespace {

// A summary table of a text, a text list and a number, as the evaluator reads items.
ZMEMHANDLE makeItems() {
    struct Item {
        const char* name;
        std::uint16_t type;
        std::string value;
    };
    double n = 42.5;
    std::string list;
    auto put16 = [](std::string& s, std::uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
    put16(list, 2);
    put16(list, 3);
    put16(list, 4);
    list += "AnnBobs";
    const Item items[] = {{"Subject", ZTYPE_TEXT, "Quarterly report"},
                          {"Names", ZTYPE_TEXT_LIST, list},
                          {"Amount", ZTYPE_NUMBER, std::string(reinterpret_cast<const char*>(&n), 8)}};
    std::string head, body;
    put16(head, 0);
    put16(head, 3);
    for (const Item& it : items) {
        put16(head, static_cast<std::uint16_t>(std::strlen(it.name)));
        put16(head, static_cast<std::uint16_t>(it.value.size() + 2));
        body += it.name;
        put16(body, it.type);
        body += it.value;
    }
    std::string all = head + body;
    const auto total = static_cast<std::uint16_t>(all.size());
    std::memcpy(all.data(), &total, 2);
    ZMEMHANDLE h = 0;
    if (zphMemAlloc(0, total, &h) != 0) std::abort();
    std::memcpy(zphMemLock(h), all.data(), total);
    zphMemUnlock(h);
    return h;
}

ZMEMHANDLE startOnce() {
    static ZMEMHANDLE items = [] {
        // A fixed zone, so that runs repeat.
        const std::string dir = fuzzHome("fuzz_formula", "TimeZone=UTC\n");
        if (zphInitDir(dir.c_str()) != 0) std::abort();
        return makeItems();
    }();
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFE) return 0;
    ZMEMHANDLE items = startOnce();
    // The text alone in a block of its size, so that a read past its end is caught.
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    std::memcpy(text, data, size);
    ZMEMHANDLE compiled = 0;
    std::uint16_t length = 0, d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    ZSTATUS error = 0;
    ZSTATUS s = zphFormulaCompile(nullptr, 0, text, static_cast<std::uint16_t>(size), &compiled, &length, &error, &d1,
                                  &d2, &d3, &d4);
    std::free(text);
    if (s != 0) {
        if (compiled) std::abort();
        return 0;
    }
    ZMEMHANDLE back = 0;
    std::uint16_t backLength = 0;
    if (zphFormulaToText(zphMemLock(compiled), 0, &back, &backLength) == 0) zphMemFree(back);
    zphMemUnlock(compiled);
    ZCOMPUTE ctx = 0;
    s = zphComputeStart(zphMemLock(compiled), 0, &ctx);
    zphMemUnlock(compiled);
    zphMemFree(compiled);
    if (s != 0) return 0;
    for (ZMEMHANDLE on : {ZMEMHANDLE(0), items}) {
        ZMEMHANDLE result = 0;
        std::uint16_t resultLength = 0;
        int isTrue = 0, modified = 0;
        if (zphTestComputeOnItems(ctx, on, nullptr, &result, &resultLength, &isTrue, &modified) == 0 && result)
            zphMemFree(result);
    }
    if (zphComputeStop(ctx) != 0) std::abort();
    return 0;
}
