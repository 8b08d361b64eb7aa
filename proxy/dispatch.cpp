// What all nine classes share: the endpoint setting, the error handler around
// each call, late binding by name, and creation by class and interface id.

#include <algorithm>
#include <cctype>
#include <limits>
#include <new>

#include "platform/registry/registry.h"
#include "proxy/frame.h"
#include "trace/oxbytrace.h"

namespace tolvane {

using pvo::com::ComError;

namespace {

// The size test comes first because std::equal walks b for the length of a and would run past a
// shorter b. The casts to unsigned char matter too, since tolower is undefined for a negative
// char.
bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The remaining forms, the property ones among them, give false; call hands this flag to exchange.
bool wantsResult(ResultForm f) {
    return f == ResultForm::Text || f == ResultForm::TextVariant || f == ResultForm::Number ||
           f == ResultForm::NumberText;
}

// A late-bound argument made into the parameter's type, as the dispatch layer converts it.
Variant coerce(const Variant& v, ArgType type) {
    // A Variant parameter takes its argument untouched. The other types either convert or throw a
    // ComError with a DISP_E number, which invoke turns into a failed HRESULT naming the
    // parameter.
    switch (type) {
        case ArgType::Variant: return v;
        case ArgType::String:
            // Null is refused here, before variantText sees it, so the caller gets a type
            // mismatch.
            if (v.type() == pvo::com::VT_NULL) throw ComError(DISP_E_TYPEMISMATCH, "Type mismatch");
            return Variant::text(variantText(v));
        case ArgType::Integer: {
            std::int32_t n = 0;
            switch (v.type()) {
                case pvo::com::VT_EMPTY: n = 0; break;
                case pvo::com::VT_I2:
                case pvo::com::VT_I4:
                case pvo::com::VT_INT: n = v.int32(); break;
                // True counts as -1, the Automation value for it, not 1.
                case pvo::com::VT_BOOL: n = v.boolValue() ? -1 : 0; break;
                // Errors from toLong are translated into dispatch-layer numbers: an overflow stays
                // an overflow, and whatever else went wrong with the text becomes a type mismatch.
                case pvo::com::VT_BSTR: try { n = toLong(v.str());
                    } catch (const ComError& e) {
                        throw ComError(e.number() == kOverflow ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH,
                                       e.number() == kOverflow ? "Overflow" : "Type mismatch");
                    }
                    break;
                default: throw ComError(DISP_E_TYPEMISMATCH, "Type mismatch");
            }
            // The value is held in 32 bits until this test, so a VT_I4 of 40000 is reported as an
            // overflow instead of wrapping to -25536 in the cast below.
            if (n < std::numeric_limits<std::int16_t>::min() || n > std::numeric_limits<std::int16_t>::max())
                throw ComError(DISP_E_OVERFLOW, "Overflow");
            return Variant::i2(static_cast<std::int16_t>(n));
        }
        case ArgType::Boolean:
            switch (v.type()) {
                case pvo::com::VT_EMPTY: return Variant::boolean(false);
                case pvo::com::VT_BOOL:
                case pvo::com::VT_I2:
                case pvo::com::VT_I4:
                case pvo::com::VT_INT: return Variant::boolean(v.int32() != 0);
                case pvo::com::VT_BSTR:
                    // The words are tried before the number, in either case of letters, so "TRUE"
                    // never reaches toLong.
                    if (sameText(v.str(), "true")) return Variant::boolean(true);
                    if (sameText(v.str(), "false")) return Variant::boolean(false);
                    try {
                        return Variant::boolean(toLong(v.str()) != 0);
                    } catch (const ComError&) {
                        // Unlike the Integer case, a number too large for toLong is also a type
                        // mismatch here.
                        throw ComError(DISP_E_TYPEMISMATCH, "Type mismatch");
                    }
                default: throw ComError(DISP_E_TYPEMISMATCH, "Type mismatch");
            }
    }
    throw ComError(DISP_E_TYPEMISMATCH, "Type mismatch");
}

// Records the error info and hands back the matching number, so that a single return statement
// does both.
HRESULT failWith(const ComError& e) {
    pvo::com::setErrorInfo(e);
    return e.number();
}

}  // namespace

// ---- the endpoint setting -----------------------------------------------------------------------

std::string readEndpointSetting() {
    // A failed read looks the same as a setting that was never written. The constructor therefore
    // does not fail on it, and call reports an empty endpoint when a method is used.
    try {
        return pvo::registry::Key(kSettingsKey).get(kSettingsSubkey, kSettingsValue).value_or("");
    } catch (const std::exception&) {
        return {};
    }
}

bool writeEndpointSetting(const std::string& url) {
    try {
        pvo::registry::Key(kSettingsKey).set(kSettingsSubkey, kSettingsValue, url);
        return true;
    } catch (const std::exception& e) {
        // The property put succeeds all the same; the trace says why the next object will not see the URL.
        OxbyOutputTrace(1, "Tolvane", "writeEndpointSetting", "the endpoint setting was not written: %s", e.what());
        return false;
    }
}

// ---- Dispatch -----------------------------------------------------------------------------------

Dispatch::Dispatch(const ClassInfo& info) : endpoint_(readEndpointSetting()), info_(info) {}

Dispatch::~Dispatch() = default;

// Interface ids from earlier releases of the class are accepted beside the current one;
// createObject relies on this to decide whether a caller gets the object.
bool Dispatch::answersTo(std::string_view iid) const {
    if (sameText(iid, info_.iid) || sameText(iid, kIDispatchIid) || sameText(iid, kIUnknownIid)) return true;
    return std::any_of(info_.earlierIids.begin(), info_.earlierIids.end(),
                       [&](const auto& earlier) { return sameText(iid, earlier.second); });
}

HRESULT Dispatch::getIDsOfNames(std::string_view name, DispId& id) const {
    // An id is the row's position plus one, so methods[0] has id 1. Reordering the table changes
    // the ids that callers may have kept. Where a property has two rows with one name, the first
    // one's id is returned, and invoke picks the right row later.
    for (std::size_t i = 0; i < info_.methods.size(); ++i) {
        if (sameText(info_.methods[i].name, name)) {
            id = static_cast<DispId>(i + 1);
            return S_OK;
        }
    }
    id = -1;
    return DISP_E_UNKNOWNNAME;
}

HRESULT Dispatch::invoke(std::string_view name, const std::vector<Variant>& args, Variant& result) {
    DispId id = 0;
    HRESULT h = getIDsOfNames(name, id);
    if (FAILED(h)) return failWith(ComError(h, "No member named " + std::string(name), info_.progId));
    return invoke(id, args, result);
}

HRESULT Dispatch::invoke(DispId id, const std::vector<Variant>& args, Variant& result) {
    // Error info and result are cleared before any check, so a failure cannot leave a value or
    // message from the previous call.
    pvo::com::clearErrorInfo();
    result.clear();
    if (id < 1 || static_cast<std::size_t>(id) > info_.methods.size())
        return failWith(ComError(DISP_E_MEMBERNOTFOUND, "No such member", info_.progId));
    std::size_t index = static_cast<std::size_t>(id - 1);
    const MethodSpec* m = &info_.methods[index];
    if (m->result == ResultForm::PropertyPut || m->result == ResultForm::PropertyGet) {
        // One name, two members: an argument puts, none gets.
        ResultForm wanted = args.size() == 1 ? ResultForm::PropertyPut : ResultForm::PropertyGet;
        if (args.size() > 1) return failWith(ComError(DISP_E_BADPARAMCOUNT, "Wrong number of arguments", info_.progId));
        // The id may point at the put row while a get is wanted, or the reverse, so the row is
        // chosen again by name and form. The comparison is exact because both names come from the
        // same table.
        for (std::size_t i = 0; i < info_.methods.size(); ++i)
            if (info_.methods[i].name == m->name && info_.methods[i].result == wanted) index = i;
        std::vector<Variant> coerced;
        try {
            // A put value is always made into a string, so putting Null fails as a type mismatch.
            for (const Variant& a : args) coerced.push_back(coerce(a, ArgType::String));
        } catch (const ComError& e) {
            return failWith(ComError(e.number(), e.description(), info_.progId));
        }
        return member(index, coerced, result);
    }
    // The key travels as an extra leading argument that params does not list: a method with three
    // params and a key header takes four arguments.
    std::size_t expected = m->params.size() + (m->keyHeader ? 1 : 0);
    if (args.size() != expected)
        return failWith(
            ComError(DISP_E_BADPARAMCOUNT,
                     m->name + " takes " + std::to_string(expected) + " arguments, not " + std::to_string(args.size()),
                     info_.progId));
    std::vector<Variant> coerced;
    for (std::size_t i = 0; i < args.size(); ++i) {
        bool isKey = m->keyHeader && i == 0;
        // With a key header the params are shifted by one, so args[1] belongs to params[0]. The
        // conditional yields a temporary string, which the const reference keeps alive for this
        // pass of the loop.
        const std::string& pname = isKey ? std::string("EJBKey") : m->params[i - (m->keyHeader ? 1 : 0)].name;
        ArgType type = isKey ? ArgType::String : m->params[i - (m->keyHeader ? 1 : 0)].type;
        try {
            // All arguments are converted before call runs, so a bad last argument fails before
            // any request is sent.
            coerced.push_back(coerce(args[i], type));
        } catch (const ComError& e) {
            return failWith(ComError(e.number(), e.description() + " in argument " + pname, info_.progId));
        }
    }
    return call(index, coerced, &result);
}

// This base version serves no properties and refuses every index.
HRESULT Dispatch::member(std::size_t, const std::vector<Variant>&, Variant&) {
    return failWith(ComError(DISP_E_MEMBERNOTFOUND, "No such member", info_.progId));
}

HRESULT Dispatch::call(std::size_t index, const std::vector<Variant>& args, Variant* result) {
    // The callText, callVariant and callVoid helpers arrive here without passing through invoke,
    // so clearing is repeated. They also skip coerce: their args must already have the right
    // types, with the key first when the method has a key header.
    pvo::com::clearErrorInfo();
    if (result) result->clear();
    const MethodSpec& m = info_.methods.at(index);
    try {
        // The call works on copies of its arguments.
        const std::vector<Variant> params(args.begin() + (m.keyHeader ? 1 : 0), args.end());
        const std::string key = m.keyHeader ? args.at(0).str() : std::string();
        if (endpoint_.empty())
            throw ComError(kConnectorNoEndpoint, "Connector: no endpoint URL is set", "HttpConnector");
        const std::string request = buildRequest(m, key, params);
        const Answer answer = exchange(endpoint_, request, wantsResult(m.result));
        // The value is built locally and moved out last, because toLong can throw on the answer;
        // the caller's result then stays cleared.
        Variant value;
        switch (m.result) {
            case ResultForm::Text:
            case ResultForm::TextVariant: value = Variant::text(answer.result); break;
            case ResultForm::Number: value = Variant::i4(toLong(answer.result)); break;
            // Going through toLong checks that the answer is a number, and the caller gets the
            // text that to_string writes rather than the text received.
            case ResultForm::NumberText: value = Variant::text(std::to_string(toLong(answer.result))); break;
            default: break;
        }
        if (result) *result = std::move(value);
        return S_OK;
    } catch (const ComError& e) {
        // For this one method, an answer that is not SOAP is reported as the login error instead
        // of the reader's own.
        if (m.name == "integrationLogin" && e.number() == kReaderNotSoap) return failWith(ComError(kLoginError));
        // These numbers can arrive without a source, for example an overflow from a conversion.
        // Only then is the class's progId filled in; an error that names its source, such as
        // "HttpConnector" above, passes unchanged.
        bool own = e.number() == kTypeMismatch || e.number() == kOverflow || e.number() == kInvalidUseOfNull ||
                   e.number() == E_INVALIDARG;
        return failWith(own && e.source().empty() ? ComError(e.number(), e.description(), info_.progId) : e);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to stand before the general
        // one to keep the out-of-memory number.
        return failWith(ComError(E_OUTOFMEMORY, "Out of memory", info_.progId));
    } catch (const std::exception& e) {
        return failWith(ComError(E_FAIL, e.what(), info_.progId));
    }
}

HRESULT Dispatch::callText(std::size_t index, const std::vector<Variant>& args, std::string& out) {
    Variant v;
    HRESULT h = call(index, args, &v);
    // On failure the caller's string is emptied, not left with its old content.
    out = SUCCEEDED(h) ? v.str() : std::string();
    return h;
}

HRESULT Dispatch::callVariant(std::size_t index, const std::vector<Variant>& args, Variant& out) {
    return call(index, args, &out);
}

// The null result tells call to drop the value; failures still come back as the HRESULT.
HRESULT Dispatch::callVoid(std::size_t index, const std::vector<Variant>& args) { return call(index, args, nullptr); }

// ---- creation -----------------------------------------------------------------------------------

HRESULT createObject(std::string_view clsid, std::string_view iid, std::shared_ptr<Dispatch>& out) {
    // Emptied first, so each failing return below leaves the caller with a null pointer.
    out.reset();
    std::shared_ptr<pvo::com::Unknown> object;
    HRESULT h = pvo::com::createObject(clsid, object);
    if (FAILED(h)) return h;
    auto d = std::dynamic_pointer_cast<Dispatch>(object);
    // The interface is tested only once the object exists. A refused object is released when the
    // local pointers go out of scope.
    if (!d || !d->answersTo(iid)) return E_NOINTERFACE;
    out = std::move(d);
    return S_OK;
}

const ClassInfo* classByProgId(std::string_view progId) {
    // Letter case is ignored, and an unknown id gives null, which the caller must test for.
    for (const ClassInfo* c : classes())
        if (sameText(c->progId, progId)) return c;
    return nullptr;
}

}  // namespace tolvane
