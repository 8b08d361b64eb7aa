// The attribute texts of a filing: built from header values, split by the readers,
// and read back into a declaration profile.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mail/sorvell.h"
#include "platform/com/comerror.h"

namespace {

const char* const kProfile =
    "<Fields><Field FlPlnCmpntAttrDefColNm=\"Kv_From\"/><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntNm\"/>"
    "<Field FlPlnCmpntAttrDefColNm=\"Kv_Addressees\">kept</Field></Fields>";

std::vector<std::string> names(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& [name, value] : sorvell::splitAttributes(text)) out.push_back(name);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Zero bytes part the input into the header values a filing hands over.
    std::vector<std::string> fields(9);
    std::size_t at = 0;
    for (std::size_t i = 0; i < fields.size() && at <= input.size(); ++i) {
        std::size_t end = input.find('\0', at);
        if (end == std::string::npos) end = input.size();
        fields[i] = input.substr(at, end - at);
        at = end + 1;
    }
    auto f = [&](std::size_t i) { return fields[i].empty() ? nullptr : fields[i].c_str(); };

    // No header value can add, drop or rename an entry.
    std::string mol;
    SetUpMolAttributes(size % 2 == 0, f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8), mol);
    if (names(mol) != std::vector<std::string>{"FlPlnCmpntNm", "FlPlnCmpntTtl", "Kv_From", "Kv_Addressees",
                                               "Kv_OtherRecipients", "Kv_EmailSentDate", "Kv_EmailReceivedDate"})
        std::abort();
    std::string qz;
    SetUpQzAttributes(f(0), f(1), qz);
    if (names(qz) != std::vector<std::string>{"Wendra", "FlPlnCmpntNm", "FlPlnCmpntTtl"}) std::abort();

    // Any text, as the declare callback reads it into a profile.
    (void)sorvell::splitAttributes(input);
    sorvell::keptMolAttributes() = input;
    std::string profile = kProfile;
    try {
        if (CopyMolAttributes(profile) != 0) std::abort();
    } catch (const pvo::com::ComError&) {
        // a value the profile cannot hold (not UTF-8) is refused, not written
    }
    sorvell::keptMolAttributes() = mol;
    profile = kProfile;
    try {
        if (CopyMolAttributes(profile) != 0) std::abort();
    } catch (const pvo::com::ComError&) {}
    return 0;
}
