// The rich-text converter: its run, the record dispatch, flows, begin/end brackets,
// hotspots, paragraphs and text runs.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/codeconv.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/pymo/richtext.h"
#include "toolkit/exporter/pymo/rtinternal.h"

namespace {

// Builds a richtext element out of a stream of stored records. Run opens the element and leaves
// the walk to the base class, ConvertRecord picks a handler by signature, and the handlers open a
// paragraph or run only once content needs one; until then, breaks and references only change
// state. Flows say where output goes, begin/end brackets tell a shared record type whose it is,
// and the hotspot stack lets an end close what its begin opened. Definitions and their hide-when
// formulas must arrive before the first paragraph that uses them, since a definition is written
// once, just ahead of that paragraph.
const char kUnsupportedNotice[] =
    "This element contained CD records that are not supported by this version\n"
    "of the exporter.  In order to import this element without data loss, use the\n"
    "exporter option which writes rich text items as uninterpreted data.";

constexpr std::uint16_t kOdsHideWhen = 358;  // the hide-when record's fixed part

// Compares the whole word as OnBegin stored it, high byte included, so a value such as 0x007E does
// not count as a hotspot bracket.
bool isHotspotSignature(std::uint16_t sig) { return sig == 0xFF7E || sig == 0xFFA9 || sig == 0xFFAD; }

}  // namespace

RichTextConverter::RichTextConverter(ZNOTEHANDLE note, CdStream* stream, CPymElementCursor* parent)
    : CdConverter(note, stream, parent) {}

// Defined here and not in the header because the unique_ptr members point to types the header only
// declares; destroying them needs the full types.
RichTextConverter::~RichTextConverter() = default;

// Both cursors end with this call while the node stays in the tree, so callers can keep the plain
// pointer in flows and members.
CPymDomNode* RichTextConverter::NewChild(CPymDomNode* parent, const PymChar* name) {
    CPymElementCursor p(Doc(), parent);
    CPymElementCursor child(p, name);
    return child.getNode();
}

void RichTextConverter::Run() {
    mpRichText = NewChild(mpParent->getNode(), PYMW("richtext"));
    PushFlow(mpRichText);
    // Has to follow PushFlow, which sets the state to kNone. Without it, a reference ahead of the
    // first break would not be recorded by OnParRef.
    mParState = kBeforeFirst;
    CdConverter::Run();
    // The records may stop with a picture or field still open, so both are closed before the last
    // paragraph is ended.
    ClosePicture();
    EndField();
    CPymElementCursor richText(Doc(), mpRichText);
    if (mUnsupported) richText.addComment(kUnsupportedNotice, static_cast<int>(sizeof kUnsupportedNotice - 1), true);
    mSignature = 0;
    EndOfFlow();
    // The single name takes precedence: the list is looked at only when no name was set.
    if (mpPromoteName) richText.hoist(mpPromoteName);
    else if (mpPromoteList) richText.hoist(mpPromoteList);
}

void RichTextConverter::Unknown() {
    // Without the export option the loss is only remembered, and Run puts one notice into the
    // element however many records were unknown. DumpRecord is called in both cases.
    if (!(ExportFlags() & kPymExportUnsupportedRecords)) mUnsupported = 1;
    Flow* flow = CurrentFlow();
    if (!flow) return;
    // Between paragraphs the flow has no text parent, so the dump then goes beside the paragraphs
    // and does not open one.
    CPymElementCursor parent(Doc(), flow->pTextParent ? flow->pTextParent : flow->pParParent);
    DumpRecord(parent);
}

void RichTextConverter::WriteUnknownHex(CPymElementCursor& element, const PymChar* name, std::uint32_t value) {
    if (!(ExportFlags() & kPymExportUnknownValues)) return;
    // A 32-bit value gives at most eight hex digits, so sixteen characters hold it and the
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    element.addAttributeAscii(name, text);
}

void RichTextConverter::WriteText(CPymElementCursor& element, const PymChar* name, std::uint32_t offset,
                                  std::uint32_t length) {
    std::uint32_t got = 0;
    // RBytes cuts the request at the end of the record, so the count it gives back is what may be
    // read, not the length the record claims.
    const char* p = RBytes(offset, length, &got);
    element.addAttributeGmbcs(name, p, static_cast<int>(got));
}

void RichTextConverter::ConvertRecord() {
    ClosePendingPicture();
    std::uint16_t top = TopBeginSignature();
    // Only the low byte selects the handler, so 0xFFE4 and 0x00E4 both reach OnText. Bracket tests
    // use the full word in top. Record types that occur in several contexts are told apart by the
    // innermost bracket and by which element is open; where neither fits, they go to Unknown.
    switch (mSignature & 0xFF) {
        case 0x7A:
            // Computed text's own record follows its text bracket, inside the hotspot.
            if (mpPlacedCompText) {
                WriteHtmlAttributes(mpPlacedCompText, false);
            } else if (isHotspotSignature(top) || top == 0xFF91 || top == 0xFF92) {
                // An empty hotspot stack is tested first because CurrentHotspotCategory treats it
                // as a failed check. Zero matches none of the categories below, so such a record
                // ends up in Unknown unless its bracket is a link's.
                int category = mHotStack.empty() ? 0 : CurrentHotspotCategory();
                if (category == 2 && isHotspotSignature(top)) WriteHtmlAttributes(mpButton, true);
                else if (top == 0xFF91 || top == 0xFF92 || category == 5 || category == 6)
                    WriteHtmlAttributes(mpLink, false);
                else if (category == 3 && mpCompText) WriteHtmlAttributes(mpCompText->getNode(), false);
                else Unknown();
            } else if ((top == 0xFF8A || top == 0xFFF7) && mpField) {
                WriteHtmlAttributes(mpField->getNode(), false);
            } else if (top == 0xFFC9 && mpRule) {
                WriteHtmlAttributes(mpRule, false);
            } else if (top == 0xFFFB) {
                Table* t = CurrentTable();
                WriteHtmlAttributes(t ? t->tpel : nullptr, false);
            } else {
                Unknown();
            }
            return;
        case 0x78:
        case 0x7B:
        case 0xD3:
        case 0xE1:
        case 0xE2:
        case 0xE3:
        case 0xE8:
        case 0xEE: OnCellRecord(); return;
        case 0x7C: OnImageSegment(); return;
        case 0x7D: OnImageHeader(); return;
        case 0x7E:
        case 0xA9:
        case 0xAD: OnHotspotBegin(); return;
        case 0x7F:
        case 0xAA:
        case 0xAE: OnHotspotEnd(); return;
        case 0x81: OnParBreak(); return;
        case 0x82: OnParDef(); return;
        case 0x83: OnParRef(); return;
        case 0x85:
        case 0xE4: OnText(); return;
        case 0x8A: OnField(); return;
        case 0xB0: OnFieldExtension(); return;
        case 0xF7: OnFieldControl(); return;
        case 0xFE: OnFieldExtension2(); return;
        case 0x91: OnDocLink(false); return;
        case 0x92: OnDocLink(true); return;
        case 0x95: OnBitmapHeader(); return;
        case 0x96:
        case 0x97:
        case 0x98:
        case 0x9B:
        case 0xC5: OnPictureData(); return;
        case 0x9F:
        case 0xC4: OnPictureDataHeader(); return;
        case 0x99: OnGraphic(); return;
        case 0xAB:
            if (mpButton) OnButton();
            else Unknown();
            return;
        case 0xB1:
            // A button's compiled script: the XML keeps the source only.
            if (!mpButton) Unknown();
            return;
        case 0xC9: OnRule(); return;
        case 0xF9:
            // An event belongs either to the button whose hotspot is innermost or to the open
            // field. An mpButton that is set is not enough, as another hotspot may have begun
            // inside the button.
            if (mpButton && isHotspotSignature(top) && !mHotStack.empty() && CurrentHotspotCategory() == 2) {
                CPymElementCursor button(Doc(), mpButton);
                WriteEventCode(button);
            } else if ((top == 0xFF8A || top == 0xFFF7) && mpField) {
                WriteEventCode(*mpField);
            } else {
                Unknown();
            }
            return;
        case 0x9A:
        case 0x9C:
        case 0x9D:
        case 0x9E:
        // These types are dropped on purpose: they are neither dumped nor counted as unsupported,
        // so they do not bring the notice into the output.
        case 0xA0: return;
        case 0xA3:
        case 0xCF: OnTableBegin(); return;
        case 0xA4:
        case 0xD0: OnTableCell(); return;
        case 0xA5:
        case 0xD1: OnTableEnd(); return;
        case 0xAC: OnSection(); return;
        case 0xBB: OnHideWhen(); return;
        case 0xBC: OnFormulaRef(); return;
        case 0xC3:
        case 0xE5: OnFontChange(); return;
        case 0xCB: OnAnchor(); return;
        // HTML mode is a bit that EnsureRun reads when it creates a run. A run already open keeps
        // the mode it was created with.
        case 0xCC: mRunFlags |= 1; return;
        case 0xCD: mRunFlags &= ~1u; return;
        case 0xD2:
            // The same colour record serves runs, rules, section titles and buttons; the innermost
            // bracket decides which one it colours.
            if (top == 0xFF85) OnRunColor();
            else if (top == 0xFFC9) OnRuleColor();
            else if (top == 0xFFAC) OnSectionTitleColor();
            else if (mpButton && isHotspotSignature(top) && !mHotStack.empty() && CurrentHotspotCategory() == 2)
                OnButtonColor();
            else Unknown();
            return;
        case 0xDD: OnBegin(); return;
        case 0xDE: OnEnd(); return;
        case 0xF2: OnTargetFrame(); return;
        case 0xF6:
            if ((top & 0xFF) == 0x99) OnImageResource();
            else if (isHotspotSignature(top)) OnResourceLink();
            else Unknown();
            return;
        case 0xFB: OnTablePrefs(); return;
        case 0xFC:
            if (top == 0xFFFB) {
                Table* t = CurrentTable();
                WriteBorder(t ? t->tpel : nullptr);
            } else {
                Unknown();
            }
            return;
        default: Unknown(); return;
    }
}

// ---- flows -----------------------------------------------------------------------------

RichTextConverter::Flow* RichTextConverter::CurrentFlow() {
    if (!PYM_CHECK(!mFlows.empty(), "pFlow != NULL")) return nullptr;
    return &mFlows.back();
}

CPymDomNode* RichTextConverter::ParParent() {
    Flow* f = CurrentFlow();
    if (!f || !PYM_CHECK(f->pParParent != nullptr, "pFlow->pParParent != NULL")) return nullptr;
    return f->pParParent;
}

CPymDomNode* RichTextConverter::TextParent() {
    Flow* f = CurrentFlow();
    if (!f || !PYM_CHECK(f->pTextParent != nullptr, "pFlow->pTextParent != NULL")) return nullptr;
    return f->pTextParent;
}

// Starts a separate place for paragraphs, as a new container needs. Its lastDef of 0xFFFF makes
// the first paragraph with a definition name it again, even if the outer flow just used the same
// one. The paragraph state is shared by all flows and restarts at kNone; PopFlow does not bring
// the earlier state back.
void RichTextConverter::PushFlow(CPymDomNode* element) {
    Flow f;
    f.pParParent = element;
    mFlows.push_back(f);
    mParState = kNone;
}

// Redirects text only: new paragraphs still go to the same parent, and the suppressed bit and last
// definition carry over. The copy is separate, so changes made to it are lost at PopFlow. Unlike
// PushFlow, it leaves the paragraph state alone.
void RichTextConverter::PushTextFlow(CPymDomNode* element) {
    Flow f;
    if (Flow* current = CurrentFlow()) {
        f.pParParent = current->pParParent;
        f.lastDef = current->lastDef;
        f.flags = current->flags;
    }
    f.pTextParent = element;
    mFlows.push_back(f);
}

void RichTextConverter::PopFlow() {
    if (PYM_CHECK(!mFlows.empty(), "pFlow != NULL")) mFlows.pop_back();
}

void RichTextConverter::SetTextParent(CPymDomNode* element) {
    if (Flow* f = CurrentFlow()) f->pTextParent = element;
}

// Only bit 0 of the argument counts, and it replaces the flow's bit: 1 suppresses, 0 lifts it. It
// acts on the top flow; flows pushed later by PushTextFlow inherit it, those by PushFlow do not.
void RichTextConverter::SetSuppressed(std::uint32_t bit) {
    if (Flow* f = CurrentFlow()) f->flags = (f->flags & ~1u) | (bit & 1u);
}

// Reads the stack directly because CurrentFlow would report an empty one as a failed check; with
// no flow nothing is suppressed.
bool RichTextConverter::IsSuppressed() const { return !mFlows.empty() && (mFlows.back().flags & 1u); }

// ---- begin/end brackets and hotspots ---------------------------------------------------

void RichTextConverter::OnBegin() {
    std::uint16_t sig = R16(4);
    // Every begin is pushed, even of a kind nothing is opened for, so that OnEnd can match each
    // end against its own begin.
    mBeginEnd.push_back(sig);
    if (sig == 0xFF91 || sig == 0xFF92) OnLinkBegin();
    else if (sig == 0xFFC9) OnRuleBegin();
}

void RichTextConverter::OnEnd() {
    std::uint16_t sig = R16(4);
    // An end with nothing begun closes nothing and is left out, as other records out of
    // their context are. One of another kind than its begin is a bracket whose record was
    // overwritten: what it closes (a picture, a link) would be written wrong or empty.
    if (mBeginEnd.empty()) return;
    std::uint16_t begin = mBeginEnd.back();
    // One unequal pair is accepted: a begin of 0xFFAD ended by 0x00AE. It falls to the default
    // case below, since a hotspot is closed by its own end record.
    if (begin != sig && !(begin == 0xFFAD && sig == 0x00AE)) RefuseDamaged();
    // Popped before anything is closed, so TopBeginSignature already answers the enclosing bracket
    // while the closing methods run.
    mBeginEnd.pop_back();
    switch (sig) {
        case 0xFF85: EndRun(); break;
        case 0xFF91:
        case 0xFF92: OnLinkEnd(); break;
        case 0xFF99: ClosePicture(); break;
        case 0xFF8A:
        case 0xFFF7: EndField(); break;
        case 0xFFC9: OnRuleEnd(); break;
        default: break;
    }
}

// Maps the top hotspot to the category that both OnHotspotBegin and OnHotspotEnd switch on, so the
// two must agree on every value. Type 1 depends on its flags: with 0x40000 set it is computed text
// (3), otherwise 4, which like 9 has no case of its own and is handled generically.
int RichTextConverter::CurrentHotspotCategory() const {
    if (!PYM_CHECK(!mHotStack.empty(), "mHotStack.GetCount() > 0")) return 0;
    const Hotspot& h = mHotStack.back();
    switch (h.type) {
        case 1: return (h.flags & 0x40000) ? 3 : 4;
        case 3: return 2;
        case 4: return 8;
        case 11: return 6;
        case 12:
        case 13: return 1;
        case 14: return 7;
        case 32: return 5;
        default: return 9;
    }
}

void RichTextConverter::OnHotspotBegin() {
    // Type at 4, flags at 6 and data length at 10 make up the fixed part; the data starts at 12,
    // the offset passed on below.
    Hotspot h{mSignature, R16(4), R32(6)};
    std::uint16_t dataLength = R16(10);
    if (!mHotStack.empty()) {
        const Hotspot& top = mHotStack.back();
        // Some hotspots come as two nested begins, and the inner one must not open a second
        // element. Type 3 as 0xFFA9 directly inside type 3 as 0xFFAD is skipped, and so is type 11
        // as 0xFFAD directly inside type 32 as 0xFF7E.
        if ((h.signature == 0xFFA9 && h.type == 3 && top.signature == 0xFFAD && top.type == 3) ||
            (h.signature == 0xFFAD && h.type == 11 && top.signature == 0xFF7E && top.type == 32))
            return;
    }
    // Pushed before the switch because CurrentHotspotCategory looks at the top of the stack.
    mHotStack.push_back(h);
    switch (CurrentHotspotCategory()) {
        case 1: OpenSection(); break;
        case 2: OpenButton(h.flags, dataLength); break;
        case 3: OpenComputedText(h.flags, dataLength, 12); break;
        case 5: OpenResourceLinkHotspot(h.flags); break;
        case 6: OpenUrlHotspot(h.flags, dataLength, 12); break;
        case 7: OpenSubformRef(h.flags, dataLength); break;
        case 8: OpenAttachmentRef(dataLength); break;
        default: WriteGenericBegin(h.type); break;
    }
}

void RichTextConverter::OnHotspotEnd() {
    // A hotspot's end with none begun closes no kind of hotspot: noted as an unknown end.
    if (mHotStack.empty()) {
        WriteGenericEnd();
        return;
    }
    // What to close comes from the stacked begin, not from the end record, whose own contents are
    // not read. The entry stays on the stack until its closing method has returned.
    switch (CurrentHotspotCategory()) {
        case 1: EndSection(); break;
        case 2: CloseButton(); break;
        case 3: CloseComputedText(); break;
        case 5: CloseResourceLinkHotspot(); break;
        case 6: CloseUrlHotspot(); break;
        case 7: CloseSubformRef(); break;
        case 8: CloseAttachmentRef(); break;
        default: WriteGenericEnd(); break;
    }
    if (!mHotStack.empty()) mHotStack.pop_back();
}

// Marks a hotspot that has no element of its own. The flow is left unchanged, so the text inside
// is still converted as ordinary text. Without the export option only the notice is triggered.
void RichTextConverter::WriteGenericBegin(std::uint16_t type) {
    if (!(ExportFlags() & kPymExportUnsupportedRecords)) {
        mUnsupported = 1;
        return;
    }
    if (!EnsureParagraph()) return;
    Flow* f = CurrentFlow();
    CPymElementCursor parent(Doc(), f->pTextParent ? f->pTextParent : f->pParParent);
    CPymElementCursor e(parent, u"x.hotspotbegin");
    e.writeDecimal(PYMW("type"), type);
    // FormatLocation writes the item name and up to 32 more characters, so the buffer is sized
    // from the name.
    std::string location(mpCdStr->ItemNameLength() + 32u, '\0');
    int n = mpCdStr->FormatLocation(location.data());
    e.addAttributeAscii(u"location", location.c_str(), n);
}

void RichTextConverter::WriteGenericEnd() {
    if (!(ExportFlags() & kPymExportUnsupportedRecords)) {
        mUnsupported = 1;
        return;
    }
    // An end mark does not call EnsureParagraph: it goes into the open paragraph, or beside the
    // paragraphs when there is none, so it cannot create an empty one.
    Flow* f = CurrentFlow();
    if (!f) return;
    CPymElementCursor parent(Doc(), f->pTextParent ? f->pTextParent : f->pParParent);
    CPymElementCursor e(parent, u"x.hotspotend");
}

// ---- paragraphs ------------------------------------------------------------------------

void RichTextConverter::OnParDef() {
    auto def = std::make_unique<ParDef>();
    std::uint32_t got = 0;
    // The copy is limited both by the size of rec and by what the record really holds.
    const char* p = RBytes(0, sizeof def->rec, &got);
    std::memcpy(def->rec, p, got);
    if (RecordSize() <= 70) {
        // Records without the extended part carry their margins in the fixed part only.
        def->set(70, def->w(14));
        def->set(72, 0);
        def->set(74, def->w(18));
        def->set(76, 0);
        def->set(78, def->w(16));
        def->set(80, 0);
    }
    // The first definition of an id wins and later ones are dropped, so paragraphs already written
    // keep the definition they refer to.
    if (!FindParDef(def->id())) mParDefs.push_back(std::move(def));
}

// A reference counts only while the next paragraph is still to be opened; inside a paragraph, or
// after one has closed without a new break, it is ignored.
void RichTextConverter::OnParRef() {
    if (mParState == kBeforeFirst) mRefBeforeFirst = true;
    if (mParState == kBeforeFirst || mParState == kBreakPending) mParId = R16(2);
}

void RichTextConverter::OnHideWhen() {
    ParDef* def = FindParDef(R16(4));
    // A written definition can no longer change, and the first formula given to an id is kept.
    if (!def || def->written || !def->formula.empty()) return;
    // The object layer writes the compiled formula right after the id; a record whose
    // formula does not start there is read past the wider fixed part of 14 bytes.
    std::uint32_t at = zphOdsLength(kOdsHideWhen);
    if (R16(at) != ZFORMULA_SIGNATURE) at = 14;
    // A record that ends with its fixed part has no formula, and the definition stays without one.
    if (RecordSize() <= at) return;
    std::uint32_t got = 0;
    const char* p = RBytes(at, RecordSize() - at, &got);
    def->formula.assign(p, p + got);
}

// Shares one definition's formula with another by copying it. The source must have its formula by
// now, as one arriving later is not passed on; that the source was already written does not
// matter.
void RichTextConverter::OnFormulaRef() {
    std::uint16_t from = R16(2), to = R16(4);
    ParDef* source = FindParDef(from);
    ParDef* dest = FindParDef(to);
    if (!source || !dest || from == to || dest->written || !dest->formula.empty() || source->formula.empty()) return;
    dest->formula = source->formula;
}

// A break is only noted, and the paragraph after it opens when content comes. A second break
// before any content makes the first an empty paragraph: three breaks in a row and then the end
// give one at the second, one at the third and one from EndOfFlow.
void RichTextConverter::OnParBreak() {
    if (IsSuppressed()) return;
    // A reference before the item's first break belongs to a first paragraph that has no
    // break of its own: one that ends here without content is an empty paragraph.
    if (mParState == kBreakPending || (mParState == kBeforeFirst && mRefBeforeFirst)) {
        OpenParagraph();
        CloseParagraph();
    } else if (mParState == kInside) {
        CloseParagraph();
    }
    ClosePendingSections();
    mParState = kBreakPending;
}

// Returns 0 only for a suppressed flow, in which case callers must write nothing. Inside a
// paragraph it does nothing, so handlers can call it before each piece of content.
int RichTextConverter::EnsureParagraph() {
    if (IsSuppressed()) return 0;
    if (mParState == kNone || mParState == kBeforeFirst || mParState == kBreakPending) OpenParagraph();
    PYM_CHECK(mParState == kInside, "par.state == inside");
    return 1;
}

void RichTextConverter::OpenParagraph() {
    // EndOfFlow would take a state still at kBreakPending for an unused break, and write an empty
    // paragraph or spend a break credit. kOpening prevents that, and also ends the recursion
    // between these two methods.
    if (mParState == kBeforeFirst || mParState == kBreakPending) mParState = kOpening;
    EndOfFlow();
    CPymDomNode* parent = ParParent();
    if (!parent) return;
    ParDef* def = CurrentParDef();
    // The definition goes in as a sibling just before the first paragraph that uses it. Its
    // written mark keeps it from being repeated and stops later changes to its formula.
    if (def && !def->written) {
        WriteParDef(*def);
        def->written = true;
    }
    bool title = (mParFlags & 1) != 0;
    mpPar = NewChild(parent, title ? PYMW("sectiontitle") : PYMW("par"));
    Flow* flow = CurrentFlow();
    // The attribute appears only when the definition differs from that of the flow's previous
    // paragraph: ids 1, 1, 2 give it on the first and third.
    if (mParId != 0xFFFF && flow->lastDef != mParId) {
        CPymElementCursor par(Doc(), mpPar);
        par.writeDecimal(title ? PYMW("pardef") : PYMW("def"), mParId);
        flow->lastDef = mParId;
    }
    // The title bit holds for one paragraph only.
    mParFlags &= ~1u;
    mParState = kInside;
    flow->pTextParent = mpPar;
}

// Leaves kNone, not kBreakPending, so content that follows without a break opens a new paragraph.
// Clearing the text parent keeps later output out of the closed one.
void RichTextConverter::CloseParagraph() {
    EndRun();
    mpPar = nullptr;
    mParState = kNone;
    if (!mFlows.empty()) mFlows.back().pTextParent = nullptr;
}

void RichTextConverter::EndOfFlow() {
    if (mParState == kBreakPending) {
        // A credit from GrantBreak pays for one trailing break, which then yields no paragraph.
        // Without credit the pending break becomes an empty paragraph. In every other state
        // leftover credit is dropped, so it cannot reach a later break.
        if (mBreakCredit > 0) {
            --mBreakCredit;
            mParState = kNone;
        } else {
            mParState = kOpening;
            OpenParagraph();
            CloseParagraph();
        }
    } else {
        mBreakCredit = 0;
    }
    if (mParState == kInside) CloseParagraph();
    ClosePendingSections();
}

RichTextConverter::ParDef* RichTextConverter::FindParDef(std::uint16_t id) {
    for (auto& d : mParDefs)
        if (d->id() == id) return d.get();
    return nullptr;
}

// Null means the paragraph has no definition at all. An id that is referenced but was never
// defined gets a default one, which joins the list: it is written like any other, and a record
// defining that id later is ignored by OnParDef.
RichTextConverter::ParDef* RichTextConverter::CurrentParDef() {
    if (mParId == 0xFFFF) return nullptr;
    if (ParDef* d = FindParDef(mParId)) return d;
    auto def = std::make_unique<ParDef>();
    def->set(0, 0xFF82);
    def->set(2, 70);
    def->set(4, mParId);
    // Margins are in twips, 1440 to the inch.
    def->set(14, 1440);
    def->set(18, 1440);
    // A left margin of one inch is the store's default: its own definitions mark it as
    // none, and so does this one, or a definition read back would lose the attribute.
    def->set(68, 0x0100);
    def->set(70, 1440);
    def->set(74, 1440);
    mParDefs.push_back(std::move(def));
    return mParDefs.back().get();
}

namespace {

const PymEnumAttr kAlign[] = {
    {0, u""}, {1, PYMW("right")}, {2, PYMW("full")}, {3, PYMW("center")}, {4, PYMW("none")}, {0, nullptr},
};

// The first number of a row is compared with the list bits of the flag word at 62, the second with
// those of the word at 68. So 0x0400 alone is a bullet, and 0x0400 with 0x0002 a check list.
const PymTripleAttr kLists[] = {
    {{0x0400, 0, 0}, PYMW("bullet")},
    {{0x1000, 0, 0}, PYMW("number")},
    {{0x0400, 0x0002, 0}, PYMW("check")},
    {{0x0400, 0x0800, 0}, PYMW("circle")},
    {{0x0400, 0x1000, 0}, PYMW("square")},
    {{0x0400, 0x2000, 0}, PYMW("uncheck")},
    {{0x1000, 0x0802, 0}, PYMW("romanupper")},
    {{0x1000, 0x1002, 0}, PYMW("romanlower")},
    {{0x1000, 0x1800, 0}, PYMW("alphaupper")},
    {{0x1000, 0x1802, 0}, PYMW("alphalower")},
    {{0, 0, 0}, u""},
    {{0, 0, 0}, nullptr},
};

const PymFlagAttr kParFlags[] = {
    {0x0001, PYMW("newpage")},
    {0x0002, PYMW("keepwithnext")},
    {0x0004, PYMW("keeptogether")},
    {0x0008, u""},
    {0x0080, u""},
    {0, nullptr},
};

// Values other than 1 and 2 write no attribute.
void writeSpacing(CPymElementCursor& e, const PymChar* name, std::uint16_t value) {
    if (value == 1) e.addAttribute(name, PYMW("1.5"));
    else if (value == 2) e.addAttribute(name, PYMW("2"));
}

}  // namespace

// For each side, one bit of the word at 68 leaves the attribute out (0x0100 left, 0x0400 right)
// and another selects the percent field over twips (0x0008 left, 0x0080 right). The omit bit is
// tested first and wins.
void RichTextConverter::WriteMargins(const ParDef& def, CPymElementCursor& element, std::uint16_t defaultLeft,
                                     std::uint16_t defaultRight) {
    std::uint16_t flags2 = def.w(68);
    if (!(flags2 & 0x0100)) {
        if (flags2 & 0x0008) element.writePercent(PYMW("leftmargin"), static_cast<std::int16_t>(def.w(72)));
        else element.writeTwips(PYMW("leftmargin"), def.w(70), defaultLeft);
    }
    if (!(flags2 & 0x0400)) {
        if (flags2 & 0x0080) element.writePercent(PYMW("rightmargin"), static_cast<std::int16_t>(def.w(80)));
        else element.writeTwips(PYMW("rightmargin"), def.w(78), defaultRight);
    }
}

void RichTextConverter::WriteParDef(ParDef& def) {
    CPymDomNode* parent = ParParent();
    if (!parent) return;
    CPymElementCursor e(Doc(), NewChild(parent, PYMW("pardef")));
    e.writeDecimal(PYMW("id"), def.id());
    e.writeEnum(PYMW("align"), def.w(6), kAlign);
    WriteMargins(def, e, 0, 0);
    std::uint16_t flags = def.w(62), flags2 = def.w(68);
    // The first-line margin is written only where it differs from the left margin in the same
    // unit: with both at 1440 twips there is no attribute.
    if (!(flags2 & 0x0200)) {
        if (flags2 & 0x0020) {
            if (def.w(76) != def.w(72))
                e.writePercent(PYMW("firstlineleftmargin"), static_cast<std::int16_t>(def.w(76)));
        } else if (def.w(74) != def.w(70)) {
            e.writeTwips(PYMW("firstlineleftmargin"), def.w(74), def.w(70));
        }
    }
    writeSpacing(e, PYMW("linespacing"), def.w(8));
    writeSpacing(e, PYMW("spacebefore"), def.w(10));
    writeSpacing(e, PYMW("spaceafter"), def.w(12));
    static const struct {
        bool second;
        std::uint16_t bit;
        const PymChar* word;
    } kHide[] = {
        {false, 0x0010, PYMW("read")},   {false, 0x0020, PYMW("edit")},    {false, 0x0040, PYMW("print")},
        {false, 0x0200, PYMW("copy")},   {false, 0x2000, PYMW("preview")}, {false, 0x4000, PYMW("previewedit")},
        {false, 0x8000, PYMW("tamsel")}, {true, 0x0001, PYMW("web")},
    };
    // Words are joined by single spaces in table order: bits 0x0010 and 0x0040 give "read print".
    std::u16string hide;
    for (const auto& h : kHide) {
        if ((h.second ? flags2 : flags) & h.bit) {
            if (!hide.empty()) hide += u' ';
            hide += h.word;
        }
    }
    if (!hide.empty()) e.addAttribute(PYMW("hide"), hide.c_str(), static_cast<int>(hide.size()));
    if (!def.formula.empty()) {
        // The formula's bytes become a padded copy of their own (see WriteCode).
        std::vector<unsigned char> copy(def.formula);
        std::uint32_t n = static_cast<std::uint32_t>(copy.size());
        std::uint16_t total = 0;
        if (n >= 4) std::memcpy(&total, copy.data() + 2, 2);
        // Pads with zeros to the largest of the real size, 64 bytes and the length stated at byte
        // 2: 40 bytes stating 200 become 200. The real count, 40, is still what is passed on. The
        // stored formula stays as it was, so OnFormulaRef can copy it later.
        copy.resize(std::max<std::size_t>({copy.size(), std::size_t(64), std::size_t(total)}), 0);
        e.writeCodeEvent(PYMW("hidewhen"), copy.data(), n, false);
    }
    std::uint32_t list[3] = {flags & 0x1400u, flags2 & 0x3802u, 0};
    e.writeTriple(PYMW("list"), list, kLists);
    std::uint16_t tabCount = def.w(20);
    // A count outside 1 to 20 writes no tabs. Twenty positions of two bytes from 22 end at 61,
    // just before the flag word at 62.
    if (tabCount >= 1 && tabCount <= 20) {
        std::string tabs;
        std::uint32_t types = def.dw(64);
        for (std::uint16_t i = 0; i < tabCount; ++i) {
            static const char kLetters[] = "LRDC";
            std::int16_t pos = static_cast<std::int16_t>(def.w(22 + 2 * i));
            if (!tabs.empty()) tabs += ' ';
            tabs += kLetters[(types >> (2 * i)) & 3];
            tabs += PymTwipsText(pos < 0 ? 0 : static_cast<std::uint16_t>(pos));
        }
        e.addAttributeAscii(PYMW("tabs"), tabs.c_str(), static_cast<int>(tabs.size()));
    }
    if (flags2 & 0x4000) e.addAttribute(PYMW("readingorder"), PYMW("righttoleft"));
    e.writeFlagsTrue(flags & 0x008F, kParFlags, nullptr);
    // The bits of the word at 68 that this method and WriteMargins account for. What remains,
    // 0x0004, 0x0010, 0x0040 and 0x8000, is reported in hex when unknown values are exported.
    std::uint32_t named =
        0x0001 | 0x0002 | 0x0008 | 0x0020 | 0x0080 | 0x0100 | 0x0200 | 0x0400 | 0x0800 | 0x1000 | 0x2000 | 0x4000;
    if (flags2 & ~named) WriteUnknownHex(e, u"x.flags2", flags2 & ~named);
}

// ---- text runs -------------------------------------------------------------------------

int RichTextConverter::EnsureRun() {
    if (!EnsureParagraph()) return 0;
    if (mpRun) return 1;
    CPymDomNode* parent = TextParent();
    if (!parent) return 0;
    mpRun = NewChild(parent, PYMW("run"));
    CPymDomNode* font = NewChild(mpRun, PYMW("font"));
    // Run and font start out transparent and lose that once they carry an attribute. The font must
    // stay the run's first child, which is where ApplyFont and OnRunColor look for it.
    font->setFlags(CPymDomNode::transparent);
    if (mRunFlags & 1) {
        CPymElementCursor run(Doc(), mpRun);
        run.addAttribute(PYMW("html"), PYMW("true"));
    } else {
        mpRun->setFlags(CPymDomNode::transparent);
    }
    // A new run has no font yet; clearing the bit lets ApplyFont act once on it.
    mRunFlags &= ~2u;
    return 1;
}

// The first font of a run wins. After a font change record, the font id in the text record that
// follows is ignored, because the bit is set even when no attribute was written.
void RichTextConverter::ApplyFont(std::uint32_t fontId) {
    if (!mpRun || (mRunFlags & 2)) return;
    CPymDomNode* font = mpRun->getFirstChild();
    if (font && font->nameIs(PYMW("font"))) {
        CPymElementCursor f(Doc(), font);
        if (mFonts.WriteFontAttributes(f, fontId)) mpRun->clearFlags(CPymDomNode::transparent);
    }
    mRunFlags |= 2;
}

void RichTextConverter::OnText() {
    // The text starts at 8, after the font id at 4; a shorter record counts as empty.
    std::uint32_t length = RecordSize() > 8 ? RecordSize() - 8 : 0;
    // An empty text record discards the open run's contents and leaves the run transparent. While
    // computed text is waiting, though, an empty record is the one that places it, so that case
    // goes on.
    if (length == 0 && !mpCompText) {
        if (mpRun) {
            mpRun->setFlags(CPymDomNode::transparent);
            while (CPymDomNode* c = mpRun->getFirstChild()) {
                c->detach();
                delete c;
            }
            EndRun();
        }
        return;
    }
    if (!mpCompText && TakeCaption()) return;
    if (!EnsureRun()) return;
    ApplyFont(R32(4));
    CPymElementCursor run(Doc(), mpRun);
    if (mSignature == 0xFFE4 || mSignature == 0xE4) {
        run.addAttribute(PYMW("readingorder"), PYMW("righttoleft"));
        mpRun->clearFlags(CPymDomNode::transparent);
    }
    if (mpCompText) {
        PYM_CHECK(length == 0, "cbText == 0");
        run.appendChild(*mpCompText);
        // The node is remembered after its cursor is released, because the HTML attributes for it
        // come in a later record.
        mpPlacedCompText = mpCompText->getNode();
        mpCompText.reset();
    } else {
        std::uint32_t got = 0;
        const char* p = RBytes(8, length, &got);
        if (PYM_CHECK(got > 0, "cbText > 0")) run.addTextWithBreaks(p, static_cast<int>(got));
    }
    // Outside a 0xFF85 bracket each text record is a run of its own. Inside one the run stays open
    // for further text and colour until OnEnd closes it.
    if (TopBeginSignature() != 0xFF85) EndRun();
}

void RichTextConverter::OnFontChange() {
    if (EnsureRun()) ApplyFont(R32(4));
}

// Colours only a run that is already open. The top three bits of the colour's flags select the
// highlight by exact value: 0x4000 is pink, while a mix such as 0xC000 matches no name and goes
// out as hex under the export option.
void RichTextConverter::OnRunColor() {
    if (!mpRun) return;
    CPymDomNode* font = mpRun->getFirstChild();
    if (font && font->nameIs(PYMW("font"))) {
        CPymElementCursor f(Doc(), font);
        if (FontTable::WriteFontColor(f, RColor(2))) mpRun->clearFlags(CPymDomNode::transparent);
    }
    std::uint16_t high = RColor(2).flags & 0xE000;
    if (high) {
        CPymElementCursor run(Doc(), mpRun);
        if (high == 0x8000) run.addAttribute(PYMW("highlight"), PYMW("yellow"));
        else if (high == 0x4000) run.addAttribute(PYMW("highlight"), PYMW("pink"));
        else if (high == 0x2000) run.addAttribute(PYMW("highlight"), PYMW("blue"));
        else WriteUnknownHex(run, u"x.highlight", high);
        mpRun->clearFlags(CPymDomNode::transparent);
    }
}

void RichTextConverter::EndRun() { mpRun = nullptr; }

void RichTextConverter::OpenComputedText(std::uint32_t flags, std::uint16_t dataLength, std::uint32_t dataOffset) {
    if (!PYM_CHECK(!mpCompText, "txt.pelCompText == 0")) return;
    if (!PYM_CHECK(flags & 0x10, "cd.Flags & 0x00000010L")) return;
    // HTML records go to a placed computed text first, so an earlier one must be forgotten or it
    // would receive this one's attributes.
    mpPlacedCompText = nullptr;
    // Created outside the tree because its run does not exist yet; OnText attaches it. If no text
    // record comes, CloseComputedText resets the cursor and the element never reaches the output.
    mpCompText = std::make_unique<CPymElementCursor>(Doc(), PYMW("computedtext"), CPymUnattached{});
    if (dataLength) WriteCode(*mpCompText, PYMW("value"), dataOffset, dataLength);
}

void RichTextConverter::CloseComputedText() {
    mpCompText.reset();
    mpPlacedCompText = nullptr;
}

// Six length words from 4 to 14 are followed by the strings, back to back from 16. ConvertRecord
// asks for the last one, the name, only for a button. A null element is ignored.
void RichTextConverter::WriteHtmlAttributes(CPymDomNode* element, bool withName) {
    if (!element) return;
    CPymElementCursor e(Doc(), element);
    static const PymChar* const kNames[6] = {PYMW("htmlid"),    PYMW("htmlclass"),      PYMW("htmlstyle"),
                                             PYMW("htmltitle"), PYMW("extrahtmlattrs"), PYMW("name")};
    std::uint32_t offset = 16;
    for (int i = 0; i < 6; ++i) {
        std::uint16_t n = R16(4 + 2 * i);
        if (n && (i < 5 || withName)) WriteText(e, kNames[i], offset, n);
        // Advances past skipped strings too, or the next would be read from the wrong place:
        // lengths 3, 0, 5 put htmlid at 16 and htmlstyle at 19.
        offset += n;
    }
}
