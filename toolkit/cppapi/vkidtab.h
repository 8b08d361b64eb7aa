#pragma once
// VkIDTable: one ID table of the C interface, a set of note IDs of one database in
// ascending order, with indexed access that is fast for forward and backward walks.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkcommon.h"

// The table header as the C interface writes it at the start of the table memory.
#pragma pack(push, 1)
struct VkIDTableHeader {
    std::uint32_t Step;
    std::uint16_t Reserved;
    std::uint16_t RunCount;
    std::uint16_t Flags;
};
#pragma pack(pop)

class VkNoteBody;

class PVO_EXPORT VkIDTable : public VkBody {
public:
    // Takes ownership of the C-interface table.
    explicit VkIDTable(ZIDTABLE handle);
    ~VkIDTable() override;
    VkIDTable(const VkIDTable&) = delete;
    VkIDTable& operator=(const VkIDTable&) = delete;

    // Destroys the C-interface table; a second Close answers 0xD0000131.
    VKSTATUS Close() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_IDTABLE; }

    virtual VKSTATUS InsertTable(ZIDTABLE other);
    virtual VKSTATUS Insert(ZNOTEID id);
    virtual bool IsPresent(ZNOTEID id);
    // The caller must not change the table through the handle.
    virtual ZIDTABLE GetHandle();
    // The ID at a position in ascending order; 0xC000001D past the end.
    virtual ZNOTEID operator[](std::uint32_t position);
    virtual std::uint32_t GetCount() const;
    virtual VKSTATUS DeleteTable(ZIDTABLE other);
    virtual VKSTATUS Delete(ZNOTEID id);
    virtual VKSTATUS DeleteAll();

    bool IsClosed() const { return Closed; }

    // The note bodies opened through note handles taken from arrays on this table, so
    // that a second handle for the same note shares the open body. Registering counts
    // the body; unregistering releases it (0xD000012F when it is not registered).
    virtual VKSTATUS RegisterNoteBody(VkNoteBody* body);
    virtual VkNoteBody* FindNoteBody(ZNOTEID id) const;
    virtual VKSTATUS UnregisterNoteBody(VkNoteBody* body);

private:
    void Refresh();
    void Unlock();
    VKSTATUS Changed(ZSTATUS status);
    void RequireOpen() const;

    bool Closed = false;
    ZNOTEID ScanID = 0;
    std::uint32_t CurrentIndex = 0;
    bool ScanForm = false;
    std::uint32_t IDCount = 0;
    ZIDTABLE Handle = 0;
    void* LockedTable = nullptr;
    VkIDTableHeader Header{};
    // The IDs in order, read by one scan when indexed access first needs them after a change.
    std::vector<ZNOTEID> Scanned;
    bool ScannedValid = false;
    // Registration order; the first entry of an ID is the one found.
    std::vector<std::pair<ZNOTEID, VkNoteBody*>> OpenNoteBodies;
};
