#pragma once
// The records server's permissions on the records of a declared item: one
// pair per user or group, merged over all the item's records.

#include "platform/connector/rzacl.h"
#include "platform/export.h"

#include <cstdint>
#include <vector>

class Qvrinterfaces;
class RzDatastoreJop;

class PVO_EXPORT QvrPermPair {
public:
    // name: the user's or group's name (copied); userKind: 1 user, 2 group, else public;
    // policy: the records server's policy id; the three flags as the members below.
    QvrPermPair() = default;
    QvrPermPair(const RzString& name, std::int32_t userKind, std::int32_t policy, bool first, bool second, bool third);

    // Takes the values of the other pair, or those given as in the constructor.
    void SetValues(const QvrPermPair& other) { *this = other; }
    void SetValues(const RzString& name, std::int32_t userKind, std::int32_t policy, bool first, bool second,
                   bool third);
    // Merged pairs: flags ORed, the policy no longer one policy (-1).
    void Combine(const QvrPermPair& other);

    // Whether both stand for the same principal: the same kind and the same
    // name (letter case aside, as the repository compares principals).
    bool SamePrincipal(const QvrPermPair& other) const;
    // Whether this is the principal of a repository ACL entry of that kind and name.
    bool Names(std::int16_t entryKind, const RzString& entryName) const;
    // The repository entry kind: user 1 becomes 0, group 2 becomes 1, anything else 3.
    std::int16_t EntryKind() const;

    RzString m_name;
    std::int32_t m_userKind = 0;
    std::int32_t m_policy = 0;
    bool m_first = false;   // bit value 8: keeps the query privileges on the item's ACL
    bool m_second = false;  // bit value 128: keeps them on the parts' ACLs
    bool m_third = false;   // bit value 4: carried, used by no rule
};

class PVO_EXPORT QvrPermSet {
public:
    // The pairs' number.
    int Count() const { return static_cast<int>(m_pairs.size()); }
    // The first pair that names this repository entry, or null.
    const QvrPermPair* Find(std::int16_t entryKind, const RzString& entryName) const;

    std::vector<QvrPermPair> m_pairs;
};

class PVO_EXPORT RzPvoQvrAcl {
public:
    RzPvoQvrAcl() = default;
    virtual ~RzPvoQvrAcl() = default;

    // The permissions of one record; datastore and session are borrowed (session logged in),
    // recordHost is this repository's host id; out is the caller's, filled in. 0, or a code of
    // security/returncodes.h.
    std::int32_t GetQvrAcl(RzDatastoreJop* datastore, Qvrinterfaces* session, std::int32_t recordHost,
                           std::int32_t recordId, QvrPermSet& out);
    // One set per record; 601 when no record gives any permission, -601 when no record is given.
    std::int32_t GetQvrListAcls(RzDatastoreJop* datastore, Qvrinterfaces* session, std::int32_t recordHost,
                                const std::vector<std::int32_t>& recordIds, std::vector<QvrPermSet>& out);
    std::int32_t Combine(const QvrPermSet& a, const QvrPermSet& b, QvrPermSet& out);
    std::int32_t Combine(const std::vector<QvrPermSet>& sets, QvrPermSet& out);
};
