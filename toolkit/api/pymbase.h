#pragma once
// The root of the toolkit's public classes, and the handle on a shared, counted body that
// every public class but the options, the exporter and the importer is.

#include <cstdint>

#include "platform/export.h"

class PymBody;

class PVO_EXPORT PymBase {
public:
    PymBase() = default;
    PymBase(const PymBase&) {}
    PymBase& operator=(const PymBase&) { return *this; }
    virtual ~PymBase();

    static double getLibraryVersion();  // 1.0
    static double getLibraryBuild();    // 72.0

protected:
    static double getSchemaVersion();  // 1.01
};

class PVO_EXPORT PymHandle : public PymBase {
public:
    // Without a body; copies share the body, which goes with its last handle.
    PymHandle() = default;
    PymHandle(const PymHandle& other);
    PymHandle& operator=(const PymHandle& other);
    ~PymHandle() override;

    // True without a body.
    virtual bool isNull() const;

protected:
    // Takes a new body (counted), as setBody.
    explicit PymHandle(PymBody* body);
    // Takes the body (counted); the body held before is released.
    void setBody(PymBody* body);
    // Releases the body, deleting it when this was its last handle.
    void unlinkBody();
    PymBody* getBody() const { return body; }

private:
    PymBody* body = nullptr;
};
