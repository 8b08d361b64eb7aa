#pragma once
// A started object layer with one fresh database, for tests that store rich text in notes
// and read it back.

#include <gtest/gtest.h>

#include <string>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/vkrtbody.h"

class RichTextStore : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"store.hzf", "Store", {}, "", ""}, &db_);
    }
    void TearDown() override {
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }
    // A note of the class whose only item is an empty rich text named "Body".
    std::uint32_t emptyNote(std::uint16_t noteClass) {
        return testsupport::buildNote(db_, {noteClass, {{"Body", 0, ZTYPE_COMPOSITE, std::string()}}});
    }
    // Opens the note and gives its item of that name; note keeps it open.
    VkItem openItem(VkNote& note, std::uint32_t id, const char* name) {
        EXPECT_EQ(db_.GetNote(id, &note), 0u);
        EXPECT_EQ(note.Open(), 0u);
        VkItem item;
        EXPECT_EQ(note.GetNoteBody()->GetItem(VkString(name), &item), 0u);
        return item;
    }
    VkRichText openBody(VkNote& note, std::uint32_t id) {
        VkRichText rt;
        rt = openItem(note, id, "Body");
        return rt;
    }
    VkDatabase db_;
};
