#pragma once
// Views and folders: the handle VkViewFolder (a note handle) and its body, which decodes
// the design items of the note (table format, columns, selection, collation, flags) when
// the design opens and encodes them back when it is saved; the columns are bodies of
// their own, owned by the view. Reading entries goes through navigators over the view's
// collection (vkviewnav.cpp is where the view meets them).

#include <cstdint>
#include <functional>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/objlist.h"
#include "toolkit/cppapi/vkcolor.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vkstring.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/cppapi/vnavbody.h"
#include "toolkit/design/designflags.h"
#include "toolkit/design/vkscript.h"

class VkActions;

class VkViewFolderBody;
class VkVFColumnBody;
class VkFontStyle;
class VkDatetimeFormat;
class VkNumberFormat;
class VkVFEntry;
class VkVFFindKeys;
class VkVFFindOptions;

inline constexpr VKSTATUS VKERR_VIEW_INVALID = 0xC0000062u;
inline constexpr VKSTATUS VKERR_VIEW_CALENDAR_INVALID = 0xC0000063u;
inline constexpr VKSTATUS VKERR_VIEW_INIT = 0xC0000064u;
inline constexpr VKSTATUS VKERR_VIEW_NOT_SAVED = 0xC0000066u;
inline constexpr VKSTATUS VKERR_VIEW_NOT_OPEN = 0xC0000067u;
inline constexpr VKSTATUS VKERR_VIEW_VERSION = 0xC0000069u;
inline constexpr VKSTATUS VKERR_VIEW_READ = 0xC000006Au;
inline constexpr VKSTATUS VKERR_VIEW_TOO_MANY_COLUMNS = 0xC0000070u;
inline constexpr VKSTATUS VKERR_VIEW_NAME_TOO_LONG = 0xC000007Au;
inline constexpr VKSTATUS VKERR_VIEW_EXISTS = 0xC000007Bu;
inline constexpr VKSTATUS VKERR_VIEW_IS_FOLDER = 0xC000007Du;
inline constexpr VKSTATUS VKERR_VIEW_IS_CALENDAR = 0xC000007Fu;
inline constexpr VKSTATUS VKERR_VIEW_DESIGN_ONLY = 0xC0000080u;
inline constexpr VKSTATUS VKERR_VIEW_SECOND_SORT_SELF = 0xC0000082u;
inline constexpr VKSTATUS VKERR_VIEW_SECOND_SORT_NONE = 0xC0000083u;
inline constexpr VKSTATUS VKERR_VIEW_RESORT_SELF = 0xC0000084u;
inline constexpr VKSTATUS VKERR_VIEW_NO_COLLECTION = 0xC0000087u;
inline constexpr VKSTATUS VKERR_VIEW_NOT_CATEGORIZED = 0xC0000089u;
inline constexpr VKSTATUS VKERR_VIEW_EMPTY_AUTHORS = 0xC000008Au;
inline constexpr VKSTATUS VKERR_VIEW_EMPTY_READERS = 0xC000008Bu;

enum VKVFTYPE : std::uint32_t { VKVFTYPE_VIEW = 0, VKVFTYPE_FOLDER = 1, VKVFTYPE_UNKNOWN = 2 };

inline constexpr std::uint32_t VKVFOPENFLAGS_NO_CREATE = 0x0004;
inline constexpr std::uint32_t VKVFOPENFLAGS_USE_UNREAD_LIST = 0x10000;
inline constexpr std::uint32_t VKVFOPENFLAGS_DESIGN_ONLY = 0x20000;
// Builds a body over the note without loading the design.
inline constexpr std::uint32_t VKVFOPENFLAGS_BODY_ONLY = 0x40000;
inline constexpr std::uint32_t VKVFOPENFLAGS_MASK = 0x00030007;

// The native records of $ViewFormat, $CalendarFormat and $Collation (the on-disk layout:
// packed, little-endian).
#pragma pack(push, 1)
struct VkViewTableFormat {  // type 29
    std::uint8_t Version;
    std::uint8_t Type;
    std::uint16_t Columns;
    std::uint16_t ItemSequence;
    std::uint16_t Flags;
    std::uint16_t Flags2;
};
struct VkViewTableFormat2 {  // type 43
    std::uint16_t Length;
    std::uint16_t BackgroundIndex;
    std::uint16_t Carried1;
    std::uint32_t Font;
    std::uint32_t UnreadFont;
    std::uint32_t TotalsFont;
    std::uint16_t Carried2;
    std::uint16_t AlternateIndex;
    std::uint16_t Signature;
    std::uint8_t RowLines;
    std::uint8_t RowSpacing;
    std::uint16_t ExtBackgroundIndex;
    std::uint8_t HeaderLines;
    std::uint8_t FlagByte;
    std::uint8_t Reserved[4];
};
struct VkViewTableFormat3 {  // type 707
    std::uint16_t Length;
    std::uint32_t Carried;
    ZCOLOR_VALUE Background;
    ZCOLOR_VALUE Alternate;
    std::uint8_t Rest[48];
};
struct VkViewColumnFormat {  // type 30
    std::uint16_t Signature;
    std::uint16_t Flags1;
    std::uint16_t ItemNameSize;
    std::uint16_t TitleSize;
    std::uint16_t FormulaSize;
    std::uint16_t ConstantValueSize;
    std::uint16_t DisplayWidth;
    std::uint32_t FontID;
    std::uint16_t Flags2;
    std::uint8_t NumberFormat[4];
    std::uint8_t TimeFormat[4];
    std::uint16_t FormatDataType;
    std::uint16_t ListSep;
};
struct VkViewColumnFormat2 {  // type 428
    std::uint16_t Signature;
    std::uint32_t HeaderFontID;
    ZUNID ResortView;
    std::uint16_t SecondResortColumn;
    std::uint16_t Flags3;
    std::uint8_t Rest[18];
};
struct VkViewCalendarFormat {  // type 513
    std::uint8_t Version;
    std::uint8_t Marker;
    std::uint32_t Fonts[3];
    std::uint16_t Values[4];
    std::uint16_t SlotStart, SlotEnd, SlotDuration;
    ZCOLOR_VALUE Colors[2];
    std::uint8_t Byte1, Byte2;
    std::uint8_t Rest[6];
};
struct VkViewCalendarFormat2 {  // type 638
    std::uint16_t Signature;
    ZCOLOR_VALUE Colors[3];
    std::uint8_t Rest[12];
};
struct VkCollationHeader {  // type 59
    std::uint16_t Size;
    std::uint16_t Items;
    std::uint8_t Flags;
    std::uint8_t Signature;
};
struct VkCollationDescriptor {  // type 60
    std::uint8_t Flags;
    std::uint8_t Signature;
    std::uint8_t KeyType;
    std::uint16_t NameOffset;
    std::uint16_t NameLength;
};
#pragma pack(pop)

static_assert(sizeof(VkViewTableFormat) == 10 && sizeof(VkViewTableFormat2) == 34 && sizeof(VkViewTableFormat3) == 66);
static_assert(sizeof(VkViewColumnFormat) == 32 && sizeof(VkViewColumnFormat2) == 44);
static_assert(sizeof(VkViewCalendarFormat) == 48 && sizeof(VkViewCalendarFormat2) == 32);
static_assert(sizeof(VkCollationHeader) == 6 && sizeof(VkCollationDescriptor) == 7);

// ---- Columns ---------------------------------------------------------------------------

class PVO_EXPORT VkVFColumnBody : public VkBody {
public:
    enum : std::uint8_t { kRecordChanged = 0x01, kFormulaChanged = 0x02, kTotalsChanged = 0x04, kFormulaNew = 0x08 };

    explicit VkVFColumnBody(VkViewFolderBody* owner);
    ~VkVFColumnBody() override;
    VkVFColumnBody(const VkVFColumnBody&) = delete;
    VkVFColumnBody& operator=(const VkVFColumnBody&) = delete;
    VKCLASSID GetClassID() const override { return VKCLASSID_VFCOLUMNBODY; }
    VKSTATUS Close() override;

    void SetOwner(VkViewFolderBody* owner);
    VkViewFolderBody* GetOwner() const { return Owner; }
    VKSTATUS SetPosition(std::uint32_t position);
    std::uint32_t GetPosition() const { return Position; }
    void SetSummaryIndex(std::uint16_t index) { SummaryIndex = index; }
    std::uint16_t GetSummaryIndex() const { return SummaryIndex; }

    // From $ViewFormat: the record at *record and its variable data at *data (both
    // advanced), remaining counting the variable bytes left.
    VKSTATUS ReadFormat(const std::uint8_t** record, const std::uint8_t** data, std::uint32_t* remaining);
    VKSTATUS ReadFormat2(const std::uint8_t** record);
    std::uint32_t GetVariableDataSize();
    VKSTATUS WriteFormat(std::uint8_t** record, std::uint8_t** data, std::uint8_t** record2);
    VKSTATUS WriteResortCollations(std::uint32_t* counter);
    VkCollationDescriptor BuildKeyDescriptor() const;

    VkViewColumnFormat Format{};
    VkViewColumnFormat2 Format2{};
    std::uint32_t Position = 0;
    std::string ConstantValue;
    VkViewFolderBody* Owner = nullptr;
    std::uint8_t Changes = 0;
    VkString FieldName;
    VkFormula Formula;
    VkString ItemName;
    VkString Title;
    std::uint16_t SummaryIndex = 0xFFFF;

private:
    void PrepareWrite();
    VKSTATUS RefreshFormula();
};

class PVO_EXPORT VkVFColumnBodyArray : public VkTamselClass {
public:
    VkVFColumnBodyArray() = default;
    ~VkVFColumnBodyArray() override;
    VkVFColumnBodyArray(const VkVFColumnBodyArray&) = delete;
    VkVFColumnBodyArray& operator=(const VkVFColumnBodyArray&) = delete;
    VKCLASSID GetClassID() const override { return VKCLASSID_VFCOLUMNBODYARRAY; }

    void SetOwner(VkViewFolderBody* owner) { Owner = owner; }
    std::uint32_t GetCount() const { return Count; }
    VkVFColumnBody* operator[](std::uint32_t index) const { return index < Count ? Bodies[index] : nullptr; }
    VKSTATUS Reserve(std::uint32_t n);
    VKSTATUS Insert(std::uint32_t position, VkVFColumnBody* body);
    VKSTATUS InsertNew(std::uint32_t position, std::uint32_t n);
    VKSTATUS Delete(std::uint32_t position, std::uint32_t n);
    void Clear();
    void Move(std::uint32_t source, std::uint32_t destination);

private:
    static void Release(VkVFColumnBody* body);

    std::uint32_t Capacity = 0;
    std::uint32_t Count = 0;
    VkVFColumnBody** Bodies = nullptr;
    VkViewFolderBody* Owner = nullptr;
};

class VkViewFolder;

class PVO_EXPORT VkVFColumn : public VkSmartPtr {
public:
    VkVFColumn() = default;
    VkVFColumn(const VkVFColumn& other) = default;
    VkVFColumn& operator=(const VkVFColumn& other) {
        AssignHandle(other);
        return *this;
    }
    VkVFColumn& operator=(VkVFColumnBody* body) {
        VkSmartPtr::operator=(body);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_VFCOLUMN; }
    VkVFColumnBody* GetColumnBody() const { return static_cast<VkVFColumnBody*>(Body); }

    VKSTATUS SetTitle(const VkString& title);
    VKSTATUS SetItemName(const VkString& name);
    VKSTATUS SetFormula(const VkFormula& formula);
    VKSTATUS GetFormula(VkFormula* formula) const;
    VKSTATUS SetDisplayWidth(std::uint32_t width);
    VKSTATUS SetFont(VkFontStyle& style);
    VKSTATUS SetHeaderFont(VkFontStyle& style);
    VKSTATUS SetDateTimeFormat(const VkDatetimeFormat& format);
    VKSTATUS SetNumberFormat(const VkNumberFormat& format);
    VKSTATUS SetAlignment(std::uint32_t alignment);
    VKSTATUS SetHeaderAlignment(std::uint32_t alignment);
    VKSTATUS SetListSeparator(std::uint32_t separator);
    VKSTATUS SetTotals(std::uint32_t totals);
    std::uint32_t GetTotals() const;
    VKSTATUS SetSortOrder(std::uint32_t order);
    std::uint32_t GetSortOrder() const;
    void SetCategorized(bool on);
    void SetFlatCategory(bool on);
    void SetHidden(bool on);
    void SetHideDetailRows(bool on);
    void SetResponsesOnly(bool on);
    void SetShowAsIcons(bool on);
    void SetResizable(bool on);
    void SetShowTwistie(bool on);
    void SetSeparateMultipleValues(bool on);
    void SetShowAsLinks(bool on);
    VKSTATUS SetResort(std::uint32_t resort);
    VKSTATUS SetHeadingSortViewFolder(const VkViewFolder& view);
    VKSTATUS SetHeadingSortViewFolder(const ZUNID& view);
    VKSTATUS SetSecondResort(std::uint32_t order);
    std::uint32_t GetSecondResort() const;
    VKSTATUS SetSecondResortColumn(std::uint32_t index);
    std::uint32_t GetSecondResortColumn() const;
    void SetSortIgnoreCase(bool on);
    void SetSortIgnoreAccents(bool on);
    std::uint32_t GetPosition() const;
    VKSTATUS GetViewFolder(VkViewFolder* view) const;
    VkString GetItemName() const;
    VkString GetTitle() const;
    bool IsHidden() const;
    bool IsCategorized() const;
    bool IsResponsesOnly() const;
    // The two records as stored, for callers that compare designs.
    VkViewColumnFormat GetFormat() const;
    VkViewColumnFormat2 GetFormat2() const;

private:
    VkVFColumnBody* Checked() const;
    // The body, refused with 0xC000007F when the owning view is a calendar.
    VkVFColumnBody* CheckedNotCalendar() const;
    void Changed(std::uint8_t marks = VkVFColumnBody::kRecordChanged) const;
};

// ---- The view body --------------------------------------------------------------------

class PVO_EXPORT VkViewFolderBody : public VkNoteBody {
public:
    enum : std::uint32_t {
        kNew = 0x00000001,
        kDesignOpen = 0x00000002,
        kTypeChecked = 0x00000004,
        kDatabaseOpenedHere = 0x00000008,
        kSummaryMapped = 0x00000010,
        kDesignModified = 0x00000020,
        kIsDefault = 0x00000040,
        kDesignLoaded = 0x00000080,
        kColumnsModified = 0x00000100,
        kResponseColumnKnown = 0x00000200,
        kAllUpdaters = 0x00000400,
        kAllReaders = 0x00000800,
        kNameChanged = 0x00001000,
        kUniqueKeys = 0x00002000,
        kKindKnown = 0x00004000,
        kPublicAccess = 0x00008000,
        kSelectionChanged = 0x00010000,
        kIndexAffected = 0x00020000,
        kNoTimeRelative = 0x00040000,
        kGlobalScriptChanged = 0x00080000,
        kScriptChanged = 0x00100000,
        kActionsChanged = 0x00200000,
        kLinkColorsChanged = 0x00400000,
    };

    // Over an open C-interface note (noteHandle 0 with noteID 0: a new view note).
    VkViewFolderBody(VkDatabaseBody* database, ZNOTEHANDLE note, std::uint32_t openFlags, VKVFTYPE kind,
                     VKSTATUS* status);
    ~VkViewFolderBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_VIEWFOLDERBODY; }
    VKSTATUS Close() override;
    VkString GetAlias() override;
    VkString GetName() override;
    bool IsModified() override;
    VKSTATUS Open(std::uint32_t flags) override;
    VKSTATUS Open(std::uint32_t flags, VkDatabase* database);
    VKSTATUS Save(std::uint32_t updateFlags) override;
    VKSTATUS SyncItems() override;
    VKSTATUS Flush() override;

    bool IsDesignOpen() const { return (State & kDesignOpen) != 0; }
    VKSTATUS GetStatus() const { return Status; }
    void SetStatus(VKSTATUS status);
    std::uint32_t GetState() const { return State; }
    void SetState(std::uint32_t bits, bool on) { State = on ? (State | bits) : (State & ~bits); }
    std::uint32_t GetViewOpenFlags() const { return ViewOpenFlags; }
    VKVFTYPE GetKind();
    bool IsCalendar() const { return (Flags.Word2 & 0x01) != 0; }
    bool IsFolder() { return GetKind() == VKVFTYPE_FOLDER; }
    std::uint32_t GetSharingOption() const;
    std::int32_t GetResponseColumn();
    void MapSummaryColumns(const void* summary, bool mark);
    VKSTATUS GetColumnIndexByTitle(const VkString& title, std::uint32_t* index);
    VkVFColumnBodyArray& GetColumns() { return Columns; }
    VkObjectList& GetOpenObjects() { return OpenObjects; }
    VkDatabase& GetViewDatabase() { return Database; }
    std::uint32_t GetNavigatorCacheSize() const { return NavigatorCacheSize; }
    std::uint32_t GetNavigatorOption() const { return NavigatorOption; }
    // The main navigator over the view's collection (without a body while there is
    // none; its null-body status says why).
    VkVFNavigator& GetMainNavigator() { return Navigator; }
    // A new navigator on the handle, kept among the view's open objects: below start
    // (levelsOrCount levels, 0 all), or with VKVFNAV_OPEN_ONE_LEVEL in extraFlags the
    // list of a find's matches (levelsOrCount siblings from start when none are given).
    VKSTATUS OpenNavigator(VkVFNavigator* handle, const VkVFPosition* start, std::uint32_t levelsOrCount,
                           std::uint32_t extraFlags, const std::string* matches = nullptr);

    VKSTATUS SetTitle(const VkString& text);
    void MarkDesignModified() { State |= kDesignModified; }
    void MarkColumnsModified() { State |= kDesignModified | kColumnsModified; }
    // After an insert or delete of columns (status: its result).
    VKSTATUS ChangeColumns(VKSTATUS status) {
        if (status == 0) {
            MarkColumnsModified();
            State &= ~kResponseColumnKnown;
        }
        return status;
    }
    // Marks the body a folder (the database's folder creation).
    void MakeFolder();
    // Clears the folder letters and drops $Name (a view made from another design).
    VKSTATUS MakeView();
    // Reloads the note from the store (forced: even when modified).
    VKSTATUS Reopen(bool force);

    // The design fields (decoded items).
    VkString Alias;
    VkText Updaters;
    VkViewCalendarFormat CalendarFormat{};
    VkViewCalendarFormat2 CalendarFormat2{};
    VkVFColumnBodyArray Columns;
    VkString Comment;
    VkDesignFlags Flags;
    VkFormula FormFormula;
    VkString Name;
    VkText Readers;
    VkFormula SelectionFormula;
    VkString DesignTemplateName;
    VkViewTableFormat TableFormat{};
    VkViewTableFormat2 TableFormat2{};
    VkViewTableFormat3 TableFormat3{};
    VkFormula ActionFormulas[11];
    VkHevraScript Script;
    VkHevraScript GlobalScript;
    VkWebFlags WebFlags;
    VkColor ActiveLinkColor, UnvisitedLinkColor, VisitedLinkColor;

private:
    friend class VkViewFolder;

    VKSTATUS LoadDesign();
    void ApplyDefaults();
    void ClearDesign();
    VKSTATUS ReadViewFormat();
    VKSTATUS CompleteTableFormat2();
    VKSTATUS CompleteTableFormat3();
    VKSTATUS ReadCalendarFormat();
    VKSTATUS ReadFormulaItem(const char* name, VkFormula* formula);
    VKSTATUS ReadLinkColors();
    VKSTATUS SaveDesign();
    VKSTATUS WriteTitle();
    VKSTATUS RebuildSelection();
    VKSTATUS WriteCollations();
    VKSTATUS WriteViewFormat();
    VKSTATUS WriteLinkColors();
    VKSTATUS WriteTextList(const char* name, const VkText& list, std::uint16_t itemFlags);
    VKSTATUS WriteText(const char* name, const VkString& text, std::uint16_t itemFlags, bool list);
    VKSTATUS WriteFormula(const char* name, const VkFormula& formula, bool deleteWhenEmpty);
    VKSTATUS DeleteItems(const char* name);
    VKSTATUS DefaultColumnFormula(VkVFColumnBody* column);
    // After a write straight into the note: the item bodies follow it.
    void SyncItemsOnly();

    // With the navigator (vkviewnav.cpp).
    VKSTATUS OpenCollection(std::uint32_t flags);
    void CloseNavigator();
    void SetNavigatorStatus(VKSTATUS status);

    std::uint32_t NavigatorCacheSize = 100;
    VKSTATUS Status = VKERR_VIEW_NOT_OPEN;
    std::uint32_t NavigatorOption = 0;
    std::int32_t ResponseColumn = -1;
    std::uint32_t State = 0;
    VkObjectList OpenObjects;
    VKVFTYPE Kind = VKVFTYPE_UNKNOWN;
    std::uint32_t ViewOpenFlags = 0;
    VkVFNavigator Navigator;
};

// ---- The handle ------------------------------------------------------------------------

class PVO_EXPORT VkViewFolder : public VkNote, public VkVFNamedMoves<VkViewFolder> {
public:
    VkViewFolder() = default;
    VkViewFolder(const VkViewFolder& other);
    VkViewFolder(const VkNote& other);
    explicit VkViewFolder(VkViewFolderBody* body);
    ~VkViewFolder() override = default;
    VkViewFolder& operator=(const VkViewFolder& other) {
        VkNote::operator=(other);
        return *this;
    }
    VkViewFolder& operator=(const VkNote& other) {
        VkNote::operator=(other);
        return *this;
    }
    VkViewFolder& operator=(VkViewFolderBody* body);

    VKCLASSID GetClassID() const override { return VKCLASSID_VIEWFOLDER; }
    void ValidateNoteType(std::uint32_t noteType) const override;
    void ValidateNoteType(const VkNoteBody* body) const override;
    void ValidateNoteType(const VkNote& note) const override;

    VkViewFolderBody* GetViewFolderBody() const { return static_cast<VkViewFolderBody*>(Body); }

    VKSTATUS Open(std::uint32_t flags = 0);
    VKSTATUS OpenInDatabase(std::uint32_t flags, VkDatabase* database);
    VKSTATUS EnsureOpen();

    VkString GetName() const;
    VkString GetAlias() const;
    VKSTATUS SetName(const VkString& text);
    VKSTATUS SetAlias(const VkString& text);
    VKSTATUS SetComment(const VkString& text);
    VkString GetComment() const;
    VKSTATUS SetDesignTemplateName(const VkString& text);
    VkString GetDesignTemplateName() const;
    VKSTATUS SetFormFormula(const VkFormula& formula);
    VKSTATUS GetFormFormula(VkFormula* formula) const;
    VKSTATUS SetSelectionFormula(const VkFormula& formula);
    VKSTATUS GetSelectionFormula(VkFormula* formula) const;
    VKSTATUS SetReaders(const VkText& readers);
    VKSTATUS SetUpdaters(const VkText& updaters);
    // The action bar, with the system actions a view carries; set writes it into the note
    // at once (a null list deletes it).
    VKSTATUS GetActions(VkActions* actions) const;
    VKSTATUS SetActions(const VkActions& actions);
    // The view's scripts, written when the view is saved.
    VKSTATUS GetScript(VkHevraScript* script) const;
    VKSTATUS SetScript(const VkHevraScript& script);
    VKSTATUS GetGlobalScript(VkHevraScript* script) const;
    VKSTATUS SetGlobalScript(const VkHevraScript& script);
    // The formulas of the view's eleven actions of older clients (index 0..10).
    VKSTATUS GetActionFormula(std::uint32_t index, VkFormula* formula) const;
    VKSTATUS SetActionFormula(std::uint32_t index, const VkFormula& formula);

    std::uint32_t GetColumnCount() const;
    VKSTATUS GetColumn(std::uint32_t index, VkVFColumn* column) const;
    VKSTATUS AppendColumns(std::uint32_t count);
    VKSTATUS DeleteColumns(std::uint32_t position, std::uint32_t count);

    VkDatabase GetDatabase() const;
    bool IsPrivate() const;
    bool IsFolder() const;
    bool IsCalendar() const;

    // Entries, through the view's main navigator (the named moves call Goto).
    VKSTATUS GetChildren(VkVFNavigator* navigator);
    VKSTATUS Goto(std::uint32_t direction, VkVFEntry* entry);
    // The note IDs of the view's documents (the main navigator's table, kept by it). A
    // handle that is null or not open throws.
    VKSTATUS GetNoteIDTable(ZIDTABLE* table);
    VKSTATUS Find(VkVFFindKeys& keys, VkVFFindOptions* options, VkVFEntry* entry, std::uint32_t* count = nullptr,
                  VkVFNavigator* matches = nullptr);
    // The same with one text key.
    VKSTATUS Find(const VkString& key, VkVFFindOptions* options, VkVFEntry* entry, std::uint32_t* count = nullptr,
                  VkVFNavigator* matches = nullptr);

    // Design setters (flags, table formats, fonts, colours).
    VKSTATUS SetActiveLinkColor(const VkColor& color);
    VKSTATUS SetUnvisitedLinkColor(const VkColor& color);
    VKSTATUS SetVisitedLinkColor(const VkColor& color);
    VkColor GetActiveLinkColor() const;
    VkColor GetUnvisitedLinkColor() const;
    VkColor GetVisitedLinkColor() const;
    void SetAllowDesignRefresh(bool on);
    void SetPublicAccess(bool on);
    VKSTATUS SetAlternateRowColor(const VkColor& color);
    VKSTATUS SetBackgroundColor(const VkColor& color);
    void SetOpenCollapsed(bool on);
    void SetExtendLastColumn(bool on);
    void SetUniqueKeys(bool on);
    VKSTATUS SetHeaderStyle(std::uint32_t style);
    void SetHideFromWeb(bool on);
    void SetHideFromClient(bool on);
    void SetHideFromV4(bool on);
    void SetDefaultDesign(bool on);
    void SetIsDefault(bool on);
    VKSTATUS SetHeaderLineCount(std::uint32_t count);
    VKSTATUS SetRowLineCount(std::uint32_t count);
    VKSTATUS SetOnOpenGoTo(std::uint32_t where);
    VKSTATUS SetOnRefresh(std::uint32_t mode);
    VKSTATUS SetRowSpacing(std::uint32_t spacing);
    void SetShowInMenu(bool on);
    void SetShowResponseHierarchy(bool on);
    void SetShowMargin(bool on);
    void SetShrinkRows(bool on);
    VkFontStyle GetTotalsFontStyle() const;
    VKSTATUS SetTotalsFontStyle(VkFontStyle& style);
    VkFontStyle GetUnreadFontStyle() const;
    VKSTATUS SetUnreadFontStyle(VkFontStyle& style);
    void SetTreatAsHTML(bool on);
    void SetUseApplet(bool on);
    // Lets web users select documents in the view ("S" of "$WebFlags").
    void SetAllowDocSelection(bool on);
    VKSTATUS SetUnreadMarks(std::uint32_t marks);
    // Makes the view a calendar view (letter c) or a standard one.
    void SetCalendar(bool on);

    // The decoded design, for readers (the exporter) and tests.
    const VkViewTableFormat& GetTableFormat() const;
    const VkViewTableFormat2& GetTableFormat2() const;
    const VkViewTableFormat3& GetTableFormat3() const;
    const VkDesignFlags& GetDesignFlags() const;
    bool GetUniqueKeys() const;
    bool GetPublicAccess() const;

private:
    // A status-returning change of the open design (refused on a calendar view when
    // asked): failures go through the throw mode.
    VKSTATUS Change(bool notCalendar, const std::function<VKSTATUS(VkViewFolderBody&)>& change) const;
    // A change that returns nothing: failures are thrown.
    void Toggle(bool notCalendar, const std::function<void(VkViewFolderBody&)>& change) const;
    VKSTATUS SetLinkColor(VkColor VkViewFolderBody::*which, const VkColor& color);
    VKSTATUS GetScriptOf(VkHevraScript VkViewFolderBody::*which, VkHevraScript* script) const;
    VKSTATUS SetScriptOf(VkHevraScript VkViewFolderBody::*which, std::uint32_t changed, const VkHevraScript& script);
    void SetTableFlag(std::uint16_t mask, bool on);
    // Body checks of the operations: the body, or the status in *status.
    VkViewFolderBody* Checked(VKSTATUS* status) const;
    // The body for a getter or a BOOL setter: failures are thrown.
    VkViewFolderBody* ThrowingBody() const;
    VkViewFolderBody* ThrowingBodyNotCalendar() const;
};
