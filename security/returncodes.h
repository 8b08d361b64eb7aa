#pragma once
// Return codes of the security synchronisation: 0 success, a positive code for
// a condition that ends the work without an error, a negative code for a
// failure. One block of hundreds per class.

#include <cstdint>

namespace pvosec::rc {

inline constexpr std::int32_t Ok = 0;
inline constexpr std::int32_t ConnectorFailure = -1;  // row inserts and deletes, privilege removals, record ids

// Positive conditions shared by several classes.
inline constexpr std::int32_t NothingGiven = 1;  // null item, no ACL or privilege set, no attribute, no row to delete

// RzPvoSecurity
inline constexpr std::int32_t NotDeclared = 101;
inline constexpr std::int32_t NoEntryCollection = 102;
inline constexpr std::int32_t ItemInfoFailed = -102;
inline constexpr std::int32_t TransactionFailed = -103;
inline constexpr std::int32_t SourceAclMissing = -105;  // an ACL the work needs is not in the repository
inline constexpr std::int32_t GenPrivSetsFailed = -106;
inline constexpr std::int32_t SetItemAclFailed = -107;
inline constexpr std::int32_t RecordIdsFailed = -108;
inline constexpr std::int32_t ItemTypeDefaultsFailed = -109;

// RzPvoAcl
inline constexpr std::int32_t AclCombineNothing = 201;
inline constexpr std::int32_t AclIsExistFailed = -201;
inline constexpr std::int32_t AclModifyFailed = -204;
inline constexpr std::int32_t AclPrivSetsFailed = -205;

// RzPvoPrivSet
inline constexpr std::int32_t PrivSetIsExistFailed = -301;
inline constexpr std::int32_t PrivSetCreateFailed = -302;
inline constexpr std::int32_t PrivSetDeleteFailed = -303;
inline constexpr std::int32_t NoPrivsMissing = -304;

// RzPvoAclTable
inline constexpr std::int32_t TableNoEntryCollection = 401;
inline constexpr std::int32_t TableNoRow = 402;
inline constexpr std::int32_t TableCreateFailed = -401;
inline constexpr std::int32_t TableDeleteFailed = -402;
inline constexpr std::int32_t TableQueryFailed = -403;
inline constexpr std::int32_t TableMoreThanOneRow = -405;
inline constexpr std::int32_t TableInfoUpdateFailed = -406;
inline constexpr std::int32_t TableCountBelowZero = -407;
inline constexpr std::int32_t TableInfoReadFailed = -408;
inline constexpr std::int32_t TableItemReadFailed = -412;
inline constexpr std::int32_t TableItemInsertFailed = -413;
inline constexpr std::int32_t TableItemDeleteFailed = -414;
inline constexpr std::int32_t TableItemUpdateFailed = -415;

// RzPvoQzAcl
inline constexpr std::int32_t NoAclList = 501;
inline constexpr std::int32_t ItemAclFailed = -501;
inline constexpr std::int32_t ItemTypeAclFailed = -502;
inline constexpr std::int32_t QzIsExistFailed = -503;
inline constexpr std::int32_t QzCreateFailed = -504;
inline constexpr std::int32_t QzDeleteFailed = -505;
inline constexpr std::int32_t QzGetAclFailed = -506;

// RzPvoQvrAcl
inline constexpr std::int32_t NoPermission = 601;
inline constexpr std::int32_t NoRecordGiven = -601;

}  // namespace pvosec::rc
