// Image resources: the three numbers, the file name and the picture built from a file.

#include "toolkit/design/vkimgres.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/vklockbyt.h"
#include "toolkit/richtext/vkgraphic.h"
#include "toolkit/richtext/vkrtbody.h"

namespace {

// Keeps an image resource note in step with its members and turns a GIF or JPG file into the
// picture it stores. Each bit in PendingItems stands for one property: ReadProperties and
// WriteProperties handle those whose bit is set and clear it once done. ImportImageFile builds a
// graphic from a header record and data segments, then hands it to SetImageData, which writes the
// picture and its name. VkCreateImageResource runs the whole path: create, import, save.
std::string textOf(const VkString& s) { return s.GetTextPtr() ? std::string(s.GetTextPtr(), s.GetByteCount()) : ""; }

// Copied with memcpy because fields fall on unaligned offsets, such as a 32-bit length at byte 2.
// The byte order is the machine's own.
void put16(unsigned char* at, std::uint16_t v) { std::memcpy(at, &v, 2); }
void put32(unsigned char* at, std::uint32_t v) { std::memcpy(at, &v, 4); }

// The stored size is rounded up to even: 28 stays 28, 29 becomes 30. Failure is thrown, since the
// return value is the record; ImportImageFile catches it and turns it back into a status.
VkRTObject plainRecord(std::uint16_t signature, std::uint32_t type, const unsigned char* bytes, std::uint32_t size) {
    auto* body = new VkRTObjectBody(signature);
    VkRTObject handle(body);
    body->SetType(type);
    VKSTATUS status = body->WriteBytes(size, bytes, 0, (size + 1u) & ~1u);
    if (VkIsError(status)) VkThrowStatus(status);
    return handle;
}

constexpr std::uint32_t kImageHeaderType = 87;
constexpr std::uint32_t kImageSegmentType = 88;

}  // namespace

VkImageResourceBody::VkImageResourceBody(VkDatabaseBody* database, const VkString& name, VKSTATUS* status)
    : VkDesignNoteBody(database, name, 0x00050004u, status) {
    if (*status) return;
    PropertyState |= kFlagsPending;
    for (char letter : {'C', 'i'}) Flags.SetWord1Flag(letter == 'C' ? 0x0002 : 0x0200, 1);
    Flags.SetWord3Flag(0x0001 | 0x0010, 1);
    Flags.SetWord4Flag(0x0004 | 0x0008, 1);
    // kPicture is left out: no file is named yet, and a pending picture would make WriteProperties
    // fail with VKERR_NULL_STRING.
    PendingItems = kColorize | kWide | kHigh;
    *status = WriteProperties();
}

VkImageResourceBody::VkImageResourceBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status)
    : VkDesignNoteBody(database, note, status) {
    if (*status) return;
    // Accepts the class as a bare 5 or in the upper half, as in 0x00050004.
    if (GetDesignType() != 5 && (GetDesignType() >> 16) != 5) {
        *status = VKERR_WRONG_NOTE_CLASS;
        return;
    }
    SetPropertiesPending(true);
    *status = ReadProperties();
}

void VkImageResourceBody::SetPropertiesPending(bool on) {
    PendingItems = on ? (kPicture | kColorize | kWide | kHigh) : 0;
    VkDesignNoteBody::SetPropertiesPending(on);
}

VKSTATUS VkImageResourceBody::WriteNumber(const char* item, double value, std::uint16_t itemFlags) {
    return CreateItem(VkString::FromGMBCS(item), ZTYPE_NUMBER, &value, sizeof value, itemFlags, kReplace, nullptr);
}

// A missing item, or a value shorter than 10 bytes (2 for the type word, 8 for the double), is no
// error: out keeps the fallback and 0 is returned.
VKSTATUS VkImageResourceBody::ReadNumber(const char* item, double fallback, double* out) {
    *out = fallback;
    const VkString name = VkString::FromGMBCS(item);
    if (!HasItem(name)) return 0;
    VkItem number;
    VKSTATUS status = GetItem(name, &number);
    if (VkIsError(status)) return status;
    // The value starts with its type word.
    if (number.GetItemBody()->GetValueSize() < 2 + sizeof(double)) return 0;
    return number.GetValueBytes(2, sizeof(double), out);
}

// Each bit is cleared only after its own item was read, so after a failure the next call resumes
// with what is left.
VKSTATUS VkImageResourceBody::ReadProperties() {
    VKSTATUS status = VkDesignNoteBody::ReadProperties();
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (PendingItems & kWide) {
        if (VkIsError(status = ReadNumber("$ImagesWide", 1.0, &ImagesWide))) return VkRaiseStatus(status);
        PendingItems &= ~kWide;
    }
    if (PendingItems & kHigh) {
        if (VkIsError(status = ReadNumber("$ImagesHigh", 1.0, &ImagesHigh))) return VkRaiseStatus(status);
        PendingItems &= ~kHigh;
    }
    if (PendingItems & kColorize) {
        double value = 0.0;
        if (VkIsError(status = ReadNumber("$ImagesColorize", 0.0, &value))) return VkRaiseStatus(status);
        Colorize = value != 0.0;
        PendingItems &= ~kColorize;
    }
    if (PendingItems & kPicture) {
        ImageName = VkString();
        // Only the first entry of the list is used; with no entries the name stays empty.
        const std::uint16_t n = zphItemGetTextListCount(GetNoteHandle(), "$ImageNames");
        if (n > 0) {
            char buffer[1024] = {};
            zphItemGetTextListEntry(GetNoteHandle(), "$ImageNames", 0, buffer, sizeof buffer);
            ImageName = VkString::FromGMBCS(buffer);
        }
        PendingItems &= ~kPicture;
    }
    return 0;
}

VKSTATUS VkImageResourceBody::WriteProperties() {
    VKSTATUS status = VkDesignNoteBody::WriteProperties();
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (PendingItems & kWide) {
        if (VkIsError(status = WriteNumber("$ImagesWide", ImagesWide, ZITEM_SUMMARY))) return VkRaiseStatus(status);
        PendingItems &= ~kWide;
    }
    if (PendingItems & kHigh) {
        if (VkIsError(status = WriteNumber("$ImagesHigh", ImagesHigh, ZITEM_SUMMARY))) return VkRaiseStatus(status);
        PendingItems &= ~kHigh;
    }
    if (PendingItems & kColorize) {
        if (VkIsError(status = WriteNumber("$ImagesColorize", Colorize ? 1.0 : 0.0, ZITEM_SUMMARY)))
            return VkRaiseStatus(status);
        PendingItems &= ~kColorize;
    }
    if (PendingItems & kPicture) {
        // A pending picture is imported afresh, with ImageName taken as the path of the file.
        if (VkIsError(status = ImportImageFile(ImageName))) return VkRaiseStatus(status);
        PendingItems &= ~kPicture;
    }
    return 0;
}

VKSTATUS VkImageResourceBody::Save(std::uint32_t flags) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    // Pending properties have to reach the note before the base class saves it.
    VKSTATUS status = WriteProperties();
    if (VkIsError(status)) return VkRaiseStatus(status);
    return VkDesignNoteBody::Save(flags);
}

void VkImageResourceBody::SetColorize(int on) {
    if (!IsOpen()) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    // Only 1 switches it on; other nonzero values count as off.
    Colorize = on == 1;
    VKSTATUS status;
    {
        // The block ends this scope before the status is tested, so the throw below happens
        // outside it.
        VkThrowModeScope quiet(false);
        status = WriteNumber("$ImagesColorize", Colorize ? 1.0 : 0.0, ZITEM_SIGN | ZITEM_SUMMARY);
    }
    if (VkIsError(status)) VkThrowStatus(status);
}

// Writes the item at once and leaves PendingItems alone. The setters add ZITEM_SIGN, while a flush
// through WriteProperties passes ZITEM_SUMMARY only.
VKSTATUS VkImageResourceBody::SetImagesWide(std::uint32_t n) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    ImagesWide = n;
    return WriteNumber("$ImagesWide", ImagesWide, ZITEM_SIGN | ZITEM_SUMMARY);
}

VKSTATUS VkImageResourceBody::SetImagesHigh(std::uint32_t n) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    ImagesHigh = n;
    return WriteNumber("$ImagesHigh", ImagesHigh, ZITEM_SIGN | ZITEM_SUMMARY);
}

VKSTATUS VkImageResourceBody::WriteImageName(const VkString& name) {
    const std::string list = VkTextListValue({textOf(name)});
    return CreateItem(VkString::FromGMBCS("$ImageNames"), ZTYPE_TEXT_LIST, list.data(), std::uint32_t(list.size()),
                      0x0008, kReplace, nullptr);
}

// Replaces "$ImageData" first, then appends the picture, then writes the name; each step runs only
// if the one before succeeded, and ImageName changes last. A null picture leaves the new item
// without content but still sets the name.
VKSTATUS VkImageResourceBody::SetImageData(const VkString& name, const VkRTObject& picture) {
    if (!IsOpen()) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    VkRichText data;
    VKSTATUS status = CreateItem(VkString::FromGMBCS("$ImageData"), &data, 0, kReplace);
    if (VkIsError(status)) return VkRaiseStatus(status);
    VkRTContainer root = data.GetContainer();
    if (!picture.IsNull()) status = root.Append(picture);
    if (!VkIsError(status)) status = WriteImageName(name);
    if (!VkIsError(status)) ImageName = name;
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

VKSTATUS VkImageResourceBody::ImportImageFile(const VkString& path) {
    if (!IsOpen()) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    if (path.GetByteCount() == 0) return VkRaiseStatus(VKERR_NULL_STRING);
    const std::string file = textOf(VkExtractFileName(path));
    // The dot must be fourth from the end, so "a.gif" passes and "photo.jpeg" is refused before
    // the file is opened.
    if (file.size() < 4 || file[file.size() - 4] != '.') return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const VkString extension = VkString::FromGMBCS(file.substr(file.size() - 3).c_str());
    std::uint16_t imageType = 0;
    // File names carry their extension in either case.
    auto is = [&](const char* known) { return VkStringCompare(extension, VkString(known), ZCMP_IGNORE_CASE) == 0; };
    if (is("GIF")) imageType = 1;
    else if (is("JPG")) imageType = 2;
    else if (is("BMP")) return VkRaiseStatus(VKERR_BMP_NOT_SUPPORTED);
    else return VkRaiseStatus(VKERR_FORMAT_NOT_SUPPORTED);

    VkFile input(path);
    VKSTATUS status = input.Open(0);
    if (VkIsError(status)) return VkRaiseStatus(status);
    std::uint32_t size = 0;
    status = input.GetSize(&size);
    if (!VkIsError(status)) status = input.Seek(0, SEEK_SET);
    if (!VkIsError(status) && size == 0) status = VKERR_INVALID_PARAMETER;
    if (VkIsError(status)) {
        input.Close();
        return VkRaiseStatus(status);
    }
    // Rounds up: 25000 bytes make 2 full segments of 10240 and a third of 4520.
    const std::uint32_t segments = size / kSegmentSize + (size % kSegmentSize ? 1 : 0);

    VkRTObject picture;
    // plainRecord reports failure by throwing; catching it here lets control reach the Close below
    // and return a status.
    try {
        unsigned char graphic[28] = {};
        put16(graphic, 0x0099);
        put32(graphic + 2, zphOdsLength(166));
        graphic[24] = 1;
        picture.SetBody(new VkGraphicBody(graphic, sizeof graphic));
        auto* body = dynamic_cast<VkRTBaseContainerBody*>(picture.GetRTObjectBody());
        unsigned char header[28] = {};
        put16(header, 0x007D);
        put32(header + 2, sizeof header);
        put16(header + 6, imageType);
        put32(header + 12, size);
        put32(header + 16, segments);
        status = body->AddChild(plainRecord(0x007D, kImageHeaderType, header, sizeof header));
        std::vector<unsigned char> segment;
        for (std::uint32_t i = 0; i < segments && !VkIsError(status); ++i) {
            const std::uint32_t count = std::min(kSegmentSize, size - i * kSegmentSize);
            const std::uint32_t evenSize = (count + 1u) & ~1u;
            // Ten header bytes come before the data, and the zero fill gives an odd-sized last
            // segment its pad byte.
            segment.assign(10 + evenSize, 0);
            status = input.Read(count, segment.data() + 10);
            if (VkIsError(status)) break;
            put16(segment.data(), 0x007C);
            put32(segment.data() + 2, 10 + evenSize);
            // The true byte count and the padded one are both stored, for example 4521 and 4522.
            // Neither exceeds kSegmentSize, so 16 bits hold them.
            put16(segment.data() + 6, std::uint16_t(count));
            put16(segment.data() + 8, std::uint16_t(evenSize));
            status =
                body->AddChild(plainRecord(0x007C, kImageSegmentType, segment.data(), std::uint32_t(segment.size())));
        }
    } catch (VKSTATUS thrown) {
        status = thrown;
    }
    input.Close();
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Only the file name is stored, without the folder part of the path.
    return SetImageData(VkString::FromGMBCS(file.c_str()), picture);
}

VKSTATUS VkCreateImageResource(VkDatabase* database, const VkString& name, const VkString& path, VkImageResource* out) {
    if (!database || database->IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (name.GetByteCount() == 0) return VkRaiseStatus(VKERR_NULL_STRING);
    VKSTATUS status = 0;
    auto* body = new VkImageResourceBody(database->GetDatabaseBody(), name, &status);
    // The handle takes the body before the status is tested, so the early returns below need no
    // cleanup of their own.
    VkNote hold;
    hold = body;
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (path.GetByteCount()) status = body->ImportImageFile(path);
    // A failed import skips the save; an empty path saves the resource without a picture.
    if (!VkIsError(status)) status = body->Save(0);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Set only after a successful save, so on failure the caller's handle is unchanged.
    if (out) out->VkNote::operator=(body);
    return 0;
}
