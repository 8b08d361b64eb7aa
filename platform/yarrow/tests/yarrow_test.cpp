/*
 * Checks the text lookup against the built table: how the language is chosen, how an untranslated
 * text falls back, and that the numbers listed for the records dialogs have a text. The tests
 * steer the lookup through the PVO_LANG environment variable, which the whole process shares.
 * LangScope sets it for one scope and clears it at the end.
 */
#include "platform/yarrow/yarrow.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The destructor unsets the variable instead of restoring an earlier value, so a setting made
// outside does not survive the first scope.
struct LangScope {
    explicit LangScope(const char* lang) {
        if (lang) ::setenv("PVO_LANG", lang, 1);
        else ::unsetenv("PVO_LANG");
    }
    ~LangScope() { ::unsetenv("PVO_LANG"); }
};

}  // namespace

TEST(Yarrow, LanguageComesFromTheSettingWithEnglishAsDefault) {
    struct Case {
        const char* setting;
        const char* lang;
    };
    for (const Case& c : {Case{nullptr, "en"}, Case{"", "en"}, Case{"de", "de"}, Case{"xx", "en"}}) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        LangScope scope(c.setting);
        EXPECT_EQ(PvoGetLang(), c.lang);
    }
}

TEST(Yarrow, TextsByIdWithEnglishFallback) {
    LangScope de("de");
    EXPECT_EQ(PvoLoadString(1002), "Abbrechen");
    EXPECT_EQ(PvoLoadString(1313), "Browse...");  // not translated: English
    EXPECT_EQ(PvoLoadString(4), "");              // unknown id
    // Takes over while the German scope is still alive: a null setting unsets the variable, so the
    // lookups below use English.
    LangScope en(nullptr);
    EXPECT_EQ(PvoLoadString(1002), "Cancel");
    EXPECT_EQ(PvoLoadString(1334), "Properties of %s");
}

// Every text the records dialogs name must be there, or a dialog shows a blank.
TEST(Yarrow, HoldsEveryTextTheRecordsDialogsName) {
    LangScope en(nullptr);
    std::vector<unsigned> ids{1001, 1002, 1003, 1005, 1006, 1007, 1008, 1350, 3901, 3902,
                              3904, 3905, 3907, 3910, 3911, 3912, 3922, 3923, 3924};
    for (unsigned id = 1300; id <= 1305; ++id) ids.push_back(id);
    for (unsigned id = 1310; id <= 1314; ++id) ids.push_back(id);
    for (unsigned id = 1320; id <= 1324; ++id) ids.push_back(id);
    for (unsigned id = 1330; id <= 1337; ++id) ids.push_back(id);
    for (unsigned id = 1340; id <= 1345; ++id) ids.push_back(id);
    for (unsigned id = 3925; id <= 3932; ++id) ids.push_back(id);
    for (unsigned id : ids) EXPECT_FALSE(PvoLoadString(id).empty()) << id;
    for (unsigned id : {3902u, 3904u, 3905u, 1334u}) EXPECT_NE(PvoLoadString(id).find("%s"), std::string::npos) << id;
}
