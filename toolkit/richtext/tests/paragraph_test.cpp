// Paragraph definitions, tab stops, references, hide-when formulas, style names and
// paragraph styles.

#include <gtest/gtest.h>

#include <cstring>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/vkpabdef.h"

using namespace rtbytes;

namespace {

class Paragraphs : public Layer {};

// A definition in inches with the defaults.
VkPABDefinitionBody* inches(VkPABDefinition& handle) {
    VkPABDefinitionBody* body = handle.GetOrCreateBody();
    EXPECT_EQ(body->SetMeasurementUnits(0), 0u);
    EXPECT_EQ(body->SetTabUnits(2), 0u);
    return body;
}

// A stored record in its own memory, read by the constructor the reader uses.
template <typename Body>
VkRTObject stored(const Bytes& record, VkMemoryBlock& block) {
    EXPECT_EQ(block.Allocate(std::uint32_t(record.size()), true), 0u);
    EXPECT_EQ(block.Write(std::uint32_t(record.size()), record.data(), 0), 0u);
    std::uint16_t signature = record[1] == 0xFF ? std::uint16_t(record[0] | 0xFF00) : record[0];
    return VkRTObject(new Body(signature, block.GetHandle(), block.GetOffset(), std::uint32_t(record.size())));
}

Bytes definitionRecord(std::uint16_t pabid, std::uint16_t flags, bool extension) {
    VkCDPabDef def{};
    def.Signature = 0xFF82;
    def.Length = extension ? 82 : 70;
    def.PABID = pabid;
    def.LeftMargin = 1440;
    def.FirstLineLeftMargin = 1440;
    def.Flags = flags;
    def.Flags2 = 0x0794;
    Bytes r(def.Length, 0);
    std::memcpy(r.data(), &def, sizeof def);
    return r;
}

TEST_F(Paragraphs, MarginsKeepTheirFormsAndRefuseALeftPastTheRight) {
    VkPABDefinition def;
    VkPABDefinitionBody* body = inches(def);
    ASSERT_EQ(body->SetLeftMargin(1.0), 0u);
    EXPECT_TRUE(body->GetFlags2() & 0x0100);
    EXPECT_EQ(body->GetExtension().Words[0], 0u);
    ASSERT_EQ(body->SetLeftMargin(1.5), 0u);
    EXPECT_FALSE(body->GetFlags2() & 0x0100);
    EXPECT_EQ(body->GetExtension().Words[0], 2160u);
    EXPECT_DOUBLE_EQ(body->GetLeftMargin(), 1.5);
    // The first line follows the left margin until it is set on its own.
    VkCDPabDef record{};
    body->GetPABRecord(&record, nullptr);
    EXPECT_EQ(record.FirstLineLeftMargin, 2160u);
    EXPECT_EQ(record.Length, 70u);

    // With the right margin at its default any left margin is taken.
    ASSERT_EQ(body->SetLeftMargin(3.0), 0u);
    EXPECT_EQ(body->SetRightMargin(2.0), VKERR_LEFT_OVER_RIGHT);
    ASSERT_EQ(body->SetRightMargin(6.0), 0u);
    EXPECT_EQ(body->GetFlags2() & (0x0040 | 0x0080 | 0x0400), 0x0040u);
    EXPECT_EQ(body->SetLeftMargin(7.0), VKERR_LEFT_OVER_RIGHT);
    EXPECT_EQ(body->SetLeftMargin(50.0), VKERR_BAD_MARGIN);
    EXPECT_DOUBLE_EQ(body->GetLeftMargin(), 3.0);

    // Percent form: the margins switch over together, and a right margin in percent
    // below the left one is refused.
    ASSERT_EQ(body->SetRightMarginPercent(80), 0u);
    ASSERT_EQ(body->SetLeftMarginPercent(20), 0u);
    EXPECT_TRUE(body->IsLeftMarginPercent());
    EXPECT_EQ(body->GetFlags2() & (0x0004 | 0x0008 | 0x0010 | 0x0020), 0x0028u);
    EXPECT_EQ(body->SetLeftMarginPercent(90), VKERR_LEFT_OVER_RIGHT);
    EXPECT_EQ(body->SetRightMarginPercent(10), VKERR_LEFT_OVER_RIGHT);
    EXPECT_EQ(body->SetLeftMarginPercent(101), VKERR_BAD_MARGIN);
}

TEST_F(Paragraphs, StoredPercentMarginsAboveAHundredCountAsAHundred) {
    Sinks sinks;
    Bytes record = definitionRecord(3, 0, true);
    record[68] = record[69] = 0;  // Flags2: every margin in percent
    for (std::size_t word : {1, 3, 5}) {
        record[70 + 2 * word] = 0x60;
        record[71 + 2 * word] = 0xEA;  // 60,000 percent
    }
    VkMemoryBlock block;
    VkRTObject definition = stored<VkPABDefinitionBody>(record, block);
    auto* body = dynamic_cast<VkPABDefinitionBody*>(definition.GetRTObjectBody());
    VkCDPabDef def{};
    body->GetPABRecord(&def, nullptr);
    EXPECT_EQ(def.LeftMargin, 12240u);
    EXPECT_EQ(def.FirstLineLeftMargin, 12240u);
    // Changed, it is written with the margins it answers with.
    ASSERT_EQ(body->SetModified(true), 0u);
    const Bytes written = sinks.commit(definition);
    ASSERT_EQ(written.size(), 82u);
    auto word = [&](std::size_t at) { return std::uint16_t(written[at] | (written[at + 1] << 8)); };
    EXPECT_EQ(word(70), 12240u);
    EXPECT_EQ(word(72), 100u);
    EXPECT_EQ(word(74), 12240u);
    EXPECT_EQ(word(76), 100u);
}

TEST_F(Paragraphs, TabsStayInOrderAndAreLimited) {
    VkPABDefinition def;
    VkPABDefinitionBody* body = inches(def);
    ASSERT_EQ(body->AddTab(2000, 1), 0u);
    ASSERT_EQ(body->AddTab(500, 3), 0u);
    ASSERT_EQ(body->AddTab(1000, 2), 0u);
    EXPECT_EQ(body->AddTab(1001, 0), VKWARN_TAB_EXISTS);
    EXPECT_EQ(body->AddTab(40000, 0), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(body->AddTab(100, 4), VKERR_INVALID_PARAMETER);
    VkCDPabDef record{};
    VkCDPabExtension ext;
    body->GetPABRecord(&record, &ext);
    ASSERT_EQ(record.TabCount, 3u);
    EXPECT_EQ(record.TabPositions[0], 500);
    EXPECT_EQ(record.TabPositions[1], 1000);
    EXPECT_EQ(record.TabPositions[2], 2000);
    EXPECT_EQ(record.TabTypes, 3u | (2u << 2) | (1u << 4));
    for (int i = 3; i < 20; ++i) ASSERT_EQ(body->AddTab(3000 + 10 * i, 0), 0u);
    EXPECT_EQ(body->AddTab(100, 0), VKERR_TAB_ARRAY_FULL);
    // Tabs past the sixteenth have no type bits: adding them leaves the first tabs' types.
    body->GetPABRecord(&record, &ext);
    ASSERT_EQ(record.TabCount, 20u);
    EXPECT_EQ(record.TabTypes, 3u | (2u << 2) | (1u << 4));
    // Tabs through a paragraph style go straight into its definition.
    VkParagraphStyle style;
    ASSERT_EQ(style.SetAlignment(2), 0u);
    VkTabs tabs;
    ASSERT_EQ(style.GetTabs(&tabs), 0u);
    ASSERT_EQ(tabs.SetUnits(2), 0u);
    ASSERT_EQ(tabs.AddTab(720, 3), 0u);
    style.GetPABRecord(&record, &ext);
    EXPECT_EQ(record.TabCount, 1u);
}

TEST_F(Paragraphs, FlagsListsAndTheirNormalForm) {
    VkPABDefinition def;
    VkPABDefinitionBody* body = inches(def);
    ASSERT_EQ(body->SetListType(1), 0u);
    body->SetModified(false);
    ASSERT_EQ(body->SetListType(7), 0u);
    EXPECT_EQ(body->GetFlags() & 0x1400, 0x1000u);
    EXPECT_EQ(body->GetFlags2() & 0x3802, 0x1802u);
    body->SetModified(false);
    ASSERT_EQ(body->SetListType(7), 0u);
    EXPECT_FALSE(body->IsModified());
    EXPECT_EQ(body->SetListType(11), VKERR_INVALID_PARAMETER);
    ASSERT_EQ(body->SetFlags2(0x4008), 0u);
    EXPECT_EQ(body->GetFlags2() & 0x4008, 0x4000u);
    // The table-cell bit stays only inside a cell.
    ASSERT_EQ(body->SetFlags(0x0180), 0u);
    EXPECT_EQ(body->GetFlags(), 0x0100u);
    EXPECT_EQ(body->SetAlignment(5), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(body->SetSpaceAfter(3), VKERR_INVALID_PARAMETER);
}

TEST_F(Paragraphs, StoredDefinitionsAreCheckedAndGoBackUnchanged) {
    Sinks sinks;
    VkMemoryBlock a, b, c;
    const Bytes plain = definitionRecord(4, 0x0010, false);
    VkRTObject read = stored<VkPABDefinitionBody>(plain, a);
    auto* body = dynamic_cast<VkPABDefinitionBody*>(read.GetRTObjectBody());
    EXPECT_EQ(body->GetFlags(), 0x2110u);
    EXPECT_EQ(body->GetPABID(), 4u);
    EXPECT_EQ(sinks.commit(read), plain);

    VkRTObject extended = stored<VkPABDefinitionBody>(definitionRecord(4, 0x0100, true), b);
    EXPECT_EQ(extended.GetSize(), 82u);
    Bytes odd = definitionRecord(4, 0x0100, true);
    odd.resize(76);
    odd[2] = 76;
    EXPECT_EQ(thrownBy([&] { stored<VkPABDefinitionBody>(odd, c); }), VKERR_CORRUPT);

    // Definitions apart only in their ids differ as objects but match as styles.
    VkPABDefinition one(body);
    VkPABDefinition copyOfOne;
    ASSERT_EQ(copyOfOne.CreateCopy(one, 2), 0u);
    EXPECT_TRUE(copyOfOne == one);
    ASSERT_EQ(copyOfOne.SetPABID(9), 0u);
    EXPECT_FALSE(copyOfOne == one);
    VkParagraphStyle style(new VkParagraphStyleBody(one, nullptr));
    EXPECT_TRUE(style.MatchesPAB(copyOfOne, VkPABHide()));
}

TEST_F(Paragraphs, StylesHideWhenFormulasAndMatching) {
    VkParagraphStyle reader;
    ASSERT_EQ(reader.SetHideFromRead(true), 0u);
    VkCDPabDef record{};
    VkCDPabExtension ext;
    reader.GetPABRecord(&record, &ext);
    EXPECT_EQ(record.Flags, 0x0110u);
    VkPABHide hide;
    EXPECT_EQ(reader.GetParagraphStyleBody()->GetHideWhenRecord(&hide), VKWARN_NO_MATCH);

    ASSERT_EQ(reader.SetHideWhenFormula(VkFormula("1")), 0u);
    reader.GetPABRecord(&record, &ext);
    EXPECT_TRUE(record.Flags & 0x0800);
    ASSERT_EQ(reader.SetHideWhenFormula(VkFormula()), 0u);
    reader.GetPABRecord(&record, &ext);
    EXPECT_FALSE(record.Flags & 0x0800);
    EXPECT_EQ(reader.GetParagraphStyleBody()->GetHideWhenRecord(&hide), VKWARN_NO_MATCH);

    // Apart in the paragraph id only: a formula on one side breaks the match, the same
    // formula text on both restores it.
    VkParagraphStyle a, b;
    a.SetAlignment(1);
    b.SetAlignment(1);
    b.GetParagraphStyleBody()->SetPABID(5);
    ASSERT_EQ(a.SetHideWhenFormula(VkFormula("1")), 0u);
    EXPECT_FALSE(a == b);
    ASSERT_EQ(b.SetHideWhenFormula(VkFormula("1")), 0u);
    EXPECT_TRUE(a == b);
    VkParagraphStyle copy(a);
    EXPECT_NE(copy.GetParagraphStyleBody(), a.GetParagraphStyleBody());
    EXPECT_TRUE(copy == a);
}

TEST_F(Paragraphs, ReferencesTurnIntoFormulaReferencesAndBack) {
    Sinks sinks;
    VkPABReference ref(std::uint16_t(3));
    ASSERT_EQ(ref.SetPABID(7, 7), 0u);
    EXPECT_EQ(sinks.commit(ref), (Bytes{0x83, 4, 7, 0}));
    ASSERT_EQ(ref.SetPABID(7, 9), 0u);
    EXPECT_EQ(ref.GetType(), std::uint32_t(VKRTTYPE_PAB_FORMULA_REFERENCE));
    EXPECT_EQ(sinks.commit(ref), (Bytes{0xBC, 6, 9, 0, 7, 0}));
    VkPABFormulaReference formula(ref);
    EXPECT_EQ(formula.GetPABID(), 7u);
    EXPECT_EQ(formula.GetSourcePABID(), 9u);
    ASSERT_EQ(formula.SetPABID(4, 4), 0u);
    EXPECT_EQ(sinks.commit(ref), (Bytes{0x83, 4, 4, 0}));
    VkNewParagraph paragraph;
    ASSERT_EQ(paragraph.WriteParagraphRecord(), 0u);
    EXPECT_EQ(sinks.commit(paragraph), (Bytes{0x81, 2}));
}

TEST_F(Paragraphs, StyleNamesTheirFontsAndNamedStyles) {
    Sinks sinks;
    VkPABStyleName fresh(VkRTObject(new VkPABStyleNameBody()));
    VkString name;
    ASSERT_EQ(fresh.GetName(&name), 0u);
    EXPECT_STREQ(name.GetTextPtr(), "NoName");
    EXPECT_EQ(fresh.GetPABID(), 0u);
    EXPECT_FALSE(fresh.HasFontStyle());

    VkPABStyleName longName;
    ASSERT_EQ(longName.SetName(VkString(std::string(40, 'n').c_str())), 0u);
    Bytes flat = sinks.commit(longName);
    ASSERT_EQ(flat.size(), 44u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(flat.data()) + 8), std::string(35, 'n'));

    // Flagged with a font that the record has no room for: the default stands in, and
    // the record is repaired with it once it is changed; untouched it goes back as stored.
    Bytes shortRecord(44, 0);
    shortRecord[0] = 0xA6;
    shortRecord[1] = 44;
    shortRecord[2] = 0x01;
    std::memcpy(shortRecord.data() + 8, "Body", 4);
    VkMemoryBlock block, block2;
    VkPABStyleName repaired(stored<VkPABStyleNameBody>(shortRecord, block));
    std::uint32_t font = 0;
    ASSERT_EQ(repaired.GetFontID(&font), 0u);
    EXPECT_EQ(font, 0x0A000001u);
    repaired.GetRTObjectBody()->SetModified(false);
    EXPECT_EQ(sinks.commit(repaired), shortRecord);
    ASSERT_EQ(repaired.SetPABID(3), 0u);
    const Bytes written = sinks.commit(repaired);
    ASSERT_EQ(written.size(), 48u);
    EXPECT_EQ(written[1], 48);
    EXPECT_EQ(Bytes(written.begin() + 44, written.end()), (Bytes{0x01, 0x00, 0x00, 0x0A}));

    // A counted string behind the font goes with the font.
    Bytes counted = shortRecord;
    counted[1] = 52;
    counted[2] = 0x05;
    put32(counted, 0x0B000002u);
    put16(counted, 2);
    counted.push_back('x');
    counted.push_back('y');
    VkPABStyleName withString(stored<VkPABStyleNameBody>(counted, block2));
    ASSERT_EQ(withString.SetFontID(0x0C000003u), 0u);
    EXPECT_EQ(withString.GetSize(), 52u);
    ASSERT_EQ(withString.RemoveFontStyle(), 0u);
    EXPECT_EQ(withString.GetSize(), 44u);
    EXPECT_EQ(withString.GetFontID(&font), VKWARN_NO_MATCH);

    // Named styles: apart in the paragraph id only they still match; a named style
    // never matches a bare definition, and its copy is a named style again.
    VkNamedStyle a(VkParagraphStyle(new VkNamedStyleBody(VkString("Heading"))));
    VkNamedStyle b(VkParagraphStyle(new VkNamedStyleBody(VkString("Heading"))));
    b.GetParagraphStyleBody()->SetPABID(8);
    VkPABStyleName nameA, nameB;
    a.GetParagraphStyleBody()->GetStyleName(&nameA);
    b.GetParagraphStyleBody()->GetStyleName(&nameB);
    EXPECT_FALSE(nameA == nameB);
    EXPECT_TRUE(a.MatchesStyle(b.GetDefinition(), nameB));
    EXPECT_TRUE(VkParagraphStyle(a) == VkParagraphStyle(b));
    EXPECT_FALSE(a.MatchesPAB(a.GetDefinition(), VkPABHide()));
    VkParagraphStyle copy(a);
    EXPECT_TRUE(copy.IsNamedStyle());
    VkParagraphStyle plain;
    plain.SetAlignment(0);
    EXPECT_EQ(thrownBy([&] { VkNamedStyle n(plain); }), 0xC0000023u);
}

}  // namespace
