#pragma once
// A WSDL-driven SOAP 1.1 client: it loads a service description over HTTP(S),
// offers the description's operations as late-bound methods (by name, with
// their parameters in order), sends RPC requests with typed arguments and the
// header handler's header, and hands back the result or the fault.
//
// The classes are created through the component registry (platform/com):
// registerClasses() puts the client under kSoapClientClsid and the header
// handler under kHeaderHandlerProgId / kHeaderHandlerClsid.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/factory.h"
#include "platform/com/hresult.h"
#include "platform/com/variant.h"
#include "platform/export.h"

namespace pvo::soap {

inline constexpr const char* kSoapClientClsid = "{7F017F97-9257-11D5-87EA-00B0D0BE6479}";
inline constexpr const char* kHeaderHandlerProgId = "SoapHeaderHandler.clsHeaderHandler";
inline constexpr const char* kHeaderHandlerClsid = "{5B0C4D2E-8A61-4F3B-9C1D-7E2A6B9F0C11}";

// Registers both classes (again, if a test took them away).
PVO_EXPORT void registerClasses();
// Registers them once per process; what creates clients calls this first.
PVO_EXPORT void ensureClassesRegistered();

using DispId = std::int32_t;

// What a failed call reports beside its status: a SOAP fault's text, or why
// the answer could not be had (transport, HTTP status, not a SOAP message).
struct ExcepInfo {
    std::string source;
    std::string description;
    bool serverFault = false;  // the server answered with a SOAP fault (not a transport or message failure)
};

// Writes the one header element EJBKey with the key, unchanged, in every request.
class PVO_EXPORT HeaderHandler : public com::Unknown {
public:
    // key: the session key or controller handle, UTF-8; kept until changed. headerXml is the
    // element written, the key escaped for XML.
    void setKey(std::string key) { key_ = std::move(key); }
    const std::string& key() const { return key_; }
    virtual std::string headerXml() const;

private:
    std::string key_;
};

struct Parameter {
    std::string name;
    std::string type;  // XML Schema type's local name ("string", "long", "int", "boolean", "dateTime")
};

struct Operation {
    std::string name;
    std::string namespaceUri;
    std::string soapAction;
    bool encoded = false;
    std::vector<Parameter> inputs;
    bool hasResult = false;
    Parameter result;
};

struct Timeouts {
    long connectMs = 10000;
    long totalMs = 60000;
};

class PVO_EXPORT SoapClient : public com::Unknown {
public:
    // Without a description: it has no operations until MSSoapInit succeeds.
    SoapClient();
    ~SoapClient() override;

    // Loads the description at wsdlUrl (http or https). Requests go to the
    // path of the description's SOAP address on the description's own
    // scheme, host and port, never to another host the description names.
    // serviceName and port choose among several (empty: the first);
    // mappingFile is not supported and must be empty.
    HRESULT MSSoapInit(const std::string& wsdlUrl, const std::string& serviceName = {}, const std::string& port = {},
                       const std::string& mappingFile = {});
    HRESULT putHeaderHandler(std::shared_ptr<com::Unknown> handler);

    // The DispId of the operation of exactly that name (from 1); DISP_E_UNKNOWNNAME else.
    HRESULT getIdOfName(const std::string& name, DispId& id) const;
    // args are given last argument first, as late-bound calls take them.
    // result may be null when no result is wanted.
    HRESULT invoke(DispId id, const std::vector<com::Variant>& argsLastFirst, com::Variant* result, ExcepInfo& info);

    // The description's operations and the URL requests go to; borrowed until the next
    // MSSoapInit.
    const std::vector<Operation>& operations() const { return *operations_; }
    const std::string& endpoint() const { return endpoint_; }
    // Why MSSoapInit failed, for diagnostics.
    const std::string& initError() const { return initError_; }
    void setTimeouts(Timeouts t) { timeouts_ = t; }
    // Before MSSoapInit: keep the connection to the endpoint open between
    // calls, while this or another such client of the endpoint lives, and
    // fetch each description once in that time; otherwise each call is a
    // fresh exchange.
    void setKeepAlive(bool keep) { keepAlive_ = keep; }

private:
    // Shared with every client that read the same description.
    std::shared_ptr<const std::vector<Operation>> operations_;
    std::string endpoint_;
    std::string initError_;
    std::shared_ptr<HeaderHandler> header_;
    Timeouts timeouts_;
    bool keepAlive_ = false;
    std::string heldOrigin_;
};

// HTTP connections this process has opened for SOAP clients so far (for measuring).
PVO_EXPORT long connectionsOpened();
// Service descriptions this process has fetched so far (for measuring).
PVO_EXPORT long descriptionsFetched();
// ... and parsed: a fetched text that is the same as the last read from its address is not.
PVO_EXPORT long descriptionsParsed();

// Reads the answer to a call of op that endpoint gave with this HTTP status and
// body: S_OK with the result (when one is wanted), else as invoke reports.
PVO_EXPORT HRESULT readAnswer(const Operation& op, long status, const std::string& body, const std::string& endpoint,
                              com::Variant* result, ExcepInfo& info);

// The value of a date variant (days since 1899-12-30, the fraction the time of day, to the nearest
// second) as an XML Schema dateTime without zone; "" for one outside the years 1 to 9999.
PVO_EXPORT std::string dateTimeText(double oleDate);

}  // namespace pvo::soap
