#pragma once
// Pictures in rich text: a picture record (0x99) whose children carry the image: GIF or
// JPEG bytes in image segments, the groupware's own bitmap records, metafiles, or a
// resource record naming a shared image. Bitmaps and metafiles are containers of their
// segment and table records and keep their headers' segment counts in step with them.

#include <cstdint>

#include "toolkit/cppapi/vkformula.h"
#include "toolkit/richtext/vkrtrec.h"

inline constexpr VKSTATUS VKERR_FORMAT_NOT_SUPPORTED = 0xC000011Bu;
// Image data goes into segments of at most this many bytes.
inline constexpr std::uint32_t VKRT_IMAGE_SEGMENT_SIZE = 10240;

enum VkImageType : std::uint32_t {
    VKIMAGE_GIF = 1,
    VKIMAGE_JPEG = 2,
    VKIMAGE_RECORDS = 3,
    VKIMAGE_NAMED_RESOURCE = 4,
    VKIMAGE_FORMULA_RESOURCE = 5,
    VKIMAGE_OTHER = 6,
};

// A header whose segment count follows its segment children.
class PVO_EXPORT VkRTSegmentedBody : public VkRTBaseContainerBody {
public:
    VkRTSegmentedBody(std::uint16_t signature, std::uint16_t structure, std::uint32_t segmentType,
                      std::uint32_t countOffset);
    VkRTSegmentedBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size,
                      std::uint16_t structure, std::uint32_t segmentType, std::uint32_t countOffset);

    // *pending stays true while the header could not be brought in step.
    VKSTATUS UpdateDataHeader(bool* pending);
    std::uint16_t GetHeaderWord(std::uint32_t offset);
    std::uint32_t CountSegments() const;

private:
    std::uint16_t HeaderStructure;
    std::uint32_t CountedType;
    std::uint32_t CountAt;
};

template <std::uint32_t T, VKCLASSID ClassID, std::uint16_t Structure, std::uint32_t SegmentType,
          std::uint32_t CountOffset>
class VkRTSegmentedRecordBody : public VkRTSegmentedBody {
public:
    explicit VkRTSegmentedRecordBody(std::uint16_t signature)
        : VkRTSegmentedBody(signature, Structure, SegmentType, CountOffset) {
        SetType(T);
    }
    VkRTSegmentedRecordBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size)
        : VkRTSegmentedBody(signature, handle, offset, size, Structure, SegmentType, CountOffset) {
        SetType(T);
    }
    VkRTSegmentedRecordBody(const void* record, std::uint32_t available)
        : VkRTSegmentedBody(0, Structure, SegmentType, CountOffset) {
        SetType(T);
        VKSTATUS status = 0;
        {
            VkThrowModeScope quiet(false);
            status = VkRTWriteRecordImage(this, Structure, record, available);
        }
        if (status) VkThrowStatus(status);
    }
    VKCLASSID GetClassID() const override { return ClassID; }
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override {
        VKSTATUS status = VkRTCheckCopySource(this, other, T);
        return status ? status : VkRTSegmentedBody::CopyFrom(other, mode);
    }
};

// ---- Bitmaps ---------------------------------------------------------------------

class PVO_EXPORT VkBitmapBody
    : public VkRTSegmentedRecordBody<VKRTTYPE_BITMAP, VKCLASSID_BITMAPBODY, 162, VKRTTYPE_BITMAP_SEGMENT, 32> {
public:
    using VkRTSegmentedRecordBody::VkRTSegmentedRecordBody;
    // Searches do not look inside a bitmap.
    VKSTATUS GetFirstChildOfType(std::uint32_t type, VkRTObject* out) override;
    VKSTATUS GetLastChildOfType(std::uint32_t type, VkRTObject* out) override;
    std::uint16_t GetSegmentCount() { return GetHeaderWord(32); }
    std::uint16_t GetColorCount() { return GetHeaderWord(34); }
    std::uint16_t GetPatternCount() { return GetHeaderWord(36); }
};
using VkBitmapSegmentBody = VkRTRecordBody<VKRTTYPE_BITMAP_SEGMENT, VKCLASSID_BITMAPSEGMENTBODY, 163>;
using VkBitmapColorTableBody = VkRTRecordBody<VKRTTYPE_BITMAP_COLOR_TABLE, VKCLASSID_BITMAPCOLORTABLEBODY, 164>;
using VkBitmapPatternTableBody = VkRTRecordBody<VKRTTYPE_BITMAP_PATTERN_TABLE, VKCLASSID_BITMAPPATTERNTABLEBODY, 165>;
using VkBitmapTransparencyTableBody =
    VkRTRecordBody<VKRTTYPE_BITMAP_TRANSPARENCY_TABLE, VKCLASSID_BITMAPTRANSPARENCYTABLEBODY, 541>;

using VkBitmap = VkRTTypedHandle<VKRTTYPE_BITMAP, VKCLASSID_BITMAP>;
using VkBitmapSegment = VkRTTypedHandle<VKRTTYPE_BITMAP_SEGMENT, VKCLASSID_BITMAPSEGMENT>;
using VkBitmapColorTable = VkRTTypedHandle<VKRTTYPE_BITMAP_COLOR_TABLE, VKCLASSID_BITMAPCOLORTABLE>;
using VkBitmapPatternTable = VkRTTypedHandle<VKRTTYPE_BITMAP_PATTERN_TABLE, VKCLASSID_BITMAPPATTERNTABLE>;
using VkBitmapTransparencyTable =
    VkRTTypedHandle<VKRTTYPE_BITMAP_TRANSPARENCY_TABLE, VKCLASSID_BITMAPTRANSPARENCYTABLE>;

// ---- Metafiles -------------------------------------------------------------------

using VkWinMetafileBody =
    VkRTSegmentedRecordBody<VKRTTYPE_WIN_METAFILE, VKCLASSID_WINMETAFILEBODY, 168, VKRTTYPE_WIN_METAFILE_SEGMENT, 20>;
using VkPMMetafileBody =
    VkRTSegmentedRecordBody<VKRTTYPE_PM_METAFILE, VKCLASSID_PMMETAFILEBODY, 167, VKRTTYPE_PM_METAFILE_SEGMENT, 20>;
using VkMacMetafileBody =
    VkRTSegmentedRecordBody<VKRTTYPE_MAC_METAFILE, VKCLASSID_MACMETAFILEBODY, 169, VKRTTYPE_MAC_METAFILE_SEGMENT, 14>;
// No segments and no header structure of its own: the record is kept as read.
using VkCGMMetafileBody = VkRTRecordBody<VKRTTYPE_CGM_METAFILE, VKCLASSID_CGMMETAFILEBODY, 0, VkRTBaseContainerBody>;
using VkWinMetafileSegmentBody = VkRTRecordBody<VKRTTYPE_WIN_METAFILE_SEGMENT, VKCLASSID_WINMETAFILESEGMENTBODY, 172>;
using VkPMMetafileSegmentBody = VkRTRecordBody<VKRTTYPE_PM_METAFILE_SEGMENT, VKCLASSID_PMMETAFILESEGMENTBODY, 0>;
using VkMacMetafileSegmentBody = VkRTRecordBody<VKRTTYPE_MAC_METAFILE_SEGMENT, VKCLASSID_MACMETAFILESEGMENTBODY, 0>;

using VkMetafile = VkRTTypedHandle<VKRTTYPE_METAFILE, VKCLASSID_METAFILE>;
using VkWinMetafile = VkRTTypedHandle<VKRTTYPE_WIN_METAFILE, VKCLASSID_WINMETAFILE, VkMetafile>;
using VkPMMetafile = VkRTTypedHandle<VKRTTYPE_PM_METAFILE, VKCLASSID_PMMETAFILE, VkMetafile>;
using VkMacMetafile = VkRTTypedHandle<VKRTTYPE_MAC_METAFILE, VKCLASSID_MACMETAFILE, VkMetafile>;
using VkCGMMetafile = VkRTTypedHandle<VKRTTYPE_CGM_METAFILE, VKCLASSID_CGMMETAFILE, VkMetafile>;
using VkWinMetafileSegment = VkRTTypedHandle<VKRTTYPE_WIN_METAFILE_SEGMENT, VKCLASSID_WINMETAFILESEGMENT>;
using VkPMMetafileSegment = VkRTTypedHandle<VKRTTYPE_PM_METAFILE_SEGMENT, VKCLASSID_PMMETAFILESEGMENT>;
using VkMacMetafileSegment = VkRTTypedHandle<VKRTTYPE_MAC_METAFILE_SEGMENT, VKCLASSID_MACMETAFILESEGMENT>;

// ---- Pictures --------------------------------------------------------------------

class PVO_EXPORT VkGraphicBody : public VkRTElementBody {
public:
    // A new picture record (version 1), image type 6.
    VkGraphicBody();
    VkGraphicBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    // A picture record image (structure 166) in a buffer of available bytes.
    VkGraphicBody(const void* record, std::uint32_t available);
    // A picture of a shared image named by the formula (image type 5).
    explicit VkGraphicBody(const VkFormula& formula);
    // A picture of the shared image of that name (image type 4).
    VkGraphicBody(const VkString& name, std::uint16_t width, std::uint16_t height, std::uint16_t format);
    ~VkGraphicBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_GRAPHICBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    bool CopiesChild(const VkRTObjectBody* child) const override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;
    // Searches do not look inside a picture.
    VKSTATUS GetFirstChildOfType(std::uint32_t type, VkRTObject* out) override;
    VKSTATUS GetLastChildOfType(std::uint32_t type, VkRTObject* out) override;

    // *pending stays true while a bitmap or metafile header disagrees with its segments.
    VKSTATUS UpdateDataHeader(bool* pending);
    std::uint32_t GetImageType() const { return ImageType; }
    void SetImageType(std::uint32_t type) { ImageType = type; }
    VKSTATUS GetBitmap(VkRTObject* out);
    VKSTATUS GetMetafile(VkRTObject* out);
    // Replaces the children by the image bytes (types 1, 2) or records (type 3).
    VKSTATUS FillFromImageData(const void* data, std::uint32_t length, std::uint32_t type);
    // The same for image bytes of another format, kept under that header type.
    VKSTATUS FillFromOtherImageData(const void* data, std::uint32_t length, std::uint16_t headerType,
                                    std::uint16_t width, std::uint16_t height);
    // Width (offset 8) or height (offset 10) of the image header.
    VKSTATUS SetImageHeaderWord(std::uint32_t offset, std::uint16_t value);

    // The companion records the reader finds behind the picture record or its data (a
    // border 0xFFFC, and 0xE0 and 0xDF) stay children where they stood, so that they are
    // written back as read; a copy of the picture leaves them out.
    VKSTATUS AddCompanionRecord(const VkRTObject& record);
    // A record the reader finds inside the picture; attached records it handed over
    // before become children ahead of it, so that all are written back in stored order.
    VKSTATUS AddReadChild(const VkRTObject& record);
    // The first border record; null when there is none.
    VkRTObject GetBorderRecord();
    // Records of signature 0xFFF9 and 0xFFDC the reader hands over.
    VKSTATUS AppendInnerRecord(const VkRTObject& record);
    const VkRTContainer& GetInnerContainer() const { return Inner; }

private:
    VKSTATUS WritePictureRecord(std::uint16_t width, std::uint16_t height);
    VKSTATUS AddImageHeader(std::uint16_t format, std::uint16_t width, std::uint16_t height, std::uint32_t size,
                            std::uint32_t segments);
    VKSTATUS AddImageSegments(const unsigned char* data, std::uint32_t length, std::uint32_t type);
    VKSTATUS AddRecords(const unsigned char* data, std::uint32_t length);
    VKSTATUS AddResource(const VkString* name, const VkFormula* formula);
    bool NeedsMarkers() const;

    std::uint32_t ImageType = VKIMAGE_OTHER;
    VkRTContainer Inner;
};

class PVO_EXPORT VkGraphic : public VkRTElement {
public:
    VkGraphic() = default;
    VkGraphic(const VkGraphic& other) = default;
    // Throws 0xC0000023 for an object that is not a picture; a null object gives a null one.
    explicit VkGraphic(const VkRTObject& object);
    explicit VkGraphic(VkGraphicBody* body);
    explicit VkGraphic(const VkFormula& formula);
    VkGraphic(const VkString& name, std::uint16_t width, std::uint16_t height, std::uint16_t format);
    VkGraphic& operator=(const VkGraphic& other) = default;
    VkGraphic& operator=(const VkRTObject& object);

    VKCLASSID GetClassID() const override { return VKCLASSID_GRAPHIC; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;

    // A new picture from GIF (1) or JPEG (2) bytes, stored as given, or from a sequence
    // of bitmap and metafile records (3), which are checked before they are stored.
    VKSTATUS CreateFromImageData(const void* data, std::uint32_t length, std::uint32_t type);
    // A new picture from image bytes of another format than GIF and JPEG, stored as given
    // under the image header type (neither 1 nor 2).
    VKSTATUS CreateFromOtherImageData(const void* data, std::uint32_t length, std::uint16_t headerType,
                                      std::uint16_t width = 0, std::uint16_t height = 0);
    // The flag is accepted for callers that pass it; it changes nothing.
    VKSTATUS SetImageHeight(std::uint16_t height, bool = true);
    VKSTATUS SetImageWidth(std::uint16_t width, bool = true);
    std::uint32_t GetImageType() const;
    VKSTATUS GetBitmap(VkBitmap* out) const;
    VkGraphicBody* GetGraphicBody() const;
};
