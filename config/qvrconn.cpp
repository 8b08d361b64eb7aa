/*
 * Opens a records-server session step by step: reach the web services, find the database among the
 * server's aliases, check that the password can be sent, log in. An empty database or password
 * ends the work early with a session that is not logged in. On the way GetQvrConnection refreshes
 * state.dbAliases through GetQvrDBAliases, so a connection attempt also replaces the alias list
 * that callers read from the state. The first function reports failure by throwing QvrError with a
 * text for the user, the second by tracing and returning -1.
 */
#include "config/qvrconn.h"

#include <QString>

#include "platform/com/comerror.h"
#include "platform/xml/dom.h"
#include "records/pvoxml.h"
#include "trace/oxbytrace.h"

namespace rastel {

SessionPtr GetQvrConnection(ToolState& state, const std::string& address, const std::string& database,
                            const std::string& password) {
    const char* fn = "GetQvrConnection";
    if (address.empty()) return nullptr;
    OxbyOutputTrace(3, kModule, fn, "initializing Qvr connection.");
    OxbyOutputTrace(3, kModule, fn, "address = %s", address.c_str());
    SessionPtr session(new Qvrinterfaces(address));
    if (!session->IsInitialized()) throw QvrError(text(3017));
    if (database.empty()) return session;

    // The result is not needed: a request that failed leaves dbAliases empty, so the search below
    // ends in text 3014, as for a database that is not offered.
    GetQvrDBAliases(state, session.get());
    bool offered = false;
    for (const std::string& alias : state.dbAliases) {
        OxbyOutputTrace(3, kModule, fn, "alias = %s", alias.c_str());
        if (alias == database) {
            offered = true;
            break;
        }
    }
    if (!offered) throw QvrError(text(3014));
    if (password.empty()) return session;
    // A character a request cannot carry is never sent: the server did not refuse this password.
    if (!pvo::xml::validUtf8(password)) throw QvrError(textWith(3049, "that is not UTF-8"));
    if (std::optional<pvo::xml::NonXmlCharacter> c = pvo::xml::firstNonXmlCharacter(password))
        throw QvrError(textWith(3049, pvo::xml::codePointName(c->codePoint)));

    try {
        session->integrationLogin("administrator", password, database, "", "");
    } catch (const QvrError& e) {
        // The server's own words go to the trace, while the caller gets the general text 3016.
        OxbyOutputTrace(1, kModule, fn, "exception thrown while trying to log in to Qvr");
        OxbyOutputTrace(1, kModule, fn, "error string = %s", e.text());
        throw QvrError(text(3016));
    }
    return session;
}

int GetQvrDBAliases(ToolState& state, Qvrinterfaces* session) {
    const char* fn = "GetQvrDBAliases";
    // Emptied before anything can fail, so an error does not leave the aliases of an earlier
    // address behind.
    state.dbAliases.clear();
    try {
        if (session == nullptr) throw QvrError("no records-server session");
        const std::string xml = session->getDataSourceList();
        OxbyOutputTrace(3, kModule, fn, "data sources = %s", xml.c_str());
        pvo::xml::Document doc;
        // An answer that does not parse is no error here: the list stays empty and the result is
        // 0.
        if (loadXMLstring(doc, xml)) {
            const pvo::xml::NodeList top = doc.childNodes();
            for (std::size_t i = 0; i < top.length(); ++i) {
                const pvo::xml::Node node = top.item(i);
                if (QString::fromStdString(node.nodeName()).compare("List", Qt::CaseInsensitive) != 0) continue;
                const pvo::xml::NodeList rows = node.childNodes();
                OxbyOutputTrace(2, kModule, fn, "number of DB aliases = %d", static_cast<int>(rows.length()));
                // One slot for each child node. A row without JNDIName keeps an empty string, so
                // the positions still match the server's rows: a row named A followed by a
                // nameless one gives {"A", ""}.
                state.dbAliases.assign(rows.length(), std::string());
                for (std::size_t j = 0; j < rows.length(); ++j) {
                    if (auto name = rows.item(j).attribute("JNDIName")) {
                        OxbyOutputTrace(2, kModule, fn, "adding %s to array of JNDI names", name->c_str());
                        state.dbAliases[j] = *name;
                    }
                }
                // The first "List" element decides, in whatever letter case it is written; later
                // ones are not read.
                break;
            }
        }
    } catch (const pvo::com::ComError& e) {
        OxbyOutputTrace(1, kModule, fn, "caught COM error!");
        OxbyOutputTrace(1, kModule, fn, "details = Error: 0x%08X, %s", static_cast<unsigned>(e.number()),
                        e.description().c_str());
        return -1;
    } catch (const QvrError& e) {
        OxbyOutputTrace(1, kModule, fn, "caught exception!");
        OxbyOutputTrace(1, kModule, fn, "error string = %s", e.text());
        return -1;
    } catch (...) {
        OxbyOutputTrace(1, kModule, fn, "caught error!");
        return -1;
    }
    OxbyOutputTrace(3, kModule, fn, "end.");
    return 0;
}

}  // namespace rastel
