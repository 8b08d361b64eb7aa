/*
 * Gives status codes their names, builds typed values, carries errors and creates objects from
 * registered factories. A ProgID is first turned into a class id by clsidFromProgId, and
 * createObject then finds the factory for that id and runs it. The registry is shared by the whole
 * process under one mutex, while the pending error and the count of apartment starts belong to
 * each thread.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <optional>

#include "platform/com/comerror.h"
#include "platform/com/factory.h"
#include "platform/com/hresult.h"
#include "platform/com/variant.h"

namespace pvo::com {

std::string hresultName(HRESULT h) {
    static const std::map<HRESULT, const char*> names = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
        {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
        {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
        {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
        {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
        {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
        {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS"},
        {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
        {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
        {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
        {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
        {DISP_E_UNKNOWNLCID, "DISP_E_UNKNOWNLCID"},
        {DISP_E_ARRAYISLOCKED, "DISP_E_ARRAYISLOCKED"},
        {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
        {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL"},
    };
    auto it = names.find(h);
    if (it != names.end()) return it->second;
    char buf[16];
    // The cast to unsigned is what %X expects; a code without a name, such as 0x80001234, prints
    // as ten characters and fits the buffer with its terminator.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(h));
    return buf;
}

// ---- variants

Variant Variant::text(std::string value) {
    Variant v;
    v.type_ = VT_BSTR;
    v.text_ = std::move(value);
    return v;
}

Variant Variant::null() {
    Variant v;
    v.type_ = VT_NULL;
    return v;
}

Variant Variant::i2(std::int16_t value) {
    Variant v;
    v.type_ = VT_I2;
    v.number_ = value;
    return v;
}

Variant Variant::i4(std::int32_t value) {
    Variant v;
    v.type_ = VT_I4;
    v.number_ = value;
    return v;
}

Variant Variant::integer(std::int32_t value) {
    Variant v;
    v.type_ = VT_INT;
    v.number_ = value;
    return v;
}

Variant Variant::boolean(bool value) {
    Variant v;
    v.type_ = VT_BOOL;
    // True is kept as 1, not as the -1 of Windows' VARIANT_TRUE, so int32() gives 1 as well.
    v.number_ = value ? 1 : 0;
    return v;
}

Variant Variant::date(double value) {
    Variant v;
    v.type_ = VT_DATE;
    v.date_ = value;
    return v;
}

// ---- errors

ComError::ComError(HRESULT number, std::string description, std::string source)
    : number_(number), description_(std::move(description)), source_(std::move(source)) {
    // Reads the member, since the parameter has been moved from. The text is stored so that what()
    // can hand out a pointer that stays valid with the exception.
    what_ = description_.empty() ? hresultName(number_) : description_;
}

namespace {
// An empty optional means that no error is pending on this thread.
thread_local std::optional<ComError> threadError;
}

void setErrorInfo(const ComError& error) { threadError = error; }

bool takeErrorInfo(ComError& out) {
    if (!threadError) return false;
    out = *threadError;
    // Emptied after the copy, so a second take returns false and leaves the caller's out as it
    // was.
    threadError.reset();
    return true;
}

void clearErrorInfo() { threadError.reset(); }

// ---- class registry

Unknown::~Unknown() = default;

namespace {

std::string key(std::string_view text) {
    std::string k(text);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can have.
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return k;
}

struct Registry {
    std::mutex lock;
    std::map<std::string, Factory> classes;
    std::map<std::string, std::string> progIds;
};

Registry& registry() {
    // Built on first use, which C++ makes thread-safe, so static initializers elsewhere can
    // register classes whatever order they run in.
    static Registry r;
    return r;
}

thread_local int apartmentStarts = 0;

}  // namespace

void registerClass(std::string_view clsid, Factory factory) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Registering an id again replaces its factory, also when the two spellings differ only in
    // case.
    r.classes[key(clsid)] = std::move(factory);
}

void unregisterClass(std::string_view clsid) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.classes.erase(key(clsid));
}

void registerProgId(std::string_view progId, std::string_view clsid) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Only the ProgID is folded. The class id is kept as spelled and need not be registered yet;
    // createObject folds it when it looks it up.
    r.progIds[key(progId)] = std::string(clsid);
}

void unregisterProgId(std::string_view progId) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.progIds.erase(key(progId));
}

HRESULT clsidFromProgId(std::string_view progId, std::string& clsid) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.progIds.find(key(progId));
    if (it == r.progIds.end()) return CO_E_CLASSSTRING;
    clsid = it->second;
    return S_OK;
}

HRESULT createObject(std::string_view clsid, std::shared_ptr<Unknown>& object) {
    object.reset();
    Factory factory;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.classes.find(key(clsid));
        if (it == r.classes.end()) return REGDB_E_CLASSNOTREG;
        // Works on a copy so that the factory runs without the lock. The mutex is not recursive,
        // so a factory that itself registers or creates a class would otherwise deadlock, and
        // unregistering on another thread cannot destroy the function while it runs.
        factory = it->second;
    }
    // No exception from the factory leaves this function. An empty Factory ends here too: calling
    // it throws bad_function_call, which becomes E_FAIL.
    try {
        object = factory();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const ComError& e) {
        // An exception that carries a success code becomes E_FAIL, so S_OK is never returned
        // without an object.
        return FAILED(e.number()) ? e.number() : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
    return object ? S_OK : E_FAIL;
}

// Compares the count before the increment: the first start sees 0 and gives S_OK, the second sees
// 1 and gives S_FALSE.
HRESULT initializeApartment() { return apartmentStarts++ == 0 ? S_OK : S_FALSE; }

void uninitializeApartment() {
    // The count stops at 0; at -1 the next first start would be reported as nested.
    if (apartmentStarts > 0) --apartmentStarts;
}

int apartmentDepth() { return apartmentStarts; }

}  // namespace pvo::com
