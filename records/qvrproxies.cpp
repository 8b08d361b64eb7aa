/*
 * Sends a proxy's arguments through the SOAP client and turns the answer into a string, a 32-bit
 * number or nothing. The operations text, number and none share call, which reverses the arguments
 * and invokes the service by method name; text and number then convert by the type of the returned
 * variant. Errors thrown by the client pass through unchanged.
 */
#include "records/qvrproxies.h"

#include <algorithm>
#include <charconv>

using pvo::com::Variant;

QvrProxy::QvrProxy(const char* className, const std::string& descriptionAddress, const std::string* header)
    : className_(className) {
    client_.initClient(descriptionAddress);
    if (header != nullptr) client_.setHeaderHandler(*header);
    initialized_ = true;
}

Variant QvrProxy::call(const char* method, Args args, bool wantResult) {
    if (!initialized_) throw QvrError(std::string(className_) + " has not been initialized");
    QvrCall c;
    c.method = method;
    c.argsLastFirst = std::move(args);
    // The call structure takes its arguments last first, so a key and a key type passed in that
    // order leave as key type, key.
    std::reverse(c.argsLastFirst.begin(), c.argsLastFirst.end());
    c.wantResult = wantResult;
    Variant result;
    client_.invokeMethod(c, result);
    return result;
}

std::string QvrProxy::text(const char* method, Args args) {
    Variant v = call(method, std::move(args), true);
    switch (v.type()) {
        case pvo::com::VT_BSTR: return v.str();
        case pvo::com::VT_I4:
        case pvo::com::VT_INT: return std::to_string(v.int32());
        default: return {};
    }
}

std::int32_t QvrProxy::number(const char* method, Args args) {
    Variant v = call(method, std::move(args), true);
    switch (v.type()) {
        case pvo::com::VT_I4:
        case pvo::com::VT_INT: return v.int32();
        case pvo::com::VT_BSTR: {
            // A description that types the result as text: only a plain decimal is a number.
            const std::string& t = v.str();
            std::int32_t value = 0;
            // The whole text has to be digits with an optional minus: "12" gives 12, while "+12",
            // " 12" and "12a" are a type mismatch.
            auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
            if (ec == std::errc::result_out_of_range)
                throw QvrError("Unable to invoke SoapClient method: DISP_E_OVERFLOW");
            if (ec != std::errc() || end != t.data() + t.size() || t.empty())
                throw QvrError("Unable to invoke SoapClient method: DISP_E_TYPEMISMATCH");
            return value;
        }
        default: throw QvrError("Unable to invoke SoapClient method: DISP_E_TYPEMISMATCH");
    }
}

void QvrProxy::none(const char* method, Args args) { call(method, std::move(args), false); }
