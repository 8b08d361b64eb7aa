#pragma once
// Image resources: a design note holding one picture ("$ImageData", rich text) imported
// from a GIF or JPEG file or handed over as a picture object, its file name and how it is
// cut into tiles.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/design/desnoteb.h"
#include "toolkit/richtext/vkgraphic.h"
#include "toolkit/richtext/vkrtobj.h"

inline constexpr VKSTATUS VKERR_BMP_NOT_SUPPORTED = 0xC0000060u;

class PVO_EXPORT VkImageResourceBody : public VkDesignNoteBody {
public:
    enum : std::uint32_t { kPicture = 0x1, kColorize = 0x2, kWide = 0x4, kHigh = 0x8 };
    static constexpr std::uint32_t kSegmentSize = 10240;

    // A new image resource of the name.
    VkImageResourceBody(VkDatabaseBody* database, const VkString& name, VKSTATUS* status);
    // An existing one over an open note.
    VkImageResourceBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status);

    VKCLASSID GetClassID() const override { return VKCLASSID_IMAGERESOURCEBODY; }
    VKSTATUS Save(std::uint32_t flags) override;
    void SetPropertiesPending(bool on) override;
    VKSTATUS ReadProperties() override;
    VKSTATUS WriteProperties() override;

    void SetColorize(int on);
    VKSTATUS SetImagesWide(std::uint32_t n);
    VKSTATUS SetImagesHigh(std::uint32_t n);
    VKSTATUS SetImageData(const VkString& name, const VkRTObject& picture);
    VKSTATUS ImportImageFile(const VkString& path);

    const VkString& GetImageName() const { return ImageName; }
    bool GetColorize() const { return Colorize != 0; }
    double GetImagesWide() const { return ImagesWide; }
    double GetImagesHigh() const { return ImagesHigh; }

private:
    VKSTATUS WriteNumber(const char* item, double value, std::uint16_t itemFlags);
    VKSTATUS ReadNumber(const char* item, double fallback, double* out);
    VKSTATUS WriteImageName(const VkString& name);

    VkString ImageName;
    std::uint32_t Colorize = 0;
    double ImagesWide = 1.0;
    double ImagesHigh = 1.0;
    std::uint32_t PendingItems = 0;
};

// Creates an image resource of the name, imports the file when a path is given, and
// saves it; out receives the note.
PVO_EXPORT VKSTATUS VkCreateImageResource(VkDatabase* database, const VkString& name, const VkString& path,
                                          VkImageResource* out);
