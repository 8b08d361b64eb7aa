// The frame every method follows: the request written by hand, one HTTP
// exchange, the answer read for a fault or its result, the result's form.

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/soap/http.h"
#include "platform/soap/soapclient.h"
#include "platform/xml/dom.h"
#include "platform/xml/escape.h"
#include "proxy/frame.h"

namespace tolvane {

using pvo::com::ComError;

namespace {

constexpr const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";

// Character data as the reader gives it back, \r included.
std::string escaped(std::string_view text) { return pvo::xml::escape(text, pvo::xml::kEscapeExactText); }

// XML 1.0 carries tab, line feed and carriage return of the control characters and no other,
// not even as a character reference, and a request must be UTF-8: such a text is refused
// before anything is sent, since the server could only refuse the request as not XML.
void checkCarried(std::string_view text, const std::string& what) {
    if (!pvo::xml::validUtf8(text))
        throw ComError(E_INVALIDARG, what + " holds bytes that are not UTF-8; the request cannot carry them");
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        // U+FFFE and U+FFFF are no XML characters either.
        const bool nonCharacter = c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                                  (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE;
        if (control) {
            char code[8];
            std::snprintf(code, sizeof code, "%02X", c);
            throw ComError(E_INVALIDARG, what + " holds the control character U+00" + code +
                                             ", which XML cannot carry; the request was not sent");
        }
        if (nonCharacter)
            throw ComError(E_INVALIDARG, what + " holds a character that XML cannot carry; the request was not sent");
    }
}

std::string trimmed(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// S_OK for a whole decimal number of 32 bits, blanks around it and a sign allowed; kOverflow for
// a longer one, kTypeMismatch for any other text.
HRESULT wholeNumberFault(std::string_view text) {
    const std::string t = trimmed(text);
    std::size_t i = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i == t.size()) return kTypeMismatch;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return kTypeMismatch;
        if (v <= 2147483648LL) v = v * 10 + (t[i] - '0');
    }
    if (t[0] == '-') v = -v;
    return v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max() ? kOverflow
                                                                                                        : S_OK;
}

std::string argumentText(const ParamSpec& p, const Variant& v) {
    switch (p.type) {
        case ArgType::String: return v.str();
        case ArgType::Integer: return std::to_string(v.int32());
        case ArgType::Boolean: return v.boolValue() ? "true" : "false";
        case ArgType::Variant: break;
    }
    // A number parameter's text that is no whole 32-bit number could only be refused by the engine.
    if (p.xsdType == "xsd:long" && v.type() == pvo::com::VT_BSTR && !v.str().empty()) {
        if (HRESULT h = wholeNumberFault(v.str()); h != S_OK)
            throw ComError(
                h, "The argument " + p.element + " is not a 32-bit number (" + v.str() + "); the request was not sent");
    }
    return variantText(v);
}

pvo::xml::Node firstElement(const pvo::xml::Node& parent) {
    for (pvo::xml::Node n = parent.firstChild(); n; n = n.nextSibling())
        if (n.type() == pvo::xml::NodeType::Element) return n;
    return {};
}

pvo::xml::Node childElement(const pvo::xml::Node& parent, std::string_view local, std::string_view ns) {
    for (pvo::xml::Node n = parent.firstChild(); n; n = n.nextSibling())
        if (n.type() == pvo::xml::NodeType::Element && n.localName() == local && n.namespaceURI() == ns) return n;
    return {};
}

}  // namespace

std::string variantText(const Variant& v) {
    switch (v.type()) {
        case pvo::com::VT_EMPTY: return {};
        case pvo::com::VT_NULL: throw ComError(kInvalidUseOfNull, "Invalid use of Null");
        case pvo::com::VT_I2:
        case pvo::com::VT_I4:
        case pvo::com::VT_INT: return std::to_string(v.int32());
        case pvo::com::VT_BSTR: return v.str();
        case pvo::com::VT_BOOL: return v.boolValue() ? "True" : "False";
        case pvo::com::VT_DATE: {
            // An empty text would be taken as no date: a date without a text form is refused.
            std::string text = pvo::soap::dateTimeText(v.dateValue());
            if (text.empty())
                throw ComError(E_INVALIDARG,
                               "The date has no text form (not a number, infinite or outside the years 1 to 9999); the "
                               "request was not sent");
            return text;
        }
    }
    throw ComError(DISP_E_TYPEMISMATCH, "Type mismatch");
}

std::int32_t toLong(std::string_view text) {
    std::string t = trimmed(text);
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (b != e && *b == '+') {
        ++b;  // from_chars takes a minus only
        if (b != e && *b == '-') b = e;
    }
    double v = 0;
    auto [end, ec] = b == e ? std::from_chars_result{b, std::errc::invalid_argument}
                            : std::from_chars(b, e, v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range && end == e) throw ComError(kOverflow, "Overflow");
    if (ec != std::errc() || end != e || !std::isfinite(v)) throw ComError(kTypeMismatch, "Type mismatch");
    // Halves go to the even neighbour, as the platform's conversion rounds.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    double r = std::nearbyint(v);
    std::fesetround(mode);
    if (!(r >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          r <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        throw ComError(kOverflow, "Overflow");
    return static_cast<std::int32_t>(r);
}

std::string buildRequest(const MethodSpec& m, const std::string& key, const std::vector<Variant>& args) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
        " xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\""
        " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
        " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">";
    if (m.keyHeader) {
        checkCarried(key, "The key");
        out += "<SOAP-ENV:Header><EJBKey>" + escaped(key) + "</EJBKey></SOAP-ENV:Header>";
    }
    out += "<SOAP-ENV:Body><ns1:" + m.name + " xmlns:ns1=\"" + escaped(serviceNamespace(m.service)) + "\">";
    for (std::size_t i = 0; i < m.params.size(); ++i) {
        const ParamSpec& p = m.params[i];
        const std::string text = argumentText(p, args.at(i));
        checkCarried(text, "The argument " + p.element);
        out += "<" + p.element + " xsi:type=\"" + p.xsdType + "\">" + escaped(text) + "</" + p.element + ">";
    }
    out += "</ns1:" + m.name + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return out;
}

std::string serviceNamespace(const std::string& word) { return std::string(kNamespaceBase) + kNamespacePath + word; }

Answer exchange(const std::string& endpoint, const std::string& request, bool wantResult) {
    if (endpoint.empty()) throw ComError(kConnectorNoEndpoint, "Connector: no endpoint URL is set", "HttpConnector");
    pvo::soap::HttpAnswer http = pvo::soap::httpExchange(
        endpoint, &request, {"Content-Type: text/xml; charset=utf-8", "SOAPAction: \"\""}, pvo::soap::Timeouts{});
    if (!http.reached) throw ComError(kConnectorTransport, "Connector: " + http.error, "HttpConnector");

    pvo::xml::Document doc;
    pvo::xml::Node body;
    if (!http.body.empty() && doc.loadXML(http.body)) {
        pvo::xml::Node envelope = doc.documentElement();
        if (envelope && envelope.localName() == "Envelope" && envelope.namespaceURI() == kEnvelopeNs)
            body = childElement(envelope, "Body", kEnvelopeNs);
    }
    if (body) {
        if (pvo::xml::Node fault = childElement(body, "Fault", kEnvelopeNs)) {
            pvo::xml::Node text = childElement(fault, "faultstring", "");
            throw ComError(kFaultError, text ? text.text() : std::string());
        }
    }
    // An error status without a fault is the connector's failure, whatever the body holds.
    if (http.status < 200 || http.status > 299)
        throw ComError(kConnectorHttpStatus,
                       "Connector: the server answered HTTP status " + std::to_string(http.status), "HttpConnector");
    // Without a SOAP envelope nothing says the engine took the call (a proxy's page, an empty or
    // cut answer), so a method without a result fails as one with a result does.
    if (!body) throw ComError(kReaderNotSoap, "SoapReader: the answer is not a SOAP message", "SoapReader");
    Answer answer;
    if (!wantResult) return answer;
    pvo::xml::Node result = firstElement(firstElement(body));
    if (!result) throw ComError(kReaderNoResult, "SoapReader: the answer holds no result element", "SoapReader");
    answer.hasResult = true;
    answer.result = result.text();
    return answer;
}

}  // namespace tolvane
