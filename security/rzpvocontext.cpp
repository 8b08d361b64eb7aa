/*
 * Resolves the chain from datastore to definition, extension and authorization management once, in
 * SetDatastore, and hands out the borrowed pointers as references. A link that is absent leaves
 * the later ones null, and the accessors throw kInvalidArgument for a null pointer when it is
 * asked for.
 */
#include "security/rzpvocontext.h"

#include "platform/connector/rzerrors.h"

namespace {

[[noreturn]] void missing(const char* what) {
    throw RzException(rzerr::kInvalidArgument, std::string("no ") + what + " in the security context", __FILE__,
                      __func__, __LINE__);
}

}  // namespace

void RzPvoContext::SetDatastore(RzDatastoreJop* datastore) {
    // Clears the whole chain first, so that passing null does not leave pointers from the previous
    // datastore behind.
    ResetDatastore();
    m_datastore = datastore;
    if (!datastore) return;
    m_definition = datastore->datastoreDef();
    m_extension = m_definition ? m_definition->extension() : nullptr;
    m_authorization = m_extension ? m_extension->authorizationMgmt() : nullptr;
}

void RzPvoContext::ResetDatastore() {
    m_datastore = nullptr;
    m_definition = nullptr;
    m_extension = nullptr;
    m_authorization = nullptr;
}

RzDatastoreJop& RzPvoContext::datastore() const {
    if (!m_datastore) missing("datastore");
    return *m_datastore;
}

RzDatastoreDefJop& RzPvoContext::definition() const {
    if (!m_definition) missing("datastore definition");
    return *m_definition;
}

RzAuthorizationMgmtJop& RzPvoContext::authorization() const {
    if (!m_authorization) missing("authorization management");
    return *m_authorization;
}
