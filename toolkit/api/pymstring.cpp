// PymString and the transcoding of the XML parser library.

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLException.hpp>

#include "toolkit/api/pymbody.h"
#include "toolkit/cppapi/vkstring.h"

// Keeps one text in up to three encodings, GMBCS, native and UTF-16, and makes a missing one when
// it is first asked for. A constructor or assignment fills a new body with one form; the getters
// then call the matching make...Form function, which converts from a form already present and
// stores the result in the body. Xerces converts between native and UTF-16, treating native as
// UTF-8, while conversions to and from GMBCS go through the object layer under a PymSessionUse. A
// character count of 0 marks an empty text, for which nothing is converted.
XERCES_CPP_NAMESPACE_USE

static_assert(sizeof(XMLCh) == sizeof(unsigned short), "UTF-16 units cross the interface as unsigned short");

namespace {

// Enough zero bytes to end a string of any of the three pointer types, so the getters can return
// this for an empty text instead of null.
const unsigned char kEmpty[4] = {0, 0, 0, 0};

void startParserLibrary() {
    static std::once_flag once;
    // Xerces must be initialised before it transcodes. call_once lets threads race to the first
    // conversion, and if the initialisation throws, the next call tries again.
    std::call_once(once, [] { XMLPlatformUtils::Initialize(); });
}

// A copy of length + 2 bytes whose last two are zero; null for no text.
char* copyForm(const void* text, std::uint32_t length) {
    if (!text || length == 0) return nullptr;
    auto* block = static_cast<char*>(std::malloc(length + 2));
    if (!block) PymThrowStatus(kPymNoMemory);
    std::memcpy(block, text, length);
    // Two zeros because UTF-16 text is copied here too and ends with a whole two-byte unit: two
    // units take 4 bytes in a block of 6.
    block[length] = 0;
    block[length + 1] = 0;
    return block;
}

std::uint32_t unitsOf(const unsigned short* text) {
    std::uint32_t n = 0;
    while (text && text[n]) ++n;
    return n;
}

PymStringBody* makeNative(const char* text) {
    auto* b = new PymStringBody;
    if (text) {
        b->characterCount = b->nativeByteCount = static_cast<std::uint32_t>(std::strlen(text));
        try {
            b->nativeText = copyForm(text, b->nativeByteCount);
        } catch (...) {
            // No PymString holds the body yet, so a failed copy must delete it here.
            delete b;
            throw;
        }
    }
    return b;
}

PymStringBody* makeUnicode(const unsigned short* text) {
    auto* b = new PymStringBody;
    std::uint32_t n = unitsOf(text);
    b->characterCount = n;
    b->unicodeByteCount = 2 * n;
    try {
        b->unicodeText = copyForm(text, 2 * n);
    } catch (...) {
        delete b;
        throw;
    }
    return b;
}

PymStringBody* makeGmbcs(const unsigned int* text) {
    auto* b = new PymStringBody;
    if (!text) return b;
    try {
        // The unsigned int pointer only selects the encoding among the overloads; the text itself
        // is read as bytes up to its closing zero.
        auto bytes = reinterpret_cast<const char*>(text);
        {
            // The inner block ends the session use before the copy. The VkString is declared after
            // it and so is destroyed first, while the session is still in use.
            PymSessionUse use(*b);
            VkString s = VkString::FromGMBCS(bytes);
            b->characterCount = s.GetCharacterCount();
            b->gmbcsByteCount = s.GetByteCount();
        }
        b->gmbcsText = copyForm(bytes, b->gmbcsByteCount);
    } catch (...) {
        delete b;
        throw;
    }
    return b;
}

// Runs an object-layer conversion and throws its status as a toolkit exception.
template <typename F>
void layerCall(F f) {
    VKSTATUS s = 0;
    try {
        s = f();
    } catch (VKSTATUS thrown) {
        s = thrown;
    }
    if (s) PymThrowStatus(s);
}

void makeGmbcsForm(PymStringBody* b) {
    // Past this test the body has characters but no GMBCS form, so at least one of the other two
    // is there to convert from.
    if (b->gmbcsText || b->characterCount == 0) return;
    PymSessionUse use(*b);
    VkString s;
    if (b->unicodeText) layerCall([&] { return VkStringFromCharSet(b->unicodeText, 0, &s); });
    else
        layerCall([&] {
            s = VkString(b->nativeText);
            return VKSTATUS(0);
        });
    b->gmbcsByteCount = s.GetByteCount();
    // Copied because s and its text end with this function.
    b->gmbcsText = copyForm(s.GetTextPtr(), b->gmbcsByteCount);
}

void makeNativeForm(PymStringBody* b) {
    if (b->nativeText || b->characterCount == 0) return;
    if (b->unicodeText) {
        std::string out;
        // A failed conversion throws before anything is stored, so the body keeps the forms it
        // had.
        if (!PymUnicodeToNative(reinterpret_cast<const char16_t*>(b->unicodeText), b->unicodeByteCount / 2, &out))
            PymThrowCode(PYM_ERROR_UNICODE_TRANSLATION);
        b->nativeByteCount = static_cast<std::uint32_t>(out.size());
        b->nativeText = copyForm(out.data(), b->nativeByteCount);
        return;
    }
    PymSessionUse use(*b);
    // Declared outside the lambda so that it is still alive when its platform text is copied
    // below.
    VkString s = VkString::FromGMBCS(b->gmbcsText, b->gmbcsByteCount);
    const char* native = nullptr;
    layerCall([&] {
        native = s.GetPlatformText();
        return VKSTATUS(0);
    });
    b->nativeByteCount = s.GetPlatformByteCount();
    b->nativeText = copyForm(native, b->nativeByteCount);
}

void makeUnicodeForm(PymStringBody* b) {
    if (b->unicodeText || b->characterCount == 0) return;
    if (!b->nativeText) {
        PymSessionUse use(*b);
        // Sized by bytes, not characters: a character above U+FFFF takes two units.
        std::uint32_t capacity = b->gmbcsByteCount * 2 + 2;
        // For 5 GMBCS bytes this is 12: ten bytes of text and two for the closing unit.
        auto* block = static_cast<char*>(std::malloc(capacity));
        if (!block) PymThrowStatus(kPymNoMemory);
        std::uint32_t bytes = 0;
        VkString s = VkString::FromGMBCS(b->gmbcsText, b->gmbcsByteCount);
        try {
            layerCall([&] { return VkStringToCharSet(s, 0, capacity, block, &bytes); });
        } catch (...) {
            // The body does not own the block until the conversion has succeeded.
            std::free(block);
            throw;
        }
        // Keeps room for the closing unit: with a capacity of 12, a reported 12 becomes 10. The
        // next line drops an odd last byte, so 9 becomes 8 and the zeros fall on a unit boundary.
        if (bytes + 2 > capacity) bytes = capacity - 2;
        bytes &= ~1u;
        block[bytes] = block[bytes + 1] = 0;
        b->unicodeText = block;
        b->unicodeByteCount = bytes;
        return;
    }
    std::u16string out;
    if (!PymNativeToUnicode(b->nativeText, b->nativeByteCount, &out)) PymThrowCode(PYM_ERROR_UNICODE_TRANSLATION);
    b->unicodeByteCount = static_cast<std::uint32_t>(out.size() * 2);
    b->unicodeText = copyForm(out.data(), b->unicodeByteCount);
}

}  // namespace

// Checks the surrogates first, then copies pure ASCII directly and leaves the rest to Xerces. On
// false, out is empty.
bool PymUnicodeToNative(const char16_t* text, std::uint32_t units, std::string* out) {
    startParserLibrary();
    out->clear();
    if (units == 0) return true;
    // Xerces passes lone surrogates on as bytes that are not UTF-8; refuse them.
    bool ascii = true;
    for (std::uint32_t i = 0; i < units; ++i) {
        char16_t u = text[i];
        ascii = ascii && u >= 0x01 && u < 0x80;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate needs a low one right after it: D83D DE00 passes and is skipped as
            // a pair, D83D 0041 is refused. The index is tested first so that the last unit does
            // not read past the end.
            if (i + 1 >= units || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            // Pairs are stepped over above, so a low surrogate met here has no partner.
            return false;
        }
    }
    // ASCII is its own UTF-8, and most texts are ASCII: no transcoder for them.
    if (ascii) {
        out->resize(units);
        for (std::uint32_t i = 0; i < units; ++i) (*out)[i] = static_cast<char>(text[i]);
        return true;
    }
    try {
        TranscodeToStr native(reinterpret_cast<const XMLCh*>(text), units, "UTF-8");
        out->assign(reinterpret_cast<const char*>(native.str()), native.length());
    } catch (const XMLException&) {
        return false;
    }
    return true;
}

// The reverse direction, with no check of its own: Xerces reports malformed input by an exception,
// which becomes false with out left empty.
bool PymNativeToUnicode(const char* text, std::uint32_t bytes, std::u16string* out) {
    startParserLibrary();
    out->clear();
    if (bytes == 0) return true;
    try {
        TranscodeFromStr wide(reinterpret_cast<const XMLByte*>(text), bytes, "UTF-8");
        // The length counts UTF-16 units, so the four bytes of U+1F600 give 2.
        out->assign(reinterpret_cast<const char16_t*>(wide.str()), wide.length());
    } catch (const XMLException&) {
        return false;
    }
    return true;
}

// ---- PymString -------------------------------------------------------------------------

PymStringBody::~PymStringBody() {
    std::free(gmbcsText);
    std::free(nativeText);
    std::free(unicodeText);
}

PymString::~PymString() = default;

PymString::PymString(const char* text) : PymHandle(makeNative(text)) {}

PymString::PymString(const unsigned short* text) : PymHandle(makeUnicode(text)) {}

PymString::PymString(const unsigned int* text) : PymHandle(makeGmbcs(text)) {}

PymString& PymString::operator=(const char* text) {
    // The new body is built before the old one is replaced, so a failure keeps the old text, and
    // no form cached for that text can survive the assignment.
    setBody(makeNative(text));
    return *this;
}

PymString& PymString::operator=(const unsigned short* text) {
    setBody(makeUnicode(text));
    return *this;
}

PymString& PymString::operator=(const unsigned int* text) {
    setBody(makeGmbcs(text));
    return *this;
}

PymStringBody* PymString::stringBody() const { return static_cast<PymStringBody*>(getBody()); }

std::uint32_t PymString::getCharacterCount() const { return stringBody() ? stringBody()->characterCount : 0; }

std::uint32_t PymString::getGMBCSByteCount() const {
    if (!stringBody()) return 0;
    // The conversion comes first because the byte count of a form is not set until that form
    // exists.
    makeGmbcsForm(stringBody());
    return stringBody()->gmbcsByteCount;
}

std::uint32_t PymString::getNativeByteCount() const {
    if (!stringBody()) return 0;
    makeNativeForm(stringBody());
    return stringBody()->nativeByteCount;
}

std::uint32_t PymString::getUnicodeByteCount() const {
    if (!stringBody()) return 0;
    makeUnicodeForm(stringBody());
    return stringBody()->unicodeByteCount;
}

const unsigned int* PymString::getGMBCSString() const {
    PymStringBody* b = stringBody();
    if (b) makeGmbcsForm(b);
    // The pointer belongs to the body and stays valid as long as the body does, since a form once
    // made is not replaced.
    return reinterpret_cast<const unsigned int*>(b && b->gmbcsText ? b->gmbcsText
                                                                   : reinterpret_cast<const char*>(kEmpty));
}

const char* PymString::getNativeString() const {
    PymStringBody* b = stringBody();
    if (b) makeNativeForm(b);
    return b && b->nativeText ? b->nativeText : reinterpret_cast<const char*>(kEmpty);
}

const unsigned short* PymString::getUnicodeString() const {
    PymStringBody* b = stringBody();
    if (b) makeUnicodeForm(b);
    return reinterpret_cast<const unsigned short*>(b && b->unicodeText ? b->unicodeText
                                                                       : reinterpret_cast<const char*>(kEmpty));
}

// No body and a body without characters count alike.
bool PymString::isNull() const { return !stringBody() || stringBody()->characterCount == 0; }

VkString PymString::getVkString() const {
    PymStringBody* b = stringBody();
    if (!b || b->characterCount == 0) return VkString();
    makeGmbcsForm(b);
    return VkString::FromGMBCS(b->gmbcsText, b->gmbcsByteCount);
}
