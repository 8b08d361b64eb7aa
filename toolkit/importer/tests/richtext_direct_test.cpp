// The rich text of documents the importer writes straight as records must be what the
// object tree would have stored, byte for byte, and an item it cannot write must come
// out as before: each rich text is imported once that way and once with the road off,
// and the two databases' exports (records as stored, interpreted, and item by item) and
// the importer's refusals are compared. Generated items span paragraphs, definitions and
// their ids, runs, fonts, breaks, links and fixed tables, with shapes the road leaves to
// the tree; texts too long for one item are compared item by item.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/toolkitfixture.h"
#include "toolkit/api/pymbody.h"
#include "toolkit/importer/directrt.h"

namespace {

const char kDirectNs[] = "xmlns='http://hevra.example/pym' version='1.01'";

std::string directNative(const PymString& s) { return s.isNull() ? std::string() : s.getNativeString(); }

// Random rich text: mostly shapes the road writes, now and then one it leaves to the tree
// (a highlight, computed text, an empty paragraph, a percent column, a span).
class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    std::string richText() {
        std::string out;
        defined_.clear();
        for (int i = pick(3); i > 0; --i) out += pardef();
        for (int i = 1 + pick(5); i > 0; --i) {
            if (chance(0.08)) out += pardef();
            out += paragraph();
            if (chance(0.25)) out += table();
        }
        return out;
    }

private:
    int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    template <std::size_t N>
    const char* one(const char* const (&words)[N]) {
        return words[pick(static_cast<int>(N))];
    }

    std::string text() {
        static const char* const words[] = {"a",
                                            "Memo",
                                            "  two  spaces ",
                                            "\n  line\n ",
                                            "\xC3\xA9 \xC3\xBC",
                                            "\xE6\x97\xA5\xE6\x9C\xAC",
                                            "x-y",
                                            "\t tab",
                                            "&amp;",
                                            "0"};
        std::string t = one(words);
        if (chance(0.5)) t += one(words);
        if (chance(0.01)) t += std::string(20000, 'y');
        return t;
    }

    std::string font() {
        std::string f = "<font";
        static const char* const styles[] = {"bold",        "italic",    "underline",   "strikethrough",
                                             "superscript", "subscript", "bold italic", "normal"};
        static const char* const colors[] = {"red", "blue", "black", "system", "#123456", "navy", "none"};
        static const char* const sizes[] = {"12pt", "8pt", "1pt", "255pt", "10pt"};
        static const char* const names[] = {"serif", "sans-serif", "monospace", "multilingual"};
        if (chance(0.5)) f += std::string(" style='") + (chance(0.03) ? "shadow" : one(styles)) + "'";
        if (chance(0.4)) f += std::string(" color='") + one(colors) + "'";
        if (chance(0.3)) f += std::string(" size='") + one(sizes) + "'";
        if (chance(0.2)) f += std::string(" name='") + one(names) + "'";
        return f + "/>";
    }

    std::string inline_(int depth, bool inRun, bool inLink) {
        std::string out;
        for (int i = pick(5); i > 0; --i) {
            const double k = std::uniform_real_distribution<double>(0, 1)(random_);
            if (k < 0.4) {
                out += text();
            } else if (k < 0.5) {
                out += "<break/>";
            } else if (k < 0.7 && depth < 3) {
                std::string attributes = chance(0.1)    ? " keepindentation='true'"
                                         : chance(0.01) ? " highlight='yellow'"
                                                        : "";
                out += "<run" + attributes + ">" + (chance(0.7) ? font() : "") + inline_(depth + 1, true, inLink) +
                       "</run>";
            } else if (k < 0.8 && inRun) {
                out += font();
            } else if (k < 0.9 && !inLink && depth < 3) {
                static const char* const hrefs[] = {"http://x/", "h", "", "http://example.org/page",
                                                    "http://\xC3\xA9.org/"};
                out +=
                    std::string("<urllink href='") + one(hrefs) + "'>" + inline_(depth + 1, false, true) + "</urllink>";
            } else if (k < 0.901) {
                out += "<computedtext/>";
            } else {
                out += text();
            }
        }
        return out;
    }

    std::string pardef() {
        static const char* const ids[] = {"1", "2", "3", "7", "x", "40000", "0"};
        std::string id = one(ids);
        std::string p = "<pardef id='" + id + "'";
        static const char* const lefts[] = {"1in", "2in", "0.5cm", "10%", "0"};
        static const char* const aligns[] = {"left", "center", "full", "right"};
        static const char* const tabs[] = {"L1in C2in", "R3in", "D0.5in"};
        if (chance(0.3)) p += std::string(" leftmargin='") + one(lefts) + "'";
        if (chance(0.15)) p += " rightmargin='3in'";
        if (chance(0.15)) p += " firstlineleftmargin='0.5in'";
        if (chance(0.15)) p += std::string(" align='") + one(aligns) + "'";
        if (chance(0.15)) p += " spacebefore='1.5' spaceafter='2'";
        if (chance(0.1)) p += std::string(" tabs='") + one(tabs) + "'";
        if (chance(0.1)) p += " hide='print web'";
        if (chance(0.1)) p += " keepwithnext='true' list='bullet'";
        if (chance(0.01)) p += " readingorder='righttoleft'";
        defined_.push_back(id);
        return p + "/>";
    }

    std::string paragraph() {
        std::string p = "<par";
        if (!defined_.empty() && chance(0.6)) p += " def='" + defined_[pick(static_cast<int>(defined_.size()))] + "'";
        if (chance(0.1)) p += " keepindentation='true'";
        std::string body = inline_(0, false, false);
        if (body.empty() && chance(0.97)) body = "t";
        return p + ">" + body + "</par>";
    }

    std::string table() {
        static const char* const widths[] = {"1in", "2in", "0.1in", "0.5in", "1.2345in", "3cm", "20mm"};
        const int columns = 1 + pick(4);
        std::string t = "<table>";
        for (int c = 0; c < columns; ++c)
            t += std::string("<tablecolumn width='") + (chance(0.03) ? "50%" : one(widths)) + "'/>";
        for (int r = 1 + pick(3); r > 0; --r) {
            t += "<tablerow>";
            for (int c = 0; c < columns; ++c) {
                t += chance(0.02) ? "<tablecell columnspan='1'>" : "<tablecell>";
                for (int p = 1 + pick(3); p > 0; --p) t += paragraph();
                t += "</tablecell>";
            }
            t += "</tablerow>";
        }
        return t + "</table>";
    }

    std::mt19937 random_;
    std::vector<std::string> defined_;
};

class DirectRichText : public testsupport::ToolkitTest {
protected:
    void TearDown() override {
        pymimport::setDirectRichText(true);
        ToolkitTest::TearDown();
    }

    // The import's refusal (empty when it took the file) and the exports of what it stored.
    struct Outcome {
        std::string refusal, raw, interpreted, items;
    };

    Outcome import(const std::string& richText, bool direct) {
        pymimport::setDirectRichText(direct);
        const std::string xml = std::string("<database ") + kDirectNs +
                                "><document form='Memo'><item name='Body'><richtext>" + richText +
                                "</richtext></item><item name='After'><text>t</text></item></document></database>";
        Outcome outcome;
        try {
            PymImporter importer(session_);
            PymImportOptions options;
            options.setUseValidatingParser(false);
            options.setCreateDbOption(PYMCREATEDBOPTION_RECREATE);
            importer.setImportOptions(options);
            PymInputStream in(const_cast<char*>(xml.data()), static_cast<std::uint32_t>(xml.size()));
            importer.importPym(in, PymDatabase(PymString(""), PymString("direct.hzf")));
        } catch (const PymImportException& e) {
            outcome.refusal = directNative(e.getMessage());
        }
        outcome.raw = exported(false);
        outcome.interpreted = exported(true);
        outcome.items = exported(false, false);
        return outcome;
    }

    // With notes uninterpreted, each stored item stands alone: where a long text breaks.
    std::string exported(bool interpret, bool notes = true) {
        PymExporter exporter(session_);
        PymExportOptions options;
        options.setInterpretRichText(interpret);
        options.setInterpretTamsel(notes);
        exporter.setExportOptions(options);
        PymOutputStream out(nullptr, 0);
        try {
            exporter.exportPym(PymDatabase(PymString(""), PymString("direct.hzf")), out, 1u);
        } catch (const PymException& e) {
            return "export refused: " + directNative(e.getMessage());
        }
        // The note's own times and ids differ from one import to the next.
        static const std::regex varying("<noteinfo[^]*?</noteinfo>|<databaseinfo[^]*?</databaseinfo>");
        return std::regex_replace(std::string(out.getBuffer(), std::strlen(out.getBuffer())), varying, "");
    }

    void expectSame(const std::string& richText) {
        SCOPED_TRACE(richText);
        const Outcome direct = import(richText, true), tree = import(richText, false);
        EXPECT_EQ(direct.refusal, tree.refusal);
        EXPECT_EQ(direct.raw, tree.raw);
        EXPECT_EQ(direct.interpreted, tree.interpreted);
        EXPECT_EQ(direct.items, tree.items);
    }
};

}  // namespace

// Shapes whose records hold the tree's particular turns: the lead paragraph's id, wanted
// ids taken and refused, shared definitions, the run behind a link and the paragraph break
// in front of it, colour records, line breaks as zero bytes, cells' definitions, a later
// row's cells and the paragraph a table ends with.
TEST_F(DirectRichText, StoresWhatTheObjectTreeStores) {
    const std::uint64_t before = pymimport::directRichTextWritten();
    const char* const cases[] = {
        "<par>a</par><par>b</par>",
        "<pardef id='1'/><par def='1'>a</par><par>b</par><par def='1'>c</par>",
        "<pardef id='7' leftmargin='2in'/><pardef id='3' leftmargin='3in'/><par def='3'>a</par><par def='7'>b</par>",
        "<pardef id='x' leftmargin='2in'/><pardef id='3' leftmargin='3in'/><par def='3'>a</par><par def='x'>b</par>",
        "<pardef id='1' leftmargin='2in'/><pardef id='1a' leftmargin='3in'/><par>a</par><par def='1'>b</par>"
        "<par def='1a'>c</par>",
        "<pardef id='2' leftmargin='2in'/><pardef id='3' leftmargin='2in'/><par def='3'>a</par><par "
        "def='2'>b</par><par>c</par>",
        "<par>x<run><font style='bold'/>b<font style='italic'/>i</run>c<break/>d</par>",
        "<par><run><font size='12pt' color='blue'/>b</run><run><font color='#123456'/>c</run></par>",
        "<par>See <urllink href='http://x/'>the <run><font style='bold'/>page</run></urllink></par><par>next</par>",
        "<par>a<urllink href='h'><run><font style='bold'/>p</run>q</urllink>r</par>",
        "<par>bb<urllink href='h'></urllink></par><par>c</par>",
        "<par>a</par><par><run></run></par><par>c</par>",
        "<pardef id='1'/><pardef id='2' leftmargin='1in'/><par def='1'>Memo 0 says <run><font style='bold' "
        "color='red'/>this</run> and <run><font style='italic'/>that</run>, with words enough to make a line.</par>"
        "<par def='2'>See <urllink href='http://example.org/0'>the page</urllink>.</par><table><tablecolumn "
        "width='1in'/><tablecolumn width='1in'/><tablerow><tablecell><par def='1'>a 0</par></tablecell><tablecell>"
        "<par def='1'>b</par></tablecell></tablerow></table><par def='1'>The end.</par>",
        "<pardef id='3' leftmargin='2in'/><pardef id='5' align='center'/><par>a</par><table><tablecolumn "
        "width='2in'/><tablecolumn width='1in'/><tablerow><tablecell><par def='3'>c</par><par def='5'>c2</par>"
        "<par def='3'>c3</par></tablecell><tablecell><par def='3'>d</par></tablecell></tablerow><tablerow><tablecell>"
        "<par def='5'>e</par></tablecell><tablecell><par>f</par></tablecell></tablerow></table><par>after</par>"
        "<par def='3'>x</par>",
        "<pardef id='7' list='bullet'/><par>a</par><table><tablecolumn width='0.5in'/><tablerow><tablecell>"
        "<par def='7'><break/></par></tablecell></tablerow><tablerow><tablecell><par>b</par></tablecell>"
        "</tablerow></table>",
        "<pardef id='3' align='center'/><pardef id='4' align='right'/><par def='3'>a</par><par def='4'>b</par>"
        "<table><tablecolumn width='0.1in'/><tablerow><tablecell><par>c</par></tablecell></tablerow></table>",
    };
    for (const char* richText : cases) expectSame(richText);
    // Texts too long for one item: many paragraphs, tables across the breaks, and runs
    // that fill an item or more on their own.
    std::string many = "<pardef id='1' leftmargin='1in'/>", tables, runs;
    for (int i = 0; i < 3000; ++i) many += "<par def='1'>Paragraph " + std::to_string(i) + " of the long text.</par>";
    for (int i = 0; i < 400; ++i)
        tables += "<par>t " + std::to_string(i) +
                  "</par><table><tablecolumn width='1in'/><tablecolumn width='2in'/><tablerow><tablecell><par>a</par>"
                  "</tablecell><tablecell><par>b<run><font style='bold'/>c</run></par></tablecell></tablerow></table>";
    for (std::size_t size : {20000, 40950, 40960, 45000, 70000, 200000})
        runs += "<par>" + std::string(size, 'w') + "</par><par>s</par>";
    const std::string longCases[] = {many, tables, runs, "<par>" + std::string(100000, 'q') + "</par>"};
    for (const std::string& richText : longCases) expectSame(richText);
    // All of them are the road's to write.
    EXPECT_EQ(pymimport::directRichTextWritten() - before, std::size(cases) + std::size(longCases));

    // Shapes the road leaves to the tree, which must come out the same all the same.
    const char* const left[] = {
        "<par/><par>b</par>",
        "<par><run highlight='yellow'>h</run></par>",
        "<par><urllink href='h'>first</urllink></par>",
        "<par>a<run><font style='shadow'/>s</run></par>",
        "<par>a<run><font name='DejaVu Sans'/>b</run></par>",
        "<table><tablecolumn width='1in'/><tablerow><tablecell><par>c</par></tablecell></tablerow></table>",
        "<par>a</par><table><tablecolumn width='50%'/><tablerow><tablecell><par>c</par></tablecell></tablerow></table>",
        "<pardef id='7' list='bullet'/><par>a</par><table><tablecolumn width='0.5in'/><tablerow><tablecell>"
        "<par def='7'><break/></par></tablecell></tablerow><tablerow><tablecell><par def='7'>b</par></tablecell>"
        "</tablerow></table>",
        "<pardef id='1'/><par def='1'>a</par><par def='missing'>b</par>",
    };
    const std::uint64_t written = pymimport::directRichTextWritten();
    for (const char* richText : left) expectSame(richText);
    EXPECT_EQ(pymimport::directRichTextWritten(), written);
}

TEST_F(DirectRichText, GeneratedRichTextIsStoredAsTheObjectTreeStoresIt) {
    const char* env = std::getenv("RICHTEXT_DIRECT_SEEDS");
    const int seeds = env ? std::atoi(env) : 250;
    const std::uint64_t before = pymimport::directRichTextWritten();
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        expectSame(Generator(static_cast<unsigned>(seed)).richText());
        if (HasFailure()) break;
    }
    // The comparison means something only where the road wrote a good share of them.
    EXPECT_GE(pymimport::directRichTextWritten() - before, static_cast<std::uint64_t>(seeds / 5));
}
