#include "platform/soap/soapclient.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <new>

#include "platform/com/comerror.h"
#include "platform/soap/descriptioncache.h"
#include "platform/soap/http.h"
#include "platform/xml/dom.h"
#include "platform/xml/escape.h"
#include "platform/xml/plainscan.h"

namespace pvo::soap {

using com::Variant;
using xml::Node;

namespace {

const char* const kWsdlNs = "http://schemas.xmlsoap.org/wsdl/";
const char* const kWsdlSoapNs = "http://schemas.xmlsoap.org/wsdl/soap/";
const char* const kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const kEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";

bool is(const Node& n, const char* ns, const char* local) {
    return n.type() == xml::NodeType::Element && n.namespaceURI() == ns && n.localName() == local;
}

std::vector<Node> children(const Node& parent, const char* ns, const char* local) {
    std::vector<Node> out;
    for (Node c = parent.firstChild(); c; c = c.nextSibling())
        if (is(c, ns, local)) out.push_back(c);
    return out;
}

Node child(const Node& parent, const char* ns, const char* local) {
    for (Node c = parent.firstChild(); c; c = c.nextSibling())
        if (is(c, ns, local)) return c;
    return Node();
}

Node firstElement(const Node& parent) {
    for (Node c = parent.firstChild(); c; c = c.nextSibling())
        if (c.type() == xml::NodeType::Element) return c;
    return Node();
}

std::string localPart(const std::string& qname) {
    std::size_t colon = qname.find(':');
    return colon == std::string::npos ? qname : qname.substr(colon + 1);
}

Node byName(const Node& definitions, const char* local, const std::string& name) {
    for (const Node& n : children(definitions, kWsdlNs, local))
        if (n.getAttribute("name") == name) return n;
    return Node();
}

std::vector<Parameter> messageParts(const Node& definitions, const std::string& messageQName) {
    std::vector<Parameter> parts;
    Node message = byName(definitions, "message", localPart(messageQName));
    if (!message) return parts;
    for (const Node& part : children(message, kWsdlNs, "part"))
        parts.push_back({part.getAttribute("name"), localPart(part.getAttribute("type"))});
    return parts;
}

// Puts the parts in the order a parameterOrder attribute gives, when it names them all.
void applyOrder(std::vector<Parameter>& parts, const std::string& order) {
    if (order.empty()) return;
    std::vector<Parameter> sorted;
    std::size_t start = 0;
    while (start < order.size()) {
        std::size_t end = order.find(' ', start);
        if (end == std::string::npos) end = order.size();
        std::string name = order.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        for (const Parameter& p : parts)
            if (p.name == name) sorted.push_back(p);
    }
    if (sorted.size() == parts.size()) parts = sorted;
}

// Names from the description become element names of requests: plain names only.
bool isPlainName(const std::string& name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool letter = std::isalpha(c) || c == '_' || c >= 0x80;
        if (!(letter || (i > 0 && (std::isdigit(c) || c == '-' || c == '.')))) return false;
    }
    return true;
}

bool sendable(const Operation& op) {
    bool plain = isPlainName(op.name);
    for (const Parameter& p : op.inputs) plain = plain && isPlainName(p.name);
    return plain;
}

struct Description {
    std::vector<Operation> operations;
    std::string location;
};

// Reads the RPC operations and the SOAP address of one port; the error text on failure.
std::string readDescription(const xml::Document& doc, const std::string& serviceName, const std::string& portName,
                            Description& out) {
    Node definitions = doc.documentElement();
    if (!is(definitions, kWsdlNs, "definitions")) return "not a service description";
    Node service;
    for (const Node& s : children(definitions, kWsdlNs, "service"))
        if (serviceName.empty() || s.getAttribute("name") == serviceName) {
            service = s;
            break;
        }
    if (!service) return "no such service in the description";
    Node port;
    for (const Node& p : children(service, kWsdlNs, "port"))
        if ((portName.empty() || p.getAttribute("name") == portName) && child(p, kWsdlSoapNs, "address")) {
            port = p;
            break;
        }
    if (!port) return "no SOAP port in the description";
    out.location = child(port, kWsdlSoapNs, "address").getAttribute("location");
    Node binding = byName(definitions, "binding", localPart(port.getAttribute("binding")));
    if (!binding) return "the port's binding is missing";
    Node portType = byName(definitions, "portType", localPart(binding.getAttribute("type")));
    if (!portType) return "the binding's port type is missing";

    for (const Node& bop : children(binding, kWsdlNs, "operation")) {
        Operation op;
        op.name = bop.getAttribute("name");
        if (Node soapOp = child(bop, kWsdlSoapNs, "operation")) op.soapAction = soapOp.getAttribute("soapAction");
        if (Node input = child(bop, kWsdlNs, "input")) {
            if (Node body = child(input, kWsdlSoapNs, "body")) {
                op.namespaceUri = body.getAttribute("namespace");
                op.encoded = body.getAttribute("use") == "encoded";
            }
        }
        if (op.namespaceUri.empty()) op.namespaceUri = definitions.getAttribute("targetNamespace");
        Node pop = byName(portType, "operation", op.name);
        if (!pop) return "operation " + op.name + " is not in the port type";
        if (Node input = child(pop, kWsdlNs, "input"))
            op.inputs = messageParts(definitions, input.getAttribute("message"));
        applyOrder(op.inputs, pop.getAttribute("parameterOrder"));
        if (Node output = child(pop, kWsdlNs, "output")) {
            std::vector<Parameter> results = messageParts(definitions, output.getAttribute("message"));
            if (!results.empty()) {
                op.hasResult = true;
                op.result = results.front();
            }
        }
        if (!sendable(op)) return "operation " + op.name + " has a name that cannot be sent";
        out.operations.push_back(std::move(op));
    }
    return {};
}

// Values and the key go out byte for byte: a \r must survive the reader's line-end normalisation.
std::string escapeText(const std::string& text) {
    return xml::escape(text, {.quote = true, .apostrophe = false, .carriageReturn = true, .lineEndsAndTabs = false});
}

const char* xsdTypeOf(const Variant& v) {
    switch (v.type()) {
        case com::VT_BSTR: return "string";
        case com::VT_I4: return "long";
        case com::VT_INT: return "int";
        case com::VT_BOOL: return "boolean";
        case com::VT_DATE: return "dateTime";
        default: return nullptr;
    }
}

bool lexical(const Variant& v, std::string& out) {
    switch (v.type()) {
        case com::VT_BSTR: out = v.str(); return true;
        case com::VT_I4:
        case com::VT_INT: out = std::to_string(v.int32()); return true;
        case com::VT_BOOL: out = v.boolValue() ? "1" : "0"; return true;
        case com::VT_DATE: out = dateTimeText(v.dateValue()); return !out.empty();
        default: return false;
    }
}

bool isIntegerType(const std::string& t) {
    return t == "long" || t == "int" || t == "short" || t == "byte" || t == "integer" || t == "unsignedInt" ||
           t == "unsignedShort" || t == "unsignedByte" || t == "nonNegativeInteger";
}

// A number result: optional sign and digits, nothing else.
HRESULT toInt32(const std::string& text, std::int32_t& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    std::int64_t wide = 0;
    auto [ptr, ec] = std::from_chars(begin, end, wide);
    if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (ec != std::errc() || ptr != end || begin == end) return DISP_E_TYPEMISMATCH;
    if (wide > std::numeric_limits<std::int32_t>::max() || wide < std::numeric_limits<std::int32_t>::min())
        return DISP_E_OVERFLOW;
    value = static_cast<std::int32_t>(wide);
    return S_OK;
}

HRESULT failWith(ExcepInfo& info, std::string description) {
    info.source = "SOAP client";
    info.description = std::move(description);
    return DISP_E_EXCEPTION;
}

// Descriptions read, by address, service and port: the text fetched (empty when it came from the
// description cache) and what it gave, with the period of holding their origin that kept-alive
// clients fetched it in (0: none), how long its server let it be kept and its entity tag.
struct KnownDescription {
    long period = 0;
    std::string text;
    std::shared_ptr<const std::vector<Operation>> operations;
    std::string endpoint;
    std::chrono::steady_clock::time_point freshUntil{};
    std::string tag;
};

// A description this process holds, which the server may confirm as still current.
struct HeldDescription {
    std::string tag;
    std::shared_ptr<const std::vector<Operation>> operations;
    std::string endpoint;
    // Kept by an earlier process with the span its server let it be used without asking.
    bool fresh = false;
    std::int64_t freshUntil = 0;
};

std::int64_t wallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The entry to keep for a description the server has just given or confirmed: with its max-age
// from now, so that the next process within it asks nothing.
descriptioncache::Entry keptEntry(const std::string& tag, const std::string& endpoint,
                                  const std::vector<Operation>& operations, long maxAge) {
    descriptioncache::Entry entry{tag, endpoint, operations};
    if (maxAge > 0) {
        entry.freshFrom = wallSeconds();
        entry.freshUntil = entry.freshFrom + maxAge;
    }
    return entry;
}

// One kept by an earlier process, when it is sound: its calls must be ones the description's own
// reading would allow, and go to the description's own origin.
std::optional<HeldDescription> keptAcrossProcesses(const std::string& key, const std::string& wsdlUrl) {
    std::optional<descriptioncache::Entry> kept = descriptioncache::load(key);
    if (!kept || originOf(kept->endpoint) != originOf(wsdlUrl)) return std::nullopt;
    for (const Operation& op : kept->operations)
        if (!sendable(op)) return std::nullopt;
    const bool fresh = descriptioncache::fresh(*kept, wallSeconds());
    return HeldDescription{kept->tag, std::make_shared<const std::vector<Operation>>(std::move(kept->operations)),
                           kept->endpoint, fresh, kept->freshUntil};
}
constexpr std::size_t kKnownLimit = 64;
std::mutex gKnownMutex;
std::map<std::string, KnownDescription> gKnown;
std::atomic<long> gDescriptionsFetched{0};

const std::shared_ptr<const std::vector<Operation>>& noOperations() {
    static const auto none = std::make_shared<const std::vector<Operation>>();
    return none;
}
std::atomic<long> gDescriptionsParsed{0};
}  // namespace

std::string HeaderHandler::headerXml() const { return "<EJBKey>" + escapeText(key_) + "</EJBKey>"; }

void registerClasses() {
    com::registerClass(kSoapClientClsid, [] { return std::make_shared<SoapClient>(); });
    com::registerClass(kHeaderHandlerClsid, [] { return std::make_shared<HeaderHandler>(); });
    com::registerProgId(kHeaderHandlerProgId, kHeaderHandlerClsid);
}

void ensureClassesRegistered() {
    static const bool done = (registerClasses(), true);
    (void)done;
}

SoapClient::SoapClient() : operations_(noOperations()) {}
SoapClient::~SoapClient() {
    if (!heldOrigin_.empty()) releaseConnection(heldOrigin_);
}

HRESULT SoapClient::MSSoapInit(const std::string& wsdlUrl, const std::string& serviceName, const std::string& port,
                               const std::string& mappingFile) {
    operations_ = noOperations();
    endpoint_.clear();
    initError_.clear();
    if (!mappingFile.empty()) {
        initError_ = "mapping files are not supported";
        return E_NOTIMPL;
    }
    std::string origin = originOf(wsdlUrl);
    if (origin.empty()) {
        initError_ = "not an http or https address: " + wsdlUrl;
        return E_INVALIDARG;
    }
    if (keepAlive_ && heldOrigin_ != origin) {
        holdConnection(origin);
        if (!heldOrigin_.empty()) releaseConnection(heldOrigin_);
        heldOrigin_ = origin;
    }
    // Kept-alive clients of one session read a description once: it cannot change while the
    // session's connection stays open. Any client reads it once while its server lets it be kept.
    const std::string knownKey = wsdlUrl + '\n' + serviceName + '\n' + port;
    const long period = keepAlive_ ? holdPeriod(origin) : 0;
    // Takes what a known description gave; it now counts as read in this session (under gKnownMutex).
    auto adopt = [&](KnownDescription& known) {
        operations_ = known.operations;
        endpoint_ = known.endpoint;
        if (period != 0) known.period = period;
    };
    // A description held from earlier in this process, or else from an earlier process, is sent
    // as a validator: when the server confirms it, it is taken as it stands.
    std::optional<HeldDescription> held;
    {
        std::lock_guard<std::mutex> lock(gKnownMutex);
        auto it = gKnown.find(knownKey);
        if (it != gKnown.end() && ((period != 0 && it->second.period == period) ||
                                   std::chrono::steady_clock::now() < it->second.freshUntil)) {
            adopt(it->second);
            return S_OK;
        }
        if (it != gKnown.end() && !it->second.tag.empty())
            held = HeldDescription{it->second.tag, it->second.operations, it->second.endpoint};
    }
    if (!held) {
        held = keptAcrossProcesses(knownKey, wsdlUrl);
        // Within the max-age its server gave an earlier process, it is used without asking.
        if (held && held->fresh) {
            operations_ = held->operations;
            endpoint_ = held->endpoint;
            const auto left = std::chrono::seconds(std::max<std::int64_t>(0, held->freshUntil - wallSeconds()));
            std::lock_guard<std::mutex> lock(gKnownMutex);
            if (gKnown.size() >= kKnownLimit && !gKnown.count(knownKey)) gKnown.clear();
            gKnown[knownKey] = {period,   {}, held->operations, held->endpoint, std::chrono::steady_clock::now() + left,
                                held->tag};
            return S_OK;
        }
    }
    std::vector<std::string> headers;
    if (held) headers.push_back("If-None-Match: " + held->tag);
    ++gDescriptionsFetched;
    HttpAnswer answer = httpExchange(wsdlUrl, nullptr, headers, timeouts_, keepAlive_);
    if (!answer.reached) {
        initError_ = wsdlUrl + ": " + answer.error;
        return E_FAIL;
    }
    const auto freshUntil = answer.maxAge > 0 ? std::chrono::steady_clock::now() + std::chrono::seconds(answer.maxAge)
                                              : std::chrono::steady_clock::time_point{};
    if (answer.status == 304 && held) {
        operations_ = held->operations;
        endpoint_ = held->endpoint;
        {
            std::lock_guard<std::mutex> lock(gKnownMutex);
            if (gKnown.size() >= kKnownLimit && !gKnown.count(knownKey)) gKnown.clear();
            KnownDescription& known = gKnown[knownKey];
            if (known.tag != held->tag) known = {0, {}, held->operations, held->endpoint, {}, held->tag};
            known.freshUntil = freshUntil;
            if (period != 0) known.period = period;
        }
        // Confirmed with a max-age: the kept file takes it, so later processes need not ask.
        if (answer.maxAge > 0)
            descriptioncache::store(knownKey, keptEntry(held->tag, held->endpoint, *held->operations, answer.maxAge));
        return S_OK;
    }
    if (answer.status != 200) {
        initError_ = wsdlUrl + ": HTTP " + std::to_string(answer.status);
        return E_FAIL;
    }
    // The same text gives the same operations: a session that fetches it again need not parse it.
    bool sameText = false;
    std::optional<descriptioncache::Entry> newlyTagged;  // kept outside the lock: it writes a file
    {
        std::lock_guard<std::mutex> lock(gKnownMutex);
        auto it = gKnown.find(knownKey);
        sameText = it != gKnown.end() && !it->second.text.empty() && it->second.text == answer.body;
        if (sameText) {
            adopt(it->second);
            it->second.freshUntil = freshUntil;
            if (!answer.etag.empty() && (it->second.tag != answer.etag || answer.maxAge > 0)) {
                it->second.tag = answer.etag;
                newlyTagged = keptEntry(answer.etag, endpoint_, *operations_, answer.maxAge);
            }
        }
    }
    if (sameText) {
        if (newlyTagged) descriptioncache::store(knownKey, *newlyTagged);
        return S_OK;
    }
    ++gDescriptionsParsed;
    xml::Document doc;
    if (!doc.loadXML(answer.body)) {
        initError_ = wsdlUrl + ": " + doc.parseError();
        return E_FAIL;
    }
    Description description;
    std::string error = readDescription(doc, serviceName, port, description);
    if (!error.empty()) {
        initError_ = wsdlUrl + ": " + error;
        return E_FAIL;
    }
    // The credentials go to the place the description came from, whatever
    // host its address names: only its path is taken.
    std::string endpoint = sameOriginUrl(wsdlUrl, description.location);
    if (endpoint.empty()) {
        initError_ = wsdlUrl + ": the service address " + description.location + " is not usable";
        return E_FAIL;
    }
    operations_ = std::make_shared<const std::vector<Operation>>(std::move(description.operations));
    endpoint_ = endpoint;
    // Without a tag the server could never confirm a kept copy: only tagged ones are kept.
    if (!answer.etag.empty())
        descriptioncache::store(knownKey, keptEntry(answer.etag, endpoint_, *operations_, answer.maxAge));
    std::lock_guard<std::mutex> lock(gKnownMutex);
    if (gKnown.size() >= kKnownLimit) gKnown.clear();
    gKnown[knownKey] = {period, std::move(answer.body), operations_, endpoint_, freshUntil, std::move(answer.etag)};
    return S_OK;
}

long descriptionsFetched() { return gDescriptionsFetched.load(); }
long descriptionsParsed() { return gDescriptionsParsed.load(); }

HRESULT SoapClient::putHeaderHandler(std::shared_ptr<com::Unknown> handler) {
    if (!handler) {
        header_.reset();
        return S_OK;
    }
    auto h = std::dynamic_pointer_cast<HeaderHandler>(handler);
    if (!h) return E_NOINTERFACE;
    header_ = std::move(h);
    return S_OK;
}

HRESULT SoapClient::getIdOfName(const std::string& name, DispId& id) const {
    for (std::size_t i = 0; i < operations_->size(); ++i) {
        if ((*operations_)[i].name == name) {
            id = static_cast<DispId>(i + 1);
            return S_OK;
        }
    }
    id = -1;
    return DISP_E_UNKNOWNNAME;
}

HRESULT SoapClient::invoke(DispId id, const std::vector<Variant>& argsLastFirst, Variant* result, ExcepInfo& info) {
    info = ExcepInfo();
    if (result != nullptr) result->clear();
    if (id < 1 || static_cast<std::size_t>(id) > operations_->size()) return DISP_E_MEMBERNOTFOUND;
    const Operation& op = (*operations_)[static_cast<std::size_t>(id - 1)];
    if (argsLastFirst.size() != op.inputs.size()) return DISP_E_BADPARAMCOUNT;

    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
        " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
        " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">";
    if (header_) body += "<SOAP-ENV:Header>" + header_->headerXml() + "</SOAP-ENV:Header>";
    body += "<SOAP-ENV:Body><ns:" + op.name + " xmlns:ns=\"" + escapeText(op.namespaceUri) + "\"";
    if (op.encoded) body += std::string(" SOAP-ENV:encodingStyle=\"") + kEncodingNs + "\"";
    body += ">";
    for (std::size_t i = 0; i < op.inputs.size(); ++i) {
        const Variant& arg = argsLastFirst[op.inputs.size() - 1 - i];
        std::string value;
        const char* variantType = xsdTypeOf(arg);
        if (variantType == nullptr || !lexical(arg, value)) return DISP_E_BADVARTYPE;
        const Parameter& p = op.inputs[i];
        const std::string type = p.type.empty() ? variantType : p.type;
        body += "<" + p.name + " xsi:type=\"xsd:" + type + "\">" + escapeText(value) + "</" + p.name + ">";
    }
    body += "</ns:" + op.name + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";

    HttpAnswer answer = httpExchange(endpoint_, &body,
                                     {"Content-Type: text/xml; charset=utf-8", "SOAPAction: \"" + op.soapAction + "\""},
                                     timeouts_, keepAlive_);
    if (!answer.reached) return failWith(info, "Unable to reach " + endpoint_ + ": " + answer.error);

    return readAnswer(op, answer.status, answer.body, endpoint_, result, info);
}

namespace {

// The shape of nearly every answer, read without building a document: an envelope holding only
// its body, the body only the response element, and that at most one result element of plain
// text (printable ASCII, tabs and line feeds, the five predefined entities). Anything else (a
// header, a fault, text or comments between elements, CDATA, character references, other
// characters, a malformed tag) is left to the document reader, whose answer it would be anyway.
struct PlainAnswer {
    bool hasValue = false;
    std::string value;
};

class PlainReader {
public:
    explicit PlainReader(std::string_view text) : scan_(text, xml::PlainScanner::Names::Prefixed) {}

    std::optional<PlainAnswer> read() {
        if (!scan_.declaration()) return std::nullopt;
        Tag envelope, body, response, value;
        if (!startTag(envelope) || envelope.empty || !isEnvelope(envelope, "Envelope")) return std::nullopt;
        if (!startTag(body) || body.empty || !isEnvelope(body, "Body")) return std::nullopt;
        if (!startTag(response) || isEnvelope(response, "Fault")) return std::nullopt;
        PlainAnswer answer;
        if (!response.empty && !scan_.at("</")) {
            if (!startTag(value)) return std::nullopt;
            answer.hasValue = true;
            if (!value.empty && (!scan_.text(answer.value) || !endTag(value))) return std::nullopt;
        }
        if ((!response.empty && !endTag(response)) || !endTag(body) || !endTag(envelope)) return std::nullopt;
        scan_.blanks();
        if (!scan_.atEnd()) return std::nullopt;
        return answer;
    }

private:
    using Names = xml::NamespaceScopes::Declared;
    struct Tag {
        std::string qname, ns, local;
        bool empty = false;
    };

    static bool isEnvelope(const Tag& tag, const char* local) { return tag.ns == kEnvelopeNs && tag.local == local; }

    bool startTag(Tag& tag) {
        if (!scan_.startTag(tag.qname, tag.empty, attributes_)) return false;
        Names declared;
        std::string plain;
        for (const xml::PlainScanner::Attribute& a : attributes_) {
            // Values are taken as they stand: no references at all.
            plain.clear();
            if (a.raw.find('&') != std::string_view::npos || !xml::unescapePlainTo(plain, a.raw, false)) return false;
            const std::string& attribute = a.name;
            const std::string value(a.raw);
            if (attribute == "xmlns") declared.emplace_back("", value);
            else if (attribute.rfind("xmlns:", 0) == 0 && !value.empty() && attribute.rfind("xmlns:xml", 0) != 0)
                declared.emplace_back(attribute.substr(6), value);
            else if (attribute.rfind("xmlns", 0) == 0 || attribute.rfind("xml", 0) == 0)
                return false;  // reserved names: the document reader knows their rules
        }
        scopes_.push(std::move(declared));
        // Every prefixed attribute must be bound; two that name one attribute are refused whole.
        expanded_.clear();
        for (const xml::PlainScanner::Attribute& attribute : attributes_) {
            const std::string& a = attribute.name;
            const std::size_t colon = a.find(':');
            if (colon == std::string::npos || a.rfind("xmlns:", 0) == 0) continue;
            std::string ns;
            if (!scopes_.lookUp(a.substr(0, colon), ns)) return false;
            // A namespace holds no blank: one joins the two halves of the expanded name.
            if (!expanded_.insert(ns + ' ' + a.substr(colon + 1)).second) return false;
        }
        const std::size_t colon = tag.qname.find(':');
        tag.local = colon == std::string::npos ? tag.qname : tag.qname.substr(colon + 1);
        if (!scopes_.lookUp(colon == std::string::npos ? "" : tag.qname.substr(0, colon), tag.ns)) return false;
        if (tag.empty) scopes_.pop();
        return true;
    }

    bool endTag(const Tag& tag) {
        if (!scan_.endTag(tag.qname)) return false;
        scopes_.pop();
        return true;
    }

public:
    // Whether the answer was refused for an element past the attribute bound, which the document
    // reader would refuse too, after storing them all.
    bool tooManyAttributes() const { return scan_.tooManyAttributes(); }

private:
    xml::PlainScanner scan_;
    xml::NamespaceScopes scopes_;
    std::vector<xml::PlainScanner::Attribute> attributes_;
    std::unordered_set<std::string> expanded_;  // a tag's prefixed attributes, by namespace and local name
};

HRESULT resultOf(const Operation& op, std::string text, Variant* result) {
    if (isIntegerType(op.result.type)) {
        std::int32_t number = 0;
        HRESULT h = toInt32(text, number);
        if (FAILED(h)) return h;
        *result = Variant::i4(number);
    } else if (op.result.type == "boolean") {
        if (text != "true" && text != "false" && text != "1" && text != "0") return DISP_E_TYPEMISMATCH;
        *result = Variant::boolean(text == "true" || text == "1");
    } else {
        *result = Variant::text(std::move(text));  // a list can be most of a megabyte
    }
    return S_OK;
}

}  // namespace

constexpr std::size_t kMostAnswerElements = 100000;

HRESULT readAnswer(const Operation& op, long status, const std::string& body, const std::string& endpoint,
                   Variant* result, ExcepInfo& info) {
    info = ExcepInfo();
    if (result != nullptr) result->clear();
    if (status >= 200 && status <= 299) {
        PlainReader reader(body);
        if (std::optional<PlainAnswer> plain = reader.read()) {
            if (result == nullptr || !op.hasResult) return S_OK;
            if (!plain->hasValue) return failWith(info, endpoint + " answered " + op.name + " without a result");
            return resultOf(op, std::move(plain->value), result);
        }
        if (reader.tooManyAttributes())
            return failWith(info, endpoint + " answered with no SOAP message (an element has more than " +
                                      std::to_string(xml::kMaxAttributes) + " attributes)");
    }
    // SOAP messages carry no document type declaration; one in an answer is refused
    // before any entity in it is read.
    xml::Document doc;
    Node envelope;
    std::string notSoap = " answered with no SOAP message";
    // An envelope holds a few elements around its result's text: a flood of them would take
    // some hundred bytes each in the tree.
    if (doc.loadXML(body, xml::Doctype::Refused, kMostAnswerElements)) envelope = doc.documentElement();
    else notSoap += " (" + doc.parseError() + ")";
    Node soapBody = envelope && is(envelope, kEnvelopeNs, "Envelope") ? child(envelope, kEnvelopeNs, "Body") : Node();
    if (!soapBody) {
        if (status < 200 || status > 299) return failWith(info, endpoint + " answered HTTP " + std::to_string(status));
        return failWith(info, endpoint + notSoap);
    }
    if (Node fault = child(soapBody, kEnvelopeNs, "Fault")) {
        std::string text;
        if (Node s = fault.selectSingleNode("faultstring")) text = s.text();
        if (text.empty())
            if (Node c = fault.selectSingleNode("faultcode")) text = c.text();
        info.serverFault = true;
        return failWith(info, text.empty() ? "SOAP fault without a description" : text);
    }
    if (status < 200 || status > 299) return failWith(info, endpoint + " answered HTTP " + std::to_string(status));
    Node response = firstElement(soapBody);
    if (!response) return failWith(info, endpoint + " answered " + op.name + " with an empty SOAP body");
    if (result == nullptr || !op.hasResult) return S_OK;

    Node value = firstElement(response);
    if (!value) return failWith(info, endpoint + " answered " + op.name + " without a result");
    return resultOf(op, value.text(), result);
}

std::string dateTimeText(double oleDate) {
    // A dateTime has years 1 to 9999 only: -693593 is 0001-01-01, 2958465 is 9999-12-31.
    constexpr double kFirstDay = -693593.0, kLastDay = 2958465.0;
    if (!std::isfinite(oleDate)) return {};
    double dayPart = std::floor(oleDate);
    if (dayPart < kFirstDay || dayPart > kLastDay) return {};
    long long seconds = std::llround((oleDate - dayPart) * 86400.0);
    long long days = static_cast<long long>(dayPart);
    if (seconds >= 86400) {
        // The last moments of 9999-12-31 stay in their year rather than round past it.
        if (dayPart == kLastDay) seconds = 86399;
        else {
            seconds -= 86400;
            ++days;
        }
    }
    // Days from 1899-12-30 to a civil date (proleptic Gregorian).
    long long z = days - 25569 + 719468;  // 25569: 1899-12-30 to 1970-01-01
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", y, m, d, seconds / 3600,
                  (seconds / 60) % 60, seconds % 60);
    return buf;
}

}  // namespace pvo::soap
