#pragma once
// Exceptions of the toolkit: an error code of PYM_ERROR_CODE with its message, or a
// status of the groupware interface or the object layer, with where the failure arose.

#include <cstdint>

#include "toolkit/api/pymbase.h"
#include "toolkit/api/pymdatabase.h"
#include "toolkit/api/pymstream.h"
#include "toolkit/api/pymstring.h"

enum PYM_ERROR_CODE : std::int32_t {
    PYM_ERROR_UNKNOWN_ELEMENT = 0,
    PYM_ERROR_INVALID_CODE = 49,
    PYM_ERROR_INVALID_PARAMETER = 50,
    PYM_ERROR_UNINITIALIZED_OBJECT = 51,
    PYM_ERROR_NOT_IMPLEMENTED = 52,
    PYM_ERROR_NO_DATABASE = 53,
    PYM_ERROR_UNICODE_TRANSLATION = 54,
    PYM_ERROR_CANNOT_CREATE_OUTPUT = 55,
    PYM_ERROR_UNKNOWN = 56,
    PYM_ERROR_INTERNAL = 57,
    PYM_ERROR_DESIGNER_ACCESS = 58,
    PYM_ERROR_DESIGN_HIDDEN = 59,
    PYM_ERROR_SERVER_NEEDS_USER = 60,
    PYM_ERROR_SERVER_RECREATE = 61,
    PYM_ERROR_SESSION_NOT_INITIALIZED = 62,
    PYM_ERROR_REMOTE_WITH_USER = 63,
    PYM_ERROR_MISSING_NAMESPACE = 64,
    PYM_ERROR_UNSUPPORTED_NAMESPACE = 65,
    PYM_ERROR_UNICODE_NEEDS_MEMORY = 66,
    PYM_ERROR_MISSING_VERSION = 67,
    PYM_ERROR_UNSUPPORTED_VERSION = 68,
    PYM_ERROR_CANNOT_WRITE_OUTPUT = 69,
};

// The message template of a code; 49's for a code outside 0..69.
PVO_EXPORT const char* PymErrorMessage(std::int32_t code);

class PVO_EXPORT PymException : public PymHandle {
public:
    PymException(const PymException& other) = default;
    PymException& operator=(const PymException& other) = default;
    ~PymException() override;

    // The message with its inserts filled in (a copy); the database and note the failure arose
    // on (a handle sharing the database; note 0 when none); the groupware status behind it (0
    // for the toolkit's own codes, then isTamselException is false); its kind.
    PymString getMessage() const;
    PymDatabase getDatabase() const;
    std::uint32_t getNoteID() const;
    std::uint32_t getTamselErrorCode() const;
    bool isTamselException() const;
    virtual bool isExportException() const;
    virtual bool isImportException() const;

protected:
    // Inserts are UTF-16 texts (the XML parser's), each possibly null.
    PymException(PYM_ERROR_CODE code, const char16_t* insert1 = nullptr, const char16_t* insert2 = nullptr,
                 const char16_t* insert3 = nullptr, const char16_t* insert4 = nullptr);
    PymException(std::uint32_t status, const char16_t* insert1, const char16_t* insert2 = nullptr,
                 const char16_t* insert3 = nullptr, const char16_t* insert4 = nullptr);
    // Without a body (the factory gives it one).
    PymException() = default;
    friend class PymExceptionFactory;
    class PymExceptionBody* exceptionBody() const;
};

class PVO_EXPORT PymExportException : public PymException {
public:
    PymExportException(const PymExportException& other) = default;
    PymExportException& operator=(const PymExportException& other) = default;
    bool isExportException() const override { return true; }
    // The export's output stream (a handle sharing it).
    PymOutputStream getOutputStream() const;

private:
    PymExportException() = default;
    friend class PymExceptionFactory;
};

class PVO_EXPORT PymImportException : public PymException {
public:
    PymImportException(const PymImportException& other) = default;
    PymImportException& operator=(const PymImportException& other) = default;
    bool isImportException() const override { return true; }
    // Where it arose: the line (of the parser, or of the element being read) and the parser's
    // column, from 1, 0 when not known; the input's name ("stdin", "PymImporter" for memory)
    // and the input stream (a handle sharing it); whether the XML parser failed.
    std::uint32_t getLineNumber() const;
    std::uint32_t getColumnNumber() const;
    PymString getInputFileName() const;
    PymInputStream getInputStream() const;
    bool isParserException() const;

private:
    PymImportException() = default;
    friend class PymExceptionFactory;
};
