// The record reader: trees built through the layer, committed and read back; framing
// records; the stack; damaged values.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcomp.h"
#include "toolkit/richtext/vkrtparse.h"

using namespace rtbytes;

namespace {

class Reader : public Layer {};

TEST_F(Reader, ATreeBuiltThroughTheLayerReadsBackEqualAndCommitsTheSameBytes) {
    Sinks sinks;
    VkRTContainer built(new VkRTContainerBody(0));
    VkParagraphStyle style;
    ASSERT_EQ(style.SetUnits(2), 0u);
    ASSERT_EQ(style.SetLeftMargin(2160), 0u);
    ASSERT_EQ(style.SetListType(2), 0u);
    VkTabs tabs;
    ASSERT_EQ(style.GetTabs(&tabs), 0u);
    ASSERT_EQ(tabs.SetUnits(2), 0u);
    ASSERT_EQ(tabs.AddTab(720, 2), 0u);
    VkPABDefinition definition = style.GetDefinition();
    ASSERT_EQ(definition.SetPABID(7), 0u);
    ASSERT_EQ(built.AddChild(definition), 0u);
    VkPABStyleName name;
    ASSERT_EQ(name.SetName(VkString("Quote")), 0u);
    ASSERT_EQ(name.SetPABID(7), 0u);
    ASSERT_EQ(name.SetFontID(0x0A000104u), 0u);
    ASSERT_EQ(built.AddChild(name), 0u);
    VkPABReference reference(std::uint16_t(7));
    ASSERT_EQ(built.AddChild(reference), 0u);
    VkStylizedText coloured(VkString::FromGMBCS("h\xC3\xA9llo"));
    ASSERT_EQ(coloured.SetFontID(0x0A00A102u), 0u);
    ZCOLOR_VALUE teal{0x0001, 0, 0x80, 0x80, 0};
    ASSERT_EQ(coloured.SetColor(VkColor(teal)), 0u);
    ASSERT_EQ(built.AddChild(coloured), 0u);
    VkNewParagraph paragraph;
    ASSERT_EQ(paragraph.WriteParagraphRecord(), 0u);
    ASSERT_EQ(built.AddChild(paragraph), 0u);
    VkPABReference formula(std::uint16_t(0));
    ASSERT_EQ(formula.SetPABID(9, 7), 0u);
    ASSERT_EQ(built.AddChild(formula), 0u);
    VkPABHide hide(9, VkFormula("1"));
    ASSERT_EQ(built.AddChild(hide), 0u);
    VkStylizedText plain(VkString("odd"));
    ASSERT_EQ(built.AddChild(plain), 0u);
    VkCompositeData unknown;
    const Bytes unknownRecord = wordRecord(0xFF77, {1, 2, 3});
    ASSERT_EQ(unknown.WriteBytes(std::uint32_t(unknownRecord.size()), unknownRecord.data(), 0), 0u);
    ASSERT_EQ(built.AddChild(unknown), 0u);

    const Bytes first = sinks.commit(built);
    VkMemoryBlock value;
    makeValue(value, first);
    VkRTContainer readBack(new VkRTContainerBody(0));
    ASSERT_EQ(read(readBack, value), 0u);
    EXPECT_EQ(treeShape(readBack), treeShape(built));
    EXPECT_FALSE(readBack.IsModified());
    EXPECT_EQ(readBack.GetRTContainerBody()->GetPABIDCounter(), 9u);
    VkString text;
    ASSERT_EQ(readBack.GetRTContainerBody()->GetText(&text), 0u);
    EXPECT_STREQ(text.GetTextPtr(), "h\xC3\xA9llo\nodd");
    VkRTObject run;
    ASSERT_EQ(readBack.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_STYLIZED_TEXT, &run), 0u);
    // The whole font ID comes back from the effect record, the text record holds less.
    EXPECT_EQ(VkStylizedText(run).GetFontID(), coloured.GetFontID());
    EXPECT_EQ(coloured.GetFontID() & 0xFF00FFFFu, 0x0A00A102u);
    EXPECT_EQ(sinks.commit(readBack), first);
    // A second commit of the first tree writes the same bytes again.
    EXPECT_EQ(sinks.commit(built), first);
}

TEST_F(Reader, FramingRecordsGoToWhatTheyFrame) {
    Sinks sinks;
    const Bytes beginText{0xDD, 6, 0, 0, 0x85, 0xFF}, endText{0xDE, 6, 0, 0, 0x85, 0xFF};
    const Bytes beginOther{0xDD, 6, 0, 0, 0x77, 0xFF}, endOther{0xDE, 6, 0, 0, 0x77, 0xFF};
    Bytes effect;
    put32(effect, 0x0A008001u);
    struct Case {
        const char* name;
        Bytes records;
        std::string shape;
    } cases[] = {
        // A run with an effect and a colour between begin and end.
        {"run",
         join({wordRecord(0xFFC3, effect), beginText, textRecord("x", 0x0A000001u), Bytes{0xD2, 8, 1, 0, 9, 9, 9, 0},
               endText}),
         "6:0(7:ff85<74>75(77:ffc3 ) )"},
        // A record without a class of its own becomes the container.
        {"unknown", join({beginOther, wordRecord(0xFF77, {5, 5}), textRecord("in"), endOther}),
         "6:0(4:ff77<74>75(7:ff85 ) )"},
        // A paragraph record leaves the opened container in place.
        {"paragraph", join({beginOther, Bytes{0x81, 2}, endOther}), "6:0(4:0<74>75(37:81 ) )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkMemoryBlock value;
        makeValue(value, c.records);
        VkRTContainer root(new VkRTContainerBody(0));
        ASSERT_EQ(read(root, value), 0u);
        EXPECT_EQ(treeShape(root), c.shape);
        EXPECT_EQ(sinks.commit(root), c.records);
    }
}

TEST_F(Reader, TheStackGrowsByTens) {
    VkRTContainer root(new VkRTContainerBody(0));
    VkRTParser parser(root.GetRTContainerBody());
    EXPECT_EQ(parser.GetStackCapacity(), 10u);
    VkRTObject entry(new VkRTContainerBody(0));
    for (int i = 0; i < 10; ++i) ASSERT_EQ(parser.PushContainer(entry), 0u);
    EXPECT_EQ(parser.GetStackCapacity(), 10u);
    ASSERT_EQ(parser.PushContainer(entry), 0u);
    EXPECT_EQ(parser.GetStackCapacity(), 20u);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(parser.PushContainer(entry), 0u);
    EXPECT_EQ(parser.GetStackCapacity(), 30u);
    for (int i = 0; i < 21; ++i) ASSERT_EQ(parser.PopContainer(nullptr), 0u);
    EXPECT_EQ(parser.PopContainer(nullptr), VKERR_PARSER_STACK_EMPTY);
    EXPECT_EQ(thrownBy([&] { parser.GetCurrentContainer(); }), VKERR_PARSER_STACK_EMPTY);
    EXPECT_EQ(parser.GetStackCapacity(), 30u);
}

TEST_F(Reader, DamagedValuesAreRefusedWithoutReadingPastThem) {
    Bytes pictureBody(22, 0);
    pictureBody[18] = 1;  // version
    Bytes longForm{0x20, 0x00};
    put32(longForm, 0x10402);
    struct Case {
        const char* name;
        Bytes records;
        std::uint16_t typeWord;
        VKSTATUS expected;
    } cases[] = {
        {"header cut short", Bytes{0x81, 2, 0x85}, 1, VKERR_CORRUPT},
        {"word header cut short", Bytes{0x81, 2, 0x85, 0xFF}, 1, VKERR_CORRUPT},
        {"length past the end", join({Bytes{0x81, 2}, Bytes{0x77, 0xFF, 40, 0, 1, 1}}), 1, VKERR_CORRUPT},
        {"length below its header", Bytes{0x77, 0xFF, 2, 0}, 1, VKERR_CORRUPT},
        {"record over the limit", join({longForm, Bytes(8, 0)}), 1, VKERR_CORRUPT},
        {"text record without its font", wordRecord(0xFF85, {}), 1, VKERR_CORRUPT},
        {"definition of a wrong size", wordRecord(0xFF82, Bytes(20, 0)), 1, VKERR_CORRUPT},
        {"style name cut short", Bytes{0xA6, 10, 1, 0, 0, 0, 0, 0, 0, 0}, 1, VKERR_CORRUPT},
        {"value of another type", Bytes{0x81, 2}, 2, VKERR_CORRUPT},
        {"end without a begin", Bytes{0xDE, 6, 0, 0, 0x77, 0xFF}, 1, VKERR_PARSER_STACK_EMPTY},
        {"begin without an end", Bytes{0xDD, 6, 0, 0, 0x77, 0xFF, 0x81, 2}, 1, VKERR_RICH_TEXT_TRUNCATED},
        {"two colours in one framed run",
         join({Bytes{0xDD, 6, 0, 0, 0x85, 0xFF}, textRecord("x"), Bytes{0xD2, 8, 0, 0, 1, 2, 3, 0},
               Bytes{0xD2, 8, 0, 0, 4, 5, 6, 0}, Bytes{0xDE, 6, 0, 0, 0x85, 0xFF}}),
         1, VKERR_CORRUPT},
        // A framed hotspot writes its end record last but for the 0xDE: nothing may stand
        // between them.
        // A cell writes its contents, then the table's height record, its own records and
        // last the table's row timer.
        {"a cell's contents behind its own records",
         join({byteRecord(0xA3, Bytes(12, 0)), byteRecord(0xA4, Bytes(16, 0)), byteRecord(0xD3, {1, 0, 1, 2, 3, 0}),
               Bytes{0x81, 2}, byteRecord(0xA5, {0, 0})}),
         1, VKERR_CORRUPT},
        {"a row timer before the last cell",
         join({byteRecord(0xA3, Bytes(12, 0)), byteRecord(0xA4, Bytes(16, 0)), Bytes{0xE1, 4, 0xD0, 0x07},
               byteRecord(0xA4, Bytes(16, 0)), byteRecord(0xA5, {0, 0})}),
         1, VKERR_CORRUPT},
        // A framed picture ends with its 0xDE.
        {"a record inside a framed picture",
         join({Bytes{0xDD, 6, 0, 0, 0x99, 0}, longRecord(0x99, pictureBody), Bytes{0x81, 2}}), 1, VKERR_CORRUPT},
        {"a record between a hotspot's end and its frame's end",
         join({Bytes{0xDD, 6, 0, 0, 0xAD, 0xFF}, wordRecord(0xFFAD, {11, 0, 0, 0, 0, 0, 0, 0}), byteRecord(0xAE, {}),
               Bytes{0x81, 2}, Bytes{0xDE, 6, 0, 0, 0xAD, 0xFF}}),
         1, VKERR_CORRUPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkMemoryBlock value;
        makeValue(value, c.records, c.typeWord);
        VkRTContainer root(new VkRTContainerBody(0));
        EXPECT_EQ(read(root, value), c.expected);
        VkThrowModeScope throwing(true);
        EXPECT_EQ(thrownBy([&] { read(root, value); }), c.expected);
    }
    // A signature nobody knows is kept as it stands.
    Sinks sinks;
    const Bytes unknown = join({wordRecord(0xFFE4, {1, 2}), byteRecord(0x42, {3}), Bytes{0x81, 2}});
    VkMemoryBlock value;
    makeValue(value, unknown);
    VkRTContainer root(new VkRTContainerBody(0));
    ASSERT_EQ(read(root, value), 0u);
    EXPECT_EQ(treeShape(root), "6:0(3:ffe4 3:42 37:81 )");
    EXPECT_EQ(sinks.commit(root), unknown);
}

TEST_F(Reader, ItemsNestUpToTheLimitAndAreNumberedInDocumentOrder) {
    Sinks sinks;
    const Bytes begin{0xDD, 6, 0, 0, 0x77, 0xFF}, end{0xDE, 6, 0, 0, 0x77, 0xFF};
    auto nested = [&](std::uint32_t levels) {
        Bytes records;
        for (std::uint32_t i = 0; i < levels; ++i) records.insert(records.end(), begin.begin(), begin.end());
        const Bytes text = textRecord("deep");
        records.insert(records.end(), text.begin(), text.end());
        for (std::uint32_t i = 0; i < levels; ++i) records.insert(records.end(), end.begin(), end.end());
        return records;
    };
    {
        const Bytes records = nested(VKRT_MAX_NESTING);
        VkMemoryBlock value;
        makeValue(value, records);
        VkRTContainer root(new VkRTContainerBody(0));
        ASSERT_EQ(read(root, value), 0u);
        EXPECT_FALSE(root.IsModified());
        // Every object lies inside the range of the container that holds it.
        VkRTObject outer(root.GetRTObjectBody()), inner;
        std::uint32_t depth = 0;
        while (outer.GetRTObjectBody()->IsType(VKRTTYPE_TREE_OBJECT) &&
               dynamic_cast<VkRTBaseContainerBody*>(outer.GetRTObjectBody())->GetFirstChild(&inner) == 0) {
            VkRTObjectBody* o = outer.GetRTObjectBody();
            VkRTObjectBody* i = inner.GetRTObjectBody();
            ASSERT_LT(o->GetIndexValue(), i->GetIndexValue());
            ASSERT_LT(i->GetEndIndexValue(), o->GetEndIndexValue());
            ASSERT_LE(i->GetEndIndexValue(), VKRT_MAX_INDEX_VALUE);
            outer = inner;
            ++depth;
        }
        EXPECT_EQ(depth, VKRT_MAX_NESTING);  // the run behind the innermost begin takes it over
        // The innermost run takes a neighbour behind its end record, and the tree is written
        // back with it.
        VkStylizedText added(VkString("more"));
        ASSERT_EQ(outer.InsertAfter(added), 0u);
        EXPECT_TRUE(outer.IsBefore(added));
        const Bytes more = textRecord("more");
        Bytes expected = nested(VKRT_MAX_NESTING);
        expected.insert(
            expected.begin() + std::ptrdiff_t(VKRT_MAX_NESTING * begin.size() + textRecord("deep").size() + end.size()),
            more.begin(), more.end());
        EXPECT_TRUE(sinks.commit(root) == expected);
    }
    // One level more is refused, thrown or returned.
    VkMemoryBlock value;
    makeValue(value, nested(VKRT_MAX_NESTING + 1));
    VkRTContainer root(new VkRTContainerBody(0));
    EXPECT_EQ(read(root, value), VKERR_PARSER_STACK_OVERFLOW);
    VkThrowModeScope throwing(true);
    EXPECT_EQ(thrownBy([&] { read(root, value); }), VKERR_PARSER_STACK_OVERFLOW);
}

TEST_F(Reader, UntouchedRunsAndLinksAreWrittenBackByteForByte) {
    Sinks sinks;
    const Bytes beginText{0xDD, 6, 0, 0, 0x85, 0xFF}, endText{0xDE, 6, 0, 0, 0x85, 0xFF};
    const Bytes section = wordRecord(0xFFAD, {12, 0, 0, 0, 0, 0, 0, 0});
    const Bytes tableBegin = byteRecord(0xA3, Bytes(12, 0));
    const Bytes firstCell = byteRecord(0xA4, Bytes(16, 0));
    Bytes secondBody(16, 0);
    secondBody[1] = 1;  // column 1
    const Bytes secondCell = byteRecord(0xA4, secondBody);
    const Bytes linkHotspot = wordRecord(0xFFAD, {11, 0, 0, 0, 0, 0, 0, 0});
    Bytes resourceBody{0, 0, 0, 0, 2, 0};
    resourceBody.resize(22, 0);
    const Bytes resource = wordRecord(0xFFF6, resourceBody);
    struct Case {
        const char* name;
        Bytes records;
    } cases[] = {
        // A colour record without flags, as runs of computed text are stored.
        {"colour without flags in a framed run",
         join({beginText, textRecord("x"), Bytes{0xD2, 8, 0, 0, 9, 9, 9, 0}, endText})},
        {"colour without flags in a plain run", join({textRecord("y"), Bytes{0xD2, 8, 0, 0, 1, 2, 3, 0}})},
        // A font id whose attributes ask for an effect record the run does not have.
        {"a lone run with every attribute", textRecord("z", 0xF5FFFFFFu)},
        // A link hotspot whose end record is not the one its begin record pairs with.
        {"a link with another end record", join({wordRecord(0xFFAD, {11, 0, 0, 0, 0, 0, 0, 0}), byteRecord(0xAA, {})})},
        // A link stored without the begin and end records links are usually framed by.
        {"a link without framing records", wordRecord(0xFF91, {0, 0, 'a'})},
        {"an unframed link in a link hotspot", join({wordRecord(0xFFAD, {11, 0, 0, 0, 0, 0, 0, 0}), textRecord("t"),
                                                     wordRecord(0xFF91, {0, 0}), byteRecord(0xAE, {})})},
        // The hotspot's own text run is written before its contents, so a run behind
        // other contents stays where it is.
        {"a link hotspot whose run follows a record",
         join({wordRecord(0xFFAD, {11, 0, 0, 0, 0, 0, 0, 0}), wordRecord(0xFF77, {1, 2}), textRecord("h"),
               byteRecord(0xAE, {})})},
        {"an OLE end without its object", wordRecord(0xFFA8, {1, 0, 0, 0, 0, 0, 0})},
        // A companion record no field takes does not hand the frame it stands in on.
        {"a lone embedded-control record in a frame",
         join({Bytes{0xDD, 6, 0, 0, 0x77, 0xFF}, wordRecord(0xFFF7, {1, 2}), textRecord("in"),
               Bytes{0xDE, 6, 0, 0, 0x77, 0xFF}})},
        // Parts an element writes before its contents stay contents when stored behind them.
        {"a section's first run behind other contents",
         join({section, wordRecord(0xFF77, {1, 2}), textRecord("s"), byteRecord(0xAE, {})})},
        {"a second title colour of a section",
         join({section, Bytes{0xD2, 8, 1, 0, 1, 2, 3, 0}, Bytes{0xD2, 8, 1, 0, 4, 5, 6, 0}, byteRecord(0xAE, {})})},
        {"a section record behind a section's contents",
         join({section, textRecord("s"), wordRecord(0xFFAC, Bytes(24, 0)), byteRecord(0xAE, {})})},
        {"a resource record behind a link hotspot's run",
         join({linkHotspot, textRecord("l"), resource, byteRecord(0xAE, {})})},
        {"a second resource record of a link hotspot", join({linkHotspot, resource, resource, byteRecord(0xAE, {})})},
        {"a name record behind a link hotspot's contents",
         join({linkHotspot, wordRecord(0xFF77, {1, 2}), wordRecord(0xFFF2, {0, 0, 0, 0}), byteRecord(0xAE, {})})},
        // A subform keeps the signatures it was stored with, and what was read inside it.
        {"a subform in its plain form",
         join({wordRecord(0xFFAD, {14, 0, 9, 0, 0, 0, 2, 0, 'S', 0}), byteRecord(0xAE, {})})},
        {"a framed subform with contents",
         join({Bytes{0xDD, 6, 0, 0, 0xAD, 0xFF}, wordRecord(0xFF7E, {14, 0, 9, 0, 0, 0, 2, 0, 'S', 0}),
               textRecord("in"), byteRecord(0x7F, {}), Bytes{0xDE, 6, 0, 0, 0xAE, 0}})},
        // The table's height record is written after the first cell's contents.
        {"a height record in a later cell",
         join({tableBegin, firstCell, Bytes{0x81, 2}, secondCell, Bytes{0xE2, 4, 0x40, 0x01}, Bytes{0x81, 2},
               byteRecord(0xA5, {0, 0})})},
        {"a table's own records where it writes them",
         join({tableBegin, firstCell, Bytes{0x81, 2}, Bytes{0xE2, 4, 0x40, 0x01}, byteRecord(0xD3, {1, 0, 1, 2, 3, 0}),
               secondCell, Bytes{0x81, 2}, Bytes{0xE1, 4, 0xD0, 0x07}, byteRecord(0xA5, {0, 0})})},
        // A hotspot writes its attributes just before its end record.
        {"an unframed link hotspot with attributes",
         join({linkHotspot, textRecord("a"), wordRecord(0xFF7A, {0, 0}), byteRecord(0xAE, {})})},
        {"an unframed action hotspot with attributes",
         join({wordRecord(0xFFAD, {2, 0, 0, 0, 0, 0, 0, 0}), textRecord("a"), wordRecord(0xFF7A, {0, 0}),
               byteRecord(0xAE, {})})},
        // A framed rule writes back what was read inside it.
        {"a framed rule with a record inside",
         join({Bytes{0xDD, 6, 0, 0, 0xC9, 0xFF}, wordRecord(0xFFC9, {1, 0, 0, 0x78, 0x28}), wordRecord(0xFF77, {1, 2}),
               Bytes{0xDE, 6, 0, 0, 0xC9, 0xFF}})},
        {"a framed link with a run inside", join({Bytes{0xDD, 6, 0, 0, 0x77, 0xFF}, wordRecord(0xFF91, {1, 2}),
                                                  textRecord("in"), Bytes{0xDE, 6, 0, 0, 0x77, 0xFF}})},
        {"a link hotspot's attributes before its contents",
         join({linkHotspot, wordRecord(0xFF7A, {0, 0}), textRecord("a"), byteRecord(0xAE, {})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkMemoryBlock value;
        makeValue(value, c.records);
        VkRTContainer root(new VkRTContainerBody(0));
        ASSERT_EQ(read(root, value), 0u);
        EXPECT_FALSE(root.IsModified());
        EXPECT_EQ(sinks.commit(root), c.records) << treeShape(root);
    }
}

VKSTATUS repairAll(void*) { return 0; }

// An item cut off inside elements, read with the handler for damaged rich text: each
// open element is closed with its own end record and then its frame's, so that the
// repaired records read again without the handler.
TEST_F(Reader, ElementsCutOffGetTheirEndRecordsOnRepair) {
    Sinks sinks;
    Bytes pictureBody(22, 0);
    pictureBody[18] = 1;  // version
    const Bytes picture = longRecord(0x99, pictureBody);
    const Bytes popup = wordRecord(0xFFAD, {1, 0, 0, 0, 0, 0, 0, 0});
    const Bytes icon = wordRecord(0xFFAD, {4, 0, 0, 0, 0, 0, 0, 0});
    const Bytes ole = wordRecord(0xFFA7, Bytes(14, 0));
    const Bytes oleEnd = wordRecord(0xFFA8, {0, 0, 0, 0});
    const Bytes text = textRecord("cut");
    // A bitmap header announcing two segments.
    Bytes bitmapBody(16, 0);
    for (std::uint16_t v : {8, 4, 8, 1, 8, 2, 0, 0}) put16(bitmapBody, v);
    const Bytes bitmap = longRecord(0x95, bitmapBody);
    struct Case {
        const char* name;
        Bytes records, repaired;
    } cases[] = {
        {"a hotspot", join({popup, text}), join({popup, text, byteRecord(0xAE, {})})},
        {"a framed hotspot", join({Bytes{0xDD, 6, 0, 0, 0xAD, 0xFF}, popup, text}),
         join({Bytes{0xDD, 6, 0, 0, 0xAD, 0xFF}, popup, text, byteRecord(0xAE, {}), Bytes{0xDE, 6, 0, 0, 0xAD, 0xFF}})},
        {"an OLE object", join({ole, text}), join({ole, text, oleEnd})},
        {"an OLE object's picture", join({ole, text, picture}), join({ole, text, picture, oleEnd})},
        {"a framed picture", join({Bytes{0xDD, 6, 0, 0, 0x99, 0}, picture}),
         join({Bytes{0xDD, 6, 0, 0, 0x99, 0}, picture, Bytes{0xDE, 6, 0, 0, 0x99, 0}})},
        {"an OLE object in a hotspot", join({popup, text, ole}),
         join({popup, text, ole, oleEnd, byteRecord(0xAE, {})})},
        // The begin records an attachment icon keeps as its own get their ends before its end.
        {"an attachment icon", join({icon, Bytes{0xDD, 6, 0, 0, 0x77, 0xFF}, text}),
         join({icon, Bytes{0xDD, 6, 0, 0, 0x77, 0xFF}, text, Bytes{0xDE, 6, 0, 0, 0, 0}, byteRecord(0xAE, {})})},
        // Picture data whose announced segments never come is dropped as damaged.
        {"picture data", join({text, bitmap}), text},
        {"a picture's data", join({text, picture, bitmap}), text},
        // An OLE object lets go of its picture when that goes as damaged.
        {"an OLE object's damaged picture", join({ole, text, picture, bitmap}), join({ole, text, oleEnd})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session_->SetGraphicHandler(repairAll);
        VkMemoryBlock value;
        makeValue(value, c.records);
        VkRTContainer root(new VkRTContainerBody(0));
        ASSERT_EQ(read(root, value), 0u);
        const Bytes repaired = sinks.commit(root);
        EXPECT_EQ(repaired, c.repaired) << treeShape(root);
        session_->SetGraphicHandler(nullptr);
        VkMemoryBlock again;
        makeValue(again, repaired);
        VkRTContainer reread(new VkRTContainerBody(0));
        EXPECT_EQ(read(reread, again), 0u);
        EXPECT_EQ(sinks.commit(reread), repaired);
    }
}

}  // namespace
