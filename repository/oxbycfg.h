#pragma once
// The installation's configuration, kept in the repository as one item of
// type "Pvoconfig" (key "SystemConfig") with eleven "key#@#value" entries.
// The three passwords are stored sealed with the installation key; the record
// in memory always holds them plain.

#include <cstdint>
#include <functional>
#include <string>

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

// Reads the item into the caller's record, stores the record (creating the item, or replacing
// its entries; -1 when there are several), or deletes the item. The datastore is borrowed and
// connected. 0, or -1 for a failure (traced), a missing item or a null datastore.
PVO_EXPORT int GetOxbycfgInfo(RzDatastoreJop* datastore, OxbycfgInfo_t& info);
PVO_EXPORT int SetOxbycfgInfo(RzDatastoreJop* datastore, OxbycfgInfo_t& info);
PVO_EXPORT int CleanOxbycfgInfo(RzDatastoreJop* datastore);

namespace kintrel {
// The new, unstored root object of a configuration item, or null.
PVO_EXPORT RzDDO* CreateOxbycfgDDO(RzDatastoreJop* datastore, const OxbycfgInfo_t& info);

// How a read of the configuration item went: read whole; no item; an item whose passwords do
// not open with the key file in use (sealed with another key file, which is not a missing item);
// the repository failed, so what is stored is not known; or a damaged item (entries missing,
// repeated, unknown, without separator or empty, a number out of range), of which every entry
// that reads is given.
enum class OxbycfgRead { Read, Missing, Sealed, Failed, Damaged };
// GetOxbycfgInfo with the reason of a failure; `defect` (when given) says what is damaged, or for
// a sealed item why its seal did not open (the key file's failure, or that the value does not
// authenticate under this key).
PVO_EXPORT OxbycfgRead ReadOxbycfgInfo(RzDatastoreJop* datastore, OxbycfgInfo_t& info, std::string* defect = nullptr);

// What a change may replace.
struct OxbycfgUpdate {
    bool replaceSealed = false;   // an item sealed with another key file
    bool replaceDamaged = false;  // a damaged item, by the entries that still read
    bool expectItem = false;      // the caller read an item: none now is a removal since (-5)
};
// Changes the stored configuration in one repository transaction: the item as it is stored now
// is read (not the cache), `change` is applied to it and the result takes its place; with no
// item, `change` is applied to `info` as it is given. 0 with `info` holding what was stored; else
// `info` is unchanged, nothing was stored and `why` says why: -3 when the item is sealed with
// another key file, -4 when it is damaged, -5 when `how.expectItem` and there is none, -2 when it
// could not be read, -1 when the result could not be stored, -6 when the repository's disk is
// full (then `why` is the user's text naming the store file).
PVO_EXPORT int UpdateOxbycfgInfo(RzDatastoreJop* datastore, const std::function<void(OxbycfgInfo_t&)>& change,
                                 OxbycfgInfo_t& info, std::string& why, const OxbycfgUpdate& how = {});
}  // namespace kintrel
