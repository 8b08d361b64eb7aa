#pragma once
// The records-server call layer: a thin client over the platform's SOAP
// client that loads a service description, installs the EJBKey header
// handler and calls methods by name with typed arguments. Every failure is a
// QvrError with the message the session's callers know.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "platform/export.h"
#include "records/qvrerror.h"

namespace pvo::soap {
class SoapClient;
class HeaderHandler;
}  // namespace pvo::soap

// One late-bound call: the method, its arguments last first, and whether a result is wanted.
struct QvrCall {
    std::string method;
    std::vector<pvo::com::Variant> argsLastFirst;
    bool wantResult = true;
};

class PVO_EXPORT QvrSoapClient {
public:
    QvrSoapClient();
    ~QvrSoapClient();
    QvrSoapClient(const QvrSoapClient&) = delete;
    QvrSoapClient& operator=(const QvrSoapClient&) = delete;

    void initClient(const std::string& descriptionAddress);
    void setHeaderHandler(const std::string& headerText);
    void invokeMethod(const QvrCall& call, pvo::com::Variant& result);

private:
    void release();

    std::shared_ptr<pvo::soap::SoapClient> client_;
    std::shared_ptr<pvo::soap::HeaderHandler> headerHandler_;
    bool ownsClient_ = false;
    bool ownsHandler_ = false;
};

// The description as the call layer reports it: cut to 511 bytes (at a
// character boundary), then its message taken.
PVO_EXPORT std::string faultText(const std::string& description);

// The number in the description's first <Code> element; 0 when it has none.
PVO_EXPORT int faultCode(const std::string& description);
