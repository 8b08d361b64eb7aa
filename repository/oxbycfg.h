#pragma once
// The installation's configuration, kept in the repository as one item of
// type "Pvoconfig" (key "SystemConfig") with eleven "key#@#value" entries.
// The three passwords are stored sealed with the installation key; the record
// in memory always holds them plain.

#include <cstdint>

#include "platform/connector/rz.h"
#include "platform/export.h"

struct PVO_EXPORT OxbycfgInfo_t {
    RzString LibSer;   // repository library server: first part of integration names
    RzString MolHost;  // records-server host name, for display
    RzString MolDB;    // records-server data source
    RzString MolPwd;   // password of the records server's "administrator"
    RzString MolURL;   // records web client base address
    RzString MolSURL;  // records web services base address
    std::int32_t MolORB = 0;
    std::int32_t HostID = 0;  // records-server id of the host application
    RzString HostPW;          // host application password
    RzString Outlook;         // item type for filed e-mail
    RzString PvoPwd;          // password of the repository account "pvoadmin"
};

PVO_EXPORT int GetOxbycfgInfo(RzDatastoreJop* datastore, OxbycfgInfo_t& info);
PVO_EXPORT int SetOxbycfgInfo(RzDatastoreJop* datastore, OxbycfgInfo_t& info);
PVO_EXPORT int CleanOxbycfgInfo(RzDatastoreJop* datastore);

namespace kintrel {
// The new, unstored root object of a configuration item, or null.
PVO_EXPORT RzDDO* CreateOxbycfgDDO(RzDatastoreJop* datastore, const OxbycfgInfo_t& info);
}  // namespace kintrel
