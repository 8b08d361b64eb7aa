// The codec against the standard's vectors, in pieces and lines, and the texts it refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base64/base64.h"

namespace {

// Folds both outcomes into one string, so a single EXPECT_EQ can check either the bytes or the
// refusal. ok is for callers that need the bare result.
std::string decoded(std::string_view text, unsigned flags = pvo::base64::kStrict, bool* ok = nullptr) {
    // The stale 'x' shows that decode replaces what the vector held: the empty vector's comparison
    // with "" would fail if it appended.
    std::vector<std::uint8_t> out{'x'};
    const bool good = pvo::base64::decode(text, out, flags);
    if (ok) *ok = good;
    return good ? std::string(out.begin(), out.end()) : "(refused)";
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    // The last row gives its length because the bytes start with a NUL. 00 FF FE splits into the
    // six-bit values 0, 15, 63, 62, which are A, P, / and +.
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(pvo::base64::encode(bytes.data(), bytes.size()), text);
        EXPECT_EQ(decoded(text), bytes);
    }
}

TEST(Base64, PiecesAndLinesGiveTheTextOfTheWhole) {
    std::string bytes;
    for (int i = 0; i < 200; ++i) bytes += static_cast<char>(i * 7);
    const std::string whole = pvo::base64::encode(bytes.data(), bytes.size());
    // None of these sizes is a multiple of 3, so the encoder has to carry leftover bytes from one
    // add to the next.
    for (std::size_t piece : {1u, 2u, 4u, 5u, 64u}) {
        SCOPED_TRACE(piece);
        pvo::base64::Encoder encoder(76);
        std::string out;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            encoder.add(bytes.data() + at, std::min(piece, bytes.size() - at), out);
        // 200 bytes leave two over after 66 groups, and the padded last group can be written only
        // once the input is known to end.
        encoder.finish(out);
        std::string lines;
        // The line feed stands before each line, not after it: 268 characters give lines of 76,
        // 76, 76 and 40, with none at the end.
        for (std::size_t at = 0; at < whole.size(); at += 76) lines += "\n" + whole.substr(at, 76);
        EXPECT_EQ(out, lines);
        EXPECT_EQ(decoded(out + "\n", pvo::base64::kLineFeeds), bytes);
        EXPECT_EQ(decoded(out), "(refused)");  // line feeds only where asked for
    }
}

TEST(Base64, RefusesWhatIsNotOneValidText) {
    for (const char* text :
         {"Zg=", "Zg", "Z===", "Zm9v=", "Zg==Zg==", "Zm!v", "Zm9v\n", " Zm9v", "Zh==", "Zm9=", "Zg=a", "=Zg="}) {
        SCOPED_TRACE(text);
        bool ok = true;
        decoded(text, pvo::base64::kStrict, &ok);
        EXPECT_FALSE(ok);
    }
    // Bits past the last byte only where a writer is known to leave them; a line feed only
    // between groups.
    EXPECT_EQ(decoded("Zh==", pvo::base64::kLooseBits), "f");
    EXPECT_EQ(decoded("Zm\n9v", pvo::base64::kLineFeeds), "(refused)");
}

}  // namespace
