// The database's views and folders: creating them (with the cascade parents the C
// interface adds), finding them by name, and deleting a folder with its contents.

#include <string>
#include <vector>

#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vkview.h"

namespace {

// Made at each use: a kept string would be an object of the layer that its end deletes.
VkString viewPattern() { return VkString::FromGMBCS("-G40"); }

// "A\B\C" gives "A" and "A\B".
std::vector<std::string> cascadeParents(const std::string& name) {
    std::vector<std::string> parents;
    for (std::size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 1))
        parents.push_back(name.substr(0, at));
    return parents;
}

VkString stringOf(const std::string& s) { return VkString::FromGMBCS(s.c_str(), static_cast<std::uint32_t>(s.size())); }

}  // namespace

// The C interface's create, with the checks before it and the parents it made removed.
VKSTATUS VkDatabaseBody::CreateViewNote(const VkString& name, std::uint32_t sharing, std::uint32_t* id) {
    if (!DatabaseHandle) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (name.GetByteCount() > 129) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    if (sharing > 1) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::string text = name.IsNull() ? std::string() : std::string(name.GetTextPtr(), name.GetByteCount());
    std::vector<std::string> parents = cascadeParents(text);
    std::vector<bool> existed;
    for (const std::string& parent : parents)
        existed.push_back(HasDesignNote(stringOf(parent), VKDESIGN_VIEW_FOLDER, viewPattern()));
    ZSTATUS s = zphViewCreate(DatabaseHandle, DatabaseHandle, 0, 0, text.data(),
                              static_cast<std::uint16_t>(text.size()), static_cast<std::uint16_t>(sharing), 0, id);
    // The parents the C interface made are not the caller's.
    for (std::size_t i = 0; i < parents.size(); ++i)
        if (!existed[i] && HasDesignNote(stringOf(parents[i]), VKDESIGN_VIEW_FOLDER, viewPattern())) {
            VkThrowModeScope off(false);
            try {
                DeleteDesignNote(stringOf(parents[i]), VKDESIGN_VIEW_FOLDER, viewPattern());
            } catch (VKSTATUS) {
                // A parent that cannot go stays; the view itself is made.
            }
        }
    if (ZERR(s) == ZERR_VIEW_EXISTS) return VkRaiseStatus(VKERR_VIEW_EXISTS);
    if (s) return VkRaiseStatus(ZERR(s));
    return 0;
}

VKSTATUS VkDatabaseBody::CreateView(const VkString& name, std::uint32_t sharing, VkViewFolder* view) {
    std::uint32_t id = 0;
    if (VKSTATUS s = CreateViewNote(name, sharing, &id)) return s;
    // The C interface stores a folder; a view loses the folder's marks.
    VkDatabase self;
    self = this;
    VkViewFolder local;
    VkViewFolder* target = view ? view : &local;
    VKSTATUS status = 0;
    {
        VkThrowModeScope off(false);
        try {
            target->Assign(&self, id);
            status = target->Open(VKVFOPENFLAGS_DESIGN_ONLY);
            if (status == 0) status = target->GetViewFolderBody()->MakeView();
            if (status == 0 && !view) status = target->Save(0);
        } catch (VKSTATUS thrown) {
            status = thrown;
        }
    }
    if (status) {
        if (target->GetViewFolderBody()) target->GetViewFolderBody()->SetDeleteOnClose(true);
        target->Close();
        zphNoteDelete(DatabaseHandle, id, GetUpdateFlags());
        return VkRaiseStatus(status);
    }
    if (view) target->GetViewFolderBody()->SetDeleteOnClose(true);
    else local.Close();
    return 0;
}

VKSTATUS VkDatabaseBody::CreateFolder(const VkString& name, std::uint32_t sharing, VkViewFolder* folder) {
    std::uint32_t id = 0;
    if (VKSTATUS s = CreateViewNote(name, sharing, &id)) return s;
    VkDatabase self;
    self = this;
    VkViewFolder local;
    VKSTATUS status = 0;
    {
        VkThrowModeScope off(false);
        try {
            local.Assign(&self, id);
            status = local.Open(VKVFOPENFLAGS_DESIGN_ONLY);
            if (status == 0 && !local.GetViewFolderBody()) status = VKERR_NOT_INITIALIZED_OBJECT;
            if (status == 0) {
                local.GetViewFolderBody()->MakeFolder();
                status = local.Save(0);
            }
            if (status == 0) {
                local.GetViewFolderBody()->SetDeleteOnClose(true);
                if (folder) {
                    *folder = local;
                } else {
                    status = local.Save(0);
                    if (status == 0) status = local.Close();
                }
            }
        } catch (VKSTATUS thrown) {
            status = thrown;
        }
    }
    if (status) {
        local.Close();
        return VkRaiseStatus(status);
    }
    return 0;
}

// ---- The handle ----------------------------------------------------------------------

VKSTATUS VkDatabase::GetViewFolder(const VkString& name, VkNote* view) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->GetDesignNote(name, VKDESIGN_VIEW_FOLDER, view, viewPattern());
}

VKSTATUS VkDatabase::CreateView(const VkString& name, std::uint32_t sharing, VkViewFolder* view) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->CreateView(name, sharing, view);
}

VKSTATUS VkDatabase::CreateFolder(const VkString& name, std::uint32_t sharing, VkViewFolder* folder) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->CreateFolder(name, sharing, folder);
}
