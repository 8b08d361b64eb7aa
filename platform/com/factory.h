#pragma once
// Class creation by class id or ProgID from an in-process registry of
// factories, and the per-thread start and end of the component runtime.
// Objects are plain C++ classes derived from Unknown; asking for an
// interface a class does not implement gives E_NOINTERFACE.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"
#include "platform/export.h"

namespace pvo::com {

class PVO_EXPORT Unknown {
public:
    virtual ~Unknown();
};

using Factory = std::function<std::shared_ptr<Unknown>()>;

// Class ids are texts in braces, compared without regard to case.
PVO_EXPORT void registerClass(std::string_view clsid, Factory factory);
PVO_EXPORT void unregisterClass(std::string_view clsid);
PVO_EXPORT void registerProgId(std::string_view progId, std::string_view clsid);
PVO_EXPORT void unregisterProgId(std::string_view progId);

// CO_E_CLASSSTRING when the ProgID is not registered.
PVO_EXPORT HRESULT clsidFromProgId(std::string_view progId, std::string& clsid);

// REGDB_E_CLASSNOTREG for an unknown class; E_OUTOFMEMORY when the factory
// runs out of memory; E_FAIL when it throws anything else or makes nothing.
PVO_EXPORT HRESULT createObject(std::string_view clsid, std::shared_ptr<Unknown>& object);

// The same, as the caller's interface type: out is reset first and holds the object only on
// S_OK; E_NOINTERFACE when the object is not of that type. The object lives while a pointer does.
template <class Interface>
HRESULT createInstance(std::string_view clsid, std::shared_ptr<Interface>& out) {
    out.reset();
    std::shared_ptr<Unknown> object;
    HRESULT h = createObject(clsid, object);
    if (FAILED(h)) return h;
    out = std::dynamic_pointer_cast<Interface>(object);
    return out ? S_OK : E_NOINTERFACE;
}

// The runtime of the calling thread: S_OK on the first start, S_FALSE on a
// nested one; each start is ended by one call of uninitializeApartment.
PVO_EXPORT HRESULT initializeApartment();
PVO_EXPORT void uninitializeApartment();
PVO_EXPORT int apartmentDepth();  // starts not yet ended on this thread

}  // namespace pvo::com
