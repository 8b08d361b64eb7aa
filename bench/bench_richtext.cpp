// Reading rich text whose sections nest inside each other against the same sections side
// by side: the reader's cost grows with the records read, not with the depth. And one
// append of a text of many short lines, line feeds made paragraphs, against the same
// lines appended one by one: a line costs the same in a long paste as in a short one.
// And one paragraph restyled again and again: a restyle costs the same after 4,000 as
// after 500, and the text keeps only the definitions its paragraphs use. Run by hand.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/zephrinhome.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtparse.h"
#include "toolkit/richtext/vksection.h"

namespace {

using Bytes = std::vector<unsigned char>;

void check(VKSTATUS status, const char* what) {
    if (status == 0) return;
    std::fprintf(stderr, "bench_richtext: %s failed with 0x%08X\n", what, unsigned(status));
    std::exit(2);
}

// The records the object writes; they live on in the buffer they were committed into.
Bytes committed(VkRTObject& object) {
    static std::vector<std::unique_ptr<VkRTRecordBuffer>> buffers;
    const std::uint32_t size = object.GetSize();
    buffers.push_back(std::make_unique<VkRTRecordBuffer>(size));
    std::uint32_t next = 0;
    check(object.Commit(2, buffers.back().get(), &next), "commit");
    Bytes out(size);
    check(buffers.back()->GetBlock().Read(size, out.data(), 2), "read back");
    return out;
}

// A section's records before and after its one text run, and the run.
struct Parts {
    Bytes before, inner, after;
};

Parts sectionParts() {
    VkStylizedText run(VkString("x"));
    Parts parts;
    parts.inner = committed(run);
    VkSection section(static_cast<VkRTObjectBody*>(new VkSectionBody(VkString("S"), false)));
    check(section.AddChild(run), "add the run");
    const Bytes whole = committed(section);
    for (std::size_t at = 0; at + parts.inner.size() <= whole.size(); ++at) {
        if (std::memcmp(whole.data() + at, parts.inner.data(), parts.inner.size()) != 0) continue;
        parts.before.assign(whole.begin(), whole.begin() + std::ptrdiff_t(at));
        parts.after.assign(whole.begin() + std::ptrdiff_t(at + parts.inner.size()), whole.end());
        return parts;
    }
    std::fprintf(stderr, "bench_richtext: the run is not among the section's records\n");
    std::exit(2);
}

std::uint32_t recordLength(const Bytes& b, std::size_t at) {
    const unsigned high = b[at + 1];
    std::uint32_t length = high;
    std::uint32_t header = 2;
    if (high == 0xFF) {
        header = 4;
        length = b[at + 2] | (b[at + 3] << 8);
    } else if (high == 0) {
        header = 6;
        length = b[at + 2] | (b[at + 3] << 8) | (b[at + 4] << 16) | (std::uint32_t(b[at + 5]) << 24);
    }
    if (length == 0) length = header;
    return length + (length & 1);
}

// The records as item values of at most 40,960 bytes each, cut between records.
std::vector<std::unique_ptr<VkMemoryBlock>> values(const Bytes& records) {
    std::vector<std::unique_ptr<VkMemoryBlock>> out;
    std::size_t start = 0;
    while (start < records.size()) {
        std::size_t end = start;
        while (end < records.size() && end - start + recordLength(records, end) <= VKRT_BLOCK_LIMIT - 2)
            end += recordLength(records, end);
        Bytes value{1, 0};
        value.insert(value.end(), records.begin() + std::ptrdiff_t(start), records.begin() + std::ptrdiff_t(end));
        auto block = std::make_unique<VkMemoryBlock>();
        check(block->Allocate(std::uint32_t(value.size()), true), "allocate a value");
        check(block->Write(std::uint32_t(value.size()), value.data(), 0), "fill a value");
        out.push_back(std::move(block));
        start = end;
    }
    return out;
}

// The best of a few reads of the records into a fresh tree; *status gets what the read gave.
double readSeconds(const Bytes& records, VKSTATUS* status) {
    auto blocks = values(records);
    std::vector<const VkMemoryBlock*> list;
    for (const auto& b : blocks) list.push_back(b.get());
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        VkRTContainer root(new VkRTContainerBody(0));
        const auto start = std::chrono::steady_clock::now();
        {
            VkThrowModeScope quiet(false);
            *status = VkRTReadValues(root.GetRTContainerBody(), list.data(), std::uint32_t(list.size()));
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

Bytes repeated(const Bytes& part, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes nested(const Parts& p, int levels) {
    Bytes out = repeated(p.before, levels);
    out.insert(out.end(), p.inner.begin(), p.inner.end());
    const Bytes tail = repeated(p.after, levels);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes siblings(const Parts& p, int count) {
    Bytes one = p.before;
    one.insert(one.end(), p.inner.begin(), p.inner.end());
    one.insert(one.end(), p.after.begin(), p.after.end());
    return repeated(one, count);
}

// The best of a few appends of the lines to a fresh rich text in no note, in pieces of
// that many lines joined by line feeds (1: a paragraph at a time).
double appendSeconds(int lines, int piece) {
    std::vector<std::string> pieces;
    for (int i = 0; i < lines; i += piece) {
        std::string text;
        for (int k = i; k < std::min(lines, i + piece); ++k)
            text += (k ? "\n" : "") + std::string("line ") + std::to_string(k);
        pieces.push_back(text);
    }
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        VkRichText rt(new VkRichTextBody());
        VkRTContainer root = rt.GetContainer();
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& text : pieces) check(root.Append(VkString(text.c_str()), true), "append lines");
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The definitions of the tree.
int definitionsIn(VkRTContainer& root) {
    int count = 0;
    VkRTObject x, next;
    VkRTContainerBody* tree = root.GetRTContainerBody();
    VkThrowModeScope quiet(false);
    for (VKSTATUS s = tree->GetFirstChildOfType(VKRTTYPE_PAB_DEFINITION, &x); s == 0;
         s = tree->GetNextChildOfType(x, VKRTTYPE_PAB_DEFINITION, &next), x = next)
        ++count;
    return count;
}

// The best of a few runs of that many restyles of the second of three paragraphs, each to
// a first-line margin of its own; *definitions gets the count the text ends with.
double restyleSeconds(int restyles, int* definitions) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        VkRichText rt(new VkRichTextBody());
        VkRTContainer root = rt.GetContainer();
        check(root.Append(VkString("first\nsecond\nthird"), true), "append the paragraphs");
        // "D1 R1 'first' | R1 'second' | R1 'third'": the sixth child is the second run.
        VkRTObject run;
        check(root.GetRTContainerBody()->GetFirstChild(&run), "the first child");
        for (int k = 0; k < 5; ++k) check(run.GetNextSibling(&run), "the next child");
        VkRTCursor at;
        check(root.GetStartCursor(&at), "the start cursor");
        check(at.GotoCharacter(run.GetRTObjectBody()->AsStylizedText(), 1, 0), "the second paragraph");
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= restyles; ++i) {
            VkParagraphStyle style;
            check(style.SetFirstLineLeftMargin(i / 1440.0), "a margin");
            check(root.SetParagraphStyle(at, style), "restyle");
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        *definitions = definitionsIn(root);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::printf(
            "usage: bench_richtext\n"
            "Reads sections nested inside each other and the same sections side by side, and\n"
            "prints the cost of the one against the other; appends 500 to 32,000 lines in pastes\n"
            "of up to 4,000 and one by one, and prints the cost per line; restyles one paragraph\n"
            "500 and 4,000 times and prints the cost per restyle and the definitions left. Exits 1\n"
            "when a ratio or a count is above its bound.\n");
        return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    testsupport::ZephrinHome home;
    VkTamselSession session;
    check(session.Init(home.path().c_str()), "start the layer");
    const Parts parts = sectionParts();
    bool kept = true;
    // 999 levels are the deepest the reader takes (the bracket of a section opens one
    // more); 4,000 levels are refused where they pass the limit.
    for (int n : {999, 4000}) {
        VKSTATUS deep = 0, wide = 0;
        const double d = readSeconds(nested(parts, n), &deep);
        const double w = readSeconds(siblings(parts, n), &wide);
        if (wide != 0 || (n <= int(VKRT_MAX_NESTING) - 1 ? deep != 0 : deep != VKERR_PARSER_STACK_OVERFLOW)) {
            std::fprintf(stderr, "bench_richtext: %d levels read with 0x%08X, %d sections with 0x%08X\n", n,
                         unsigned(deep), n, unsigned(wide));
            return 2;
        }
        std::printf("read %d nested sections%s: %.2f ms; %d sections side by side: %.2f ms\n", n,
                    deep ? " (refused at the nesting limit)" : "", d * 1e3, n, w * 1e3);
        std::printf("ratio %.2f (bound: at most 4)\n", d / w);
        kept = kept && d <= 4 * w;
    }
    // A long paste costs per line what a short one does, and about what lines appended one
    // by one do; a text is at most 64K, so longer ones go in pastes of 4,000 lines.
    double perLine500 = 0;
    for (int n : {500, 1000, 2000, 4000, 16000, 32000}) {
        const int piece = std::min(n, 4000);
        const double pasted = appendSeconds(n, piece), single = appendSeconds(n, 1);
        const double perLine = pasted / n;
        if (n == 500) perLine500 = perLine;
        std::printf("append %d lines in pastes of %d: %.2f ms (%.2f us a line); one by one: %.2f ms (%.2f us a line)\n",
                    n, piece, pasted * 1e3, perLine * 1e6, single * 1e3, single / n * 1e6);
        if (n == 4000) {
            std::printf("cost a line of one paste of 4000 lines against one of 500: ratio %.2f (bound: at most 1.5)\n",
                        perLine / perLine500);
            kept = kept && perLine <= 1.5 * perLine500;
        }
    }
    // Three paragraphs use two definitions; one more is the small allowance.
    double perRestyle500 = 0;
    for (int n : {500, 4000}) {
        int definitions = 0;
        const double seconds = restyleSeconds(n, &definitions);
        const double perRestyle = seconds / n;
        if (n == 500) perRestyle500 = perRestyle;
        std::printf("restyle one paragraph %d times: %.2f ms (%.2f us a restyle); %d definitions (bound: at most 3)\n",
                    n, seconds * 1e3, perRestyle * 1e6, definitions);
        kept = kept && definitions <= 3;
        if (n == 4000) {
            std::printf("cost a restyle after 4000 against after 500: ratio %.2f (bound: at most 1.5)\n",
                        perRestyle / perRestyle500);
            kept = kept && perRestyle <= 1.5 * perRestyle500;
        }
    }
    std::fflush(stdout);
    return kept ? 0 : 1;
}
