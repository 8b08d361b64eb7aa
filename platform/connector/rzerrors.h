#pragma once
// The connector's error ids, the value of RzException::errorId(): one per exact condition.
// Callers compare with these names; the number ranges give the kind (exceptionId()).

#include <cstdint>

namespace rzerr {

inline constexpr std::uint32_t kLogonRefused = 3011;       // unknown user id or wrong password
inline constexpr std::uint32_t kDataSourceUnknown = 3013;  // or its store cannot be opened
inline constexpr std::uint32_t kAccountDisabled = 6288;
inline constexpr std::uint32_t kPrivilegeNotInSet = 3767;

inline constexpr std::uint32_t kNotConnected = 7001;
inline constexpr std::uint32_t kAlreadyConnected = 7002;
inline constexpr std::uint32_t kInvalidArgument = 7003;
inline constexpr std::uint32_t kBadPid = 7004;  // malformed, or the object is not stored

inline constexpr std::uint32_t kObjectNotFound = 7010;
inline constexpr std::uint32_t kItemTypeNotFound = 7011;
inline constexpr std::uint32_t kIndexOutOfRange = 7012;  // data item id or property index
inline constexpr std::uint32_t kAclNotFound = 7013;
inline constexpr std::uint32_t kPrivilegeSetNotFound = 7014;
inline constexpr std::uint32_t kMimeTypeNotFound = 7015;
inline constexpr std::uint32_t kUserNotFound = 7016;

inline constexpr std::uint32_t kPrivilegeMissing = 7020;
inline constexpr std::uint32_t kAdministratorNeeded = 7021;

inline constexpr std::uint32_t kCheckedOutElsewhere = 7030;
inline constexpr std::uint32_t kNotCheckedOut = 7031;  // by this connection

inline constexpr std::uint32_t kDuplicateName = 7040;
inline constexpr std::uint32_t kAclInUse = 7041;
inline constexpr std::uint32_t kPrivilegeSetInUse = 7042;
inline constexpr std::uint32_t kDuplicateAclEntry = 7043;

inline constexpr std::uint32_t kQuerySyntax = 7050;
inline constexpr std::uint32_t kQueryUnknownName = 7051;  // item type, component type or attribute
inline constexpr std::uint32_t kQueryLiteralType = 7052;  // the literal does not fit the attribute

inline constexpr std::uint32_t kTransactionOpen = 7060;
inline constexpr std::uint32_t kStoreLocked = 7070;  // by another connection

inline constexpr std::uint32_t kStorage = 7080;  // the storage engine failed
inline constexpr std::uint32_t kClientFileUnreadable = 7081;
inline constexpr std::uint32_t kDiskFull = 7082;  // the store could not grow: its disk is full

inline constexpr std::uint32_t kBadValue = 7090;  // cannot be converted or out of range
inline constexpr std::uint32_t kTextTooLong = 7091;
inline constexpr std::uint32_t kInvalidName = 7092;  // or reserved
inline constexpr std::uint32_t kUnknownPrivilege = 7093;
inline constexpr std::uint32_t kReadOnlyProperty = 7094;

}  // namespace rzerr
