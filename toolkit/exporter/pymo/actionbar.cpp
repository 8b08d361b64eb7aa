// Action bars: the records of "$V5ACTIONS" (or "$ACTIONS") as "actionbar" and its actions.

#include <cstdio>
#include <cstring>
#include <memory>

#include "toolkit/exporter/pymo/codeconv.h"
#include "toolkit/exporter/pymo/converters.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/pymo/richtext.h"

namespace {

// Walks the records of a note's action bar item and turns them into elements. PymWriteActionBar
// picks the item, lets the base class's Run feed its records to ActionBarConverter::ConvertRecord,
// and closes the last action afterwards. The bar, its style and the current action stay open
// between records, because later records add to them. In shared mode the actions go straight under
// the given parent and no actionbar element is made; WriteSharedActions uses this for a note of
// shared actions.
constexpr std::uint16_t kOdsAction = 340, kOdsResource = 631;

const PymEnumAttr kSystemCommands[] = {
    {31822, u"categorize"},   {2566, u"categorize"},        {2562, u"edit"}, {2563, u"send"}, {2564, u"forward"},
    {31805, u"movetofolder"}, {31806, u"removefromfolder"}, {0, nullptr},
};

// An action's code is written while its own record is read, but its image comes in a later record,
// so FinishAction has to put the children into this order.
const PymChar* const kActionOrder[] = {PYMW("imageref"), PYMW("code"), nullptr};

bool itemExists(ZNOTEHANDLE note, const char* name) {
    return zphItemInfo(note, name, static_cast<std::uint16_t>(std::strlen(name)), nullptr, nullptr, nullptr, nullptr) ==
           0;
}

class ActionBarConverter : public CdConverter {
public:
    ActionBarConverter(ZNOTEHANDLE note, CdStream* stream, CPymElementCursor* parent, bool shared)
        : CdConverter(note, stream, parent), mShared(shared) {}

    void ConvertRecord() override;
    void FinishAction();

private:
    CPymElementCursor& Bar();
    void OnBar();
    void OnBarExtension();
    void OnAction();
    void OnImage();
    std::uint32_t Even(std::uint32_t at) const { return (at + 1) & ~1u; }

    bool mShared;
    // True from a reference to a shared action until the next action that is written out. Image,
    // event code and some other records met meanwhile are skipped.
    bool mInReference = false;
    // These three are declared from outer to inner element, so destruction closes the action and
    // the style before the bar.
    std::unique_ptr<CPymElementCursor> mpBar;
    std::unique_ptr<CPymElementCursor> mpStyle;
    std::unique_ptr<CPymElementCursor> mpAction;
    // Kept from the bar record because the extension record, which comes later, tests its bits.
    std::uint32_t mBarFlags = 0;
};

// Makes the bar and its style together on first use, so mpStyle is set whenever mpBar is, and an
// action that comes before a bar record still has a parent.
CPymElementCursor& ActionBarConverter::Bar() {
    if (!mpBar) {
        mpBar = std::make_unique<CPymElementCursor>(*mpParent, PYMW("actionbar"));
        mpStyle = std::make_unique<CPymElementCursor>(*mpBar, u"actionbuttonstyle");
    }
    return *mpBar;
}

void ActionBarConverter::ConvertRecord() {
    // The high byte of a signature can just mark how the length is stored, so the low byte alone
    // picks the handler.
    switch (mSignature & 0xFF) {
        case 0xBD: OnBar(); return;
        case 0x79:
            if (!mShared) OnBarExtension();
            return;
        case 0xBE: OnAction(); return;
        case 0xF6:
            if (!mInReference) OnImage();
            return;
        case 0xF9:
            if (!mInReference && mpAction) WriteEventCode(*mpAction);
            return;
        case 0xDC:
        case 0xF2:
            if (mInReference) return;
            [[fallthrough]];
        // An unhandled record is dumped into the innermost element open at this point.
        default: DumpRecord(mpAction ? *mpAction : mpBar ? *mpBar : *mpParent); return;
    }
}

void ActionBarConverter::OnBar() {
    if (mShared) {
        mpParent->writeDecimal(u"maxid", static_cast<std::int32_t>(R32(16)));
        return;
    }
    CPymElementCursor& bar = Bar();
    mBarFlags = R32(12);
    // The element may be left from an earlier bar record, so an old colour is taken off before the
    // new one is written, or left out when bit 0x1 is clear.
    if (bar.hasAttribute(PYMW("bgcolor"))) bar.removeAttribute(PYMW("bgcolor"));
    if (mBarFlags & 0x1) bar.writeColorIndex(PYMW("bgcolor"), R16(2), 0xFFFF);
    if (bar.hasAttribute(u"bordercolor")) bar.removeAttribute(u"bordercolor");
    bar.writeColorIndex(u"bordercolor", R16(4), 0xFFFF);
    if (mBarFlags & 0x100) {
        // Bit 0x400 wins over 0x200: flags of 0x700 give background, 0x300 gives a fixed height,
        // and 0x100 alone gives minimum.
        if (mBarFlags & 0x400) {
            mpStyle->addAttribute(u"heighttype", u"background");
        } else if (mBarFlags & 0x200) {
            mpStyle->addAttribute(u"heighttype", PYMW("fixed"));
            mpStyle->writeDecimal(PYMW("height"), R16(24));
        } else {
            mpStyle->addAttribute(u"heighttype", PYMW("minimum"));
        }
    }
    {
        CPymElementCursor font(bar, PYMW("font"));
        FontTable::HideElement(font);
        // An id of 0 is replaced by size 9, face 1.
        std::uint32_t fontId = R32(20) ? R32(20) : 0x09000001u;
        mFonts.WriteFontAttributes(font, fontId);
        // WriteFontAttributes leaves out size 10 as its default, so it is written here, and the
        // element is made visible even when nothing else was.
        if ((fontId >> 24) == 10) {
            font.addAttributeAscii(PYMW("size"), "10pt");
            font.getNode()->clearFlags(CPymDomNode::transparent);
        }
    }
    if ((mBarFlags & 0x1800) == 0x1800) mpStyle->addAttribute(PYMW("widthtype"), u"background");
    if (mBarFlags & 0x40) {
        mpStyle->addAttribute(u"margintype", PYMW("fixed"));
        mpStyle->writeDecimal(u"margin", R16(26));
    }
}

// Replaces the palette colours of the bar record with full colour values. It relies on mBarFlags,
// so the bar record has to come first for the background to be written.
void ActionBarConverter::OnBarExtension() {
    CPymElementCursor& bar = Bar();
    if (bar.hasAttribute(PYMW("bgcolor"))) bar.removeAttribute(PYMW("bgcolor"));
    if (mBarFlags & 0x1) bar.writeColor(PYMW("bgcolor"), RColor(4));
    if (bar.hasAttribute(u"bordercolor")) bar.removeAttribute(u"bordercolor");
    bar.writeColor(u"bordercolor", RColor(10));
    if (mpStyle->hasAttribute(PYMW("bgcolor"))) mpStyle->removeAttribute(PYMW("bgcolor"));
    ZCOLOR_VALUE button = RColor(22);
    if (mBarFlags & 0x4) button.flags |= 0x0004;
    mpStyle->writeColor(PYMW("bgcolor"), button);
    std::uint16_t display = R16(28);
    if (display == 1) mpStyle->addAttribute(u"displayborder", u"always");
    else if (display == 2) mpStyle->addAttribute(u"displayborder", u"never");
}

// Runs before each new action and once after the last record; without an open action it does
// nothing.
void ActionBarConverter::FinishAction() {
    if (!mpAction) return;
    mpAction->reorderChildren(kActionOrder);
    mpAction.reset();
}

void ActionBarConverter::OnAction() {
    FinishAction();
    std::uint32_t flags = R32(10);
    std::uint32_t shareId = R32(18);
    // The bar holds just a pointer to an action kept elsewhere, so a reference element stands in
    // for it and mpAction stays empty.
    if (!mShared && (flags & 0x10000)) {
        mInReference = true;
        CPymElementCursor ref(Bar(), PYMW("sharedactionref"));
        if (shareId) ref.writeDecimal(PYMW("id"), static_cast<std::int32_t>(shareId));
        return;
    }
    mInReference = false;
    mpAction = std::make_unique<CPymElementCursor>(mShared ? *mpParent : Bar(), u"action");
    CPymElementCursor& action = *mpAction;
    // The title follows the fixed part, then the program from an even offset, and the hide-when
    // formula at the end.
    std::uint32_t at = zphOdsLength(kOdsAction);
    std::uint16_t titleLength = R16(14), hideLength = R16(16);
    {
        std::uint32_t got = 0;
        const char* p = RBytes(at, titleLength, &got);
        action.addAttributeGmbcs(PYMW("title"), p, static_cast<int>(got));
        // Moves on by the stated length, not by the bytes obtained, so a cut title does not shift
        // the program.
        at += titleLength;
    }
    std::uint16_t icon = R16(8);
    if (!(flags & 0x100000) && icon) action.writeDecimal(u"icon", icon);
    if (!(flags & 0x1)) action.addAttribute(PYMW("showinmenu"), PYMW("false"));
    if (!(flags & 0x2)) action.addAttribute(PYMW("showinbar"), PYMW("false"));
    static const PymFlagAttr kHide[] = {
        {0x0004, u"preview"}, {0x0008, u"read"},     {0x0010, u"edit"}, {0x0100, u"previewedit"},
        {0x2000, u"tamsel"},  {0x4000, PYMW("web")}, {0, nullptr},
    };
    std::u16string hide;
    for (const PymFlagAttr* h = kHide; h->name; ++h) {
        // The bits in 0x011C are stored as permissions and are turned over, while 0x2000 and
        // 0x4000 hide directly. Flags of 0x011C hide nothing; flags of 0x4118 give "preview web".
        if (!((flags ^ 0x011Cu) & h->flag)) continue;
        if (!hide.empty()) hide += u' ';
        hide += h->name;
    }
    if (!hide.empty()) action.addAttribute(PYMW("hide"), hide.c_str(), static_cast<int>(hide.size()));
    if (flags & 0x80000) action.addAttribute(u"graphicalign", PYMW("right"));
    if (flags & 0x800000) action.addAttribute(u"onlyiconinbar", PYMW("true"));
    if (flags & 0x1000000) action.addAttribute(PYMW("align"), PYMW("right"));
    if (mShared && shareId) action.writeDecimal(PYMW("id"), static_cast<std::int32_t>(shareId));
    at = Even(at);
    // With a record of 100 bytes and a formula of 15, end is 85 and then 84, so the program stops
    // before 84 and the formula is read from there. A formula longer than the record gives 0
    // instead of wrapping.
    std::uint32_t end = RecordSize() > hideLength ? RecordSize() - hideLength : 0;
    // The hide-when formula fills the record's last bytes, padded to even.
    if (hideLength && (hideLength & 1) && end) --end;
    std::uint32_t programLength = end > at ? end - at : 0;
    switch (R16(6)) {
        case 1:
            if (programLength) WriteCode(action, PYMW("click"), at, programLength);
            break;
        case 2: {
            std::uint32_t got = 0;
            const char* p = RBytes(at, programLength, &got);
            // Code without section lines is the action's click code, as a button's is.
            PymWriteScriptCode(action, p, got, "click");
            break;
        }
        case 5: {
            // The command number is the second word of the program part.
            std::uint16_t command = R16(at + 2);
            if (!action.writeEnum(PYMW("systemcommand"), command, kSystemCommands) &&
                (ExportFlags() & kPymExportUnknownValues)) {
                char text[16];
                std::snprintf(text, sizeof text, "%u", command);
                action.addAttributeAscii(u"x.systemcommand", text);
            }
            break;
        }
        default: break;
    }
    if (hideLength) WriteCode(action, PYMW("hidewhen"), Even(end), hideLength);
}

void ActionBarConverter::OnImage() {
    std::uint32_t flags = R32(4);
    std::uint16_t type = R16(8), cls = R16(10), dataLength = R16(12), serverHint = R16(14), fileHint = R16(16);
    // Other resource classes are not written as images.
    if (cls != 19 && cls != 8) return;
    // Before the first action the image belongs to the bar's style; with neither open it is
    // dropped.
    CPymElementCursor* parent = mpAction ? mpAction.get() : mpStyle.get();
    if (!parent) return;
    CPymElementCursor image(*parent, PYMW("imageref"));
    if (type != 3) return;
    // The name or formula lies behind the fixed part, both hints and 8 further bytes.
    std::uint32_t at = zphOdsLength(kOdsResource) + serverHint + fileHint + 8;
    if (flags & 0x01) {
        WriteCode(image, PYMW("value"), at, dataLength);
    } else {
        std::uint32_t got = 0;
        const char* p = RBytes(at, dataLength, &got);
        image.addAttributeGmbcs(PYMW("name"), p, static_cast<int>(got));
    }
}

}  // namespace

void PymWriteActionBar(ZNOTEHANDLE note, CPymElementCursor& parent, bool shared) {
    // When both items exist, "$V5ACTIONS" wins.
    const char* name = itemExists(note, "$V5ACTIONS") ? "$V5ACTIONS"
                       : itemExists(note, "$ACTIONS") ? "$ACTIONS"
                                                      : nullptr;
    // Both names are filtered even when neither item is found, which is why this comes before the
    // early return.
    if (CPymDocumentCursor* doc = parent.getDocument()) {
        doc->getItemFilter().Add("$V5ACTIONS");
        doc->getItemFilter().Add("$ACTIONS");
    }
    if (!name) return;
    CdStream stream(note, name);
    ActionBarConverter converter(note, &stream, &parent, shared);
    converter.Run();
    converter.FinishAction();
}

void NoteConverter::WriteSharedActions() {
    if (!PYM_CHECK(mClass == kclSharedActions, "mClass == kclSharedActions")) return;
    // Starts from an empty filter, so names added for a previous note do not hold back items of
    // this one.
    doc().resetItemFilter();
    ItemFilter& filter = doc().getItemFilter();
    CPymElementCursor actions(doc(), PYMW("sharedactions"));
    AddStandardDesignFilter(filter);
    WriteDesignProperties(actions, filter);
    PymWriteActionBar(mhNote, actions, true);
    doc().markCanStreamOpen(actions);
    filter.Add("$Body");
    filter.Add("$TITLE");
    filter.Add("$Info");
    // Comes last, when the steps above have put the items they deal with into the filter.
    WriteItems(actions, &filter);
    doc().markCanStreamClose(actions);
}
