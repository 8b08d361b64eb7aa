// Formulas: compile (validate and keep the source), formula to text, the summary-name
// tie, merge, and the compute contexts that evaluate them.
//
// The compiled block keeps the verbatim source of each segment, so decompiling gives
// back exactly the text that was compiled; evaluation parses the source again.

#include <cstring>

#include "platform/zephrin/formula.h"

namespace zephrin::formula {
namespace {

// Copies the bytes because the words of a block may lie at odd addresses, where a direct read
// through a cast pointer is not allowed. The caller must have checked that sizeof(T) bytes are
// there.
template <typename T>
T at(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The counterpart of `at`: both use the machine's own byte order, so what put writes, at reads
// back.
template <typename T>
void put(std::string& s, T v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

}  // namespace

// The last formula without a name is the one that counts. With an unnamed formula, a named one, an
// unnamed one and a summary name, the answer is 2. If there is none, it is 0, which is a valid
// index only when there are segments.
std::size_t effectiveSelection(const Compiled& c) {
    for (std::size_t i = c.segments.size(); i-- > 0;)
        if (c.segments[i].kind == kKindFormula && c.segments[i].name.empty()) return i;
    return 0;
}

// `limit` is how many bytes may be read; the block's own total may be smaller but not larger.
// `out` is set only when the whole block has passed, so on failure the caller's value is
// unchanged.
ZSTATUS decode(const void* block, std::size_t limit, Compiled& out) {
    const auto* p = static_cast<const unsigned char*>(block);
    if (!p || limit < 2 || at<std::uint16_t>(p) != kSignature)
        return ZERR_FORMULA_NO_TEXT;  // not ours: a compiled formula of another producer
    if (limit < kHeaderSize) return ZERR_DB_CORRUPT;
    std::uint16_t total = at<std::uint16_t>(p + 2);
    std::uint16_t flags = at<std::uint16_t>(p + 6);
    std::uint16_t count = at<std::uint16_t>(p + 8);
    // Tested before the total and the count, so a block marked as having no text reports that and
    // not damage.
    if (flags & kFlagNoText) return ZERR_FORMULA_NO_TEXT;
    if (total < kHeaderSize || total > limit || at<std::uint16_t>(p + 4) != 1 || count == 0) return ZERR_DB_CORRUPT;
    Compiled c;
    c.flags = flags;
    std::size_t off = kHeaderSize;
    std::uint16_t selOffset = at<std::uint16_t>(p + 10), selLen = at<std::uint16_t>(p + 12);
    if (at<std::uint16_t>(p + 14) != 0) return ZERR_DB_CORRUPT;
    // One past the last index marks "no segment matched"; the checks after the loop rely on it.
    c.selection = count;  // not found yet
    // Every length is as encode writes it, so that a damaged word is found rather than read
    // as a shorter or another text.
    for (std::uint16_t i = 0; i < count; ++i) {
        if (off + 8 > total) return ZERR_DB_CORRUPT;
        std::uint16_t segLen = at<std::uint16_t>(p + off);
        std::uint16_t kind = at<std::uint16_t>(p + off + 2);
        std::uint16_t nameLen = at<std::uint16_t>(p + off + 4);
        std::uint16_t srcLen = at<std::uint16_t>(p + off + 6);
        std::size_t used = 8u + nameLen + srcLen;
        // A segment is four words, name and source, filled up to an even length. A name of 3 and a
        // source of 6 bytes use 17, so segLen must be 18. The sum is tested against the total
        // before a byte of the name or source is read.
        if (segLen != used + (used & 1) || off + segLen > total || kind > kKindSummaryName) return ZERR_DB_CORRUPT;
        Segment s;
        s.kind = kind;
        s.name.assign(reinterpret_cast<const char*>(p + off + 8), nameLen);
        s.source.assign(reinterpret_cast<const char*>(p + off + 8 + nameLen), srcLen);
        // The header points at the selected segment's source, counted from the start of the block,
        // not at the segment itself. The length kept beside it must agree as well.
        if (selOffset != 0 && off + 8 + nameLen == selOffset) {
            if (srcLen != selLen) return ZERR_DB_CORRUPT;
            c.selection = i;
        }
        c.segments.push_back(std::move(s));
        off += segLen;
    }
    // The segments must fill the total exactly. A selection offset must have matched one of them,
    // and without an offset its length must be 0.
    if (off != total || (selOffset != 0 && c.selection >= count) || (selOffset == 0 && selLen != 0))
        return ZERR_DB_CORRUPT;
    // Reached only with an offset of 0, where the block names no selection and the usual rule
    // picks one.
    if (c.selection >= c.segments.size()) c.selection = effectiveSelection(c);
    out = std::move(c);
    return 0;
}

// Writes the eight header words and then the segments, in the form decode insists on. One unnamed
// source of 5 bytes gives a segment of 14, a selection offset of 16 + 8 = 24 and a total of 30.
// `out` is not touched when the formula is too large.
ZSTATUS encode(const Compiled& c, std::string& out) {
    std::string segs;
    std::uint16_t selOffset = 0, selLen = 0;
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
        const Segment& s = c.segments[i];
        std::size_t len = 8 + s.name.size() + s.source.size();
        len += len & 1;
        // The total must fit its 16-bit word. As every length and offset is smaller than the
        // total, this test also keeps the casts below from cutting anything off.
        if (kHeaderSize + segs.size() + len > 0xFFFF) return ZERR_ITEM_TOO_LARGE;
        if (i == c.selection) {
            selOffset = static_cast<std::uint16_t>(kHeaderSize + segs.size() + 8 + s.name.size());
            selLen = static_cast<std::uint16_t>(s.source.size());
        }
        put(segs, static_cast<std::uint16_t>(len));
        put(segs, s.kind);
        put(segs, static_cast<std::uint16_t>(s.name.size()));
        put(segs, static_cast<std::uint16_t>(s.source.size()));
        segs += s.name;
        segs += s.source;
        // Each earlier segment ended on an even length, so an odd size here means that this one is
        // odd and needs the byte already counted in `len`.
        if (segs.size() & 1) segs.push_back('\0');
    }
    out.clear();
    put(out, kSignature);
    put(out, static_cast<std::uint16_t>(kHeaderSize + segs.size()));
    put(out, static_cast<std::uint16_t>(1));
    // The source is always written, so the mark for a missing text must not be carried over.
    put(out, static_cast<std::uint16_t>(c.flags & ~kFlagNoText));
    put(out, static_cast<std::uint16_t>(c.segments.size()));
    put(out, selOffset);
    put(out, selLen);
    put(out, static_cast<std::uint16_t>(0));
    out += segs;
    return 0;
}

namespace {

// Holds the one function that gives access to a note's items. It is null until
// formulaSetNoteBinder is called, and zphComputeEvaluate then refuses note handles.
FormulaNoteBinder& binder() {
    static FormulaNoteBinder b = nullptr;
    return b;
}

// What a compute handle stands for: the parsed program, so that repeated evaluations need no
// further decoding or parsing.
struct Compute : Object {
    Program program;
};

// Sets `*h` only on success; the new block then belongs to whoever receives the handle.
ZSTATUS newBlock(const std::string& bytes, ZMEMHANDLE* h) {
    ZMEMHANDLE m = memoryFromBytes(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (!m) return ZERR_NO_MEMORY;
    *h = m;
    return 0;
}

// The compiled formula held by a memory block, and a way to write it back.
ZSTATUS readBlock(ZMEMHANDLE h, Compiled& c) {
    MemView v;
    if (!memoryView(h, v)) return ZERR_BAD_HANDLE;
    return decode(v.bytes, v.size, c);
}

// Expects a handle that readBlock has already accepted. The formula is encoded before the block is
// touched, so one that is too large leaves the old content in place.
ZSTATUS writeBlock(ZMEMHANDLE h, const Compiled& c, std::uint16_t* newSize) {
    std::string bytes;
    if (ZSTATUS st = encode(c, bytes)) return st;
    MemView v;
    memoryView(h, v);
    // A locked block may be in use through a pointer, so it is not allowed to grow. Content of the
    // same or a smaller size is still written.
    if (v.locks > 0 && bytes.size() > v.size) return ZERR_BLOCK_LOCKED;
    if (ZSTATUS st = memoryResize(h, static_cast<std::uint32_t>(bytes.size()))) return st;
    // The view is taken again because the resize may have moved the bytes.
    memoryView(h, v);
    std::memcpy(v.bytes, bytes.data(), bytes.size());
    if (newSize) *newSize = static_cast<std::uint16_t>(bytes.size());
    return 0;
}

// The items of a summary table (type word + value per item), for the tests' evaluations.
class SummaryItems : public FormulaItems {
public:
    // Neither the block nor the facts are owned; both must outlive this object. A block of 0 means
    // no items, and null facts mean no note.
    SummaryItems(ZMEMHANDLE block, const ZTESTNOTEFACTS* facts) : block_(block), facts_(facts) {}

    ZSTATUS load() {
        if (!block_) return 0;
        MemView v;
        if (!memoryView(block_, v)) return ZERR_BAD_HANDLE;
        if (v.size < 4) return ZERR_BAD_ARGUMENT;
        std::uint16_t total = at<std::uint16_t>(v.bytes);
        std::uint16_t count = at<std::uint16_t>(v.bytes + 2);
        // The table is a total, a count, a pair of lengths per item, then each name followed by
        // its value. One item "A" with a two-byte text has lengths 1 and 4 and a total of 4 + 4 +
        // 1 + 4 = 13, with its name at 8.
        std::size_t off = 4 + 4u * count;
        if (total > v.size || off > total) return ZERR_BAD_ARGUMENT;
        for (std::uint16_t i = 0; i < count; ++i) {
            std::uint16_t nameLen = at<std::uint16_t>(v.bytes + 4 + 4 * i);
            std::uint16_t valueLen = at<std::uint16_t>(v.bytes + 6 + 4 * i);
            // The value length includes the type word, so less than 2 is refused; the subtraction
            // below would otherwise wrap round.
            if (off + nameLen + valueLen > total || valueLen < 2) return ZERR_BAD_ARGUMENT;
            Item it;
            it.name.assign(reinterpret_cast<const char*>(v.bytes + off), nameLen);
            it.type = at<std::uint16_t>(v.bytes + off + nameLen);
            it.value.assign(reinterpret_cast<const char*>(v.bytes + off + nameLen + 2), valueLen - 2u);
            items_.push_back(std::move(it));
            off += nameLen + valueLen;
        }
        return 0;
    }

    // Reads the copies made by load or by the last assignItem, not the block. Names are compared
    // byte for byte.
    bool readItem(std::string_view name, std::uint16_t& type, std::string& value) override {
        for (const Item& it : items_)
            if (it.name == name) {
                type = it.type;
                value = it.value;
                return true;
            }
        return false;
    }

    // Builds the whole table anew and writes it over the block. An item of the same name is
    // dropped and the new one goes to the end, so an assignment can change the order.
    ZSTATUS assignItem(std::string_view name, std::uint16_t type, std::string_view value) override {
        if (!block_) return ZERR_FORMULA_EVAL;  // no note to assign to
        std::vector<Item> next;
        // The items are copied, not moved, so that a failure further down leaves the old list
        // complete.
        for (Item& it : items_)
            if (it.name != name) next.push_back(it);
        next.push_back(Item{std::string(name), type, std::string(value)});
        std::string head, body;
        // Holds the place of the total, which is known only when all items are appended and is
        // filled in below.
        put(head, static_cast<std::uint16_t>(0));
        put(head, static_cast<std::uint16_t>(next.size()));
        for (const Item& it : next) {
            put(head, static_cast<std::uint16_t>(it.name.size()));
            put(head, static_cast<std::uint16_t>(it.value.size() + 2));
            body += it.name;
            put(body, it.type);
            body += it.value;
        }
        std::string all = head + body;
        if (all.size() > 0xFFFF) return ZERR_ITEM_TOO_LARGE;
        std::uint16_t total = static_cast<std::uint16_t>(all.size());
        std::memcpy(all.data(), &total, 2);
        MemView v;
        memoryView(block_, v);
        if (v.locks > 0 && all.size() > v.size) return ZERR_BLOCK_LOCKED;
        if (ZSTATUS st = memoryResize(block_, total)) return st;
        memoryView(block_, v);
        std::memcpy(v.bytes, all.data(), all.size());
        // Done only after the block is written, so the list and the block change together or not
        // at all.
        items_ = std::move(next);
        return 0;
    }

    bool noteFacts(FormulaNoteFacts& f) override {
        if (!facts_) return false;
        f.noteID = facts_->noteID;
        f.created = facts_->created;
        f.modified = facts_->modified;
        f.accessed = facts_->accessed;
        return true;
    }

    std::string docNumber() override {
        if (!facts_) return {};
        // The number may fill its whole array without a closing zero, so the search for one stops
        // at the array's size.
        return std::string(facts_->docNumber, strnlen(facts_->docNumber, sizeof facts_->docNumber));
    }

private:
    struct Item {
        std::string name;
        std::uint16_t type;
        std::string value;
    };
    ZMEMHANDLE block_;
    const ZTESTNOTEFACTS* facts_;
    std::vector<Item> items_;
};

// `modified` is reported even when the evaluation failed, since items may have been assigned
// before the error. The other outputs are set only on success, and an empty result is delivered as
// handle 0 with length 0.
ZSTATUS deliver(const Outcome& o, ZSTATUS st, ZMEMHANDLE* result, uint16_t* resultLen, int* isTrue, int* modified) {
    if (modified) *modified = o.modified ? 1 : 0;
    if (st) return st;
    ZMEMHANDLE h = 0;
    if (!o.result.empty())
        if (ZSTATUS s = newBlock(o.result, &h)) return s;
    *result = h;
    if (resultLen) *resultLen = static_cast<uint16_t>(o.result.size());
    if (isTrue) *isTrue = o.isTrue ? 1 : 0;
    return 0;
}

// Needs a formula that came through decode, which guarantees at least one segment and a valid
// selection. The place of a syntax error is not passed on.
ZSTATUS parseSelection(const Compiled& c, Program& p) {
    SyntaxError err;
    return parse(c.segments[c.selection].source, p, err) ? 0 : ZERR_FORMULA_SYNTAX;
}

// Characters before a byte offset, counted as the character calls count them.
std::uint16_t charsIn(std::string_view text, std::size_t bytes) {
    std::uint16_t n = 0;
    for (std::size_t i = 0; i < bytes && i < text.size(); ++n) {
        std::uint16_t step = zphCharNext(
            text.data() + i, static_cast<std::uint16_t>(std::min<std::size_t>(text.size() - i, 0xFFFE)), nullptr);
        i += step ? step : 1;
    }
    return n;
}

}  // namespace
}  // namespace zephrin::formula

namespace zephrin {

void formulaSetNoteBinder(FormulaNoteBinder b) {
    Guard g(apiMutex());
    formula::binder() = b;
}

// `modified` is set as soon as an evaluation has run, even a failed one. `result` and `isTrue`
// change only on success, and a block that cannot be decoded or parsed changes none of the three.
ZSTATUS formulaEvaluate(const void* compiled, std::size_t limit, FormulaItems* items, std::string& result, bool& isTrue,
                        bool& modified) {
    formula::Compiled c;
    if (ZSTATUS st = formula::decode(compiled, limit, c)) return st;
    formula::Program p;
    if (ZSTATUS st = formula::parseSelection(c, p)) return st;
    formula::Outcome o;
    ZSTATUS st = formula::evaluate(p, items, o);
    modified = o.modified;
    if (st) return st;
    result = std::move(o.result);
    isTrue = o.isTrue;
    return 0;
}

}  // namespace zephrin

using namespace zephrin;
using namespace zephrin::formula;

extern "C" {

ZSTATUS zphFormulaCompile(const char* name, uint16_t nameLen, const char* text, uint16_t textLen, ZMEMHANDLE* compiled,
                          uint16_t* compiledLen, ZSTATUS* error, uint16_t* d1, uint16_t* d2, uint16_t* d3,
                          uint16_t* d4) {
    ZPH_ENTER("zphFormulaCompile");
    if (error) *error = 0;
    // A null name is accepted with length 0 or 0xFFFF and means an unnamed formula. Any other
    // length promises bytes that are not there.
    if (!text || !compiled || (nameLen && nameLen != 0xFFFF && !name)) return ZERR_BAD_ARGUMENT;
    std::string_view src(text, textLen == 0xFFFF ? std::strlen(text) : textLen);
    std::string_view nm;
    if (name) nm = std::string_view(name, nameLen == 0xFFFF ? std::strlen(name) : nameLen);
    if (nm.size() > 255) return ZERR_BAD_ARGUMENT;
    Program p;
    SyntaxError err;
    if (!parse(src, p, err)) {
        if (error) *error = ZERR_FORMULA_SYNTAX;
        if (d1) *d1 = 0;
        if (d2) *d2 = 0;
        std::uint16_t first = charsIn(src, err.offset);
        // The place is given in characters from 1, the extent as at least 1. An error at offset 4
        // over 3 single-byte characters gives 5 and 3; one at the end of a 10-character text with
        // no length gives 11 and 1.
        if (d3) *d3 = static_cast<uint16_t>(first + 1);
        if (d4) *d4 = static_cast<uint16_t>(std::max<std::uint16_t>(1, charsIn(src, err.offset + err.length) - first));
        return ZERR_FORMULA_SYNTAX;
    }
    Compiled c;
    c.flags = p.hasSelect ? kFlagSelect : 0;
    // The source is stored exactly as given; the parse above only proves it valid and tells
    // whether it selects.
    c.segments.push_back(Segment{kKindFormula, std::string(nm), std::string(src)});
    c.selection = 0;
    std::string bytes;
    if (ZSTATUS st = encode(c, bytes)) return st;
    ZMEMHANDLE h = 0;
    if (ZSTATUS st = newBlock(bytes, &h)) return st;
    *compiled = h;
    if (compiledLen) *compiledLen = static_cast<uint16_t>(bytes.size());
    return 0;
}

ZSTATUS zphFormulaToText(const void* compiled, uint16_t /*flags*/, ZMEMHANDLE* text, uint16_t* textLen) {
    ZPH_ENTER("zphFormulaToText");
    if (!compiled || !text) return ZERR_BAD_ARGUMENT;
    // The caller gives no length: the header's own total bounds the read.
    const auto* p = static_cast<const unsigned char*>(compiled);
    // Without our signature the total is not read, and decode stops at the first word. A total
    // below the header size is raised to it, so decode reads the header and then reports the bad
    // total itself.
    std::size_t limit = kHeaderSize;
    std::uint16_t sig = 0;
    std::memcpy(&sig, p, 2);
    if (sig == kSignature) {
        std::uint16_t total = 0;
        std::memcpy(&total, p + 2, 2);
        limit = std::max<std::size_t>(total, kHeaderSize);
    }
    Compiled c;
    if (ZSTATUS st = decode(compiled, limit, c)) return st;
    const std::string& src = c.segments[c.selection].source;
    ZMEMHANDLE h = 0;
    if (ZSTATUS st = newBlock(src, &h)) return st;
    *text = h;
    if (textLen) *textLen = static_cast<uint16_t>(src.size());
    return 0;
}

ZSTATUS zphFormulaSetSummaryName(ZMEMHANDLE compiled, const char* name, uint16_t nameLen, uint16_t* newSize) {
    ZPH_ENTER("zphFormulaSetSummaryName");
    if (!name) return ZERR_BAD_ARGUMENT;
    std::string_view nm(name, nameLen == 0xFFFF ? std::strlen(name) : nameLen);
    if (nm.empty() || nm.size() > 255) return ZERR_BAD_ARGUMENT;
    Compiled c;
    if (ZSTATUS st = readBlock(compiled, c)) return st;
    // A name that some segment already has, formula or summary name, needs no second entry.
    // Nothing is written then, and the size reported is that of the block as it stands.
    for (const Segment& s : c.segments)
        if (s.name == nm) {
            if (newSize) {
                MemView v;
                memoryView(compiled, v);
                *newSize = static_cast<uint16_t>(v.size);
            }
            return 0;
        }
    // The new segment has a name and no source: a name of 5 bytes adds 8 + 5 = 13, filled up to
    // 14. Being last, it leaves the index of the selected formula as it was.
    c.segments.push_back(Segment{kKindSummaryName, std::string(nm), {}});
    return writeBlock(compiled, c, newSize);
}

// Only `target` is rewritten, `other` is just read. If the first block that fails to decode has no
// text, the answer is ZERR_FORMULA_NOT_MERGED; other errors are returned as they are.
ZSTATUS zphFormulaMerge(ZMEMHANDLE other, ZMEMHANDLE target, uint16_t* newSize) {
    ZPH_ENTER("zphFormulaMerge");
    Compiled from, into;
    ZSTATUS st = readBlock(other, from);
    if (st == 0) st = readBlock(target, into);
    if (st == ZERR_FORMULA_NO_TEXT) return ZERR_FORMULA_NOT_MERGED;
    if (st) return st;
    for (const Segment& s : from.segments) {
        bool placed = false;
        // Unnamed segments are always appended. For a name the target already has, a summary name
        // changes nothing, because the existing segment keeps its formula.
        if (!s.name.empty()) {
            for (Segment& old : into.segments)
                if (old.name == s.name) {
                    if (s.kind == kKindFormula) old = s;  // a formula of the same name replaces the old one
                    placed = true;
                    break;
                }
        }
        if (!placed) into.segments.push_back(s);
    }
    into.flags |= from.flags & kFlagSelect;
    // Chosen again because the appended segments may include an unnamed formula, which then takes
    // over. Merging an unnamed B and a formula x into an unnamed A and an x gives A, the new x and
    // B, with B selected.
    into.selection = effectiveSelection(into);
    return writeBlock(target, into, newSize);
}

ZSTATUS zphComputeStart(const void* compiled, uint16_t /*flags*/, ZCOMPUTE* ctx) {
    ZPH_ENTER("zphComputeStart");
    if (!compiled || !ctx) return ZERR_BAD_ARGUMENT;
    const auto* p = static_cast<const unsigned char*>(compiled);
    std::uint16_t sig = 0, total = 0;
    std::memcpy(&sig, p, 2);
    // For another signature the total stays 0, so the limit below is the header size and decode
    // refuses the block at its first word.
    if (sig == kSignature) std::memcpy(&total, p + 2, 2);
    Compiled c;
    if (ZSTATUS st = decode(compiled, std::max<std::size_t>(total, kHeaderSize), c)) return st;
    auto cx = std::make_unique<Compute>();
    // A syntax error ends the call before a handle is issued, so there is nothing for the caller
    // to stop.
    if (ZSTATUS st = parseSelection(c, cx->program)) return st;
    ZHANDLE h = handleIssue(Kind::Compute, std::move(cx));
    if (!h) return ZERR_NO_MEMORY;
    *ctx = h;
    return 0;
}

// With note 0 the program runs without items. `deleteNote` is always answered with 0 once the
// handle and `result` have been accepted.
ZSTATUS zphComputeEvaluate(ZCOMPUTE ctx, ZNOTEHANDLE note, ZMEMHANDLE* result, uint16_t* resultLen, int* isTrue,
                           int* deleteNote, int* modified) {
    ZPH_ENTER("zphComputeEvaluate");
    auto* cx = static_cast<Compute*>(handleGet(ctx, Kind::Compute));
    if (!cx) return ZERR_BAD_HANDLE;
    if (!result) return ZERR_BAD_ARGUMENT;
    if (deleteNote) *deleteNote = 0;
    std::unique_ptr<FormulaItems> items;
    if (note) {
        // Starts as an error so that a missing binder is reported as a bad handle. The same answer
        // is given when a binder returns nothing yet leaves the status at 0.
        ZSTATUS st = ZERR_BAD_HANDLE;
        if (binder()) items = binder()(note, &st);
        if (!items) return st ? st : ZERR_BAD_HANDLE;
    }
    Outcome o;
    ZSTATUS st = evaluate(cx->program, items.get(), o);
    return deliver(o, st, result, resultLen, isTrue, modified);
}

// Gives back the handle from zphComputeStart. The kind is passed along, so a handle of another
// kind is an error here.
ZSTATUS zphComputeStop(ZCOMPUTE ctx) {
    ZPH_ENTER("zphComputeStop");
    return handleRelease(ctx, Kind::Compute) ? 0 : ZERR_BAD_HANDLE;
}

ZSTATUS zphTestComputeOnItems(ZCOMPUTE ctx, ZMEMHANDLE items, const ZTESTNOTEFACTS* facts, ZMEMHANDLE* result,
                              uint16_t* resultLen, int* isTrue, int* modified) {
    ZPH_ENTER("zphTestComputeOnItems");
    auto* cx = static_cast<Compute*>(handleGet(ctx, Kind::Compute));
    if (!cx) return ZERR_BAD_HANDLE;
    if (!result) return ZERR_BAD_ARGUMENT;
    // Lives on the stack and is only lent to the evaluation. Assignments go straight into the
    // caller's block, so an evaluation that fails later can leave it changed, which `modified`
    // then tells.
    SummaryItems on(items, facts);
    if (ZSTATUS st = on.load()) return st;
    Outcome o;
    ZSTATUS st = evaluate(cx->program, &on, o);
    return deliver(o, st, result, resultLen, isTrue, modified);
}

}  // extern "C"
