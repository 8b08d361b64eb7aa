// Design lookups by name, alias, kind, pattern and owner; special note IDs; the formula
// search with its match record and summary table; sealed copies.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/zephrin/zephrin.h"
#include "testsupport/zephrinhome.h"

namespace {

// Builds small databases of design notes and documents, then checks which note a lookup or search
// picks. store() writes a note and returns its ID, and the tests compare results with those IDs;
// several rely on notes stored later having higher ones. Searches take a formula from compile()
// and report through collect(), which copies each match into a Seen for checks after the search.
// The fixture keeps one database handle open, owns the compiled formulas, and frees them before
// the library ends.
class Design : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zphInitDir(home_.path().c_str()), 0);
        ASSERT_EQ(zphDbCreate("d.hzf", 0, 0, 0, 0, 0), 0);
        ASSERT_EQ(zphDbOpen("d.hzf", &db_), 0);
    }
    void TearDown() override {
        for (ZMEMHANDLE h : formulas_) zphMemFree(h);
        zphTestReset();
        while (zphIsStarted()) zphTerm();
    }
    // A stored note of that class; title "" stores no "$TITLE", flags "" no "$Flags".
    uint32_t store(uint16_t cls, const std::string& title, const std::string& flags, double amount = 0) {
        ZNOTEHANDLE n = 0;
        EXPECT_EQ(zphNoteCreate(db_, &n), 0);
        EXPECT_EQ(zphNoteSetHeader(n, ZNOTE_FIELD_CLASS, &cls), 0);
        if (!title.empty()) {
            ZMEMHANDLE list = 0;
            uint16_t size = 0;
            EXPECT_EQ(zphListAllocate(1, static_cast<uint16_t>(title.size()), 1, &list, &size), 0);
            void* p = zphMemLock(list);
            // The block begins with two bytes ahead of the list itself. The item is given its type
            // as an argument, so it takes the data from p + 2 and a size smaller by 2.
            std::memcpy(p, "\x01\x05", 2);
            EXPECT_EQ(zphListPutEntry(p, 1, 0, title.data(), static_cast<uint16_t>(title.size())), 0);
            EXPECT_EQ(
                zphItemAppend(n, ZITEM_SUMMARY, "$TITLE", 6, ZTYPE_TEXT_LIST, static_cast<char*>(p) + 2, size - 2u), 0);
            zphMemUnlock(list);
            zphMemFree(list);
        }
        if (!flags.empty()) {
            EXPECT_EQ(zphItemAppend(n, ZITEM_SUMMARY, "$Flags", 6, ZTYPE_TEXT, flags.data(),
                                    static_cast<uint32_t>(flags.size())),
                      0);
        }
        // Amount goes in as a summary item and Body as an ordinary one, so tests can tell whether
        // a summary table holds only what it should. An amount of 0 stores neither.
        if (amount != 0) {
            EXPECT_EQ(zphItemAppend(n, ZITEM_SUMMARY, "Amount", 6, ZTYPE_NUMBER, &amount, 8), 0);
            EXPECT_EQ(zphItemAppend(n, 0, "Body", 4, ZTYPE_TEXT, "long", 4), 0);
        }
        EXPECT_EQ(zphNoteUpdate(n, 0), 0);
        uint32_t id = 0;
        // Read after the update, once the note has been stored.
        zphNoteGetHeader(n, ZNOTE_FIELD_ID, &id);
        zphNoteClose(n);
        return id;
    }
    const void* compile(const std::string& text) {
        ZMEMHANDLE h = 0;
        ZSTATUS err = 0;
        uint16_t len = 0, d1, d2, d3, d4;
        EXPECT_EQ(zphFormulaCompile(nullptr, 0, text.data(), static_cast<uint16_t>(text.size()), &h, &len, &err, &d1,
                                    &d2, &d3, &d4),
                  0);
        // The fixture keeps the handle because the caller gets only the locked pointer. The memory
        // has to last through the search that uses it, so it is freed in TearDown.
        formulas_.push_back(h);
        return zphMemLock(h);
    }
    // Clears *id first, so a lookup that finds nothing can be expected to leave 0 and not the ID
    // of an earlier call. 0xFFFF takes the place of a length for a name that ends in a zero byte.
    ZSTATUS find(const char* name, uint32_t kind, uint32_t* id) {
        *id = 0;
        return zphDbFindDesign(db_, name, 0xFFFF, kind, id);
    }

    testsupport::ZephrinHome home_;
    ZDBHANDLE db_ = 0;
    std::vector<ZMEMHANDLE> formulas_;
};

// The fields of a match record, unpacked (the record is packed).
struct Match {
    uint8_t instance[8];
    ZTIME modified;
    uint32_t noteID;
    ZOID oid;
    uint16_t noteClass;
    uint8_t matchFlags;
    uint16_t summaryLength;
};

// The three lists run in parallel: index i in each belongs to the same match. A stopAt of 0 lets
// the search run to its end.
struct Seen {
    std::vector<Match> matches;
    std::vector<std::string> flags;  // "$Flags" of the summary, or "-" without one
    std::vector<std::string> bodies;
    uint32_t stopAt = 0;
};

ZSTATUS collect(void* ctx, const ZSEARCHMATCH* m, const void* summary) {
    auto* seen = static_cast<Seen*>(ctx);
    // Copied field by field because Match has ordinary padding, so its layout differs from that of
    // the packed record.
    Match copy{};
    std::memcpy(copy.instance, m->instance, 8);
    copy.modified = m->modified;
    copy.noteID = m->noteID;
    copy.oid = m->oid;
    copy.noteClass = m->noteClass;
    copy.matchFlags = m->matchFlags;
    copy.summaryLength = m->summaryLength;
    seen->matches.push_back(copy);
    char buf[64] = {};
    // Tells three cases apart: "-" when the search passed no summary, "?" when the summary has no
    // "$Flags", otherwise the text itself.
    seen->flags.push_back(summary ? (zphSummaryGetText(summary, "$Flags", buf, sizeof buf) ? buf : "?") : "-");
    seen->bodies.push_back(summary && zphSummaryGetText(summary, "Body", buf, sizeof buf) ? buf : "");
    // A status other than 0 ends the search, and zphSearch hands that same status to its caller.
    return seen->stopAt && m->noteID == seen->stopAt ? ZERR_NOT_FOUND : 0;
}

}  // namespace

TEST_F(Design, LookupsByNameAliasKindAndPattern) {
    // One title holds a name and an alias, split at the bar. The blanks around it do not count, as
    // the lookup of "o" shows.
    uint32_t form = store(ZNOTE_CLASS_FORM, "Order | O", "");
    // Shares its name with the form above; only the flag U sets it apart.
    uint32_t subform = store(ZNOTE_CLASS_FORM, "Order", "U");
    uint32_t view = store(ZNOTE_CLASS_VIEW | ZNOTE_CLASS_DEFAULT, "Orders\\By date|byDate", "");
    uint32_t navigator = store(ZNOTE_CLASS_VIEW, "Map", "G");
    uint32_t library = store(ZNOTE_CLASS_FILTER, "Tools", "s");
    store(ZNOTE_CLASS_DOCUMENT, "Order", "");               // documents are not design
    uint32_t later = store(ZNOTE_CLASS_FORM, "order", "");  // a second form of the name: the lower ID wins
    ASSERT_GT(later, form);

    // The low half of kind is the class, the high half narrows it by flags. "Order" with
    // 0x00010004 gives the form and with 0x00020004 the subform flagged U. "Map", flagged G, is
    // missed by 0x000E0008 and found by 0x000F0008.
    struct Case {
        const char* name;
        uint32_t kind;
        ZSTATUS status;
        uint32_t id;
    } cases[] = {
        {"Order", 0x00010004, 0, form},           {"o", 0x00010004, 0, form},      // alias, any case
        {"Order", 0x00020004, 0, subform},        {"Order", 0x00000004, 0, form},  // class only
        {"byDate", 0x000E0008, 0, view},                                           // the default bit is ignored
        {"Orders\\By date", 0x000E0008, 0, view}, {"Map", 0x000E0008, ZERR_NOT_FOUND, 0},
        {"Map", 0x000F0008, 0, navigator},        {"Tools", 0x00090200, 0, library},
        {"Tools", 0x00080200, ZERR_NOT_FOUND, 0}, {"Order", 0x00030004, ZERR_NOT_FOUND, 0},
        {"Ord", 0x00010004, ZERR_NOT_FOUND, 0},   {"", 0x00010004, ZERR_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        uint32_t id = 0;
        EXPECT_EQ(find(c.name, c.kind, &id), c.status) << c.name << " " << std::hex << c.kind;
        EXPECT_EQ(id, c.id) << c.name << " " << std::hex << c.kind;
    }

    // The pattern tests the note's flags. For "Order", a leading minus with U in its list rules
    // out the subform and leaves the form, while "+U" picks the subform. "-G40" drops "Map" for
    // its G but keeps "byDate", which has no flags. A pattern without a leading sign, such as "U",
    // is refused.
    struct PatternCase {
        const char* name;
        uint32_t kind;
        const char* pattern;
        ZSTATUS status;
        uint32_t id;
    } patterns[] = {
        {"Order", 0x00000004, "-FQMUGXWy#i@", 0, form},   {"Order", 0x00000004, "+U", 0, subform},
        {"Order", 0x00000004, "*U", 0, subform},          {"Order", 0x00000004, "(+U-@*", 0, subform},
        {"Map", 0x00000008, "-G40", ZERR_NOT_FOUND, 0},   {"byDate", 0x00000008, "-G40", 0, view},
        {"Order", 0x00000004, "U", ZERR_BAD_ARGUMENT, 0}, {"Order", 0x00000004, "(+U*-", ZERR_BAD_ARGUMENT, 0},
    };
    for (const PatternCase& c : patterns) {
        uint32_t id = 0;
        EXPECT_EQ(zphDbFindDesignFlags(db_, c.name, 0xFFFF, c.kind, c.pattern, &id), c.status) << c.pattern;
        EXPECT_EQ(id, c.id) << c.pattern;
    }

    uint32_t id = 0;
    EXPECT_EQ(zphDbFindDesignNote(db_, "O", 0x7FFE, &id), 0);
    EXPECT_EQ(id, form);
    // Only this form carried the alias, so "o" now finds nothing, while "Order" passes to the
    // second form, whose title "order" matches in any case.
    ASSERT_EQ(zphNoteDelete(db_, form, 0), 0);
    EXPECT_EQ(find("o", 0x00010004, &id), ZERR_NOT_FOUND);
    EXPECT_EQ(find("Order", 0x00010004, &id), 0);
    EXPECT_EQ(id, later);
    EXPECT_EQ(find(nullptr, 0x00010004, &id), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphDbFindDesign(db_, "Order", 5, 0x00010004, nullptr), ZERR_BAD_ARGUMENT);
}

TEST_F(Design, PrivateDesignIsFoundForItsOwnerOnly) {
    uint32_t shared = store(ZNOTE_CLASS_FILTER, "Shared", "");
    uint32_t mine = store(ZNOTE_CLASS_FILTER | ZNOTE_CLASS_PRIVATE, "Mine", "");
    uint32_t id = 0;
    // An ordinary lookup passes over private design; only the private lookup, or a kind with
    // 0x1000 added as below, finds it.
    EXPECT_EQ(find("Mine", 0x00080200, &id), ZERR_NOT_FOUND);
    EXPECT_EQ(zphDbFindPrivateDesign(db_, "Mine", 4, 0x00080200, &id), 0);
    EXPECT_EQ(id, mine);
    EXPECT_EQ(find("Mine", 0x00081200, &id), 0);
    EXPECT_EQ(id, mine);
    // The reverse holds as well: the private lookup does not fall back to shared design.
    EXPECT_EQ(zphDbFindPrivateDesign(db_, "Shared", 6, 0x00080200, &id), ZERR_NOT_FOUND);
    EXPECT_EQ(find("Shared", 0x00080200, &id), 0);
    EXPECT_EQ(id, shared);

    // Another user's handle does not see the note as private design of its own.
    ASSERT_EQ(zphSetEnvText("UserName", "Other Person/Acme"), 0);
    // Opened after the name changed. The user belongs to the handle from its opening, so db_ still
    // finds "Mine" below although the environment now names someone else.
    ZDBHANDLE other = 0;
    ASSERT_EQ(zphDbOpen("d.hzf", &other), 0);
    EXPECT_EQ(zphDbFindPrivateDesign(other, "Mine", 4, 0x00080200, &id), ZERR_NOT_FOUND);
    EXPECT_EQ(zphDbFindPrivateDesign(db_, "Mine", 4, 0x00080200, &id), 0);
    zphDbClose(other);
}

TEST_F(Design, SpecialNoteIdsAndFreshOriginatorIds) {
    uint32_t id = 0;
    EXPECT_EQ(zphDbGetSpecialNoteID(db_, 0x8002, &id), ZERR_SPECIAL_NOTE_NOT_FOUND);
    uint32_t about = store(0x8002, "", "");
    // A second note of the same special class. The first one stored is reported until it is
    // deleted, then this one is.
    store(0x8002, "", "");
    EXPECT_EQ(zphDbGetSpecialNoteID(db_, 0x8002, &id), 0);
    EXPECT_EQ(id, about);
    // The class is accepted with or without its top bit: 0x0002 succeeds just as 0x8002 does.
    EXPECT_EQ(zphDbGetSpecialNoteID(db_, 0x0002, &id), 0);
    EXPECT_EQ(zphDbGetSpecialNoteID(db_, 0x8100, &id), ZERR_SPECIAL_NOTE_NOT_FOUND);
    ASSERT_EQ(zphNoteDelete(db_, about, 0), 0);
    EXPECT_EQ(zphDbGetSpecialNoteID(db_, 0x8002, &id), 0);
    EXPECT_GT(id, about);

    ZOID a{}, b{};
    ASSERT_EQ(zphDbNewOID(db_, &a), 0);
    ASSERT_EQ(zphDbNewOID(db_, &b), 0);
    EXPECT_NE(std::memcmp(&a.unid, &b.unid, sizeof a.unid), 0);
    EXPECT_EQ(a.sequence, 0u);
    EXPECT_NE(a.unid.note.date, 0u);
    EXPECT_EQ(zphDbNewOID(db_, nullptr), ZERR_BAD_ARGUMENT);
}

TEST_F(Design, SearchReportsMatchesWithTheirRecordAndSummary) {
    uint32_t small = store(ZNOTE_CLASS_DOCUMENT, "", "a", 3);
    uint32_t big = store(ZNOTE_CLASS_DOCUMENT, "", "b", 8);
    uint32_t form = store(ZNOTE_CLASS_FORM | ZNOTE_CLASS_DEFAULT, "F", "");
    // Its amount of 9 would satisfy the formula below, so its absence there shows that deleted
    // notes are left out unless stubs are asked for.
    uint32_t gone = store(ZNOTE_CLASS_DOCUMENT, "", "c", 9);
    ASSERT_EQ(zphNoteDelete(db_, gone, 0), 0);
    uint8_t instance[8];
    ASSERT_EQ(zphDbGetInstanceID(db_, instance), 0);

    // Selected by formula, with summary tables: the non-summary "Body" is not in them.
    Seen seen;
    ZTIME end{};
    // Of the amounts 3, 8 and the deleted 9, only 8 is reported.
    ASSERT_EQ(zphSearch(db_, compile("SELECT Amount > 5"), nullptr, ZSEARCH_SUMMARY, ZNOTE_CLASS_DOCUMENT, nullptr,
                        collect, &seen, &end),
              0);
    ASSERT_EQ(seen.matches.size(), 1u);
    const Match& m = seen.matches[0];
    EXPECT_EQ(m.noteID, big);
    EXPECT_EQ(m.noteClass, ZNOTE_CLASS_DOCUMENT);
    EXPECT_EQ(m.matchFlags, ZSEARCH_MATCHES);
    EXPECT_EQ(std::memcmp(m.instance, instance, 8), 0);
    ZOID oid{};
    ZTIME modified{};
    // The record has to agree with what the note itself reports, so both the originator ID and the
    // time are compared with a separate call.
    ASSERT_EQ(zphNoteGetInfo(db_, big, &oid, &modified, nullptr), 0);
    EXPECT_EQ(std::memcmp(&m.oid, &oid, sizeof oid), 0);
    EXPECT_EQ(zphTimeCompare(&m.modified, &modified), 0);
    EXPECT_GT(m.summaryLength, 0);
    EXPECT_EQ(seen.flags[0], "b");
    EXPECT_EQ(seen.bodies[0], "");
    EXPECT_NE(end.date, 0u);

    // Every note of the mask with flag 2 and stubs with flag 0x10; no formula selects all;
    // the class comes without the default bit, which marks the stub.
    Seen all;
    ASSERT_EQ(zphSearch(db_, compile("@Text(Amount) = \"8\""), nullptr, ZSEARCH_ALL | ZSEARCH_STUBS, 0xFFFF, nullptr,
                        collect, &all, nullptr),
              0);
    // The matches come in order of note ID: small, big, the form, then the stub. The checks by
    // index below depend on that.
    ASSERT_EQ(all.matches.size(), 4u);
    EXPECT_EQ(all.matches[0].noteID, small);
    // ZSEARCH_ALL reports notes the formula rejects as well, and the missing match flag is what
    // tells them apart: an amount of 3 is not "8".
    EXPECT_EQ(all.matches[0].matchFlags, 0);
    // Without ZSEARCH_SUMMARY the length is 0 and the callback receives no table.
    EXPECT_EQ(all.matches[0].summaryLength, 0);
    EXPECT_EQ(all.flags[0], "-");
    EXPECT_EQ(all.matches[1].matchFlags, ZSEARCH_MATCHES);
    EXPECT_EQ(all.matches[2].noteID, form);
    // The form was stored with the default bit. It is taken off here because in a match record
    // that bit means a deleted note, as in the last entry.
    EXPECT_EQ(all.matches[2].noteClass, ZNOTE_CLASS_FORM);
    EXPECT_EQ(all.matches[3].noteID, gone);
    EXPECT_EQ(all.matches[3].noteClass, ZNOTE_CLASS_DOCUMENT | ZNOTE_CLASS_DEFAULT);

    Seen forms;
    ASSERT_EQ(
        zphSearch(db_, compile("@@SELECT@@ @@102@@"), nullptr, 3, ZNOTE_CLASS_FORM, nullptr, collect, &forms, nullptr),
        0);
    ASSERT_EQ(forms.matches.size(), 1u);
    EXPECT_EQ(forms.matches[0].noteID, form);

    // Since a time: only notes modified after it.
    ZTIME cut{};
    ASSERT_EQ(zphNoteGetInfo(db_, form, nullptr, &cut, nullptr), 0);
    Seen none;
    // The limit itself is excluded: a note modified exactly at cut is not reported. The stub is
    // missing because ZSEARCH_STUBS is not set.
    ASSERT_EQ(zphSearch(db_, nullptr, nullptr, 0, 0xFFFF, &cut, collect, &none, nullptr), 0);
    EXPECT_TRUE(none.matches.empty());
    // One hundredth of a second earlier, the form is later than the limit. Notes stored just
    // before it may qualify too, so only the last match is checked, not the count.
    ASSERT_EQ(zphTimeAddHundredths(&cut, -1), 0);
    Seen since;
    ASSERT_EQ(zphSearch(db_, nullptr, nullptr, 0, 0xFFFF, &cut, collect, &since, nullptr), 0);
    ASSERT_FALSE(since.matches.empty());
    EXPECT_EQ(since.matches.back().noteID, form);
}

TEST_F(Design, SearchStopsOnTheCallbackAndOnFailures) {
    uint32_t a = store(ZNOTE_CLASS_DOCUMENT, "", "a", 3);
    store(ZNOTE_CLASS_DOCUMENT, "", "b", 8);
    Seen seen;
    seen.stopAt = a;
    EXPECT_EQ(zphSearch(db_, nullptr, nullptr, 0, 0xFFFF, nullptr, collect, &seen, nullptr), ZERR_NOT_FOUND);
    // The second document is never visited: the callback's status took effect at the first match.
    EXPECT_EQ(seen.matches.size(), 1u);

    // A FIELD assignment in a search formula leaves the stored notes as they were.
    Seen field;
    ASSERT_EQ(zphSearch(db_, compile("FIELD Body := \"changed\"; SELECT @True"), nullptr, ZSEARCH_SUMMARY, 1, nullptr,
                        collect, &field, nullptr),
              0);
    ASSERT_EQ(field.matches.size(), 2u);
    ZNOTEHANDLE n = 0;
    // Opened afresh, so the text read is the stored one and not a value the formula held while it
    // ran.
    ASSERT_EQ(zphNoteOpen(db_, a, 0, &n), 0);
    char body[16] = {};
    zphItemGetText(n, "Body", body, sizeof body);
    EXPECT_STREQ(body, "long");
    zphNoteClose(n);

    Seen failed;
    // The formula compiles but cannot be evaluated in a search, so the failure comes from
    // zphSearch, before the callback has seen a note.
    EXPECT_EQ(
        zphSearch(db_, compile("SELECT @Prompt(1; \"x\"; \"y\")"), nullptr, 0, 1, nullptr, collect, &failed, nullptr),
        ZERR_FORMULA_EVAL);
    EXPECT_TRUE(failed.matches.empty());
    EXPECT_EQ(zphSearch(db_, nullptr, "A view", 0, 1, nullptr, collect, &failed, nullptr), ZERR_NOT_IMPLEMENTED);
    EXPECT_EQ(zphSearch(db_, nullptr, nullptr, 0, 1, nullptr, nullptr, nullptr, nullptr), ZERR_BAD_ARGUMENT);
    zphTestInjectStatus("zphSearch", 1, ZERR_DISK);
    EXPECT_EQ(zphSearch(db_, nullptr, nullptr, 0, 1, nullptr, collect, &failed, nullptr), ZERR_DISK);
}

TEST_F(Design, SealedCopiesAreMarked) {
    uint32_t id = store(ZNOTE_CLASS_DOCUMENT, "", "a", 3);
    ZNOTEHANDLE n = 0, copy = 0;
    ASSERT_EQ(zphNoteOpen(db_, id, 0, &n), 0);
    ASSERT_EQ(zphItemAppend(n, ZITEM_SEAL, "Secret", 6, ZTYPE_TEXT, "s", 1), 0);
    // Both start as 1, so the 0 checked below must have been written by the call.
    int isSigned = 1, isSealed = 1;
    ASSERT_EQ(zphNoteIsSignedSealed(n, &isSigned, &isSealed), 0);
    // An item marked for sealing does not make the note sealed; only the copy made below counts as
    // such.
    EXPECT_EQ(isSealed, 0);
    EXPECT_EQ(zphNoteCopyEncrypt(n, 2, &copy), ZERR_BAD_ARGUMENT);
    ASSERT_EQ(zphNoteCopyEncrypt(n, 1, &copy), 0);
    ASSERT_EQ(zphNoteIsSignedSealed(copy, &isSigned, &isSealed), 0);
    EXPECT_EQ(isSealed, 1);
    char text[16] = {};
    // Body was not marked with ZITEM_SEAL, so it stays readable in the sealed copy.
    zphItemGetText(copy, "Body", text, sizeof text);
    EXPECT_STREQ(text, "long");
    zphNoteClose(copy);
    zphNoteClose(n);
}
