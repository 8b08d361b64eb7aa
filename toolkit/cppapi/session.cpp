// Library start-up and shutdown, the session and the international settings.

#include "toolkit/cppapi/session.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "toolkit/cppapi/memory.h"
#include "toolkit/cppapi/vkdtime.h"

// Starts and stops the library under a nesting count, and gives the session its settings, cached
// texts, port choice and name conversions on top of the zph C interface. A session's Init takes
// one library level through VkInit and Term gives it back through VkTerm, while InitThread joins a
// library that is already running and takes none. Flags records which start is in force, and
// methods that need a started session test it first. Getters that return a value throw their
// failures, while status methods generally pass them through VkRaiseStatus. The count, the marker
// and the forced flag belong to the whole file, so all sessions share them.
std::uint32_t VkPeekThrowModeSequence();

namespace {

constexpr std::uint32_t kLibraryMarker = 0x16493;
// Stays zero until VkInit or VkIsInitialized runs; VkTerm refuses to work before that.
std::uint32_t LibraryMarker = 0;
std::uint32_t NestingCount = 0;
bool forcedTerm = false;
constexpr const char* kSource = "cppapi/session.cpp";

// The copy includes the final zero and must be released with VkFree, as FreeCaches does. The text
// must not be null, because strlen reads it at once.
char* copyText(const char* text) {
    std::size_t n = std::strlen(text);
    auto* p = static_cast<char*>(VkAllocate(n + 1));
    if (!p) VkThrowStatus(VKERR_NO_MEMORY);
    std::memcpy(p, text, n + 1);
    return p;
}

}  // namespace

// Only the outermost call compares the version and starts the services; a nested call returns 0
// whatever version it passes. After two calls the count is 2: the first VkTerm lowers it to 1 and
// returns 0, the second shuts the library down.
VKSTATUS VkInit(std::uint32_t version) {
    LibraryMarker = kLibraryMarker;
    if (NestingCount++ != 0) return 0;
    if (version != VK_API_VERSION) {
        // Takes the count back, so that after a refused version the next call is again the
        // outermost one.
        --NestingCount;
        return VKERR_INCOMPATIBLE_API;
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    if (VKSTATUS s = VkErrorStart()) return s;
    return VkMemoryStart();
}

VKSTATUS VkTerm() {
    if (LibraryMarker != kLibraryMarker || NestingCount == 0) return VKERR_NOT_INITIALIZED;
    if (forcedTerm) {
        NestingCount = 0;
    } else if (--NestingCount != 0) {
        return 0;
    }
    forcedTerm = false;
    VkErrorEnd();
    // Deletion has to come before VkMemoryEnd, since the objects still need the memory services;
    // the count is kept to choose the return value afterwards.
    std::uint32_t n = VkDeleteAllObjects();
    VkMemoryEnd();
    return n ? VKWARN_UNDELETED_OBJECTS : 0;
}

bool VkIsInitialized() {
    LibraryMarker = kLibraryMarker;
    return NestingCount > 0;
}

std::uint32_t VkGetAPILibraryVersion() { return VK_API_VERSION; }

void VkForceTerm() { forcedTerm = true; }

// ---- VkTamselSession -----------------------------------------------------------------

void* VkTamselSession::operator new(std::size_t size) {
    // A failed allocation is thrown as a status, so the constructor does not run on a null block.
    void* p = VkAllocate(size);
    if (!p) VkThrowStatus(VKERR_NO_MEMORY);
    return p;
}

void VkTamselSession::operator delete(void* block) { VkFree(block); }

VkTamselSession::VkTamselSession() {
    ThrowMode = VkGetGlobalThrowMode(&SeenSequence);
    VkSetCurrentSession(this);
}

// At most one of the two start flags is set, because Init and InitThread both refuse a started
// session. FreeCaches is needed even after them: TermThread keeps the cached texts, and
// GetDataDirectory can fill its cache without any start.
VkTamselSession::~VkTamselSession() {
    if (Flags & kInitialized) Term(false);
    else if (Flags & kThreadInitialized) TermThread();
    FreeCaches();
    VkSetCurrentSession(nullptr);
    Port.reset();
}

void VkTamselSession::FreeCaches() {
    VkFree(DataDirectory);
    VkFree(UserName);
    // Cleared so that the next getter fetches the text again and a second call, as when the
    // destructor follows Term, does not free a block twice.
    DataDirectory = UserName = nullptr;
}

// The newer setting wins. If the session saw sequence 4, its own mode holds while the global
// number is 4; once it reads 5, the global mode replaces it.
bool VkTamselSession::GetThrowMode() {
    std::uint32_t sequence = 0;
    bool global = VkGetGlobalThrowMode(&sequence);
    if (sequence != SeenSequence) {
        ThrowMode = global;
        SeenSequence = sequence;
    }
    return ThrowMode;
}

void VkTamselSession::SetThrowMode(bool on) {
    // Counts earlier global changes as seen; otherwise the next GetThrowMode would overwrite the
    // value set here.
    SeenSequence = VkPeekThrowModeSequence();
    ThrowMode = on;
}

void VkTamselSession::RequireInitialized() const {
    if (!IsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
}

VKSTATUS VkTamselSession::Init(std::uint32_t version, int argc, char** argv, bool startInterface,
                               const char* directory) {
    if (IsInitialized()) return VkRaiseStatus(VKERR_ALREADY_INITIALIZED);
    if (VKSTATUS s = VkInit(version)) return VkRaiseStatus(s);
    if (startInterface) {
        ZSTATUS s;
        if (directory) {
            VK_ASSERT(argc == 0 && argv == 0, kSource);
            s = zphInitDir(directory);
        } else {
            s = zphInitArgs(argc, argv);
        }
        if (s) {
            // Gives back the level VkInit has just taken, or the count would never return to zero.
            VkTerm();
            return VkRaiseStatus(s);
        }
        // Term ends the interface only when this bit is set, so one that was running beforehand is
        // left alone.
        Flags |= kStartedInterface;
    }
    if (!Port) Port = std::make_unique<VkString>();
    Flags |= kInitialized;
    return 0;
}

VKSTATUS VkTamselSession::Init(int argc, char** argv) { return Init(VK_API_VERSION, argc, argv, true, nullptr); }

VKSTATUS VkTamselSession::Init(int startInterface) {
    return Init(VK_API_VERSION, 0, nullptr, startInterface != 0, nullptr);
}

VKSTATUS VkTamselSession::Init(const char* directory) {
    // A null directory is replaced by a non-null pointer, because the private Init would otherwise
    // take the argc and argv branch.
    return Init(VK_API_VERSION, 0, nullptr, true, directory ? directory : "");
}

VKSTATUS VkTamselSession::InitThread() {
    if (IsInitialized()) return VkRaiseStatus(VKERR_ALREADY_INITIALIZED);
    // IsInitialized asks about this session, VkIsInitialized about the whole library, which
    // another session must have started.
    if (!VkIsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (ZSTATUS s = zphThreadInit()) return VkRaiseStatus(s);
    Flags |= kThreadInitialized;
    return 0;
}

VKSTATUS VkTamselSession::Term(bool reportLeaks) {
    if (!(Flags & kInitialized)) return VKERR_NOT_INITIALIZED;
    VKSTATUS s = 0;
    try {
        // The session's objects go first, while the library and the interface are still running.
        Objects.DeleteAllObjects();
        Flags &= static_cast<std::uint16_t>(~kInitialized);
        // The port string must be gone before VkTerm, which deletes whatever is still alive and
        // counts it as left over.
        Port.reset();
        s = VkTerm();
        // The interface outlasts VkTerm, since deleting the remaining objects may still call it.
        if (Flags & kStartedInterface) zphTerm();
        FreeCaches();
        Flags &= static_cast<std::uint16_t>(~(kStartedInterface | kIsServer | kIsServerKnown));
        DefaultOpenOptions = 0;
        GraphicHandler = nullptr;
    } catch (VKSTATUS thrown) {
        return thrown;
    }
    // Only the warning about leftover objects can be silenced; other statuses are returned either
    // way.
    return s == VKWARN_UNDELETED_OBJECTS && !reportLeaks ? 0 : s;
}

// No VkTerm here, because InitThread took no nesting level.
VKSTATUS VkTamselSession::TermThread() {
    if (!(Flags & kThreadInitialized)) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    Objects.DeleteAllObjects();
    Flags &= static_cast<std::uint16_t>(~kThreadInitialized);
    zphThreadTerm();
    return 0;
}

VkString VkTamselSession::GetUserName() {
    RequireInitialized();
    if (!UserName) {
        char name[256];
        // A failed or empty answer is not cached, so the next call asks again.
        if (zphGetUserName(name, sizeof name) == 0 && name[0]) UserName = copyText(name);
    }
    return VkString::FromGMBCS(UserName);
}

VKSTATUS VkTamselSession::SetPort(const VkString& port) {
    if (!IsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    // A null string is stored without a lookup; any other must match an enabled port, and if none
    // matches the earlier choice stays.
    if (port.IsNull()) {
        Port = std::make_unique<VkString>(port);
        return 0;
    }
    VkText ports = GetPorts();
    for (std::uint32_t i = 0; i < ports.GetCount(); ++i) {
        if (VkStringCompare(ports[i].GetText(), port, 0) == 0) {
            Port = std::make_unique<VkString>(port);
            return 0;
        }
    }
    return VkRaiseStatus(ZERR_PORT_NOT_ENABLED);
}

// The enabled ports: "Ports", continued on "Ports1", "Ports2"... while a line ends with
// "*NEXTPORTSLINE*".
VkText VkTamselSession::GetPorts() {
    // The statuses of the calls below are not tested, so failures have to arrive as exceptions.
    VkThrowModeScope throwing(true);
    VkText result;
    VkString name = VkString::FromGMBCS("Ports");
    for (unsigned long counter = 1;; ++counter) {
        VkString value = GetEnvironmentString(name);
        if (value.IsNull()) break;
        VkText parts;
        value.Split(VkString::FromGMBCS(","), &parts, 1);
        std::uint32_t n = parts.GetCount();
        // With "Ports" set to "A,B,*NEXTPORTSLINE*", n is 3, the marker is left out, A and B are
        // appended and "Ports1" is read next.
        bool more = n > 0 && VkStringCompare(parts[n - 1].GetText(), VkString::FromGMBCS("*NEXTPORTSLINE*"), 0) == 0;
        for (std::uint32_t i = 0; i < (more ? n - 1 : n); ++i) result.Append(parts[i].GetText());
        if (!more) break;
        name = VkString::FromGMBCS("Ports");
        name.Append(VkString(counter));
    }
    if (result.GetCount()) RemoveDisabledPorts(&result);
    return result;
}

VkString VkTamselSession::GetEnvironmentString(const VkString& name) {
    RequireInitialized();
    char value[256];
    if (!zphGetEnvText(name.GetTextPtr(), value, sizeof value)) return VkString();
    return VkString::FromGMBCS(value);
}

VKSTATUS VkTamselSession::SetEnvironmentString(const VkString& name, const VkString& value) {
    if (!IsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (name.IsNull()) return VkRaiseStatus(VKERR_NULL_STRING);
    zphSetEnvText(name.GetTextPtr(), value.GetTextPtr());
    return 0;
}

// Works without a started session, unlike the neighbouring getters.
VkString VkTamselSession::GetDataDirectory() {
    if (!DataDirectory) {
        char path[1024];
        if (ZSTATUS s = zphGetDataDirectory(path, sizeof path)) VkThrowStatus(s);
        DataDirectory = copyText(path);
    }
    return VkString::FromGMBCS(DataDirectory);
}

std::uint32_t VkTamselSession::GetDefaultOpenOptions() const {
    RequireInitialized();
    return DefaultOpenOptions;
}

VkDatetime VkTamselSession::GetCurrentDatetime() const {
    RequireInitialized();
    ZTIME now{};
    zphTimeNow(&now);
    return VkDatetime(now);
}

VkGraphicHandler VkTamselSession::GetGraphicHandler() const {
    RequireInitialized();
    return GraphicHandler;
}

VKSTATUS VkTamselSession::NameForm(bool canonical, const VkString* name, VkString* out) {
    if (!IsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (!name) return VkRaiseStatus(VKERR_NULL_STRING);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    // The result is built in a local buffer, so out is untouched on failure and may be the same
    // object as name.
    char result[256];
    ZSTATUS s = canonical ? zphNameCanonicalize(0, nullptr, name->GetTextPtr(), result, sizeof result, nullptr)
                          : zphNameAbbreviate(0, nullptr, name->GetTextPtr(), result, sizeof result, nullptr);
    if (s) return VkRaiseStatus(s);
    *out = VkString::FromGMBCS(result);
    return 0;
}

VKSTATUS VkTamselSession::GetCanonicalName(const VkString* name, VkString* out) { return NameForm(true, name, out); }

VKSTATUS VkTamselSession::GetAbbreviatedName(const VkString* name, VkString* out) { return NameForm(false, name, out); }

// No size is passed along, so the caller must supply a buffer large enough for the built path.
VKSTATUS VkTamselSession::BuildNetPath(const VkString& path, const VkString& server, char* buffer) {
    if (!IsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    VK_ASSERT(buffer, kSource);
    if (path.IsNull()) return VkRaiseStatus(VKERR_BAD_PATHNAME);
    const char* port = server.IsNull() || !Port ? nullptr : Port->GetTextPtr();
    return zphPathBuild(port, server.GetTextPtr(), path.GetTextPtr(), buffer);
}

// The session takes ownership: Term and TermThread empty this list.
VKSTATUS VkTamselSession::AddObjectToList(VkTamselClass* object) { return Objects.AddObject(object); }

// ---- VkInternational -----------------------------------------------------------------

const ZINTL* VkInternational::GetFormatRecord() const {
    // The pointer leads into this object, so it lasts no longer than the object and shows later
    // SetFormatRecord calls.
    if (!Valid) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return &Record;
}

// Reads the environment, not Record, so it needs a started library but no valid record.
bool VkInternational::IsRightToLeft() const {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    return (zphGetEnvInt("Preferences") & 0x4000) != 0;
}
