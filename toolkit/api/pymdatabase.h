#pragma once
// PymDatabase: the groupware database an export reads or an import writes.

#include "toolkit/api/pymbase.h"

class PVO_EXPORT PymDatabase : public PymHandle {
public:
    PymDatabase() = default;
    PymDatabase(const PymDatabase& other) = default;
    PymDatabase& operator=(const PymDatabase& other) = default;
    ~PymDatabase() override;
};
