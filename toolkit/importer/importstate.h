#pragma once
// The containers of one import run (not installed): note keys with their placeholder
// universal ids, the map from imported to new universal ids, and the notes whose links
// are rewritten at the end of the run.

#include <cstdint>
#include <list>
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

class PymUnidMap {
public:
    // Kept only when the two differ and neither is all zero; a later pair for the same
    // old id is found first.
    void addUnidPair(const ZUNID* oldUnid, const ZUNID* newUnid);
    const ZUNID* find(const ZUNID& oldUnid) const;
    std::uint32_t count() const { return mCount; }

private:
    struct Pair {
        ZUNID oldUnid;
        ZUNID newUnid;
    };
    std::list<Pair> mPairs;
    std::uint32_t mCount = 0;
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
