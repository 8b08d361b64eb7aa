#pragma once
// Access control lists and privilege sets as in-memory objects. Nothing
// reaches the store before the authorization management adds or updates them,
// and the setters never check (working copies named "TempAcl" with code -1
// are valid in memory).

#include "platform/connector/rzbase.h"

class PVO_EXPORT RzPrivilegeSetJop : public RzObject {
public:
    // Empty, code 0; copies take the privileges too.
    RzPrivilegeSetJop();
    RzPrivilegeSetJop(const RzPrivilegeSetJop& other);
    RzPrivilegeSetJop& operator=(const RzPrivilegeSetJop& other);
    ~RzPrivilegeSetJop() override;

    // Name, code (the store gives it on add) and description, copied in and out unchecked.
    RzString getName() const { return name_; }
    void setName(const RzString& name) { name_ = name; }
    std::int32_t getCode() const { return code_; }
    void setCode(std::int32_t code) { code_ = code; }
    RzString getDescription() const { return description_; }
    void setDescription(const RzString& description) { description_ = description; }

    // New array in stored order (caller delete[]s it); null when the set is empty.
    RzString* getPrivilegeNames(std::int32_t& count) const;
    // Throws error id 3767 when the name is not in the set.
    void removePrivilege(const RzString& name);
    // Unknown names are refused only when stored; a name already present: no effect.
    void addPrivilege(const RzString& name);
    bool hasPrivilege(const RzString& name) const;
    const std::vector<std::string>& privileges() const { return privileges_; }

    RzPrivilegeSetJop* copy() const override;

private:
    RzString name_, description_;
    std::int32_t code_ = 0;
    std::vector<std::string> privileges_;
};

// Entry kinds.
constexpr std::int16_t RZ_ENTRY_USER = 0;
constexpr std::int16_t RZ_ENTRY_GROUP = 1;
constexpr std::int16_t RZ_ENTRY_PUBLIC = 3;

class PVO_EXPORT RzACLData : public RzObject {
public:
    // A user entry without a name and with an empty privilege set.
    RzACLData();
    RzACLData(const RzACLData& other);
    RzACLData& operator=(const RzACLData& other);
    ~RzACLData() override;

    // The user's or group's name and the entry kind (RZ_ENTRY_...), copied in and out.
    RzString getUserName() const { return userName_; }
    void setUserName(const RzString& name) { userName_ = name; }
    std::int16_t getEntryKind() const { return kind_; }
    void setEntryKind(std::int16_t kind) { kind_ = kind; }
    RzPrivilegeSetJop* getPrivilegeSet() { return &privilegeSet_; }  // owned by the entry
    const RzPrivilegeSetJop* getPrivilegeSet() const { return &privilegeSet_; }
    void setPrivilegeSet(const RzPrivilegeSetJop& set) { privilegeSet_ = set; }  // copied

    RzACLData* copy() const override;

private:
    RzString userName_;
    std::int16_t kind_ = RZ_ENTRY_USER;
    RzPrivilegeSetJop privilegeSet_;
};

class PVO_EXPORT RzAccessControlListJop : public RzObject {
public:
    // Empty, code 0; copies take copies of the entries.
    RzAccessControlListJop();
    RzAccessControlListJop(const RzAccessControlListJop& other);
    RzAccessControlListJop& operator=(const RzAccessControlListJop& other);
    ~RzAccessControlListJop() override;

    // Name, code (the store gives it on add) and description, copied in and out unchecked.
    RzString getName() const { return name_; }
    void setName(const RzString& name) { name_ = name; }
    std::int32_t getCode() const { return code_; }
    void setCode(std::int32_t code) { code_ = code; }
    RzString getDescription() const { return description_; }
    void setDescription(const RzString& description) { description_ = description; }

    // The entries (RzACLData) in order of adding, owned by the ACL; null when there is none.
    rzCollection* getEntries();
    const rzCollection* getEntries() const;
    // New array of the entries' user and group names (caller delete[]s it); null when none.
    RzString* getUserNames(std::int32_t& count) const;
    // Appends a copy; a second entry with the same name and kind throws 7043.
    void addEntry(const RzACLData& entry);

    RzAccessControlListJop* copy() const override;

private:
    RzString name_, description_;
    std::int32_t code_ = 0;
    rzCollection entries_;
};
