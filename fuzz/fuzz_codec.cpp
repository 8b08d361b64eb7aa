// Record-id lists and key/value texts, as read from repository attributes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "repository/oxbycodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // zero-terminated; cut at a zero inside

    int count = -7;
    std::int32_t* ids = nullptr;
    if (DecodeStr2LongArray(text.c_str(), count, ids) == 0) {
        std::unique_ptr<std::int32_t[]> owned(ids);
        if (count < 1 || ids == nullptr) std::abort();
        // What was read is written back the same way and reads back the same.
        RzString again;
        if (EncodeLongArray2Str(again, count, ids) != 0) std::abort();
        int count2 = 0;
        std::int32_t* ids2 = nullptr;
        if (DecodeStr2LongArray(again.c_str(), count2, ids2) != 0) std::abort();
        std::unique_ptr<std::int32_t[]> owned2(ids2);
        if (count2 != count || std::memcmp(ids, ids2, sizeof(std::int32_t) * static_cast<std::size_t>(count)) != 0)
            std::abort();
    } else if (text[0] != '\0' && (count != 0 || ids != nullptr)) {
        std::abort();
    }

    // The first byte, if it is no zero, is the separator's length (1 to 4) taken from the text.
    std::string separator = "#@#";
    std::string rest = text.c_str();
    if (!rest.empty() && rest.size() > 1) {
        std::size_t n = 1 + static_cast<unsigned char>(rest[0]) % 4;
        if (n < rest.size()) {
            separator = rest.substr(1, n);
            rest = rest.substr(1 + n);
        }
    }
    RzString key, value;
    int rc = DecodeKeyValue(key, value, separator.c_str(), rest.c_str());
    if (rc == 0) {
        RzString joined;
        EncodeKeyValue(key.c_str(), value.c_str(), separator.c_str(), joined);
        if (std::string(joined.c_str()) != std::string(rest.c_str()) || key.c_str()[0] == '\0') std::abort();
    } else if (key.c_str()[0] != '\0' || value.c_str()[0] != '\0') {
        std::abort();
    }
    return 0;
}
