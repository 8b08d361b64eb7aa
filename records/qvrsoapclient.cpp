/*
 * Wraps one SOAP client object and turns its failures into the records library's exceptions. A
 * caller first runs initClient, then setHeaderHandler if a header is needed, then invokeMethod for
 * each call. All three run their work inside step, which lets through the layer's own errors and
 * converts the rest. Faults described by the server become QvrFault with a text and a code; other
 * failures become QvrError, and those counted as unanswered raise a counter shared by the whole
 * process.
 */
#include "records/qvrsoapclient.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/com/comerror.h"
#include "platform/com/factory.h"
#include "platform/soap/soapclient.h"

using pvo::com::Variant;

namespace {

// Atomic because clients on different threads share it. Only increases: nothing here resets it, so
// a caller has to compare two readings.
std::atomic<long> g_unanswered{0};

// A limit in bytes, not characters, applied before the description tags are looked for.
constexpr std::size_t kMaxDescription = 511;

// Counts UTF-8 characters by skipping continuation bytes, so a two-byte letter counts as one.
std::size_t characters(const std::string& text, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
    return n;
}

std::string cutAtBoundary(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // The byte at end is the first one dropped. While it is a continuation byte the cut would
    // split a character, so it moves back: if a two-byte character fills bytes 510 and 511, a
    // limit of 511 keeps 510 bytes.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

const char* invokeStatusText(HRESULT h) {
    switch (h) {
        case DISP_E_UNKNOWNINTERFACE: return "Unable to invoke SoapClient method: DISP_E_UNKNOWNINTERFACE";
        case DISP_E_MEMBERNOTFOUND: return "Unable to invoke SoapClient method: DISP_E_MEMBERNOTFOUND";
        case DISP_E_PARAMNOTFOUND: return "Unable to invoke SoapClient method: DISP_E_PARAMNOTFOUND";
        case DISP_E_TYPEMISMATCH: return "Unable to invoke SoapClient method: DISP_E_TYPEMISMATCH";
        case DISP_E_NONAMEDARGS: return "Unable to invoke SoapClient method: DISP_E_NONAMEDARGS";
        case DISP_E_BADVARTYPE: return "Unable to invoke SoapClient method: DISP_E_BADVARTYPE";
        case DISP_E_EXCEPTION: return "Unable to invoke SoapClient method: DISP_E_EXCEPTION";
        case DISP_E_OVERFLOW: return "Unable to invoke SoapClient method: DISP_E_OVERFLOW";
        case DISP_E_UNKNOWNLCID: return "Unable to invoke SoapClient method: DISP_E_UNKNOWNLCID";
        case DISP_E_BADPARAMCOUNT: return "Unable to invoke SoapClient method: DISP_E_BADPARAMCOUNT";
        case DISP_E_PARAMNOTOPTIONAL: return "Unable to invoke SoapClient method: DISP_E_PARAMNOTOPTIONAL";
        default: return nullptr;
    }
}

// Runs one step of the layer: its own errors pass, memory shortage becomes
// the platform's error, anything else the generic text.
template <class Body>
void step(Body&& body) {
    try {
        body();
    } catch (const QvrError&) {
        throw;
    } catch (const pvo::com::ComError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw pvo::com::ComError(E_OUTOFMEMORY);
    } catch (...) {
        throw QvrError("Unknown error");
    }
}

}  // namespace

// Returns the text between the tags, or the whole input if a tag is missing, the closing tag comes
// first, or fewer than two characters lie between. So "No" in tags gives "No", but a lone "X"
// gives the input with its tags.
std::string faultDescription(const std::string& description) {
    static const std::string open = "<Description>";
    static const std::string close = "</Description>";
    std::size_t start = description.find(open);
    if (start == std::string::npos) return description;
    std::size_t from = start + open.size();
    std::size_t end = description.find(close);
    if (end == std::string::npos || end < from || characters(description, from, end) < 2) return description;
    return description.substr(from, end - from);
}

// Reads the digits after the tag, so "<Code>12</Code>" gives 12. Zero can mean no tag, no digits
// or a real zero.
int faultCode(const std::string& description) {
    static const std::string open = "<Code>";
    const std::size_t start = description.find(open);
    if (start == std::string::npos) return 0;
    return std::atoi(description.c_str() + start + open.size());
}

// The cut comes first, so a description whose closing tag lies beyond the limit comes back cut and
// with its opening tag.
std::string faultText(const std::string& description) {
    return faultDescription(cutAtBoundary(description, kMaxDescription));
}

QvrSoapClient::QvrSoapClient() = default;

QvrSoapClient::~QvrSoapClient() { release(); }

// Drops the client before the handler attached to it. Clearing the flags makes a second call
// harmless.
void QvrSoapClient::release() {
    if (ownsClient_) client_.reset();
    ownsClient_ = false;
    if (ownsHandler_) headerHandler_.reset();
    ownsHandler_ = false;
}

void QvrSoapClient::initClient(const std::string& descriptionAddress) {
    step([&] {
        pvo::soap::ensureClassesRegistered();
        std::shared_ptr<pvo::soap::SoapClient> client;
        if (FAILED(pvo::com::createInstance(pvo::soap::kSoapClientClsid, client)))
            throw QvrError("Unable to create SOAPClient object");
        client_ = client;
        ownsClient_ = true;
        client_->setKeepAlive(true);  // one open connection to the engine serves the whole session
        HRESULT h = E_FAIL;
        try {
            // An exception here counts as a failed status, so both kinds of failure take the
            // cleanup path below.
            h = client_->MSSoapInit(descriptionAddress, "", "", "");
        } catch (...) {
            h = E_FAIL;
        }
        if (FAILED(h)) {
            // The address and the reason go with the text, so that a caller sees which
            // address it could not use without reading the trace.
            std::string why = client_->initError();
            // A reason that already names the address is used alone; otherwise the address goes in
            // front, and an empty reason leaves just the address.
            if (why.find(descriptionAddress) == std::string::npos)
                why = why.empty() ? descriptionAddress : descriptionAddress + ": " + why;
            // The reason was read above because the client is gone after this. Dropping it makes
            // later calls fail at the method lookup.
            client_.reset();
            ownsClient_ = false;
            noteUnansweredCall();
            throw QvrError("Unable to initialize SOAPClient object: " + why);
        }
    });
}

void QvrSoapClient::setHeaderHandler(const std::string& headerText) {
    step([&] {
        std::string clsid;
        if (FAILED(pvo::com::clsidFromProgId(pvo::soap::kHeaderHandlerProgId, clsid)))
            throw QvrError("Unable to get CLSID for SoapHeaderHandler");
        std::shared_ptr<pvo::soap::HeaderHandler> handler;
        HRESULT h = pvo::com::createInstance(clsid, handler);
        if (FAILED(h)) {
            switch (h) {
                case E_NOINTERFACE: throw QvrError("Unable to create SoapHeaderHandler instance: E_NOINTERFACE");
                case CLASS_E_NOAGGREGATION:
                    throw QvrError("Unable to create SoapHeaderHandler instance: CLASS_E_NOAGGREGATION");
                case REGDB_E_CLASSNOTREG:
                    throw QvrError("Unable to create SoapHeaderHandler instance: REGDB_E_CLASSNOTREG");
                default: throw QvrError("Unable to create SoapHeaderHandler instance: unknown error");
            }
        }
        headerHandler_ = handler;
        ownsHandler_ = true;
        headerHandler_->setKey(headerText);
        // Needs initClient to have succeeded; without a client the status is E_POINTER, reported
        // as an unknown error. Only S_OK is accepted, not other success codes.
        h = client_ ? client_->putHeaderHandler(headerHandler_) : E_POINTER;
        switch (h) {
            case S_OK: break;
            case E_NOTIMPL: throw QvrError("Unable to set SoapClient HeaderHandler: E_NOTIMPL");
            case E_OUTOFMEMORY: throw QvrError("Unable to set SoapClient HeaderHandler: E_OUTOFMEMORY");
            default: throw QvrError("Unable to set SoapClient HeaderHandler: unknown error");
        }
    });
}

void QvrSoapClient::invokeMethod(const QvrCall& call, Variant& result) {
    step([&] {
        pvo::soap::DispId id = -1;
        // Stays in place when there is no client, so that case also ends in the method ID error.
        HRESULT h = E_POINTER;
        try {
            if (client_) h = client_->getIdOfName(call.method, id);
        } catch (...) {
            h = E_FAIL;
        }
        if (FAILED(h)) throw QvrError("Unable to get SoapClient method ID");

        pvo::soap::ExcepInfo info;
        try {
            h = client_->invoke(id, call.argsLastFirst, call.wantResult ? &result : nullptr, info);
        } catch (const std::bad_alloc&) {
            // Passed on so that step can report it as E_OUTOFMEMORY instead of counting it as an
            // unanswered call.
            throw;
        } catch (...) {
            noteUnansweredCall();
            throw QvrError("Unable to invoke SoapClient method");
        }
        // Comes before the status check: the server did answer, so the counter stays as it is. The
        // code is read from the full description, so the cut cannot lose it.
        if (info.serverFault && !info.description.empty())
            throw QvrFault(faultText(info.description), faultCode(info.description));
        // A success status with a description still counts as a failure and falls through to the
        // throw below.
        if (SUCCEEDED(h) && info.description.empty()) return;
        noteUnansweredCall();
        if (!info.description.empty()) throw QvrError(faultText(info.description));
        // Every failure status raises; one the table does not name says its code.
        if (const char* text = invokeStatusText(h)) throw QvrError(text);
        throw QvrError("Unable to invoke SoapClient method: " + pvo::com::hresultName(h));
    });
}

long unansweredCalls() { return g_unanswered.load(); }
void noteUnansweredCall() { ++g_unanswered; }
