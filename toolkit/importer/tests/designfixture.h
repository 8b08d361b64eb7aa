#pragma once
// The fixture of the design-import tests: a groupware stand-in home, export and import
// through the toolkit, and what a second export may change.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "testsupport/groupwarefixture.h"
#include "testsupport/zephrinhome.h"
#include "testsupport/toolkitfixture.h"
#include "toolkit/api/pymbody.h"
#include "toolkit/cppapi/vknotearray.h"
#include "toolkit/cppapi/vkview.h"
#include "toolkit/design/vkaction.h"
#include "toolkit/design/vkactions.h"

namespace {

inline std::string native(const PymString& s) { return s.isNull() ? std::string() : s.getNativeString(); }
inline VkString text(const char* s) { return VkString::FromGMBCS(s); }

const char kNs[] = "xmlns='http://hevra.example/pym' version='1.01'";
constexpr unsigned int kDesign = ZNOTE_CLASS_VIEW | ZNOTE_CLASS_FORM | ZNOTE_CLASS_FIELD;
const char kTemporary[] = "PymImporterHelpTemporaryPageName";

// What a second export may change: the note and database times, note IDs and sequence
// numbers, the file path, the instance id and the ACL history.
inline std::string comparable(std::string xml) {
    static const std::regex gone[] = {
        std::regex("<(modified|revised|lastaccessed|addedtofile|datamodified|designmodified)>.*?</\\1>"),
        std::regex(" (noteid|sequence|dbid|path)='[^']*'"),
        std::regex("<logentry>.*?</logentry>"),
    };
    for (const std::regex& r : gone) xml = std::regex_replace(xml, r, "");
    return xml;
}

inline std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class DesignImport : public testsupport::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(build({"sales.hzf", "Sales 2026", {}, "", ""}));
    }

    std::string exportOf(const char* path, unsigned int noteClass = kDesign) {
        PymExporter exporter(session_);
        PymDatabase db(PymString(""), PymString(path));
        PymOutputStream out(nullptr, 0);
        exporter.exportPym(db, out, noteClass);
        return std::string(out.getBuffer(), std::strlen(out.getBuffer()));
    }

    void importInto(const char* path, const std::string& xml, PymImportOptions options) {
        PymImporter importer(session_);
        importer.setImportOptions(options);
        PymInputStream in(const_cast<char*>(xml.data()), static_cast<std::uint32_t>(xml.size()));
        try {
            importer.importPym(in, PymDatabase(PymString(""), PymString(path)));
        } catch (const PymImportException& e) {
            last_ = native(e.getMessage());
            throw;
        }
    }

    // The file imported with the validating parser into a database made anew, and exported again.
    std::string reimported(const std::string& xml, const char* path = "b.hzf", unsigned int noteClass = kDesign) {
        PymImportOptions validating = recreate();
        validating.setUseValidatingParser(true);
        importInto(path, xml, validating);
        return exportOf(path, noteClass);
    }

    static PymImportOptions recreate(PYMIMPORTOPTION design = PYMIMPORTOPTION_REPLACE) {
        PymImportOptions o;
        o.setCreateDbOption(PYMCREATEDBOPTION_RECREATE);
        o.setDesignOption(design);
        o.setUseValidatingParser(false);
        return o;
    }

    static PymImportOptions replaceOnly() {
        PymImportOptions o;
        o.setDesignOption(PYMIMPORTOPTION_REPLACE);
        o.setUseValidatingParser(false);
        return o;
    }

    void open(const char* path, VkDatabase* db) {
        ASSERT_EQ(builder_->GetDatabase(path, db), 0u);
        ASSERT_EQ(db->Open(), 0u);
    }

    // The action bar of a design element, as "title:flags:share id" per action.
    std::vector<std::string> barOf(VkDatabase& db, const char* view) {
        VkViewFolder v;
        EXPECT_EQ(db.GetViewFolder(text(view), &v), 0u);
        EXPECT_EQ(v.Open(0x20000), 0u);
        VkActions bar;
        EXPECT_EQ(v.GetActions(&bar), 0u);
        std::vector<std::string> out;
        for (std::uint32_t i = 0; i < bar.GetCount(); ++i) {
            VkAction a = bar[i];
            out.push_back(std::string(a.GetTitle().GetTextPtr()) + ":" + std::to_string(a.GetShareID()));
        }
        v.Close();
        return out;
    }

    std::string last_;
};

inline std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const PymImportException& e) {
        return native(e.getMessage());
    }
    return "no failure";
}

}  // namespace
