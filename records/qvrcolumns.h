#pragma once
// The columns of the e-mail record definition that the mail filing and the
// profile component fill in: the engine's sample structure defines them, the
// filing's attribute text names them, and they are the profile component's
// defaults when FieldMapping.xml names no other.

namespace qvrcolumns {

inline constexpr char kName[] = "FlPlnCmpntNm";
inline constexpr char kTitle[] = "FlPlnCmpntTtl";
inline constexpr char kFrom[] = "Kv_From";
inline constexpr char kAddressees[] = "Kv_Addressees";
inline constexpr char kOtherRecipients[] = "Kv_OtherRecipients";
inline constexpr char kSentDate[] = "Kv_EmailSentDate";
inline constexpr char kReceivedDate[] = "Kv_EmailReceivedDate";

// The mail's own columns, in the order the filing writes them.
inline constexpr const char* kMailColumns[] = {kFrom, kAddressees, kOtherRecipients, kSentDate, kReceivedDate};

}  // namespace qvrcolumns
