// The import run from memory, with and without the DTD: every input either imports or
// fails with one PymImportException; nothing else may escape. The groupware stand-in
// lives in a temporary folder made on the first input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzzhome.h"
#include "toolkit/api/pym.h"

namespace {

PymSession& session() {
    static PymSession* s = [] {
        static const std::string dir = fuzzHome("fuzz_import", "UserName=Fuzz Importer/Acme\n");
        setenv("ZEPHRIN_HOME", dir.c_str(), 1);
        auto* made = new PymSession;
        made->init(PymString(""));
        abortOnUncaught();
        return made;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 1 << 20) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (bool validate : {true, false}) {
        PymImporter importer(session());
        PymImportOptions options;
        options.setCreateDbOption(PYMCREATEDBOPTION_CREATE_IF_MISSING);
        options.setDocumentsOption(PYMIMPORTOPTION_REPLACE);
        options.setACLOption(PYMIMPORTOPTION_UPDATE);
        options.setUseValidatingParser(validate);
        importer.setImportOptions(options);
        try {
            PymInputStream in(text.data(), static_cast<std::uint32_t>(text.size()));
            importer.importPym(in, PymDatabase(PymString(""), PymString("fuzz.hzf")));
        } catch (const PymImportException& e) {
            if (e.getMessage().isNull() && !e.isTamselException()) std::abort();
        }
    }
    return 0;
}
