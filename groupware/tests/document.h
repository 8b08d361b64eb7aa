#pragma once
// A groupware document for the chain's tests: a stand-in home with a local data
// folder and a server "SRV1", a database in either, and one document whose
// items the test gives.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/zephrin/zephrin.h"
#include "testsupport/tempdir.h"
#include "testsupport/zephrinhome.h"
#include "testsupport/zvalues.h"

namespace gwtest {

struct Item {
    std::string name;
    std::uint16_t type;
    std::string data;  // after the type word
};

inline std::string textList(const std::vector<std::string>& entries) { return testsupport::textListData(entries); }

inline Item text(const std::string& name, const std::string& value) { return {name, ZTYPE_TEXT, value}; }

inline void check(ZSTATUS s, const char* what) {
    if (s != 0) throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(s));
}

class Groupware {
public:
    Groupware() : home_("ServerName=\nServer.SRV1=" + serverDir_.path() + "\n") {
        check(zphInitDir(home_.path().c_str()), "zphInitDir");
    }
    ~Groupware() {
        if (note_) zphNoteClose(note_);
        if (db_) zphDbClose(db_);
        zphTerm();
    }
    Groupware(const Groupware&) = delete;
    Groupware& operator=(const Groupware&) = delete;

    // Makes the database ("file" local, "SRV1::file" on the server) with one document; its note id.
    std::uint32_t document(const std::string& path, const std::vector<Item>& items) {
        check(zphDbCreate(path.c_str(), 0, 1, 0, 0, 0), "zphDbCreate");
        check(zphDbOpen(path.c_str(), &db_), "zphDbOpen");
        check(zphNoteCreate(db_, &note_), "zphNoteCreate");
        std::uint16_t cls = ZNOTE_CLASS_DOCUMENT;
        check(zphNoteSetHeader(note_, ZNOTE_FIELD_CLASS, &cls), "zphNoteSetHeader");
        for (const Item& i : items)
            check(zphItemAppend(note_, ZITEM_SUMMARY, i.name.data(), static_cast<std::uint16_t>(i.name.size()), i.type,
                                i.data.data(), static_cast<std::uint32_t>(i.data.size())),
                  "zphItemAppend");
        check(zphNoteUpdate(note_, 0), "zphNoteUpdate");
        std::uint32_t id = 0;
        check(zphNoteGetHeader(note_, ZNOTE_FIELD_ID, &id), "zphNoteGetHeader");
        return id;
    }

    // Closes the document and its database, so that another process may open them.
    void close() {
        if (note_) zphNoteClose(note_);
        if (db_) zphDbClose(db_);
        note_ = 0;
        db_ = 0;
    }

    ZDBHANDLE db() const { return db_; }
    ZNOTEHANDLE note() const { return note_; }
    const std::string& homePath() const { return home_.path(); }

private:
    testsupport::TempDir serverDir_;
    testsupport::ZephrinHome home_;
    ZDBHANDLE db_ = 0;
    ZNOTEHANDLE note_ = 0;
};

}  // namespace gwtest
