#pragma once
// The containers of one import run (not installed): note keys with their placeholder
// universal ids, the map from imported to new universal ids, and the notes whose links
// are rewritten at the end of the run.

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "platform/zephrin/zephrin.h"

class PymKeyMap {
public:
    // The key's placeholder for the note being begun; null when an earlier note of the
    // run defined it.
    const ZUNID* addKey(const std::u16string& key);
    // The placeholder of a key used as a reference; an unknown key gets one.
    const ZUNID* mapKey(const std::u16string& key);

private:
    struct Entry {
        std::u16string key;
        ZUNID placeholder;
        bool defined;
    };
    Entry& find(const std::u16string& key, bool* made);
    std::list<Entry> mEntries;
    std::uint32_t mSerial = 0;
};

// Universal ids in the order file high word, file low word, note high word, note low word.
struct PymUnidLess {
    bool operator()(const ZUNID& a, const ZUNID& b) const {
        if (a.fileHigh != b.fileHigh) return a.fileHigh < b.fileHigh;
        if (a.fileLow != b.fileLow) return a.fileLow < b.fileLow;
        if (a.note.date != b.note.date) return a.note.date < b.note.date;
        return a.note.time < b.note.time;
    }
};

class PymUnidMap {
public:
    // Kept only when the two differ and neither is all zero; a later pair for the same
    // old id replaces the earlier one.
    void addUnidPair(const ZUNID* oldUnid, const ZUNID* newUnid);
    const ZUNID* find(const ZUNID& oldUnid) const;
    std::uint32_t count() const { return mCount; }
    // The replica id (8 bytes, copied) of the database the file's universal ids belong to,
    // as its "databaseinfo" gives it; null until given.
    void setFileReplica(const std::uint8_t* id);
    const std::uint8_t* fileReplica() const { return mHasFileReplica ? mFileReplica : nullptr; }

private:
    // Ordered, so that a run of many notes does not search a list for each one.
    std::map<ZUNID, ZUNID, PymUnidLess> mPairs;
    std::uint32_t mCount = 0;
    std::uint8_t mFileReplica[8] = {};
    bool mHasFileReplica = false;
};

class PymNoteList {
public:
    PymNoteList() = default;
    ~PymNoteList();
    PymNoteList(const PymNoteList&) = delete;
    PymNoteList& operator=(const PymNoteList&) = delete;
    bool add(std::uint32_t noteId);
    std::uint32_t count() const { return mCount; }
    std::uint32_t getFirstNoteID();
    std::uint32_t getNextNoteID();

private:
    ZIDTABLE mTable = 0;
    std::uint32_t mCount = 0;
    bool mScanning = false;
};

bool PymUnidIsZero(const ZUNID& unid);
bool PymUnidEqual(const ZUNID& a, const ZUNID& b);
