#pragma once
// The converter driver: the exception that carries a C-interface failure, the assertion
// report with its context frames, the converter factory and base, the exporter's one-time
// set-up, and the vocabulary of the Pym language.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/exporter/pymo/datastr.h"

class ByteSink;
class CPymXmlWriter;
class CPymDocumentCursor;
class CPymElementCursor;

// ---- vocabulary ------------------------------------------------------------------------

// The root element's namespace.
inline constexpr const char16_t* kPymNamespace = u"http://hevra.example/pym";
inline constexpr std::size_t kPymVocabularySize = 727;

// The words in table order; the last two are the schema version and the namespace.
inline constexpr std::u16string_view kPymWordTexts[kPymVocabularySize] = {
    u"1.25",
    u"1.5",
    u"1.75",
    u"15minutes",
    u"2",
    u"30minutes",
    u"Postmodechange",
    u"Postrecalc",
    u"Postsave",
    u"Postsend",
    u"Querymodechange",
    u"Queryopen",
    u"Queryrecalc",
    u"Querysend",
    u"accessfieldkind",
    u"accessfieldname",
    u"acl",
    u"aclentry",
    u"across",
    u"action",
    u"actionbar",
    u"actionbuttonstyle",
    u"actionsmenu",
    u"activelinkcolor",
    u"addedtofile",
    u"addressbook",
    u"adminreaderauthor",
    u"adminserver",
    u"afternewmail",
    u"agent",
    u"agentdata",
    u"agentlist",
    u"agentmodified",
    u"agentrun",
    u"alias",
    u"align",
    u"all",
    u"allinview",
    u"allowdocselection",
    u"allowmultivalues",
    u"allownew",
    u"allowoverride",
    u"allowtabout",
    u"alphalower",
    u"alphaupper",
    u"altbgcolor",
    u"altcolumns",
    u"altrowcolor",
    u"altrows",
    u"alttext",
    u"always",
    u"anchor",
    u"anonymous",
    u"any",
    u"aqua",
    u"ascending",
    u"attachmentref",
    u"author",
    u"authors",
    u"auto",
    u"autofirstuse",
    u"averageperchild",
    u"averageperentry",
    u"background",
    u"beforenewmail",
    u"below",
    u"beveled",
    u"bgcolor",
    u"black",
    u"blankline",
    u"block",
    u"blue",
    u"body",
    u"bold",
    u"bookmarks",
    u"border",
    u"bordercolor",
    u"borderstyle",
    u"borderwidth",
    u"both",
    u"bottom",
    u"boxes",
    u"break",
    u"browsercompatible",
    u"bullet",
    u"button",
    u"calendar",
    u"caption",
    u"categories",
    u"categorize",
    u"categorized",
    u"category",
    u"categorytotal",
    u"cellbackground",
    u"cellbordercolor",
    u"cellborderstyle",
    u"center",
    u"check",
    u"checkbox",
    u"children",
    u"choicesdialog",
    u"choose",
    u"circle",
    u"class",
    u"click",
    u"code",
    u"collapse",
    u"collapsed",
    u"color",
    u"colorizegrays",
    u"colorstyle",
    u"column",
    u"columnheader",
    u"columnnumber",
    u"columns",
    u"columnspacing",
    u"columnspan",
    u"combobox",
    u"comma",
    u"comment",
    u"compiled",
    u"compute",
    u"computeaftervalidation",
    u"computed",
    u"computedfordisplay",
    u"computedtext",
    u"computedwhencomposed",
    u"conflict",
    u"consistentacl",
    u"contextpane",
    u"copy",
    u"created",
    u"createdocs",
    u"createhsjavaagents",
    u"createpersonalagents",
    u"createpersonalviews",
    u"createsharedviews",
    u"currency",
    u"daily",
    u"dash",
    u"database",
    u"databaseinfo",
    u"databaselink",
    u"databasescript",
    u"dataconnection",
    u"datamodified",
    u"date",
    u"dateinmonth",
    u"datetime",
    u"datetimeformat",
    u"datetimelist",
    u"datetimepair",
    u"datetimetoday",
    u"dayofweek",
    u"dbid",
    u"declarations",
    u"def",
    u"default",
    u"defaultdesign",
    u"defaultfocus",
    u"defaultvalue",
    u"deleteddocs",
    u"deletedocs",
    u"deletionstub",
    u"depositor",
    u"descendants",
    u"descending",
    u"description",
    u"designchange",
    u"designcollection",
    u"designer",
    u"designerversion",
    u"designmodified",
    u"desktopprivatefirstuse",
    u"dialoglist",
    u"digits",
    u"displayborder",
    u"displayindicator",
    u"displayname",
    u"dissolve",
    u"doclink",
    u"docpaste",
    u"document",
    u"documentset",
    u"docupdate",
    u"dot",
    u"double",
    u"down",
    u"dropshadow",
    u"dropshadowwidth",
    u"dst",
    u"dynamic",
    u"eachuse",
    u"edit",
    u"editable",
    u"editdesign",
    u"editing",
    u"editonopen",
    u"editor",
    u"editorcollapse",
    u"editorexpand",
    u"emboss",
    u"enabled",
    u"enddate",
    u"endtime",
    u"entering",
    u"entrydata",
    u"event",
    u"exitcode",
    u"exiting",
    u"expand",
    u"expanded",
    u"explode",
    u"extendlastcolumn",
    u"extrahtmlattrs",
    u"extrude",
    u"false",
    u"field",
    u"filter",
    u"firstlineleftmargin",
    u"fitcontent",
    u"fitmargins",
    u"fitwindow",
    u"fixed",
    u"fixedcenter",
    u"fixedleft",
    u"fixedright",
    u"flatinr5",
    u"folder",
    u"font",
    u"form",
    u"format",
    u"formula",
    u"formulatype",
    u"forward",
    u"frameset",
    u"frequently",
    u"friday",
    u"fromtemplate",
    u"fuchsia",
    u"full",
    u"general",
    u"gif",
    u"globals",
    u"gradientcolor",
    u"graphicalign",
    u"gray",
    u"green",
    u"groove",
    u"headerlinecount",
    u"headers",
    u"height",
    u"heighttype",
    u"helpaboutdocument",
    u"helperbutton",
    u"helpindex",
    u"helprequest",
    u"helpusingdocument",
    u"hgradient",
    u"hidden",
    u"hide",
    u"hidedetailrows",
    u"hidewhen",
    u"hidewhenexpanded",
    u"highlight",
    u"horizrule",
    u"hour",
    u"hourminute",
    u"hourminutesecond",
    u"hours",
    u"href",
    u"hrepeat",
    u"html",
    u"htmlallfields",
    u"htmlattributes",
    u"htmlbody",
    u"htmlclass",
    u"htmlhead",
    u"htmlid",
    u"htmlstyle",
    u"htmltitle",
    u"icon",
    u"id",
    u"imagemap",
    u"imagename",
    u"imageref",
    u"imageresource",
    u"indent",
    u"indexdiscard",
    u"indexdiscarddays",
    u"indexrefresh",
    u"indexrefreshhours",
    u"inherit",
    u"inheritdoc",
    u"inheritdocfield",
    u"initialize",
    u"inputtranslation",
    u"inputvalidation",
    u"insertdialog",
    u"inset",
    u"insidewidth",
    u"insidewrap",
    u"insidewrapheight",
    u"italic",
    u"item",
    u"itemdata",
    u"itemname",
    u"java",
    u"javaresource",
    u"javascript",
    u"jpeg",
    u"jsheader",
    u"keepindentation",
    u"keeptogether",
    u"keepwithnext",
    u"key",
    u"keyword",
    u"keywords",
    u"kind",
    u"language",
    u"lastaccessed",
    u"lastopened",
    u"left",
    u"leftmargin",
    u"lefttop",
    u"lefttoright",
    u"level",
    u"lime",
    u"linespacing",
    u"link",
    u"list",
    u"listbox",
    u"listdisplayseparator",
    u"listinputseparators",
    u"listseparator",
    u"literalize",
    u"local",
    u"logentry",
    u"lookupeachchar",
    u"hevrascript",
    u"mailable",
    u"mailfile",
    u"manager",
    u"manual",
    u"manualversion",
    u"margin",
    u"margintype",
    u"markedfordel",
    u"maroon",
    u"maxid",
    u"maximum",
    u"maxinternetaccess",
    u"mergeconflicts",
    u"mimepart",
    u"minimum",
    u"minrowheight",
    u"minutes",
    u"mixedgroup",
    u"modified",
    u"modifydocs",
    u"monday",
    u"monospace",
    u"monthday",
    u"monthly",
    u"movetofolder",
    u"multilingual",
    u"name",
    u"namedelementlink",
    u"names",
    u"navigator",
    u"navy",
    u"ndays",
    u"never",
    u"newinsertdialog",
    u"newline",
    u"newpage",
    u"newresponse",
    u"newsibling",
    u"nhours",
    u"noaccess",
    u"nocompose",
    u"nofieldexchange",
    u"nolinkcolumn",
    u"none",
    u"nonfolderdocs",
    u"noquery",
    u"norenderv3",
    u"noreplace",
    u"normal",
    u"note",
    u"noteid",
    u"noteinfo",
    u"notelinklist",
    u"notereflist",
    u"tamsel",
    u"tamselbitmap",
    u"number",
    u"numberformat",
    u"numberlist",
    u"object",
    u"oldresponse",
    u"olive",
    u"omitthisyear",
    u"onBlur",
    u"onChange",
    u"onClick",
    u"onDblClick",
    u"onError",
    u"onFocus",
    u"onHelp",
    u"onKeyDown",
    u"onKeyPress",
    u"onKeyUp",
    u"onLoad",
    u"onMouseDown",
    u"onMouseMove",
    u"onMouseOut",
    u"onMouseOver",
    u"onMouseUp",
    u"onReset",
    u"onSelect",
    u"onSubmit",
    u"onUnload",
    u"once",
    u"onchange",
    u"onclick",
    u"onclicktimer",
    u"oneday",
    u"onedit",
    u"onehour",
    u"onemonth",
    u"oneweek",
    u"onhelp",
    u"onlyiconinbar",
    u"onmouseover",
    u"onopengoto",
    u"onopentimer",
    u"onpreview",
    u"onprint",
    u"onread",
    u"onrefresh",
    u"onweekends",
    u"opencollapsed",
    u"opening",
    u"options",
    u"originalformat",
    u"otherdialog",
    u"outline",
    u"outset",
    u"outsidewidth",
    u"outsidewrap",
    u"page",
    u"par",
    u"pardef",
    u"parens",
    u"parent",
    u"password",
    u"path",
    u"percent",
    u"percentoverall",
    u"percentparent",
    u"person",
    u"persongroup",
    u"picture",
    u"pink",
    u"placeholder",
    u"position",
    u"postdragdrop",
    u"postmodechange",
    u"postopen",
    u"postpaste",
    u"postrecalc",
    u"postsave",
    u"postsend",
    u"preview",
    u"previewedit",
    u"print",
    u"private",
    u"privatefirstuse",
    u"processeddocs",
    u"profiledocument",
    u"protected",
    u"publicaccess",
    u"punctuated",
    u"purple",
    u"query",
    u"queryaddtofolder",
    u"queryclose",
    u"querydragdrop",
    u"querymodechange",
    u"queryopen",
    u"queryopendocument",
    u"querypaste",
    u"queryrecalc",
    u"querysave",
    u"querysend",
    u"r4spacing",
    u"radiobutton",
    u"read",
    u"reader",
    u"readers",
    u"reading",
    u"readingorder",
    u"readpublicdocs",
    u"recalc",
    u"recalcchoices",
    u"recalconchange",
    u"red",
    u"refresh",
    u"refreshbottom",
    u"refreshtop",
    u"regiondoubleclick",
    u"releaselockeddocs",
    u"relevance",
    u"removefromfolder",
    u"repeat",
    u"replicaid",
    u"replicationformula",
    u"resizable",
    u"resize",
    u"resort",
    u"resort2",
    u"resort2column",
    u"resorttoview",
    u"response",
    u"responsesonly",
    u"responsetoresponse",
    u"revised",
    u"rfc822text",
    u"richtext",
    u"ridge",
    u"right",
    u"rightmargin",
    u"righttoleft",
    u"righttop",
    u"role",
    u"rolling",
    u"romanlower",
    u"romanupper",
    u"rowdisplay",
    u"rowlinecount",
    u"rowspacing",
    u"rowspan",
    u"rowtimer",
    u"run",
    u"runaswebuser",
    u"rundata",
    u"runexitingonchange",
    u"runlocation",
    u"runlog",
    u"runonce",
    u"runserver",
    u"sans-serif",
    u"saturday",
    u"schedule",
    u"scheduled",
    u"scientific",
    u"scriptlibrary",
    u"seal",
    u"sealdata",
    u"seallist",
    u"section",
    u"sectiontitle",
    u"selectdocs",
    u"selected",
    u"selection",
    u"semicolon",
    u"send",
    u"separatemultiplevalues",
    u"sequence",
    u"serif",
    u"server",
    u"servergroup",
    u"servlet",
    u"shadow",
    u"shared",
    u"sharedactionref",
    u"sharedactions",
    u"sharedfield",
    u"sharedfieldref",
    u"show",
    u"showasicons",
    u"showaslinks",
    u"showastext",
    u"showborder",
    u"showdelimiters",
    u"showinbar",
    u"showinmenu",
    u"showinsearch",
    u"showmargin",
    u"showresponsehierarchy",
    u"shrinkrows",
    u"siblings",
    u"sign",
    u"signature",
    u"silver",
    u"simple",
    u"simpleaction",
    u"simpleaction+",
    u"single",
    u"size",
    u"solid",
    u"sometimes",
    u"sort",
    u"sortnoaccent",
    u"sortnocase",
    u"space",
    u"spaceafter",
    u"spacebefore",
    u"square",
    u"standard",
    u"startdate",
    u"starttime",
    u"storeform",
    u"storehighlights",
    u"strikethrough",
    u"style",
    u"stylesheet",
    u"subform",
    u"subformref",
    u"subscript",
    u"subscriptions",
    u"summary",
    u"sunday",
    u"superscript",
    u"system",
    u"systemcommand",
    u"tablabel",
    u"table",
    u"tablecell",
    u"tablecolumn",
    u"tablerow",
    u"taborder",
    u"tabs",
    u"tabscompute",
    u"targetframe",
    u"teal",
    u"templatename",
    u"terminate",
    u"text",
    u"textlist",
    u"thursday",
    u"tile",
    u"time",
    u"timer",
    u"title",
    u"top",
    u"toplevelentries",
    u"toptobottom",
    u"total",
    u"totals",
    u"totalscolor",
    u"toview",
    u"transition",
    u"treatashtml",
    u"trigger",
    u"triple",
    u"true",
    u"truncated",
    u"tuesday",
    u"twisties",
    u"twoday",
    u"twohours",
    u"twoline",
    u"twoweek",
    u"type",
    u"ui",
    u"unchanged",
    u"uncheck",
    u"underline",
    u"unid",
    u"uniquekeys",
    u"unread",
    u"unreadchildren",
    u"unreadcolor",
    u"unreadinview",
    u"unreadmarks",
    u"unreadonly",
    u"unspecified",
    u"unvisitedlinkcolor",
    u"updatedby",
    u"urllink",
    u"use3dshading",
    u"useapplet",
    u"useappletinbrowser",
    u"usetamselstyle",
    u"userdata",
    u"userid",
    u"username",
    u"v3",
    u"v4",
    u"valign",
    u"value",
    u"varying",
    u"version",
    u"versions",
    u"vgradient",
    u"view",
    u"viewcolumn",
    u"viewdatabase",
    u"viewentries",
    u"viewentry",
    u"viewlink",
    u"visitedlinkcolor",
    u"vrepeat",
    u"web",
    u"webqueryopen",
    u"webquerysave",
    u"wednesday",
    u"weekly",
    u"white",
    u"width",
    u"widthtype",
    u"windowtitle",
    u"wipe",
    u"workweek",
    u"wraptext",
    u"writepublicdocs",
    u"xmlns",
    u"year4month",
    u"year4monthday",
    u"yearmonth",
    u"yearmonthday",
    u"yellow",
    u"zone",
    u"1.01",
    kPymNamespace,
};

// The place of a word in the table; a word that is not in it does not compile.
consteval std::size_t PymWordIndex(std::u16string_view word) {
    for (std::size_t i = 0; i < kPymVocabularySize; ++i) {
        if (kPymWordTexts[i] == word) return i;
    }
    throw "not a word of the vocabulary";
}

// The library's copy of a word: converters and the line-feed set know words by this address.
PVO_EXPORT const PymChar* PymVocabularyWord(std::size_t index);
#define PYMW(word) PymVocabularyWord(PymWordIndex(u"" word))

// ---- failures and assertions -----------------------------------------------------------

// A C-interface failure inside the exporter.
struct TamselStatusException {
    explicit TamselStatusException(ZSTATUS s) : status(s) {}
    TamselStatusException(ZSTATUS s, std::uint32_t note, std::string_view itemName)
        : status(s), noteId(note), item(itemName) {}
    ZSTATUS status;
    // Where a damaged value was found, when the failure is about one: its note and item.
    std::uint32_t noteId = 0;
    std::string item;
};

// Reports a broken invariant on standard error, with the context frames, and returns.
PVO_EXPORT void PymAssertFailed(const char* expression, const char* file, int line);
// True when the condition holds; else reports it and answers false.
#define PYM_CHECK(cond, text) ((cond) ? true : (PymAssertFailed(text, __FILE__, __LINE__), false))
#define PYM_ASSERT(expr) PYM_CHECK(expr, #expr)

class CPymExportContext;

// A diagnostic frame on a converter's stack ("note 0x%x", "cd #%d; item ...").
class PVO_EXPORT CPymContextFrame {
public:
    CPymContextFrame();
    virtual ~CPymContextFrame();
    CPymContextFrame(const CPymContextFrame&) = delete;
    CPymContextFrame& operator=(const CPymContextFrame&) = delete;
    // Appends the frame's text (at most capacity - 1 bytes, terminated).
    virtual void describe(char* buffer, std::size_t capacity) const = 0;
    CPymContextFrame* next() const { return mpNext; }

private:
    CPymExportContext* mpContext;
    CPymContextFrame* mpNext = nullptr;
};

// A frame with a fixed text, for converters that need no more.
class PVO_EXPORT CPymTextFrame : public CPymContextFrame {
public:
    explicit CPymTextFrame(const char* text) : mpText(text) {}
    void describe(char* buffer, std::size_t capacity) const override;

private:
    const char* mpText;
};

// ---- converters ------------------------------------------------------------------------

class PVO_EXPORT CPymConverter {
public:
    virtual ~CPymConverter() = default;
    virtual void setRoot(int flag) = 0;
    virtual int isRoot() const = 0;
    // 0, or the C-interface status that ended the conversion.
    virtual ZSTATUS convert(CPymXmlWriter& writer) = 0;
};

// The converter factory, and the context that assertion reports describe.
class PVO_EXPORT CPymExportContext {
public:
    CPymExportContext() = default;
    virtual ~CPymExportContext() = default;
    CPymExportContext(const CPymExportContext&) = delete;
    CPymExportContext& operator=(const CPymExportContext&) = delete;

    virtual ZSTATUS createUtf8Writer(ByteSink* sink, CPymXmlWriter** writer);
    virtual ZSTATUS createUtf16Writer(ByteSink* sink, CPymXmlWriter** writer);
    // A sink (to delete) that collects the bytes in a memory block: Open stores its handle
    // through handle, Close the bytes used through length.
    virtual ZSTATUS createMemHandleSink(ZMEMHANDLE* handle, std::uint32_t* length, ByteSink** sink);

    // Makes a converter with this context current for the time of its constructor: make
    // is called with the context; a TamselStatusException becomes the returned status.
    template <typename Make>
    ZSTATUS createConverter(Make make, CPymConverter** converter);

    // The top-level converters of an export: one note (not owned), a database's notes of a
    // class mask, or a database's ACL.
    virtual ZSTATUS createNoteConverter(ZNOTEHANDLE note, std::uint32_t exportFlags, CPymConverter** converter);
    virtual ZSTATUS createDatabaseConverter(ZDBHANDLE db, std::uint32_t exportFlags, std::uint16_t classMask,
                                            CPymConverter** converter);
    virtual ZSTATUS createAclConverter(const ZDBHANDLE* db, CPymConverter** converter);

    // The context of the conversion running on this thread, or null.
    static CPymExportContext* current();
    static void setCurrent(CPymExportContext* context);
    // "(" inner "; " outer ")", or empty without frames; cut to capacity.
    void describeFrames(char* buffer, std::size_t capacity) const;

    CPymContextFrame* innermostFrame = nullptr;
    // The first failure, with its note and, for a damaged value, its item; convert
    // returns only its status.
    TamselStatusException damage{0};
    // The note and item being written (CPymPlace), for a damaged value found by a reader
    // that knows neither.
    std::uint32_t placeNote = 0;
    std::string_view placeItem;
    // Told after each note of a database export: the notes written and those selected.
    void (*progress)(void* data, std::uint32_t done, std::uint32_t total) = nullptr;
    void* progressData = nullptr;
};

// Keeps a context current for a scope and restores the previous one on every path.
class PVO_EXPORT CPymCurrentContext {
public:
    explicit CPymCurrentContext(CPymExportContext* context) : mpPrevious(CPymExportContext::current()) {
        CPymExportContext::setCurrent(context);
    }
    ~CPymCurrentContext() { CPymExportContext::setCurrent(mpPrevious); }
    CPymCurrentContext(const CPymCurrentContext&) = delete;
    CPymCurrentContext& operator=(const CPymCurrentContext&) = delete;

private:
    CPymExportContext* mpPrevious;
};

// Marks the note, or the item, that the converters write for a scope, so that a damaged
// value found meanwhile is refused by name. The item's name must outlive the scope.
class PVO_EXPORT CPymPlace {
public:
    explicit CPymPlace(std::uint32_t noteId);
    explicit CPymPlace(std::string_view item);
    ~CPymPlace();
    CPymPlace(const CPymPlace&) = delete;
    CPymPlace& operator=(const CPymPlace&) = delete;

private:
    CPymExportContext* mpContext;
    int mUnwinding;
    bool mIsNote = false;
    std::uint32_t mNote = 0;
    std::string_view mItem;
};

// Ends the export at a damaged value as corrupted data (ZERR_DB_CORRUPT) naming the note
// and item: those given, else the current CPymPlace's.
[[noreturn]] PVO_EXPORT void PymThrowDamaged(std::uint32_t noteId = 0, std::string_view item = {});
[[noreturn]] PVO_EXPORT void PymThrowDamagedIn(ZNOTEHANDLE note, std::string_view item);

template <typename Make>
ZSTATUS CPymExportContext::createConverter(Make make, CPymConverter** converter) {
    *converter = nullptr;
    CPymCurrentContext scope(this);
    try {
        *converter = make(*this);
    } catch (const TamselStatusException& e) {
        return e.status;
    }
    return 0;
}

// Export flags kept in a converter's document cursor.
enum : std::uint32_t {
    kPymExportNotInterpreted = 0x1,
    kPymExportUnknownValues = 0x2,
    kPymExportUnsupportedRecords = 0x4,
    kPymExportUnsupportedBytes = 0x8,
    kPymExportNoGenericNote = 0x10,
    kPymExportAcl = 0x20,
    kPymExportNoNamespace = 0x40,
    kPymExportNoUninterpreted = 0x80,
    kPymExportRawRichText = 0x100,
};

// What every converter of the exporter shares: its context, its document cursor and
// whether it writes the root element.
class PVO_EXPORT CPymDocConverter : public CPymConverter {
public:
    CPymDocConverter(CPymExportContext& context, std::uint32_t exportFlags);
    ~CPymDocConverter() override;

    void setRoot(int flag) override { mRootFlag = flag; }
    int isRoot() const override { return mRootFlag; }
    ZSTATUS convert(CPymXmlWriter& writer) override;

    CPymDocumentCursor& doc() { return *mpDoc; }
    CPymExportContext& context() { return mContext; }
    // The namespace and version of the root element, when this converter writes it.
    void writeRootAttributes(CPymElementCursor& element);

protected:
    // Builds the converter's elements under doc().
    virtual void emit() = 0;

private:
    CPymExportContext& mContext;
    CPymDocumentCursor* mpDoc;
    int mRootFlag = 0;
};

// The exporter's one-time set-up: releasing written nodes, the colour names and the
// line-feed set. Repeating it changes nothing.
PVO_EXPORT void PymExporterSetUp();
// Whether elements of this vocabulary word get a line feed before their start tag.
PVO_EXPORT bool PymIsLineFeedWord(const PymChar* word);
PVO_EXPORT std::size_t PymLineFeedWordCount();
