#pragma once
// PymDatabase: the groupware database an export reads or an import writes, named by
// server and file path or by an open database handle of the groupware interface.

#include <cstdint>

#include "toolkit/api/pymbase.h"
#include "toolkit/api/pymstring.h"

class VkDatabase;
class PymDatabaseBody;

class PVO_EXPORT PymDatabase : public PymHandle {
public:
    PymDatabase() = default;
    PymDatabase(const PymDatabase& other) = default;
    PymDatabase& operator=(const PymDatabase& other) = default;
    ~PymDatabase() override;

    // Binds (does not open) the database at path on server (empty: this machine).
    PymDatabase(const PymString& server, const PymString& path);
    // An open database of the caller, which stays the caller's: destroying this object
    // leaves it open.
    explicit PymDatabase(unsigned int databaseHandle);
    // The object layer's database itself (it stays the caller's to close).
    explicit PymDatabase(const VkDatabase& database);

    // Opens it on behalf of userName (empty: the program's own identity).
    void open(const PymString& userName) const;
    void close() const;
    bool isOpen() const;
    unsigned int getDatabaseHandle() const;
    PymString getFileName() const;
    PymString getServerName() const;
    PymString getTitle() const;

private:
    friend class PymExporter;
    friend class PymImporter;
    friend class PymExceptionFactory;
    PymDatabaseBody* databaseBody() const;
    VkDatabase getVkDatabase() const;
};
