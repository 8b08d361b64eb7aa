#pragma once
// A running records engine, a trace log of this process, and the seeded logins.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "records/qvrinterfaces.h"
#include "testsupport/engine.h"
#include "testsupport/tracelog.h"

inline const char* const kJoe = "LIBSRV::@%@::JOE";
inline const char* const kJoeGroups = "<List><Item XtGrpID=\"LIBSRV::@%@::FINANCE\"/></List>";

class EngineSession : public ::testing::Test {
protected:
    testsupport::RecordsEngine engine;
    testsupport::TraceLog log;  // marked after the engine started

    // A session initialised on the engine; the log is marked after its description line.
    std::unique_ptr<Qvrinterfaces> open() {
        auto s = std::make_unique<Qvrinterfaces>(engine.baseUrl());
        log.mark();
        return s;
    }
    std::string loginJoe(Qvrinterfaces& s) {
        return s.integrationHostLogin(kJoe, 1, "hostpw1", "QMTDB", kJoeGroups, "en");
    }
    std::string loginAdmin(Qvrinterfaces& s) { return s.integrationLogin("administrator", "adminpw", "QMTDB", "", ""); }

    // The text the call throws; fails the test when it throws nothing.
    template <class F>
    static std::string errorOf(F&& f) {
        try {
            f();
        } catch (const QvrError& e) {
            return e.what();
        }
        ADD_FAILURE() << "no QvrError thrown";
        return {};
    }
    static std::string errLine(const std::string& function, const std::string& text) {
        return "[!ERR!] Jovrane: " + function + "(), exception = " + text;
    }
};
