#pragma once
// Applet resources (Java files attached to a design note), script libraries, outlines and
// navigators: design-note bodies that add little beyond their note-type check and save.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/design/desnoteb.h"

class VkText;

inline constexpr VKSTATUS VKERR_SCRIPT_LIBRARY_EXISTS = 0xC00000A0u;

// A design-note body of one design type over an existing note; a note of another
// design type is refused with 0xC0000042.
class PVO_EXPORT VkResourceNoteBody : public VkDesignNoteBody {
public:
    VkResourceNoteBody(VkDatabaseBody* database, ZNOTEHANDLE note, std::uint32_t designType, VKSTATUS* status);
    VKSTATUS Save(std::uint32_t flags) override;
};

class PVO_EXPORT VkAppletResourceBody : public VkResourceNoteBody {
public:
    enum : std::uint32_t { kKeep = 0, kAttach = 1, kRemove = 2 };
    struct FileEntry {
        VkString Name;
        std::uint32_t State = kKeep;
    };

    VkAppletResourceBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status);
    VKCLASSID GetClassID() const override { return VKCLASSID_APPLETRESOURCEBODY; }
    void SetPropertiesPending(bool on) override;
    VKSTATUS ReadProperties() override;
    VKSTATUS WriteProperties() override;

    VKSTATUS GetFileNames(VkText* out) const;
    // A file name joined to the base path; names that would leave the base folder are
    // refused (0xC000001B).
    VKSTATUS AddFile(const VkString& name);
    VKSTATUS RemoveFile(const VkString& name);
    void SetBasePath(const VkString& path) { BasePath = path; }
    const VkString& GetBasePath() const { return BasePath; }
    const std::vector<FileEntry>& GetFiles() const { return JavaFiles; }

    // Whether a file name stays inside the folder it is joined to.
    static bool IsContainedFileName(const std::string& name);

private:
    std::vector<FileEntry> JavaFiles;
    VkString BasePath;
    std::uint32_t PendingItems = 0;
};

class PVO_EXPORT VkScriptLibraryBody : public VkResourceNoteBody {
public:
    VkScriptLibraryBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status);
    VKCLASSID GetClassID() const override { return VKCLASSID_SCRIPTLIBRARYBODY; }
    VKSCRIPTLIBRARYTYPE GetLibraryType();
    // Refuses a note without the library letter (0xC0000026) and a second library of the
    // same name and type in the database (0xC00000A0).
    VKSTATUS Save(std::uint32_t flags) override;

private:
    // The letters of "$Flags" as the note holds them now.
    ZSTATUS storedLetters(std::string* letters);
};

class PVO_EXPORT VkOutlineBody : public VkResourceNoteBody {
public:
    VkOutlineBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status);
    VKCLASSID GetClassID() const override { return VKCLASSID_OUTLINEBODY; }
};

class PVO_EXPORT VkNavigatorBody : public VkResourceNoteBody {
public:
    VkNavigatorBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status);
    VKCLASSID GetClassID() const override { return VKCLASSID_NAVIGATORBODY; }
};
