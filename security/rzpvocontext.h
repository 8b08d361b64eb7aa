#pragma once
// The four connector pointers that every repository-facing class of the
// security synchronisation holds: the datastore, its definition, the
// definition's extension and its authorization management. None is owned.

#include "platform/connector/rz.h"
#include "platform/export.h"

class PVO_EXPORT RzPvoContext {
public:
    // datastore: borrowed and outliving this object.
    RzPvoContext() = default;
    explicit RzPvoContext(RzDatastoreJop* datastore) { SetDatastore(datastore); }

    // Takes the datastore's definition, extension and authorization management from it (null
    // clears them all, as ResetDatastore does).
    void SetDatastore(RzDatastoreJop* datastore);
    void ResetDatastore();

protected:
    // The context's objects; a missing one throws the connector's usage error,
    // which each operation turns into its own failure code like any other.
    RzDatastoreJop& datastore() const;
    RzDatastoreDefJop& definition() const;
    RzAuthorizationMgmtJop& authorization() const;

    RzDatastoreJop* m_datastore = nullptr;
    RzDatastoreDefJop* m_definition = nullptr;
    RzDatastoreExtJop* m_extension = nullptr;
    RzAuthorizationMgmtJop* m_authorization = nullptr;
};
