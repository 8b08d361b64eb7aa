// Frameset layouts: a stored "$FrameSet" tree read, checked, and written back byte for byte.

#include <gtest/gtest.h>

#include <string>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/design/recbytes.h"
#include "toolkit/design/vkformitems.h"
#include "toolkit/design/vkframeset.h"

namespace {

// Gives a zero-filled block of fixed bytes with the signature at offset 0 and the length at offset
// 2. The length is passed apart from the size because the texts or sizes a caller appends count in
// it as well.
std::string record(std::uint16_t signature, std::uint16_t fixed, std::uint16_t length) {
    std::string r(fixed, '\0');
    vkrec::set16(r.data(), signature);
    vkrec::set16(r.data() + 2, length);
    return r;
}

// The added byte is not counted in the record's own length: a frame with the text "L" says 29 and
// takes 30 bytes.
std::string pad(std::string s) {
    if (s.size() % 2) s += '\0';
    return s;
}

// A frame with two texts and, when asked, a content link behind them.
std::string frame(const std::string& first, const std::string& second, bool link) {
    // The length is set from the unpadded texts: "Top" and "main.html" give 28 + 3 + 9 = 40.
    std::string r = record(0xFFF1, 28, static_cast<std::uint16_t>(28 + first.size() + second.size()));
    vkrec::set16(r.data() + 22, static_cast<std::uint16_t>(first.size()));
    vkrec::set16(r.data() + 26, static_cast<std::uint16_t>(second.size()));
    r = pad(r + first + second);
    if (link) {
        std::string l = record(0xFFF6, 26, 26);
        l[10] = 'L';
        r += l;
    }
    return r;
}

// A 2 x 1 frameset takes 38 + 4 * 3 = 50 bytes. lengthFix falsifies only the stored length and
// leaves the bytes that follow as they are.
std::string frameset(std::uint16_t rows, std::uint16_t cols, std::uint16_t lengthFix = 0) {
    std::string r = record(0xFFF0, 38, static_cast<std::uint16_t>(38 + 4 * (rows + cols) + lengthFix));
    vkrec::set16(r.data() + 34, rows);
    vkrec::set16(r.data() + 36, cols);
    for (int i = 0; i < rows + cols; ++i) {
        std::string e(4, '\0');
        // The sizes run 50, 51, 52 and so on, so entries written back in another order would show
        // in the byte comparison.
        vkrec::set32(e.data(), 50 + i);
        r += e;
    }
    return r;
}

std::string header() {
    std::string h = record(0xFFEF, 8, 8);
    vkrec::set16(h.data() + 4, 1);
    vkrec::set16(h.data() + 6, 3);
    return h;
}

class Framesets : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"frames.hzf", "Frames", {}, "", ""}, &db_);
    }
    // The database was built on the base fixture's session, so it is closed and its handle emptied
    // before the base tears down.
    void TearDown() override {
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }
    // Stores the layout as it is given, damaged or not, in a form titled "Frames". One test finds
    // the form by that title, the other by the returned note ID.
    std::uint32_t store(const std::string& layout) {
        testsupport::GroupwareNote spec{ZNOTE_CLASS_FORM, {}};
        spec.items.push_back({"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, layer::textList({"Frames"})});
        spec.items.push_back({"$Flags", ZITEM_SUMMARY, ZTYPE_TEXT, "#"});
        spec.items.push_back({"$FrameSet", 0, ZTYPE_COMPOSITE, layout});
        return testsupport::buildNote(db_, spec);
    }
    VkDatabase db_;
};

TEST_F(Framesets, LayoutTreeReadAndWrittenBackUnchanged) {
    // Two rows in one column: a frame with a content link over a nested 1 x 2 frameset.
    const std::string layout = header() + frameset(2, 1) + frame("Top", "main.html", true) + frameset(1, 2) +
                               frame("L", "", false) + frame("Right", "r", false);
    store(layout);
    VkFrameset note;
    ASSERT_EQ(db_.GetFrameset(VkString("Frames"), &note), 0u);
    ASSERT_EQ(note.Open(), 0u);
    auto* body = dynamic_cast<VkFramesetBody*>(note.GetNoteBody());
    ASSERT_NE(body, nullptr);
    const VkFramesetTreeBody* root = body->GetFramesets().GetRoot();
    ASSERT_NE(root, nullptr);
    // One size per row and per column, 2 + 1, while the children fill the cells, 2 * 1. The nested
    // frameset counts as one child.
    EXPECT_EQ(root->GetSizes().size(), 3u);
    ASSERT_EQ(root->GetChildCount(), 2u);
    auto* top = dynamic_cast<VkFrameBody*>(root->GetChild(0));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetFirstText(), "Top");
    EXPECT_EQ(top->GetSecondText(), "main.html");
    EXPECT_TRUE(top->HasContentLink());
    auto* nested = dynamic_cast<VkFramesetTreeBody*>(root->GetChild(1));
    ASSERT_NE(nested, nullptr);
    ASSERT_EQ(nested->GetChildCount(), 2u);
    auto* left = dynamic_cast<VkFrameBody*>(nested->GetChild(0));
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(left->HasContentLink());
    EXPECT_EQ(left->GetSize(), 30u) << "record length 29, rounded to even";
    EXPECT_EQ(body->GetFramesets().GetSize(), layout.size() + 2);

    // No frame was edited, so the layout is marked by hand to have Save write it from the tree.
    // Without this the comparison below could pass on the item store() left behind.
    body->MarkLayoutChanged();
    ASSERT_EQ(note.Save(), 0u);
    EXPECT_EQ(vkform::readRaw(body->GetNoteHandle(), "$FrameSet").data, layout);
    EXPECT_FALSE(body->HasItem(VkString::FromGMBCS("$FormLinks")));
}

TEST_F(Framesets, DamagedLayoutsAreRefused) {
    // Each case breaks one rule. In the first, a 1 x 1 frameset takes 38 + 8 = 46 bytes but says
    // 50; in the last, two cells have a single frame.
    struct Case {
        const char* what;
        std::string layout;
    } cases[] = {
        {"length disagrees with the counts", header() + frameset(1, 1, 4) + frame("A", "", false)},
        {"wrong header", record(0xFFEE, 8, 8) + frameset(1, 1) + frame("A", "", false)},
        {"child of another kind", header() + frameset(1, 1) + record(0xFFF9, 8, 8)},
        {"children missing", header() + frameset(2, 1) + frame("A", "", false)},
    };
    for (const Case& c : cases) {
        const std::uint32_t id = store(c.layout);
        VkFrameset note;
        // Every case adds another form titled "Frames", so the note is chosen by ID and not by
        // name. The layout is refused at Open.
        note.Assign(&db_, id);
        EXPECT_EQ(note.Open(), VKERR_CORRUPT) << c.what;
    }
}

}  // namespace
