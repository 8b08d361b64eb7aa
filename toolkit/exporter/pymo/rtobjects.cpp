// The rich-text converter's objects: buttons, attachment and subform references,
// pictures and horizontal rules.

#include <cstdio>
#include <cstring>
#include <memory>

#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/codeconv.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/pymo/richtext.h"

namespace {

constexpr std::uint16_t kOdsButton = 237;
constexpr std::uint16_t kOdsResource = 631;
constexpr std::uint16_t kOdsImageSegment = 706;

const PymEnumAttr kWidthTypes[] = {
    {0, PYMW("maximum")}, {0x0400, PYMW("minimum")}, {0x0200, PYMW("fixed")}, {0x0800, u"fitcontent"}, {0, nullptr},
};

// The picture's children in the order the language wants them.
const PymChar* const kPictureOrder[] = {PYMW("border"),   PYMW("gif"),     PYMW("jpeg"),     PYMW("tamselbitmap"),
                                        PYMW("imageref"), PYMW("caption"), PYMW("imagemap"), nullptr};

const PymChar* const kButtonOrder[] = {PYMW("code"), PYMW("font"), nullptr};

// The records of a picture's image, and those stored beside it (its border, 0xDF and 0xE0),
// which may stand between the picture record and its image.
bool isPictureRecord(std::uint8_t sig) {
    return sig == 0x7C || sig == 0x7D || (sig >= 0x95 && sig <= 0xA0) || sig == 0xC4 || sig == 0xC5 || sig == 0xDF ||
           sig == 0xE0 || sig == 0xFC;
}

}  // namespace

// ---- buttons ---------------------------------------------------------------------------

void RichTextConverter::OpenButton(std::uint32_t flags, std::uint16_t dataLength) {
    if (!PYM_CHECK(mpButton == nullptr, "btn.pel == 0")) return;
    if (!(mpButton = NewInline(PYMW("button")))) return;
    CPymElementCursor button(Doc(), mpButton);
    if (flags & 0x80) return;  // simple actions are kept with the form's actions
    if (flags & 0x100) {
        std::uint32_t got = 0;
        const char* p = RBytes(12, dataLength, &got);
        PymWriteScriptCode(button, p, got, "click");
    } else if ((flags & 0x10) || dataLength) {
        if (dataLength) WriteCode(button, PYMW("click"), 12, dataLength);
    }
}

// The label is the button's last text. Code read after the button record (its events)
// goes before the label, as the click code does; behind it, the line break written
// before each "code" element would become part of the label on import.
void RichTextConverter::CloseButton() {
    if (mpButton) mpButton->reorderChildren(kButtonOrder);
    mpButton = nullptr;
}

void RichTextConverter::OnButton() {
    if (!mpButton) return;
    CPymElementCursor button(Doc(), mpButton);
    std::uint16_t flags = R16(4);
    button.writeTwips(PYMW("width"), R16(6), 0xFFFF);
    std::uint32_t widthType = flags & 0x0E00u;
    if (!button.writeEnum(PYMW("widthtype"), widthType, kWidthTypes))
        WriteUnknownHex(button, u"x.widthtype", widthType);
    button.addAttribute(PYMW("wraptext"), (flags & 0x0002) ? PYMW("false") : PYMW("true"));
    if (flags & 0x0100) button.addAttribute(PYMW("readingorder"), PYMW("righttoleft"));
    CPymElementCursor font(button, PYMW("font"));
    FontTable::HideElement(font);
    mFonts.WriteFontAttributes(font, R32(12));
    std::uint32_t at = zphOdsLength(kOdsButton);
    if (RecordSize() > at) {
        std::uint32_t got = 0;
        const char* p = RBytes(at, RecordSize() - at, &got);
        // The label is stored with a terminating zero, and records are padded to even size.
        while (got && p[got - 1] == '\0') --got;
        if (got) button.addTextGmbcs(p, static_cast<int>(got));
    }
}

void RichTextConverter::OnButtonColor() {
    if (!mpButton) return;
    CPymElementCursor button(Doc(), mpButton);
    std::unique_ptr<CPymElementCursor> font(button.findChild(PYMW("font"), 0));
    if (!PYM_CHECK(font != nullptr, "pFont")) return;
    FontTable::WriteFontColor(*font, RColor(2));
}

// ---- attachment references -------------------------------------------------------------

void RichTextConverter::OpenAttachmentRef(std::uint16_t dataLength) {
    if (!PYM_CHECK(mpFile == nullptr, "file.pel == 0")) return;
    if (!(mpFile = NewInline(u"attachmentref"))) return;
    mFileCaptioned = false;
    CPymElementCursor file(Doc(), mpFile);
    if (!dataLength) RefuseDamaged();
    {
        std::uint32_t got = 0;
        const char* p = RBytes(12, dataLength, &got);
        std::size_t first = strnlen(p, got);
        // The reference names the attachment it stands for: without the name it is damaged.
        if (!first) RefuseDamaged();
        file.addAttributeGmbcs(PYMW("name"), p, static_cast<int>(first));
        if (dataLength > 1 && first + 1 < got) {
            const char* second = p + first + 1;
            std::size_t n = strnlen(second, got - first - 1);
            if (n) file.addAttributeGmbcs(u"displayname", second, static_cast<int>(n));
        }
    }
    PushTextFlow(mpFile);
}

void RichTextConverter::CloseAttachmentRef() {
    if (!mpFile) return;
    EndRun();
    if (!IsSuppressed()) PopFlow();
    mpFile = nullptr;
}

bool RichTextConverter::TakeCaption() {
    if (!mpFile || mFileCaptioned) return false;
    mFileCaptioned = true;
    std::uint32_t length = RecordSize() > 8 ? RecordSize() - 8 : 0;
    std::uint32_t got = 0;
    const char* p = RBytes(8, length, &got);
    if (got) {
        CPymElementCursor file(Doc(), mpFile);
        file.addAttributeGmbcs(PYMW("caption"), p, static_cast<int>(got));
    }
    return true;
}

// ---- subform references ----------------------------------------------------------------

void RichTextConverter::OpenSubformRef(std::uint32_t flags, std::uint16_t dataLength) {
    if (!EnsureParagraph()) return;
    CPymDomNode* parent = ParParent();
    if (!parent) return;
    EndRun();
    CPymDomNode* node = NewChild(parent, PYMW("subformref"));
    CPymElementCursor ref(Doc(), node);
    // A reference names its subform or computes it: one with neither is damaged.
    if (flags & 0x10) {
        if (!dataLength) RefuseDamaged();
        WriteCode(ref, PYMW("value"), 12, dataLength);
    } else {
        std::uint32_t got = 0;
        const char* p = RBytes(12, dataLength, &got);
        got = static_cast<std::uint32_t>(strnlen(p, got));
        if (!got) RefuseDamaged();
        ref.addAttributeGmbcs(PYMW("name"), p, static_cast<int>(got));
    }
    // The reference stands for the subform: what the hotspot holds is not written.
    PushFlow(node);
    SetSuppressed(1);
}

void RichTextConverter::CloseSubformRef() {
    // A begin whose paragraph could not be opened pushed no flow of its own.
    Flow* f = CurrentFlow();
    if (!f || !f->pParParent || !f->pParParent->nameIs(PYMW("subformref"))) return;
    PopFlow();
}

// ---- pictures --------------------------------------------------------------------------

void RichTextConverter::EndPicture() {
    // Segments that end before the size their image header gives are a picture cut short.
    if (mImageOpen && mImageLeft) RefuseDamaged();
    // Image data that no record filled is a picture without its image.
    if (mpPictureData && !mpEncoder && !mpPictureData->nameIs(PYMW("imageref"))) RefuseDamaged();
    mImageOpen = false;
    if (mpEncoder) mpEncoder->Finish();
    mpEncoder.reset();
    mpPictureCursor.reset();
    mpPictureData = nullptr;
    mpPicture = nullptr;
    mPictureBracketed = false;
}

void RichTextConverter::OnGraphic() {
    EndPicture();
    mPictureBracketed = (TopBeginSignature() & 0xFF) == 0x99;
    if (!(mpPicture = NewInline(PYMW("picture")))) {
        mPictureBracketed = false;
        return;
    }
    if (mpFile) {
        CPymElementCursor file(Doc(), mpFile);
        if (file.hasAttribute(PYMW("caption"))) file.removeAttribute(PYMW("caption"));
        mFileCaptioned = true;
    }
}

void RichTextConverter::ClosePendingPicture() {
    if (mpPicture && !mPictureBracketed && !isPictureRecord(mSignature & 0xFF)) ClosePicture();
}

void RichTextConverter::ClosePicture() {
    if (!mpPicture) return;
    CPymElementCursor picture(Doc(), mpPicture);
    picture.reorderChildren(kPictureOrder);
    EndPicture();
}

CPymDomNode* RichTextConverter::NewPictureData(const PymChar* name) {
    PYM_CHECK(mpPictureData == nullptr, "pic.pelData == NULL");
    if (mpEncoder) mpEncoder->Finish();
    mpEncoder.reset();
    mpPictureData = NewChild(mpPicture, name);
    mpPictureCursor = std::make_unique<CPymElementCursor>(Doc(), mpPictureData);
    return mpPictureData;
}

void RichTextConverter::OnBitmapHeader() {
    if (!mpPicture) return;
    CPymElementCursor picture(Doc(), mpPicture);
    std::uint16_t width = R16(22), height = R16(24);
    if (width && height && !(picture.hasAttribute(PYMW("height")) && picture.hasAttribute(PYMW("width")))) {
        picture.writePixels(PYMW("height"), height, -1);
        picture.writePixels(PYMW("width"), width, -1);
    }
    if (!mpPictureData) NewPictureData(PYMW("tamselbitmap"));
    OnPictureData();
}

void RichTextConverter::OnPictureDataHeader() {
    if (!mpPicture) return;
    NewPictureData(PYMW("tamselbitmap"));
    OnPictureData();
}

void RichTextConverter::OnPictureData() {
    if (!mpPicture || !mpPictureData) return;
    if (!mpEncoder) mpEncoder = std::make_unique<Base64Encoder>(*mpPictureCursor);
    mpEncoder->Encode(mpRecord, RecordSize());
}

void RichTextConverter::OnImageHeader() {
    if (!mpPicture) return;
    std::uint16_t type = R16(6), width = R16(8), height = R16(10);
    if (width && height) {
        CPymElementCursor picture(Doc(), mpPicture);
        picture.writePixels(PYMW("height"), height, -1);
        picture.writePixels(PYMW("width"), width, -1);
    }
    if (mImageOpen && mImageLeft) RefuseDamaged();
    // A header without a data size (0) gives nothing to hold the segments to.
    mImageLeft = R32(12);
    mImageOpen = mImageLeft != 0;
    NewPictureData(type == 1 ? PYMW("gif") : type == 2 ? PYMW("jpeg") : PYMW("itemdata"));
}

void RichTextConverter::OnImageSegment() {
    if (!mpPicture || !mpPictureData) return;
    if (!mpEncoder) mpEncoder = std::make_unique<Base64Encoder>(*mpPictureCursor);
    std::uint32_t got = 0;
    const char* p = RBytes(zphOdsLength(kOdsImageSegment), R16(6), &got);
    // A segment holding less than it says, or more than its header leaves, is damaged.
    if (got < R16(6) || (mImageOpen && got > mImageLeft)) RefuseDamaged();
    if (mImageOpen) mImageLeft -= got;
    mpEncoder->Encode(p, got);
}

void RichTextConverter::OnImageResource() {
    if (!mpPicture) return;
    std::uint32_t flags = R32(4);
    std::uint16_t type = R16(8), cls = R16(10), dataLength = R16(12), serverHint = R16(14), fileHint = R16(16);
    // The object layer stores a picture named by a formula with class 14.
    if (cls != 8 && cls != 19 && !(cls == 14 && type == 3 && (flags & 0x01))) return;
    if (!mpPictureData) {
        // A resource stands where the image data would: make its element now.
        PYM_CHECK(false, "pic.pelData != NULL");
        NewPictureData(PYMW("imageref"));
    }
    if (mpEncoder) mpEncoder->Finish();
    mpEncoder.reset();
    mpPictureCursor->setName(PYMW("imageref"));
    CPymElementCursor picture(Doc(), mpPicture);
    if (picture.hasAttribute(PYMW("height"))) picture.removeAttribute(PYMW("height"));
    if (picture.hasAttribute(PYMW("width"))) picture.removeAttribute(PYMW("width"));
    if (type != 3) return;
    std::uint32_t at = zphOdsLength(kOdsResource) + serverHint + fileHint + 8;
    if (flags & 0x01) {
        WriteCode(*mpPictureCursor, PYMW("value"), at, dataLength);
    } else {
        std::uint32_t got = 0;
        const char* p = RBytes(at, dataLength, &got);
        mpPictureCursor->addAttributeGmbcs(PYMW("name"), p, static_cast<int>(got));
    }
}

// ---- horizontal rules ------------------------------------------------------------------

void RichTextConverter::OnRuleBegin() {
    if (!PYM_CHECK(mpRule == nullptr, "hrule.pel == NULL")) return;
    mpRule = NewInline(PYMW("horizrule"));
}

void RichTextConverter::OnRuleEnd() { mpRule = nullptr; }

void RichTextConverter::OnRule() {
    bool own = false;
    if (!mpRule) {
        if (!(mpRule = NewInline(PYMW("horizrule")))) return;
        own = true;
    }
    CPymElementCursor rule(Doc(), mpRule);
    std::uint32_t flags = R32(4);
    rule.writeTwips(PYMW("height"), R16(10), 0xFFFF);
    if (flags & 0x04) {
        char text[16];
        std::snprintf(text, sizeof text, "%d%%", static_cast<int>(R16(8)));
        rule.addAttributeAscii(PYMW("width"), text);
    } else {
        rule.writeTwips(PYMW("width"), R16(8), 0xFFFF);
    }
    if (flags & 0x01) {
        rule.writeColorIndex(PYMW("color"), R16(12), 0xFFFF);
        if (flags & 0x02) {
            rule.addAttribute(PYMW("colorstyle"), PYMW("vgradient"));
            rule.writeColorIndex(PYMW("gradientcolor"), R16(14), 0xFFFF);
        } else {
            rule.addAttribute(PYMW("colorstyle"), PYMW("solid"));
        }
    }
    rule.addAttribute(PYMW("use3dshading"), (flags & 0x08) ? PYMW("false") : PYMW("true"));
    if (own) mpRule = nullptr;
}

void RichTextConverter::OnRuleColor() {
    if (!PYM_CHECK(mpRule != nullptr, "hrule.pel != NULL")) return;
    CPymElementCursor rule(Doc(), mpRule);
    if (!rule.hasAttribute(PYMW("color"))) return;
    rule.removeAttribute(PYMW("color"));
    rule.writeColor(PYMW("color"), RColor(2));
    if (rule.hasAttribute(PYMW("colorstyle"))) rule.removeAttribute(PYMW("colorstyle"));
    if (rule.hasAttribute(PYMW("gradientcolor"))) rule.removeAttribute(PYMW("gradientcolor"));
    if ((RColor(2).flags & 0x0010) && RecordSize() >= 14) {
        rule.addAttribute(PYMW("colorstyle"), PYMW("vgradient"));
        rule.writeColor(PYMW("gradientcolor"), RColor(8));
    } else {
        rule.addAttribute(PYMW("colorstyle"), PYMW("solid"));
    }
}
