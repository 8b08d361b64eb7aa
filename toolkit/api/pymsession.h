#pragma once
// PymSession: the toolkit's session of the groupware object layer. A program initialises
// one (initThread on a worker thread) before it exports or imports and terminates it at
// the end.

#include "toolkit/api/pymbase.h"
#include "toolkit/api/pymstring.h"

class VkTamselSession;

class PVO_EXPORT PymSession : public PymHandle {
public:
    PymSession() = default;
    PymSession(const PymSession& other) = default;
    PymSession& operator=(const PymSession& other) = default;
    ~PymSession() override;

    // Initialises the object layer and the groupware interface for the process, on
    // behalf of userName (may be empty; a program on a server must name one).
    void init(const PymString& userName);
    // The same for the calling thread only.
    void initThread(const PymString& userName);
    bool isInitialized() const;
    void term();
    // The user named at initialisation, else the object layer's current user.
    PymString getUserName() const;

private:
    friend class PymExporter;
    friend class PymImporter;
    friend class PymDatabase;
    friend class PymSessionAccess;
    PymString getSpecifiedUserName() const;
    VkTamselSession* getTamselSession() const;
    void initialize(const PymString& userName, bool threadMode);
    class PymSessionBody* sessionBody() const;
};
