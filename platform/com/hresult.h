#pragma once
// Status codes of the component layer, with the values Windows gives them so
// that callers and tests can compare them as they stand.

#include <cstdint>
#include <string>

#include "platform/export.h"

using HRESULT = std::int32_t;

namespace pvo::com {

// A code written as its unsigned hex value (0x80004005u), as Windows documents it.
constexpr HRESULT hr(std::uint32_t value) { return static_cast<HRESULT>(value); }

}  // namespace pvo::com

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = pvo::com::hr(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = pvo::com::hr(0x80004002u);
inline constexpr HRESULT E_POINTER = pvo::com::hr(0x80004003u);
inline constexpr HRESULT E_FAIL = pvo::com::hr(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = pvo::com::hr(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = pvo::com::hr(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = pvo::com::hr(0x80070057u);
inline constexpr HRESULT E_ACCESSDENIED = pvo::com::hr(0x80070005u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = pvo::com::hr(0x80040110u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = pvo::com::hr(0x80040154u);
inline constexpr HRESULT CO_E_CLASSSTRING = pvo::com::hr(0x800401F3u);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = pvo::com::hr(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = pvo::com::hr(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = pvo::com::hr(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = pvo::com::hr(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = pvo::com::hr(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = pvo::com::hr(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = pvo::com::hr(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = pvo::com::hr(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = pvo::com::hr(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = pvo::com::hr(0x8002000Bu);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = pvo::com::hr(0x8002000Cu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = pvo::com::hr(0x8002000Du);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = pvo::com::hr(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = pvo::com::hr(0x8002000Fu);

// Success codes are 0 and above (S_FALSE too); failures have the top bit set.
inline constexpr bool SUCCEEDED(HRESULT h) { return h >= 0; }
inline constexpr bool FAILED(HRESULT h) { return h < 0; }

namespace pvo::com {

// The code's symbolic name ("E_INVALIDARG"), or "0x80004005"-style hex for one without a name here.
PVO_EXPORT std::string hresultName(HRESULT h);

}  // namespace pvo::com
