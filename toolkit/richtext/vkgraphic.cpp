// Pictures, bitmaps and metafiles.

#include "toolkit/richtext/vkgraphic.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "toolkit/cppapi/session.h"
#include "toolkit/richtext/vkcdrec.h"

namespace {

// Holds the picture element of a rich text: a fixed picture record whose children carry the image,
// either as an image header with data segments, as raw bitmap or metafile records, or as a
// resource that names the image. The handle class creates a body and forwards to it; the body
// checks its input, drops the old children and adds the new ones in stored order. Headers of
// segmented bitmaps and metafiles carry a segment count that is brought in line with their
// children on request. When a picture is stored, GetSize has to run before Commit, because it
// creates the begin and end markers that Commit insists on.
constexpr std::uint16_t kPicture = 0x99;

// Rounds up to an even length: 13 gives 14, 14 stays 14. Records start on even offsets, so an odd
// one is followed by a pad byte.
std::uint32_t even(std::uint32_t n) { return n + (n & 1u); }

#pragma pack(push, 1)
// Packed, because the address of this struct is handed to ReadStructure and WriteStructure as
// structure 166; padding between the fields would shift everything after Signature.
struct PictureRecord {  // structure 166
    std::uint16_t Signature;
    std::uint32_t Length;
    std::uint16_t DestinationWidth;
    std::uint16_t DestinationHeight;
    std::uint8_t Further[14];
    std::uint8_t Version;
    std::uint8_t Zero[3];
};
// Width lies at offset 8 and Height at offset 10; SetImageHeaderWord is called with these offsets,
// so moving a field means changing its callers too.
struct ImageHeader {  // structure 705
    std::uint16_t Signature;
    std::uint32_t Length;
    std::uint16_t Format;
    std::uint16_t Width;
    std::uint16_t Height;
    std::uint32_t DataSize;
    std::uint32_t SegmentCount;
    std::uint8_t Zero[8];
};
struct ImageSegment {  // structure 706
    std::uint16_t Signature;
    std::uint32_t Length;
    // The bytes of image data in this segment, without padding.
    std::uint16_t DataSize;
    // DataSize rounded up to even; Length is built from this one, so it includes the pad byte.
    std::uint16_t SegmentSize;
};
#pragma pack(pop)
// The sizes are checked at compile time because the structure numbers passed beside these structs
// tell the compiler nothing about their layout.
static_assert(sizeof(PictureRecord) == 28);
static_assert(sizeof(ImageHeader) == 28);
static_assert(sizeof(ImageSegment) == 10);

// The raw records a picture of image type 3 is built from.
struct RawRow {
    std::uint16_t signature;
    std::uint16_t structure;
    std::uint32_t type;
    // Where the variable part's size lies: 0 none, 1 the rest of the record, else the
    // offset of a size word.
    std::uint32_t variable;
};
// A size word is given by its offset from the start of the record: 16 for 0x96, 6 for 0x9B and 10
// for 0xFFC4. A signature that is not listed here ends the splitting in splitRecords.
constexpr RawRow kRawRows[] = {
    {0x95, 162, VKRTTYPE_BITMAP_HEADER, 0},        {0xC5, 541, VKRTTYPE_BITMAP_TRANSPARENCY_TABLE, 1},
    {0x96, 163, VKRTTYPE_BITMAP_SEGMENT, 16},      {0x97, 164, VKRTTYPE_BITMAP_COLOR_TABLE, 1},
    {0x98, 165, VKRTTYPE_BITMAP_PATTERN_TABLE, 1}, {0x9F, 168, VKRTTYPE_WIN_METAFILE_HEADER, 0},
    {0x9B, 172, VKRTTYPE_WIN_METAFILE_SEGMENT, 6}, {0xFFC4, 515, VKRTTYPE_RAW_PICTURE, 10},
};

const RawRow* rawRow(std::uint16_t signature) {
    for (const RawRow& row : kRawRows)
        if (row.signature == signature) return &row;
    return nullptr;
}

// Puts the word together low byte first, so it works at odd addresses: the bytes 0x2C 0x01 give
// 300.
std::uint16_t word(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

struct RawRecord {
    const RawRow* row;
    // Points into the caller's data, which has to outlive the record.
    const unsigned char* bytes;
    std::uint32_t length;  // from the header
    std::uint32_t fixed;
    // Size of the data behind the fixed part; it can be smaller than what the record has left when
    // it comes from a size word.
    std::uint32_t variable;
};

// Splits the bytes into the records a picture takes, checking every length before it
// is used: a header naming more bytes than there are, or a fixed part or a data size
// that does not fit the record, refuses the whole sequence, and so does a header whose
// segment count disagrees with the segments that follow it.
VKSTATUS splitRecords(const unsigned char* data, std::uint32_t length, std::vector<RawRecord>* out) {
    std::uint32_t at = 0;
    while (at < length) {
        std::uint16_t signature = 0;
        std::uint32_t recordLength = 0, header = 0;
        if (!VkRTRecordLength(data + at, length - at, &signature, &recordLength, &header)) return VKERR_CORRUPT;
        const RawRow* row = rawRow(signature);
        // An unlisted signature is no error: the records before it are kept and the rest of the
        // data is ignored. Segments behind it are not counted either, so a header that announced
        // them fails the check below.
        if (!row) break;
        const std::uint32_t fixed = zphOdsLength(row->structure);
        // The comparison subtracts instead of adding to at, which cannot wrap since at is below
        // length here. A fixed length of 0 is refused as well, so every accepted record has a
        // known structure.
        if (recordLength > length - at || recordLength < fixed || fixed == 0) return VKERR_CORRUPT;
        std::uint32_t variable = 0;
        if (row->variable == 0) {
            // A record without a variable part has to match its structure exactly.
            if (recordLength != fixed) return VKERR_CORRUPT;
        } else if (row->variable == 1) {
            variable = recordLength - fixed;
        } else {
            variable = word(data + at + row->variable);
            // The subtraction cannot go below zero after the check against fixed above. With a
            // fixed part of 20 bytes and a record of 50, a size word up to 30 passes and 31 is
            // refused.
            if (variable > recordLength - fixed) return VKERR_CORRUPT;
        }
        out->push_back({row, data + at, recordLength, fixed, variable});
        // The last record may lack its pad byte: with 13 bytes left and a record of 13, at moves
        // by 13 and not 14, so it ends exactly at length.
        at += std::min(even(recordLength), length - at);
    }
    // Each bitmap or Windows metafile header announces the segments that follow it.
    for (std::size_t i = 0; i < out->size(); ++i) {
        const std::uint16_t signature = (*out)[i].row->signature;
        if (signature != 0x95 && signature != 0x9F) continue;
        const std::uint16_t segment = signature == 0x95 ? 0x96 : 0x9B;
        // The announced count is a word at offset 32 of a bitmap header and at offset 20 of a
        // metafile header.
        std::uint32_t announced = word((*out)[i].bytes + (signature == 0x95 ? 32 : 20));
        std::uint32_t found = 0;
        // Counts up to the next header of either kind or the end. Other records in between, such
        // as color tables, are passed over and do not end the run.
        for (std::size_t j = i + 1;
             j < out->size() && (*out)[j].row->signature != 0x95 && (*out)[j].row->signature != 0x9F; ++j)
            found += (*out)[j].row->signature == segment;
        if (found != announced) return VKERR_CORRUPT;
    }
    return 0;
}

// Makes a record body with signature and type but no content; the caller has to write its
// structure before adding it as a child.
VkRTObject plainRecord(std::uint16_t signature, std::uint32_t type) {
    auto* body = new VkRTObjectBody(signature);
    VkRTObject handle(body);
    body->SetType(type);
    return handle;
}

// The first direct child of the type, or null.
VkRTObjectBody* firstChildOfType(VkRTBaseContainerBody* parent, std::uint32_t type) {
    VkRTObject child;
    // The walk ends at the first status other than 0, so a warning for the end of the list and an
    // error both give null. The result is a bare pointer; use it before the children are changed.
    for (VKSTATUS s = parent->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child))
        if (child.IsType(type)) return child.GetRTObjectBody();
    return nullptr;
}

}  // namespace

// ---- Segmented headers -----------------------------------------------------------

VkRTSegmentedBody::VkRTSegmentedBody(std::uint16_t signature, std::uint16_t structure, std::uint32_t segmentType,
                                     std::uint32_t countOffset)
    : VkRTBaseContainerBody(signature), HeaderStructure(structure), CountedType(segmentType), CountAt(countOffset) {}

// Wraps a stored record. The three extra arguments tell UpdateDataHeader which structure to read,
// which child type to count and where in the header the count word lies.
VkRTSegmentedBody::VkRTSegmentedBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset,
                                     std::uint32_t size, std::uint16_t structure, std::uint32_t segmentType,
                                     std::uint32_t countOffset)
    : VkRTBaseContainerBody(signature, handle, offset, size),
      HeaderStructure(structure),
      CountedType(segmentType),
      CountAt(countOffset) {}

// Reads the whole header and picks one word from it. The offset and the byte after it must lie
// within the structure, as neither is checked here.
std::uint16_t VkRTSegmentedBody::GetHeaderWord(std::uint32_t offset) {
    std::vector<unsigned char> header(zphOdsLength(HeaderStructure));
    VKSTATUS status = 0;
    {
        // Within this block a failed read comes back as a status; the scope is closed before that
        // status is thrown.
        VkThrowModeScope quiet(false);
        status = ReadStructure(HeaderStructure, header.data(), 0);
    }
    if (status) VkThrowStatus(status);
    return word(header.data() + offset);
}

std::uint32_t VkRTSegmentedBody::CountSegments() const {
    std::uint32_t count = 0;
    VkRTObject child;
    // Looks at direct children only; each one of the counted type adds 1.
    for (VKSTATUS s = GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child))
        count += child.IsType(CountedType);
    return count;
}

// Compares the count in the header with the actual children and rewrites the header if they
// differ. pending is set to true first and cleared on success, so it stays true when reading or
// writing fails.
VKSTATUS VkRTSegmentedBody::UpdateDataHeader(bool* pending) {
    if (!pending) return VkRaiseStatus(VKERR_NULL_POINTER);
    *pending = true;
    std::vector<unsigned char> header(zphOdsLength(HeaderStructure));
    VKSTATUS status = ReadStructure(HeaderStructure, header.data(), 0);
    if (VkIsError(status)) return status;
    const std::uint32_t count = CountSegments();
    // A header that is already right is not written again.
    if (count == word(header.data() + CountAt)) {
        *pending = false;
        return 0;
    }
    // Low byte first, as word() reads it: a count of 300 is stored as 0x2C, 0x01.
    header[CountAt] = std::uint8_t(count);
    header[CountAt + 1] = std::uint8_t(count >> 8);
    status = WriteStructure(HeaderStructure, header.data(), 0);
    if (VkIsError(status)) return status;
    *pending = false;
    return 0;
}

// Typed searches find nothing in a bitmap, whatever its children are; out is cleared so that it
// keeps no earlier result. Code that needs the segments walks them with GetFirstChild, as
// CountSegments does.
VKSTATUS VkBitmapBody::GetFirstChildOfType(std::uint32_t, VkRTObject* out) {
    if (out) out->SetBody(nullptr);
    return VKWARN_NO_MATCH;
}

VKSTATUS VkBitmapBody::GetLastChildOfType(std::uint32_t, VkRTObject* out) {
    if (out) out->SetBody(nullptr);
    return VKWARN_NO_MATCH;
}

// ---- VkGraphicBody ---------------------------------------------------------------

VkGraphicBody::VkGraphicBody() : VkRTElementBody(kPicture) {
    SetType(VKRTTYPE_GRAPHIC);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        // Writes the record at once with a zero size, so that a later ReadStructure of it, as in
        // AddRecords, finds a complete one.
        status = WritePictureRecord(0, 0);
    }
    if (status) VkThrowStatus(status);
}

// The record is already stored, so nothing is written here, and the image type is not set either.
VkGraphicBody::VkGraphicBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size)
    : VkRTElementBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_GRAPHIC);
}

VkGraphicBody::VkGraphicBody(const void* record, std::uint32_t available) : VkRTElementBody(kPicture) {
    SetType(VKRTTYPE_GRAPHIC);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        // Takes the picture record from raw bytes, of which available are there to read.
        status = VkRTWriteRecordImage(this, 166, record, available);
    }
    if (status) VkThrowStatus(status);
}

VkGraphicBody::VkGraphicBody(const VkFormula& formula) : VkRTElementBody(kPicture) {
    SetType(VKRTTYPE_GRAPHIC);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = WritePictureRecord(0, 0);
        // The markers are created right here and not left to GetSize, which makes them only for
        // HTML tags or attached records.
        if (!VkIsError(status)) status = CreateBeginRecord(kPicture);
        if (!VkIsError(status)) status = CreateEndRecord(kPicture);
        // All zero, since the image comes from the resource added next and there are no data
        // segments.
        if (!VkIsError(status)) status = AddImageHeader(0, 0, 0, 0, 0);
        if (!VkIsError(status)) status = AddResource(nullptr, &formula);
    }
    if (VkIsError(status)) VkThrowStatus(status);
    // Set last, so the body takes this type only after every record is in place.
    ImageType = VKIMAGE_FORMULA_RESOURCE;
}

VkGraphicBody::VkGraphicBody(const VkString& name, std::uint16_t width, std::uint16_t height, std::uint16_t format)
    : VkRTElementBody(kPicture) {
    SetType(VKRTTYPE_GRAPHIC);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = WritePictureRecord(0, 0);
        if (!VkIsError(status)) status = CreateBeginRecord(kPicture);
        if (!VkIsError(status)) status = CreateEndRecord(kPicture);
        // Format, width and height go into the image header; the picture record keeps its zero
        // size. Data size and segment count are 0 because the image is stored elsewhere under its
        // name.
        if (!VkIsError(status)) status = AddImageHeader(format, width, height, 0, 0);
        if (!VkIsError(status)) status = AddResource(&name, nullptr);
    }
    if (VkIsError(status)) VkThrowStatus(status);
    ImageType = VKIMAGE_NAMED_RESOURCE;
}

// The qualified call makes it plain that this class's Close runs, since a destructor does not
// dispatch to derived classes. After an earlier Close, the Closed check turns it into a no-op.
VkGraphicBody::~VkGraphicBody() { VkGraphicBody::Close(); }

VKSTATUS VkGraphicBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    // The attached records are let go before the base closes the element itself.
    Inner = VkRTContainer();
    return VkRTElementBody::Close();
}

VKSTATUS VkGraphicBody::WritePictureRecord(std::uint16_t width, std::uint16_t height) {
    PictureRecord record{};
    record.Signature = kPicture;
    record.Length = sizeof record;
    record.DestinationWidth = width;
    record.DestinationHeight = height;
    record.Version = 1;
    return WriteStructure(166, &record, 0);
}

// Appends the header behind the children already there, so callers must add it before the segments
// it describes.
VKSTATUS VkGraphicBody::AddImageHeader(std::uint16_t format, std::uint16_t width, std::uint16_t height,
                                       std::uint32_t size, std::uint32_t segments) {
    ImageHeader header{};
    header.Signature = 0x7D;
    header.Length = sizeof header;
    header.Format = format;
    header.Width = width;
    header.Height = height;
    header.DataSize = size;
    header.SegmentCount = segments;
    VkRTObject object = plainRecord(0x7D, VKRTTYPE_IMAGE_HEADER);
    VKSTATUS status = object.GetRTObjectBody()->WriteStructure(705, &header, 0);
    // The record is attached after it has been written; if writing fails, the picture gets no
    // half-filled child.
    if (!VkIsError(status)) status = AddChild(object);
    return status;
}

// Cuts the data into pieces of at most VKRT_IMAGE_SEGMENT_SIZE bytes and adds one record for each,
// in data order.
VKSTATUS VkGraphicBody::AddImageSegments(const unsigned char* data, std::uint32_t length, std::uint32_t type) {
    for (std::uint32_t at = 0; at < length;) {
        const std::uint32_t size = std::min(length - at, VKRT_IMAGE_SEGMENT_SIZE);
        ImageSegment segment{};
        segment.Signature = 0x7C;
        // Both sizes are words, so VKRT_IMAGE_SEGMENT_SIZE has to fit 16 bits even after rounding
        // up. A last piece of 7 bytes gets DataSize 7, SegmentSize 8 and Length 18.
        segment.DataSize = std::uint16_t(size);
        segment.SegmentSize = std::uint16_t(even(size));
        segment.Length = sizeof segment + segment.SegmentSize;
        VkRTObject object = plainRecord(0x7C, VKRTTYPE_IMAGE_SEGMENT);
        VkRTObjectBody* body = object.GetRTObjectBody();
        // The size passed covers the data too, so the bytes written next, from offset 10 on, fall
        // within the record.
        VKSTATUS status = body->WriteStructure(706, &segment, 0, sizeof segment + size);
        if (!VkIsError(status)) status = body->WriteBytes(size, data + at, sizeof segment);
        if (!VkIsError(status)) status = AddChild(object);
        if (VkIsError(status)) return status;
        // Set once a segment has been added; empty data adds none and leaves the type as it was.
        ImageType = type;
        at += size;
    }
    return 0;
}

VKSTATUS VkGraphicBody::AddRecords(const unsigned char* data, std::uint32_t length) {
    std::vector<RawRecord> records;
    // All records are split and checked before the first one is added, so corrupt data adds no
    // children.
    VKSTATUS status = splitRecords(data, length, &records);
    if (status) return VkRaiseStatus(status);
    for (const RawRecord& record : records) {
        VkRTObject object = plainRecord(record.row->signature, record.row->type);
        VkRTObjectBody* body = object.GetRTObjectBody();
        // The fixed part goes through its structure number, the variable part follows as plain
        // bytes. Pad bytes, and anything in the record beyond the variable size, are not taken
        // over.
        status = body->WriteStructure(record.row->structure, record.bytes, 0, record.fixed + record.variable);
        if (!VkIsError(status) && record.variable)
            status = body->WriteBytes(record.variable, record.bytes + record.fixed, record.fixed);
        // A Windows metafile header carries its size in the words at offsets 12 and 14, which
        // become the destination size of the picture. The picture record is read first so that its
        // other fields survive the rewrite.
        if (!VkIsError(status) && record.row->signature == 0x9F) {
            PictureRecord picture{};
            status = ReadStructure(166, &picture, 0);
            picture.DestinationWidth = word(record.bytes + 12);
            picture.DestinationHeight = word(record.bytes + 14);
            if (!VkIsError(status)) status = WriteStructure(166, &picture, 0);
        }
        if (!VkIsError(status)) status = AddChild(object);
        if (VkIsError(status)) return status;
    }
    ImageType = VKIMAGE_RECORDS;
    return 0;
}

// Exactly one source is needed: with a null name the formula is dereferenced without a check. The
// class number set below also depends on which one is given.
VKSTATUS VkGraphicBody::AddResource(const VkString* name, const VkFormula* formula) {
    VkCDResource resource;
    VKSTATUS status = resource.SetType(VkCDResource::kNamedElement);
    if (!VkIsError(status))
        status = name ? resource.SetNamedElementName(*name) : resource.SetNamedElementFormula(*formula);
    if (!VkIsError(status)) status = resource.SetClass(name ? 19 : 14);
    VkRTObject object = plainRecord(VkCDResource::kSignature, VKRTTYPE_RESOURCE_RECORD);
    if (!VkIsError(status)) status = resource.WriteToObject(&object);
    if (!VkIsError(status)) status = AddChild(object);
    return status;
}

// Replaces the content of the picture. The arguments are checked before the old children are
// removed, so a refused call changes nothing; a failure after that leaves the picture empty or
// partly filled.
VKSTATUS VkGraphicBody::FillFromImageData(const void* data, std::uint32_t length, std::uint32_t type) {
    if (length && !data) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (type != VKIMAGE_GIF && type != VKIMAGE_JPEG && type != VKIMAGE_RECORDS)
        return VkRaiseStatus(VKERR_FORMAT_NOT_SUPPORTED);
    VKSTATUS status = RemoveAllChildren();
    if (VkIsError(status)) return status;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (type == VKIMAGE_RECORDS) return AddRecords(bytes, length);
    // Rounds up: one byte more than a full segment gives 2, exactly one segment gives 1, no data
    // gives 0. This has to agree with the number of records AddImageSegments makes.
    const std::uint32_t segments = (length + VKRT_IMAGE_SEGMENT_SIZE - 1) / VKRT_IMAGE_SEGMENT_SIZE;
    // Width and height start at 0; SetImageHeaderWord can fill them in later.
    status = AddImageHeader(std::uint16_t(type), 0, 0, length, segments);
    if (!VkIsError(status)) status = AddImageSegments(bytes, length, type);
    return status;
}

VKSTATUS VkGraphicBody::FillFromOtherImageData(const void* data, std::uint32_t length, std::uint16_t headerType,
                                               std::uint16_t width, std::uint16_t height) {
    // The length is looked at first: zero length is an invalid parameter even with null data,
    // while null data with a length is a null pointer error.
    if (!length || !data) return VkRaiseStatus(length ? VKERR_NULL_POINTER : VKERR_INVALID_PARAMETER);
    // These two formats belong to FillFromImageData, which records them as the image type.
    if (headerType == VKIMAGE_GIF || headerType == VKIMAGE_JPEG) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VKSTATUS status = RemoveAllChildren();
    if (VkIsError(status)) return status;
    const std::uint32_t segments = (length + VKRT_IMAGE_SEGMENT_SIZE - 1) / VKRT_IMAGE_SEGMENT_SIZE;
    status = AddImageHeader(headerType, width, height, length, segments);
    // The body remembers VKIMAGE_OTHER and the real format is kept in the header alone.
    // SetImageHeaderWord refuses this type, so the size has to be given in this call.
    if (!VkIsError(status)) status = AddImageSegments(static_cast<const unsigned char*>(data), length, VKIMAGE_OTHER);
    return status;
}

// Offset 8 sets the width and any other value the height; the callers in VkGraphic pass 8 or 10.
VKSTATUS VkGraphicBody::SetImageHeaderWord(std::uint32_t offset, std::uint16_t value) {
    // These are the types built with an image header; a picture made of raw records has none to
    // change.
    if (ImageType != VKIMAGE_GIF && ImageType != VKIMAGE_JPEG && ImageType != VKIMAGE_NAMED_RESOURCE &&
        ImageType != VKIMAGE_FORMULA_RESOURCE)
        return VkRaiseStatus(VKERR_WRONG_SITUATION);
    VkRTObjectBody* header = firstChildOfType(this, VKRTTYPE_IMAGE_HEADER);
    if (!header) return VkRaiseStatus(VKERR_CORRUPT);
    ImageHeader fixed{};
    VKSTATUS status = header->ReadStructure(705, &fixed, 0);
    if (VkIsError(status)) return status;
    (offset == 8 ? fixed.Width : fixed.Height) = value;
    status = header->WriteStructure(705, &fixed, 0);
    if (VkIsError(status)) return status;
    // The change was written to a child, so the picture itself is marked as modified here.
    return SetModified(true);
}

VKSTATUS VkGraphicBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    VKSTATUS status = VkRTCheckCopySource(this, other, VKRTTYPE_GRAPHIC);
    if (status) return status;
    auto* source = dynamic_cast<VkGraphicBody*>(other);
    if (source) {
        ImageType = source->ImageType;
        // The attached records are copied into a local container, and Inner is replaced after that
        // has worked. A source without any clears the ones held here.
        VkRTContainer inner;
        if (!source->Inner.IsNull()) {
            status = inner.CreateCopy(source->Inner, 2);
            if (VkIsError(status)) return VkRaiseStatus(status);
        }
        Inner = inner;
    }
    return VkRTElementBody::CopyFrom(other, mode);
}

// The copy has the image; the records the reader kept beside it (its border, 0xE0 and
// 0xDF) stay with the picture they were read with.
bool VkGraphicBody::CopiesChild(const VkRTObjectBody* child) const {
    return child->GetType() != VKRTTYPE_TABLE_BORDER && child->GetType() != VKRTTYPE_RESERVED_105;
}

VKSTATUS VkGraphicBody::AddCompanionRecord(const VkRTObject& record) { return AddReadChild(record); }

VKSTATUS VkGraphicBody::AddReadChild(const VkRTObject& record) {
    // The attached records are written after the children: ones stored before this
    // record go back among the children, where they stood.
    if (!Inner.IsNull()) {
        // The children are collected before being moved, because removing one from its container
        // would break the walk over its siblings. The handles also hold on to the records while
        // they are in no container.
        std::vector<VkRTObject> held;
        VkRTObject child;
        for (VKSTATUS s = Inner.GetRTContainerBody()->GetFirstChild(&child); s == 0 && !child.IsNull();
             s = child.GetNextSibling(&child))
            held.push_back(child);
        for (VkRTObject& attached : held) {
            // A record has to leave its old container before it can join the children.
            VKSTATUS status = attached.RemoveFromContainer();
            if (!VkIsError(status)) status = AddChild(attached);
            if (VkIsError(status)) return status;
        }
        // Without this an empty container would stay behind and NeedsMarkers would go on asking
        // for markers. As an example, child A, attached X and Y and a new record Z end up as A, X,
        // Y, Z; left attached, X and Y would be written after Z.
        Inner = VkRTContainer();
    }
    return AddChild(record);
}

VkRTObject VkGraphicBody::GetBorderRecord() { return VkRTObject(firstChildOfType(this, VKRTTYPE_TABLE_BORDER)); }

// HTML tags and attached records are written behind the picture's own records, so markers have to
// enclose them to show that they belong to it.
bool VkGraphicBody::NeedsMarkers() const { return !HTMLTagsRecord.IsNull() || !Inner.IsNull(); }

std::uint32_t VkGraphicBody::GetSize() {
    // Creates the markers if both are missing and something needs them, which changes the body
    // during a size query. The results are not looked at here; Commit reports a marker that is
    // still missing.
    if (BeginRecord.IsNull() && EndRecord.IsNull() && NeedsMarkers()) {
        VkThrowModeScope quiet(false);
        CreateBeginRecord(kPicture);
        CreateEndRecord(kPicture);
    }
    const std::uint32_t inner = Inner.IsNull() ? 0 : Inner.GetSize();
    return inner + VkRTElementBody::GetSize();
}

// Writes begin marker, picture with its children, attached records, HTML tags and end marker, in
// that order. nextOffset is passed along, so each part starts where the one before it ended.
VKSTATUS VkGraphicBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    // One marker without the other, or content that needs markers without having them, is refused
    // before anything is written.
    if (BeginRecord.IsNull() != EndRecord.IsNull() || (BeginRecord.IsNull() && NeedsMarkers()))
        return VkRaiseStatus(VKERR_CORRUPT);
    if (!nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *nextOffset = offset;
    VKSTATUS status = VkRTCommitIfSet(BeginRecord, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTElementBody::Commit(*nextOffset, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(Inner, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(HTMLTagsRecord, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(EndRecord, sink, nextOffset);
    // Warnings from the parts are turned into 0; errors are raised.
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// As for a bitmap, typed searches from outside find nothing in a picture. GetBitmap, GetMetafile
// and GetBorderRecord get at its children instead.
VKSTATUS VkGraphicBody::GetFirstChildOfType(std::uint32_t, VkRTObject* out) {
    if (out) out->SetBody(nullptr);
    return VKWARN_NO_MATCH;
}

VKSTATUS VkGraphicBody::GetLastChildOfType(std::uint32_t, VkRTObject* out) {
    if (out) out->SetBody(nullptr);
    return VKWARN_NO_MATCH;
}

VKSTATUS VkGraphicBody::UpdateDataHeader(bool* pending) {
    if (!pending) return VkRaiseStatus(VKERR_NULL_POINTER);
    *pending = false;
    VkRTObjectBody* header = firstChildOfType(this, VKRTTYPE_BITMAP);
    if (!header) header = firstChildOfType(this, VKRTTYPE_METAFILE);
    // CGM metafiles have no segments to count.
    auto* segmented = dynamic_cast<VkRTSegmentedBody*>(header);
    // This also covers a picture with neither kind of child, since a dynamic_cast of null gives
    // null; pending is already false then.
    if (!segmented) return 0;
    return segmented->UpdateDataHeader(pending);
}

VKSTATUS VkGraphicBody::GetBitmap(VkRTObject* out) {
    if (!out) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VkRTObjectBody* bitmap = firstChildOfType(this, VKRTTYPE_BITMAP);
    // A missing bitmap clears out and gives a warning, not an error.
    out->SetBody(bitmap);
    return bitmap ? 0 : VKWARN_NO_MATCH;
}

VKSTATUS VkGraphicBody::GetMetafile(VkRTObject* out) {
    if (!out) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VkRTObjectBody* metafile = firstChildOfType(this, VKRTTYPE_METAFILE);
    out->SetBody(metafile);
    return metafile ? 0 : VKWARN_NO_MATCH;
}

VKSTATUS VkGraphicBody::AppendInnerRecord(const VkRTObject& record) {
    // The container is created with the first record, because NeedsMarkers takes a container that
    // exists as a reason for markers.
    if (Inner.IsNull()) Inner = VkRTContainer(new VkRTContainerBody(0));
    return Inner.AddChild(record);
}

// ---- VkGraphic -------------------------------------------------------------------

VkGraphic::VkGraphic(const VkRTObject& object) : VkRTElement(object) { ValidateRTType(object); }

VkGraphic::VkGraphic(VkGraphicBody* body) : VkRTElement(body) {}

VkGraphic::VkGraphic(const VkFormula& formula) {
    // Checked before the body is built, since its constructor already creates and writes records.
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    SetBody(new VkGraphicBody(formula));
}

VkGraphic::VkGraphic(const VkString& name, std::uint16_t width, std::uint16_t height, std::uint16_t format) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    SetBody(new VkGraphicBody(name, width, height, format));
}

VkGraphic& VkGraphic::operator=(const VkRTObject& object) {
    VkRTObject::operator=(object);
    return *this;
}

void VkGraphic::ValidateRTType(const VkRTObjectBody* body) const {
    // A null body passes, so a handle may be empty; the overload below does the same for a null
    // object.
    if (body && !body->IsType(VKRTTYPE_GRAPHIC)) VkThrowStatus(VKERR_CONVERSION);
}

void VkGraphic::ValidateRTType(const VkRTObject& object) const {
    if (!object.IsNull() && !object.IsType(VKRTTYPE_GRAPHIC)) VkThrowStatus(VKERR_CONVERSION);
}

// Throws for an empty handle and for a body of another class, so the methods below can use the
// result without a check.
VkGraphicBody* VkGraphic::GetGraphicBody() const {
    auto* body = dynamic_cast<VkGraphicBody*>(GetRTObjectBody());
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body;
}

VKSTATUS VkGraphic::CreateFromImageData(const void* data, std::uint32_t length, std::uint32_t type) {
    // The handle gets a new body before the data is looked at. If filling fails, it is left with
    // that new picture and not with its earlier one.
    SetBody(new VkGraphicBody());
    return GetGraphicBody()->FillFromImageData(data, length, type);
}

VKSTATUS VkGraphic::CreateFromOtherImageData(const void* data, std::uint32_t length, std::uint16_t headerType,
                                             std::uint16_t width, std::uint16_t height) {
    SetBody(new VkGraphicBody());
    return GetGraphicBody()->FillFromOtherImageData(data, length, headerType, width, height);
}

// The unnamed flag has no effect. 10 is the offset of Height in the image header.
VKSTATUS VkGraphic::SetImageHeight(std::uint16_t height, bool) {
    return GetGraphicBody()->SetImageHeaderWord(10, height);
}

VKSTATUS VkGraphic::SetImageWidth(std::uint16_t width, bool) { return GetGraphicBody()->SetImageHeaderWord(8, width); }

std::uint32_t VkGraphic::GetImageType() const { return GetGraphicBody()->GetImageType(); }

VKSTATUS VkGraphic::GetBitmap(VkBitmap* out) const {
    VkRTObject bitmap;
    VKSTATUS status = GetGraphicBody()->GetBitmap(&bitmap);
    // out may be null, in which case the status alone tells whether there is a bitmap; without
    // one, an empty object is assigned.
    if (out) *out = bitmap;
    return status;
}
