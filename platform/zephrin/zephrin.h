#ifndef PVO_PLATFORM_ZEPHRIN_H
#define PVO_PLATFORM_ZEPHRIN_H
/*
 * libzephrin: the groupware C interface, kept in this tree over SQLite.
 *
 * Shape, for every call:
 *  - results are ZSTATUS (0 = success, never 0 on failure; ZERR(s) is the error number);
 *  - handles are 32-bit numbers from one process-wide table (never pointers, never 0),
 *    except collection handles, which are 16-bit;
 *  - text is GMBCS, which here is UTF-8; a text length of 0xFFFF means "zero-terminated";
 *  - records exchanged with callers are packed little-endian (native form = on-disk form).
 *
 * The number in brackets beside a declaration is the ordinal of the role it serves.
 * Calls come in sections: start-up, settings, texts, memory, on-disk conversion, character
 * calls, time-dates, databases, notes, items, ACLs, ID tables, collections and formulas.
 */

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types ---------------------------------------------------------------- */

typedef uint16_t ZSTATUS;
typedef uint32_t ZHANDLE;     /* any handle of the process-wide table */
typedef ZHANDLE ZMEMHANDLE;   /* memory block; ID tables, ACLs, names lists and compiled
                                 formulas are memory handles too */
typedef ZHANDLE ZDBHANDLE;    /* open database */
typedef ZHANDLE ZNOTEHANDLE;  /* open note */
typedef ZHANDLE ZIDTABLE;     /* ID table (a memory handle) */
typedef ZHANDLE ZACLHANDLE;   /* ACL (a memory handle) */
typedef ZHANDLE ZCOMPUTE;     /* formula compute context */
typedef uint16_t ZCOLLHANDLE; /* open collection; 0 = none */
typedef uint32_t ZNOTEID;

#define ZNULLHANDLE 0u
#define ZERR(s) ((ZSTATUS)((s)&0x3FFF))
#define ZSTATUS_REMOTE 0x4000u /* flag bits a status may carry; the stand-in sets neither */
#define ZSTATUS_REPORTED 0x8000u

#pragma pack(push, 1)

/* Address of a value in note memory: a memory handle and an offset into its block. */
typedef struct ZBLOCKID {
    uint32_t pool;
    uint16_t block;
} ZBLOCKID;

/* A point in time: word 0 the time part, word 1 the date part (section "Time-dates"). */
typedef struct ZTIME {
    uint32_t time; /* 1 + hundredths since 00:00 UTC; 0 only in the specials; ~0 wildcard */
    uint32_t date; /* Julian day number of the UTC date; ~0 wildcard */
} ZTIME;

typedef struct ZTIMEPAIR {
    ZTIME begin;
    ZTIME end;
} ZTIMEPAIR;

/* Broken-down time. zone = hours west of UTC plus 100 x minutes for non-whole zones,
   the sign applying to both ("+05:30" is -3005, "-08:00" is 8). */
typedef struct ZTIMEFIELDS {
    int32_t year;
    int32_t month;   /* 1..12 */
    int32_t day;     /* 1..31 */
    int32_t weekday; /* 1..7, Sunday = 1 */
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t hundredth;
    int32_t dst; /* 0 or 1 */
    int32_t zone;
    ZTIME t;
} ZTIMEFIELDS;

typedef struct ZUNID {
    uint32_t fileLow;
    uint32_t fileHigh;
    ZTIME note; /* creation time of the note */
} ZUNID;

typedef struct ZOID {
    ZUNID unid;
    uint32_t sequence;
    ZTIME sequenceTime;
} ZOID;

/* Time-date format: date format, time format, zone display, date-time display. */
typedef struct ZTFMT {
    uint8_t date;
    uint8_t time;
    uint8_t zone;
    uint8_t display;
} ZTFMT;

/* Number format: significant digits, format 0..3, attributes, spare. */
typedef struct ZNFMT {
    uint8_t digits;
    uint8_t format;
    uint8_t attributes;
    uint8_t spare;
} ZNFMT;

typedef struct ZCOLOR_VALUE {
    uint16_t flags;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t spare;
} ZCOLOR_VALUE;

/* International settings, 139 bytes. */
typedef struct ZINTL {
    uint16_t flags;     /* ZINTL_* */
    uint16_t dateOrder; /* 0 MDY, 1 DMY, 2 YMD */
    int16_t zone;       /* encoded as ZTIMEFIELDS.zone */
    uint16_t currencyDigits;
    char currency[8];
    char thousands[4];
    char decimal[4];
    char dateSep[4];
    char timeSep[4];
    char am[8];
    char pm[8];
    char today[16];
    char yesterday[16];
    char tomorrow[16];
    char reserved[43];
} ZINTL;

#define ZINTL_24HOUR 0x0001u
#define ZINTL_CURRENCY_SUFFIX 0x0002u
#define ZINTL_CURRENCY_SPACE 0x0004u
#define ZINTL_LEADING_ZERO 0x0008u
#define ZINTL_DST 0x0010u

/* Record headers of composite data: byte, word and long forms. */
typedef struct ZBSIG {
    uint8_t signature;
    uint8_t length;
} ZBSIG;

typedef struct ZWSIG {
    uint16_t signature; /* 0xFFnn */
    uint16_t length;
} ZWSIG;

typedef struct ZLSIG {
    uint16_t signature; /* high byte 0 */
    uint32_t length;
} ZLSIG;

/* Names list block: count, reserved, authentication, then the names, each zero-terminated. */
typedef struct ZNAMES_LIST {
    uint16_t count;
    uint8_t reserved[8];
    uint32_t authenticated;
} ZNAMES_LIST;

#pragma pack(pop)

/* Opaque character-set description handed to the character calls (may be null = GMBCS). */
typedef struct ZCHARSET ZCHARSET;

/* ---- Stored formats ------------------------------------------------------------ */

/* Item data types: the 16-bit word every item value starts with. */
#define ZTYPE_NONE 0x0000
#define ZTYPE_COMPOSITE 0x0001
#define ZTYPE_COLLATION 0x0002
#define ZTYPE_OBJECT 0x0003
#define ZTYPE_NOTEREF_LIST 0x0004
#define ZTYPE_VIEW_FORMAT 0x0005
#define ZTYPE_NOTELINK_LIST 0x0007
#define ZTYPE_SIGNATURE 0x0008
#define ZTYPE_QUERY 0x000F
#define ZTYPE_ACTION 0x0010
#define ZTYPE_ASSISTANT_INFO 0x0011
#define ZTYPE_COMPOSITE_RECORDS 0x0013
#define ZTYPE_OBJECT_CODE 0x0014
#define ZTYPE_CALENDAR_FORMAT 0x0018
#define ZTYPE_NUMBER 0x0300
#define ZTYPE_NUMBER_RANGE 0x0301
#define ZTYPE_TIME 0x0400
#define ZTYPE_TIME_RANGE 0x0401
#define ZTYPE_TEXT 0x0500
#define ZTYPE_TEXT_LIST 0x0501
#define ZTYPE_FORMULA 0x0600

/* Note classes (low 16 bits of a note's class word) and their flag bits. */
#define ZNOTE_CLASS_DOCUMENT 0x0001
#define ZNOTE_CLASS_INFO 0x0002
#define ZNOTE_CLASS_FORM 0x0004
#define ZNOTE_CLASS_VIEW 0x0008
#define ZNOTE_CLASS_ICON 0x0010
#define ZNOTE_CLASS_DESIGN 0x0020
#define ZNOTE_CLASS_ACL 0x0040
#define ZNOTE_CLASS_HELP_INDEX 0x0080
#define ZNOTE_CLASS_HELP 0x0100
#define ZNOTE_CLASS_FILTER 0x0200
#define ZNOTE_CLASS_FIELD 0x0400
#define ZNOTE_CLASS_REPLFORMULA 0x0800
#define ZNOTE_CLASS_PRIVATE 0x1000
#define ZNOTE_CLASS_DEFAULT 0x8000
#define ZNOTE_ID_SPECIAL 0xFFFF0000u /* | class: the special note of that class */

/* Note header selectors. */
#define ZNOTE_FIELD_DB 0
#define ZNOTE_FIELD_ID 1
#define ZNOTE_FIELD_OID 2
#define ZNOTE_FIELD_CLASS 3
#define ZNOTE_FIELD_MODIFIED 4
#define ZNOTE_FIELD_PRIVILEGES 5
#define ZNOTE_FIELD_FLAGS 7
#define ZNOTE_FIELD_ACCESSED 8
#define ZNOTE_FIELD_ADDED 13

/* Item flags. */
#define ZITEM_SIGN 0x0001u
#define ZITEM_SEAL 0x0002u
#define ZITEM_SUMMARY 0x0004u
#define ZITEM_AUTHORS 0x0020u
#define ZITEM_NAMES 0x0040u
#define ZITEM_PLACEHOLDER 0x0100u
#define ZITEM_PROTECTED 0x0200u
#define ZITEM_READERS 0x0400u
#define ZITEM_UNCHANGED 0x1000u

/* ---- Status values --------------------------------------------------------------- */

/* Statuses that callers compare. */
#define ZERR_INVALID_FORMAT 0x0101
#define ZERR_FILE_EXISTS 0x0104
#define ZERR_NO_MEMORY 0x0107
#define ZERR_NO_SETTINGS_FILE 0x01A5
#define ZERR_ITEM_NOT_FOUND 0x0222
#define ZERR_NOTE_DELETED 0x0225
#define ZERR_SUMMARY_FULL 0x0231
#define ZERR_NO_MODIFIED_NOTES 0x023C
#define ZERR_WRONG_ITEM_TYPE 0x023F
#define ZERR_SPECIAL_NOTE_NOT_FOUND 0x0242
#define ZERR_NOTE_SKIPPED 0x0246
#define ZERR_FORMULA_NOT_MERGED 0x0253
#define ZERR_NO_COLLECTION 0x030B
#define ZERR_TOO_MANY_KEYS 0x0330
#define ZERR_NOT_FOUND 0x0404
#define ZERR_BAD_NUMBER 0x0405
#define ZERR_NO_SUCH_PRIVILEGE 0x0424
#define ZERR_COUNT_UNAVAILABLE 0x044B
#define ZERR_VIEW_EXISTS 0x0478
#define ZERR_ROLE_EXISTS 0x047B
#define ZERR_FORMULA_SYNTAX 0x0501
#define ZERR_FORMULA_NO_TEXT 0x0523
#define ZERR_PORT_NOT_ENABLED 0x0A25
#define ZERR_STRING_NOT_FOUND 0x1005

/* The stand-in's own. */
#define ZERR_BAD_HANDLE 0x0C01
#define ZERR_BAD_ARGUMENT 0x0C02
#define ZERR_BUFFER_TOO_SMALL 0x0C03
#define ZERR_BLOCK_LOCKED 0x0C04
#define ZERR_DB_NOT_FOUND 0x0C05
#define ZERR_NOTE_NOT_FOUND 0x0C06
#define ZERR_DB_CORRUPT 0x0C07
#define ZERR_DISK 0x0C08
#define ZERR_UNID_IN_USE 0x0C09
#define ZERR_ITEM_TOO_LARGE 0x0C0A
#define ZERR_NOT_AUTHORIZED 0x0C0B
#define ZERR_INFO_TOO_LONG 0x0C0C
#define ZERR_FORMULA_EVAL 0x0C0D
#define ZERR_NOT_IMPLEMENTED 0x0C0E
#define ZERR_NO_SUCH_OBJECT 0x0C0F
#define ZERR_SIGNATURE 0x0C10
#define ZERR_NOT_STARTED 0x0C11
#define ZERR_ENTRY_EXISTS 0x0C12
#define ZERR_DB_IN_USE 0x0C13     /* another process holds the database file */
#define ZERR_ACCESS_DENIED 0x0C14 /* the file or its folder may not be read or written */

/* Text numbers of zphGetText besides the statuses. */
#define ZTEXT_DEFAULT_ACL_ENTRY 1093 /* "-Default-" */

/* ---- Start-up and end ------------------------------------------------------------ */

/* Starts are counted; each needs one zphTerm. The settings file zephrin.ini is looked
   for in dir, then in $ZEPHRIN_HOME, then in the current directory. */
PVO_EXPORT ZSTATUS zphInitDir(const char* dir); /* [12] */
/* An argument "=<path>" names the settings file itself; others are ignored. */
PVO_EXPORT ZSTATUS zphInitArgs(int argc, char** argv); /* [15] */
PVO_EXPORT ZSTATUS zphInit(void);                      /* [11] */
/* The last end frees every handle and writes changed settings back to the file. */
PVO_EXPORT void zphTerm(void);          /* [13] */
PVO_EXPORT ZSTATUS zphThreadInit(void); /* [16] */
PVO_EXPORT void zphThreadTerm(void);    /* [17] */
PVO_EXPORT int zphIsStarted(void);

/* ---- Failure injection (tests) --------------------------------------------------- */

/* The nthCall-th call of the role (its C name, e.g. "zphMemAlloc") from now on fails
   with status, once; nthCall 0 makes every call fail until reset. Calls that return no
   status fail in their own way (null pointer, 0, "not found"). */
PVO_EXPORT void zphTestInjectStatus(const char* role, uint32_t nthCall, ZSTATUS status);
/* The nthCall-th call of the role from now on (1 or more) raises the signal in the calling
   process before it runs, once. */
PVO_EXPORT void zphTestRaiseAt(const char* role, uint32_t nthCall, int signal);
PVO_EXPORT void zphTestReset(void);
/* Handles of the table still in use (every kind); for leak checks. */
PVO_EXPORT uint32_t zphTestOpenHandles(void);
/* Statements the store has run in this process (each step of one counts); for tests that
   keep a write's cost from growing back. */
PVO_EXPORT uint64_t zphTestStatementsRun(void);

/* ---- Memory ---------------------------------------------------------------------- */

/* Zero-filled; locks nest; a locked block may shrink (same address) but not grow.
   A block that a note owns (given to it by the append-by-block call) cannot be freed:
   zphMemFree refuses it with ZERR_BAD_HANDLE. */
PVO_EXPORT ZSTATUS zphMemAlloc(uint16_t type, uint32_t size, ZMEMHANDLE* h); /* [140] */
PVO_EXPORT ZSTATUS zphMemRealloc(ZMEMHANDLE h, uint32_t size);               /* [142] */
PVO_EXPORT ZSTATUS zphMemSize(ZMEMHANDLE h, uint32_t* size);
PVO_EXPORT ZSTATUS zphMemFree(ZMEMHANDLE h);   /* [143] */
PVO_EXPORT void* zphMemLock(ZMEMHANDLE h);     /* [182] */
PVO_EXPORT ZSTATUS zphMemUnlock(ZMEMHANDLE h); /* [183] */
PVO_EXPORT ZSTATUS zphMemLockCount(ZMEMHANDLE h, uint32_t* count);
PVO_EXPORT ZSTATUS zphBlockAlloc(uint16_t type, uint32_t size, ZBLOCKID* b); /* [1057] */
PVO_EXPORT ZSTATUS zphBlockRealloc(ZBLOCKID b, uint32_t size);               /* [1058] */
PVO_EXPORT void* zphBlockLock(ZBLOCKID b);                                   /* [1061] */
PVO_EXPORT ZSTATUS zphBlockUnlock(ZBLOCKID b);                               /* [1062] */

/* ---- On-disk structure conversion ------------------------------------------------ */

#define ZODS_WORD 0
#define ZODS_DWORD 1
#define ZODS_TIMEDATE 10

PVO_EXPORT uint16_t zphOdsLength(uint16_t type);                                            /* [439] */
PVO_EXPORT ZSTATUS zphOdsRead(const void** src, uint16_t type, void* dst, uint16_t count);  /* [435] */
PVO_EXPORT ZSTATUS zphOdsWrite(void** dst, uint16_t type, const void* src, uint16_t count); /* [438] */

/* ---- GMBCS text ------------------------------------------------------------------ */

#define ZXLATE_PLATFORM_TO_GMBCS 0
#define ZXLATE_GMBCS_TO_PLATFORM 1
#define ZXLATE_FOLD_ACCENTS 4
#define ZXLATE_FOLD_CASE 5
#define ZXLATE_GMBCS_TO_UTF16 20
#define ZXLATE_GMBCS_TO_8BIT 22
#define ZXLATE_UTF16_TO_GMBCS 23
#define ZXLATE_8BIT_TO_GMBCS 24

#define ZCMP_IGNORE_CASE 0x0001u
#define ZCMP_IGNORE_ACCENTS 0x0002u

/* Output byte count; 0 = nothing produced or an unknown mode. Cut at the last whole
   character that fits; no terminator is written. */
PVO_EXPORT uint16_t zphTranslate(uint16_t mode, const void* in, uint16_t inLen, void* out, uint16_t outCap); /* [391] */
PVO_EXPORT const ZCHARSET* zphCharsetGMBCS(void);                                                            /* [441] */
PVO_EXPORT const ZCHARSET* zphCharsetForMode(uint16_t mode); /* [1117] */

/* Byte length (1..4) of the character at p; an invalid or cut sequence counts 1. */
PVO_EXPORT uint16_t zphCharNext(const char* p, uint16_t remain, const ZCHARSET* cs); /* [525] */
/* Byte length of the character that ends at p; 0 when p == start. */
PVO_EXPORT uint16_t zphCharPrev(const char* start, const char* p);
/* Characters in len bytes (0xFFFF: up to the first zero byte); a zero byte is one. */
PVO_EXPORT ZSTATUS zphCharCount(const char* p, uint16_t len, uint16_t* count, const ZCHARSET* cs); /* [545] */
/* Bytes of the first nChars characters; ZERR_BAD_ARGUMENT when the text ends first
   (a zero byte ends it). */
PVO_EXPORT ZSTATUS zphCharBytes(const char* p, uint16_t nChars, uint16_t* bytes, const ZCHARSET* cs); /* [546] */
/* Moves *p to the first match at a character boundary, or ZERR_STRING_NOT_FOUND. */
PVO_EXPORT ZSTATUS zphTextFind(const char** p, uint16_t remain, const char* pat, uint16_t patLen, const ZCHARSET* cs);
PVO_EXPORT ZSTATUS zphTextFindAny(const char** p, uint16_t remain, const char* setZ, uint16_t flags,
                                  const ZCHARSET* cs);
/* <0, 0, >0; flags ZCMP_*; code-point order of the folded texts. */
PVO_EXPORT int zphCompare(const char* a, uint16_t aLen, const char* b, uint16_t bLen, uint16_t flags,
                          const ZCHARSET* cs); /* [222] */
/* Character classes: 0 when the character is in the class, 1 otherwise. */
PVO_EXPORT int zphCharIsAlpha(const char* ch, const ZCHARSET* cs); /* [533] */
PVO_EXPORT int zphCharIsAlnum(const char* ch, const ZCHARSET* cs); /* [536] */
PVO_EXPORT int zphCharIsSpace(const char* ch, const ZCHARSET* cs);
/* Copies the character at *p into out and moves *p past it. */
PVO_EXPORT ZSTATUS zphCharCopy(const char** p, char out[4], uint16_t* len, const ZCHARSET* cs);

/* ---- Time-dates ------------------------------------------------------------------ */

/* What a stored ZTIME holds: with both parts, a UTC instant; with one part wild, the
   other part as the caller gave it (a local date or a local time, never shifted). The
   zone and daylight flag are not stored: they are those of the process zone at that
   instant whenever a value is broken down. Days, months and years are added in local
   calendar days (the wall-clock time is kept across a daylight-saving change); seconds,
   minutes and hours are elapsed time. A floating value compares with an instant by the
   instant's local date or local time. */

#define ZTIME_MINIMUM 0
#define ZTIME_MAXIMUM 1
#define ZTIME_WILDCARD 2
#define ZTIME_WILD 0xFFFFFFFFu
#define ZTIME_MAX_DATE 0x00FFFFFFu

PVO_EXPORT void zphTimeNow(ZTIME* t);                     /* [165] */
PVO_EXPORT void zphTimeConstant(uint16_t kind, ZTIME* t); /* [451] */
PVO_EXPORT uint32_t zphTimeDatePart(const ZTIME* t);      /* [448] */
PVO_EXPORT uint32_t zphTimeTimePart(const ZTIME* t);      /* [449] */
PVO_EXPORT int zphTimeIsSet(const ZTIME* t);              /* [969] */
/* The process zone (setting TimeZone, else TZ): standard offset west, encoded as
   ZTIMEFIELDS.zone, and whether daylight saving is in force now. */
PVO_EXPORT void zphTimeZoneNow(int32_t* zone, int32_t* dst);
PVO_EXPORT ZSTATUS zphTimeToFields(const ZTIME* t, ZTIMEFIELDS* f, int useLocal);
PVO_EXPORT ZSTATUS zphTimeFromFields(const ZTIMEFIELDS* f, ZTIME* t);
PVO_EXPORT ZSTATUS zphTimeFromDateAndTime(uint32_t datePart, uint32_t timePart, ZTIME* t);
PVO_EXPORT ZSTATUS zphTimeAdjust(ZTIME* t, int32_t sec, int32_t min, int32_t hour, int32_t day, int32_t month,
                                 int32_t year);
PVO_EXPORT ZSTATUS zphTimeAddHundredths(ZTIME* t, int32_t n);
PVO_EXPORT int zphTimeCompare(const ZTIME* a, const ZTIME* b);
PVO_EXPORT ZSTATUS zphTimeFromText(const ZINTL* intl, const ZTFMT* fmt, const char** text, uint16_t len, ZTIME* t);
PVO_EXPORT ZSTATUS zphTimeToText(const ZINTL* intl, const ZTFMT* fmt, const ZTIME* t, char* buf, uint16_t cap,
                                 uint16_t* len);
PVO_EXPORT ZSTATUS zphTimePairToText(const ZINTL* intl, const ZTFMT* fmt, const ZTIME pair[2], char* buf, uint16_t cap,
                                     uint16_t* len);
/* zone is the full offset of the text; dst is only recorded. */
PVO_EXPORT ZSTATUS zphTimeLocalToGMT(ZTIMEFIELDS* f); /* [229] */
/* Fields at (zone - dst) whole hours west, zone without daylight saving. */
PVO_EXPORT ZSTATUS zphTimeToLocal(const ZTIME* t, ZTIMEFIELDS* f); /* [230] */
PVO_EXPORT void zphIntlGet(ZINTL* rec);

/* ---- Numbers ---------------------------------------------------------------------- */

#define ZNFMT_GENERAL 0
#define ZNFMT_FIXED 1
#define ZNFMT_SCIENTIFIC 2
#define ZNFMT_CURRENCY 3
#define ZNFMT_PUNCTUATED 0x01u
#define ZNFMT_PARENS 0x02u
#define ZNFMT_PERCENT 0x04u
#define ZNFMT_VARYING 0x08u

/* Reads a number (sign, digits, the decimal separator of intl, exponent; thousands
   separators when fmt is punctuated, "%" when percent), blanks around it skipped;
   *text is moved over what was read. ZERR_BAD_NUMBER when no number starts there. */
PVO_EXPORT ZSTATUS zphTextToNumber(const ZINTL* intl, const ZNFMT* fmt, const char** text, uint16_t len, double* out);
PVO_EXPORT ZSTATUS zphNumberToText(const ZINTL* intl, const ZNFMT* fmt, double v, char* buf, uint16_t cap,
                                   uint16_t* len); /* [205] */

/* ---- Colours ---------------------------------------------------------------------- */

/* The 16-colour index of older records and the 240-colour palette, whose first 16
   entries are the 16 colours. */
PVO_EXPORT uint16_t zphColorOldToNew(uint16_t oldIndex); /* [903] */
/* The nearest of the 16 colours (squared distance of red, green, blue; ties to the lower). */
PVO_EXPORT uint16_t zphColorNewToOld(uint16_t newIndex); /* [904] */
/* 0xRRGGBB of a palette entry; 0 outside 0..239. */
PVO_EXPORT uint32_t zphColorPaletteRGB(uint16_t index);

/* ---- Settings, texts, names and paths -------------------------------------------- */

PVO_EXPORT int32_t zphGetEnvInt(const char* name); /* [408] */
/* Non-zero when found; buf is zero-terminated, cut to cap - 1. */
PVO_EXPORT int zphGetEnvText(const char* name, char* buf, uint16_t cap); /* [416] */
/* An empty value deletes the setting. */
PVO_EXPORT ZSTATUS zphSetEnvText(const char* name, const char* value); /* [401] */
PVO_EXPORT ZSTATUS zphGetDataDirectory(char* buf, uint16_t cap);
/* Text of an error number (or of ZTEXT_*), zero-terminated and cut to cap - 1; its length. */
PVO_EXPORT uint16_t zphGetText(uint16_t module, uint16_t number, char* buf, uint16_t cap); /* [707] */
/* The text of a status as its callers show it, with what this thread's last failure of that
   status said of its cause: the database and data folder looked in ("no database a.hzf in the
   data folder /d (Database not found)"), the folders searched for zephrin.ini and whether
   ZEPHRIN_HOME is set; the plain text when that failure left no cause. Needs no start.
   Zero-terminated, cut to cap - 1; its length. */
PVO_EXPORT uint16_t zphExplainStatus(ZSTATUS status, char* buf, uint16_t cap);
PVO_EXPORT ZSTATUS zphGetUserName(char* buf, uint16_t cap); /* [1562/1508] */
/* Read also as ordinal 628 by some callers; the function names bind. */
PVO_EXPORT ZSTATUS zphNameCanonicalize(uint16_t flags, const char* tmpl, const char* name, char* out, uint16_t cap,
                                       uint16_t* len); /* [629] */
PVO_EXPORT ZSTATUS zphNameAbbreviate(uint16_t flags, const char* tmpl, const char* name, char* out, uint16_t cap,
                                     uint16_t* len); /* [628/629] */
/* [port|]server::file, or file alone without a server; out holds 256 bytes. */
PVO_EXPORT ZSTATUS zphPathBuild(const char* port, const char* server, const char* file, char* out); /* [938] */
/* port 32, server 256, file 256 bytes; each may be null. */
PVO_EXPORT ZSTATUS zphPathParse(const char* path, char* port, char* server, char* file); /* [939] */
PVO_EXPORT ZSTATUS zphNamesListBuild(const char* user, ZMEMHANDLE* list);

/* ---- ID tables ------------------------------------------------------------------- */

/* An ID table is a memory handle; its block starts with the 10-byte table header
   (step 4, no runs, flags ZIDTABLE_SCAN_ONLY), so callers walk it with zphIDScan only.
   Calls that change a table need it unlocked (ZERR_BLOCK_LOCKED otherwise). */
#define ZIDTABLE_SCAN_ONLY 0x8000u

/* Note IDs in a table: Create makes an empty one (*table the caller's to Destroy); Insert and
   Delete set *inserted / *deleted (may be null) to whether the table changed; Entries counts;
   Copy makes a new table the caller destroys. */
PVO_EXPORT ZSTATUS zphIDCreate(uint16_t entrySize /*4*/, ZIDTABLE* table);  /* [320] */
PVO_EXPORT ZSTATUS zphIDDestroy(ZIDTABLE table);                            /* [861] */
PVO_EXPORT ZSTATUS zphIDInsert(ZIDTABLE table, uint32_t id, int* inserted); /* [321] */
PVO_EXPORT ZSTATUS zphIDDelete(ZIDTABLE table, uint32_t id, int* deleted);
PVO_EXPORT ZSTATUS zphIDInsertTable(ZIDTABLE table, ZIDTABLE other); /* union */
PVO_EXPORT ZSTATUS zphIDDeleteTable(ZIDTABLE table, ZIDTABLE other); /* difference */
PVO_EXPORT ZSTATUS zphIDDeleteAll(ZIDTABLE table);
PVO_EXPORT int zphIDIsPresent(ZIDTABLE table, uint32_t id);
PVO_EXPORT uint32_t zphIDEntries(ZIDTABLE table);
/* Ascending walk: first != 0 restarts; 1 while an ID comes, 0 at the end. One scan per
   table at a time; a change of the table restarts it. */
PVO_EXPORT int zphIDScan(ZIDTABLE table, int first, uint32_t* id); /* [323] */
PVO_EXPORT ZSTATUS zphIDCopy(ZIDTABLE table, ZIDTABLE* copy);

/* ---- Formulas -------------------------------------------------------------------- */

/* A compiled formula is a memory block: a 16-byte header (signature 0xFF5A, total
   length, version 1, flags, segment count, offset and length of the effective
   selection's source) and segments that keep their source text. */
#define ZFORMULA_SIGNATURE 0xFF5Au
#define ZFORMULA_NO_TEXT 0x0001u /* header flag: a block without source text */
#define ZFORMULA_HAS_SELECT 0x0002u

/* On a syntax error: ZERR_FORMULA_SYNTAX, *error the same, *d3 the 1-based character
   offset of the error and *d4 its length in characters, *d1 = *d2 = 0. With a name, the
   formula is tied to that summary item (column formulas). */
PVO_EXPORT ZSTATUS zphFormulaCompile(const char* name, uint16_t nameLen, const char* text, uint16_t textLen,
                                     ZMEMHANDLE* compiled, uint16_t* compiledLen, ZSTATUS* error, uint16_t* d1,
                                     uint16_t* d2, uint16_t* d3, uint16_t* d4);
/* A new block with the effective selection's source (no terminator); the caller frees it.
   ZERR_FORMULA_NO_TEXT for a block without source text. */
PVO_EXPORT ZSTATUS zphFormulaToText(const void* compiled, uint16_t flags, ZMEMHANDLE* text,
                                    uint16_t* textLen); /* [2045] */
/* Adds a summary-item segment of that name unless a segment of that name exists. */
PVO_EXPORT ZSTATUS zphFormulaSetSummaryName(ZMEMHANDLE compiled, const char* name, uint16_t nameLen, uint16_t* newSize);
/* Appends other's segments to target; a named formula replaces the one of its name.
   ZERR_FORMULA_NOT_MERGED when either has no source text (target unchanged). */
PVO_EXPORT ZSTATUS zphFormulaMerge(ZMEMHANDLE other, ZMEMHANDLE target, uint16_t* newSize);
PVO_EXPORT ZSTATUS zphComputeStart(const void* compiled, uint16_t flags, ZCOMPUTE* ctx);
/* Result block = type word + value (0 and length 0 when the formula gives none); the
   caller frees it. modified: a FIELD assignment changed the note's items. */
PVO_EXPORT ZSTATUS zphComputeEvaluate(ZCOMPUTE ctx, ZNOTEHANDLE note /*0*/, ZMEMHANDLE* result, uint16_t* resultLen,
                                      int* isTrue, int* deleteNote, int* modified);
PVO_EXPORT ZSTATUS zphComputeStop(ZCOMPUTE ctx);

/* Tests: evaluates on the items of a summary table block (item names and values with
   their type words; FIELD assignments rewrite the block, which must be unlocked), with
   the header facts a note would give (null: none). */
typedef struct ZTESTNOTEFACTS {
    uint32_t noteID;
    ZTIME created;
    ZTIME modified;
    ZTIME accessed;
    char docNumber[32];
} ZTESTNOTEFACTS;
/* As zphComputeEvaluate, with items in place of a note. */
PVO_EXPORT ZSTATUS zphTestComputeOnItems(ZCOMPUTE ctx, ZMEMHANDLE items, const ZTESTNOTEFACTS* facts,
                                         ZMEMHANDLE* result, uint16_t* resultLen, int* isTrue, int* modified);

/* ---- Databases ------------------------------------------------------------------- */

/* Each database is one SQLite file (WAL) under its server's data directory: the local
   data directory for an empty server or the ServerName setting, the setting
   Server.<name> for any other server. One process at a time holds a file (a second
   process gets ZERR_DB_IN_USE, also for a delete or an overwrite); in a process every
   handle of one file shares one connection. A file or folder the process may not read
   or write (as the open or create needs) gives ZERR_ACCESS_DENIED, and so does a write
   to a database opened read-only (its file or folder is).
   Nothing reaches the file but the explicit store calls below. Role "zphStoreWrite"
   fails the store's own writes (for tests of half-made work). */

#pragma pack(push, 1)
/* Replica information, 20 bytes: replica id (word 1 never 0), flags (0x0020 design
   hidden), cutoff interval in days, cutoff time. */
typedef struct ZREPLICAINFO {
    uint8_t id[8];
    uint16_t flags;
    uint16_t cutoffInterval;
    ZTIME cutoff;
} ZREPLICAINFO;
#pragma pack(pop)

#define ZREPLICA_DESIGN_HIDDEN 0x0020u

/* Information buffer: title, categories, template name, design template name joined
   with LF, then zero fill; at most 127 bytes of text. */
#define ZDBINFO_SIZE 128
#define ZDBINFO_TITLE 0
#define ZDBINFO_CATEGORIES 1
#define ZDBINFO_CLASS 2
#define ZDBINFO_DESIGN_CLASS 3

#define ZDBMODE_FILE 1
#define ZDBMODE_DIRECTORY 2

/* Copy flags of zphDbCreateCopy. */
#define ZDBCOPY_REPLICA 0x0001u
#define ZDBCOPY_NO_ACL 0x0010u
#define ZDBCOPY_NO_FTINDEX 0x0020u
#define ZDBCOPY_KEEP_MODIFIED 0x0200u

/* Opens a database file, or a directory (mode 2). A relative file part is taken in the
   server's data directory. */
PVO_EXPORT ZSTATUS zphDbOpen(const char* netPath, ZDBHANDLE* db); /* [2005] */
/* With a names list the handle acts for that user; access is enforced only when the
   setting ZPH_ENFORCE_ACL is 1 (open needs level 1 or above). */
PVO_EXPORT ZSTATUS zphDbOpenExtended(const char* netPath, uint32_t options, ZMEMHANDLE namesList,
                                     const ZTIME* modifiedSince, ZDBHANDLE* db); /* [2133] */
PVO_EXPORT ZSTATUS zphDbClose(ZDBHANDLE db);                                     /* [2001] */
PVO_EXPORT ZSTATUS zphDbGetMode(ZDBHANDLE db, uint16_t* mode);
/* The setting ZPH_SERVER_VERSION, 200 when missing. */
PVO_EXPORT ZSTATUS zphDbGetVersion(ZDBHANDLE db, uint16_t* version); /* [2024] */
PVO_EXPORT ZSTATUS zphDbGetInstanceID(ZDBHANDLE db, uint8_t id[8]);  /* [2019] */
/* expanded: the network path (256 bytes), the file part relative to the server's data
   directory when the file lies inside it; canonical may be null. */
PVO_EXPORT ZSTATUS zphDbGetPath(ZDBHANDLE db, char* canonical, char* expanded); /* [2638] */
PVO_EXPORT ZSTATUS zphDbGetReplicaInfo(ZDBHANDLE db, ZREPLICAINFO* ri);         /* [2088] */
PVO_EXPORT ZSTATUS zphDbSetReplicaInfo(ZDBHANDLE db, const ZREPLICAINFO* ri);
PVO_EXPORT ZSTATUS zphDbGetInfo(ZDBHANDLE db, char info[ZDBINFO_SIZE]); /* [2086] */
PVO_EXPORT ZSTATUS zphDbSetInfo(ZDBHANDLE db, const char info[ZDBINFO_SIZE]);
/* One field, at most 127 bytes, zero-terminated into out (cut to cap - 1). */
PVO_EXPORT ZSTATUS zphDbInfoParse(const char info[ZDBINFO_SIZE], uint16_t what, char* out, uint16_t cap); /* [2100] */
/* ZERR_INFO_TOO_LONG when the four fields would pass 127 bytes; ZERR_BAD_ARGUMENT for
   a line feed in the value. The buffer is unchanged on failure. */
PVO_EXPORT ZSTATUS zphDbInfoModify(char info[ZDBINFO_SIZE], uint16_t what, const char* value);
/* An empty database (no notes at all); 0x104 when the file exists and overwrite is 0.
   The class, create flags, encryption byte and size limit are stored only. Either the
   whole file is made or none. */
PVO_EXPORT ZSTATUS zphDbCreate(const char* netPath, uint16_t dbClass, int overwrite, uint16_t createFlags,
                               uint8_t encryption, uint32_t sizeLimitBytes); /* [2403] */
/* Copies the information buffer, the ACL (unless ZDBCOPY_NO_ACL) and every live note of
   the class mask with its items and UNID; a new instance id, and a new replica id unless
   ZDBCOPY_REPLICA. The new database is left open in *newDb. */
PVO_EXPORT ZSTATUS zphDbCreateCopy(const char* srcPath, const char* newPath, uint16_t classMask, uint32_t sizeLimitMB,
                                   uint32_t copyFlags, ZDBHANDLE* newDb); /* [2626] */
/* Refused (ZERR_BAD_ARGUMENT) while the file is open, ZERR_DB_IN_USE while another
   process holds it; ZERR_DB_NOT_FOUND when missing or not a database. */
PVO_EXPORT ZSTATUS zphDbDelete(const char* netPath); /* [2039] */
/* For a process that a signal ends while it makes or fills a database: removes the file
   at filePath (the path of the file itself, not taken in a data directory), its journal
   files, and the temporary file that a create in this process builds it under, with that
   file's journal files. No check, lock or allocation: safe in a signal handler. */
PVO_EXPORT void zphDbRemoveUnfinished(const char* filePath);
/* Removes the temporary files that creates of the database at netPath left when the
   process making them ended before it could (a kill); those of running processes stay. */
PVO_EXPORT ZSTATUS zphDbRemoveAbandoned(const char* netPath);
/* Moves the database at fromPath into toPath's place, replacing the database there (a
   file there that is not a database is refused with ZERR_FILE_EXISTS). Neither may be
   open (ZERR_BAD_ARGUMENT) nor held by another process (ZERR_DB_IN_USE); ZERR_DB_NOT_FOUND
   when fromPath is missing or no database. */
PVO_EXPORT ZSTATUS zphDbReplace(const char* fromPath, const char* toPath);
/* Keeps other processes off an existing database file, as an open handle would, for a
   caller that builds its replacement beside it: ZERR_DB_IN_USE while another process
   holds it, ZERR_BAD_ARGUMENT while this process has it open, ZERR_DB_NOT_FOUND when
   missing. The hold lasts until zphDbRelease (or the process ends); this process cannot
   open the file meanwhile either. */
PVO_EXPORT ZSTATUS zphDbHold(const char* netPath, uint32_t* hold);
PVO_EXPORT ZSTATUS zphDbRelease(uint32_t hold);
/* Builds no index; records that one was asked for (options and time, see
   zphDbGetFTIndexState). stats: documents indexed, 0, 0, 0. */
PVO_EXPORT ZSTATUS zphDbCreateFTIndex(ZDBHANDLE db, uint16_t options, const char* stopFile,
                                      uint32_t stats[4]); /* [3502] */
/* *indexed 0 when never asked; options and time of the last request. */
PVO_EXPORT ZSTATUS zphDbGetFTIndexState(ZDBHANDLE db, int* indexed, uint16_t* options, ZTIME* when);
/* Last update of any document and of any other note; all-zero when none. */
PVO_EXPORT ZSTATUS zphDbGetModifiedTimes(ZDBHANDLE db, ZTIME* data, ZTIME* design); /* [2015] */
PVO_EXPORT ZSTATUS zphDbGetMaxInternetLevel(ZDBHANDLE db, uint16_t* level);         /* [5108] */
PVO_EXPORT ZSTATUS zphDbSetMaxInternetLevel(ZDBHANDLE db, uint16_t level);          /* [5109] */

/* Identities standing for special databases (mail file 0x0E00, address book 0x0E01,
   subscriptions 0x0E02, bookmarks 0x0E03). */
PVO_EXPORT ZSTATUS zphDbIdSpecial(uint16_t reserved, uint16_t code, uint8_t id[8]); /* [450] */
PVO_EXPORT uint16_t zphDbIdSpecialCode(const uint8_t id[8]);
PVO_EXPORT int zphDbIdIsSet(const uint8_t id[8]);

/* ---- Notes and items -------------------------------------------------------------- */

/* A note handle holds one note in memory; nothing reaches the file before zphNoteUpdate.
   Each item is an item block id (an identity) and a value block holding the data type
   word and the data; both belong to the note (freed with the item or the note). Writing
   through a locked value block changes the item: the update stores what the value
   blocks hold at that moment. Stored notes get the IDs 4, 8, 12, ... in creation order. */

#define ZNOTE_OPEN_SPECIAL_ICON (ZNOTE_ID_SPECIAL | ZNOTE_CLASS_ICON)
#define ZNOTE_ID_STUB 0x80000000u

PVO_EXPORT ZSTATUS zphNoteCreate(ZDBHANDLE db, ZNOTEHANDLE* note); /* [2009] */
/* noteID 0xFFFF0000 | class opens the special note of that class (its lowest live note);
   bit 31 of the ID is ignored. ZERR_NOTE_DELETED for a deletion stub. */
PVO_EXPORT ZSTATUS zphNoteOpen(ZDBHANDLE db, uint32_t noteID, uint16_t flags, ZNOTEHANDLE* note);         /* [2011] */
PVO_EXPORT ZSTATUS zphNoteOpenExt(ZDBHANDLE db, uint32_t noteID, uint32_t flags, ZNOTEHANDLE* note);      /* [5799] */
PVO_EXPORT ZSTATUS zphNoteOpenByUNID(ZDBHANDLE db, const ZUNID* unid, uint16_t flags, ZNOTEHANDLE* note); /* [2305] */
/* Stores the note in one transaction: a new note gets the next note ID; modified time
   now, sequence + 1; a deletion stub of the same UNID is replaced. On failure neither the
   file nor the note in memory changes. With ZUPDATE_NOCOMMIT the update joins one
   transaction the file keeps open (a failed update rolls back only itself), committed
   before the file's next other write, at zphDbMakeDurable (which flushes it to the disk)
   and at the file's close; a process that ends before any of these loses those updates
   together and leaves the file as it was committed last. Reads in the process see them. */
#define ZUPDATE_FORCE 0x0001
#define ZUPDATE_NOCOMMIT 0x0004
PVO_EXPORT ZSTATUS zphNoteUpdate(ZNOTEHANDLE note, uint16_t flags); /* [2013] */
/* The note's next successful update also turns the stored note noteID (0: none) into a
   deletion stub, in the same transaction: a note made to take another's place, whose
   UNID it may carry. Either both are stored or neither. A stub already is left alone. */
PVO_EXPORT ZSTATUS zphNoteReplaces(ZNOTEHANDLE note, uint32_t noteID);
/* Makes every update of the database's file durable, those stored without commit too. */
PVO_EXPORT ZSTATUS zphDbMakeDurable(ZDBHANDLE db);
PVO_EXPORT ZSTATUS zphNoteClose(ZNOTEHANDLE note); /* [2008] */
/* Replaces the stored note by a deletion stub keeping note ID, UNID and class. */
PVO_EXPORT ZSTATUS zphNoteDelete(ZDBHANDLE db, uint32_t noteID, uint16_t flags); /* [2010] */
/* Selectors ZNOTE_FIELD_*: get 0 1 2 3 4 5 7 8 13; set 0 1 2 3 5. */
PVO_EXPORT ZSTATUS zphNoteGetHeader(ZNOTEHANDLE note, uint16_t selector, void* out);      /* [2050] */
PVO_EXPORT ZSTATUS zphNoteSetHeader(ZNOTEHANDLE note, uint16_t selector, const void* in); /* [2051] */
/* Header of a stored note without opening it (outputs nullable); a stub gives
   ZERR_NOTE_DELETED with the outputs filled. */
PVO_EXPORT ZSTATUS zphNoteGetInfo(ZDBHANDLE db, uint32_t noteID, ZOID* oid, ZTIME* modified, uint16_t* noteClass);
PVO_EXPORT ZSTATUS zphNoteLookupUNID(ZDBHANDLE db, const ZUNID* unid, uint32_t* noteID, ZOID* oid, ZTIME* modified,
                                     uint16_t* noteClass);
/* The IDs of the live notes of the class mask modified after since (a wildcard or the
   minimum: all); until = the time of the call. ZERR_NO_MODIFIED_NOTES with *table 0
   when there are none. The caller frees the table. */
PVO_EXPORT ZSTATUS zphDbGetModifiedNotes(ZDBHANDLE db, uint16_t classMask, const ZTIME* since, ZIDTABLE* table,
                                         ZTIME* until); /* [2118] */
/* Copies a stored note with its UNID, OID, times and items into dst, replacing a note
   of the same UNID there; ZERR_NOTE_SKIPPED for a deletion stub or a missing note. */
PVO_EXPORT ZSTATUS zphDbCopyNote(ZDBHANDLE src, ZDBHANDLE dst, uint32_t noteID, const ZREPLICAINFO* srcRI,
                                 const ZREPLICAINFO* dstRI); /* [2055] */
/* An in-memory copy with the same header and copies of every item. */
PVO_EXPORT ZSTATUS zphNoteCopy(ZNOTEHANDLE src, ZNOTEHANDLE* copy); /* [2141] */
/* Called after a note's script source and object-code items were written. The stand-in
   compiles no script code: the object-code items stay as written; returns 0. */
PVO_EXPORT ZSTATUS zphNoteCompileScripts(ZDBHANDLE db, ZNOTEHANDLE note, uint32_t flags); /* [4331] */

/* Adds or replaces "$ZSignature": the current user and a digest of the items with flag
   ZITEM_SIGN. */
PVO_EXPORT ZSTATUS zphNoteSign(ZNOTEHANDLE note);                                         /* [2343] */
PVO_EXPORT ZSTATUS zphNoteIsSignedSealed(ZNOTEHANDLE note, int* isSigned, int* isSealed); /* [2145] */
/* ZERR_SIGNATURE when unsigned or changed since signing. */
PVO_EXPORT ZSTATUS zphNoteVerifySignature(ZNOTEHANDLE note, char* signer, char* certifier); /* [2029] */

typedef uint16_t (*ZITEMSCANFN)(uint16_t itemFlags, const char* name, uint16_t nameLen, const void* value,
                                uint32_t valueLen, void* ctx);
PVO_EXPORT ZSTATUS zphNoteScanItems(ZNOTEHANDLE note, ZITEMSCANFN fn, void* ctx); /* [2007] */

/* The first item of the name (exact bytes), or the first item when name is null. Every
   output but value and valueLen may be null. ZERR_ITEM_NOT_FOUND when none. */
PVO_EXPORT ZSTATUS zphItemInfo(ZNOTEHANDLE note, const char* name, uint16_t nameLen, ZBLOCKID* item, uint16_t* dataType,
                               ZBLOCKID* value, uint32_t* valueLen); /* [2062] */
PVO_EXPORT ZSTATUS zphItemInfoNext(ZNOTEHANDLE note, ZBLOCKID prev, const char* name, uint16_t nameLen, ZBLOCKID* item,
                                   uint16_t* dataType, ZBLOCKID* value, uint32_t* valueLen); /* [2164] */
/* The name copied up to cap - 1 bytes and zero-terminated; every output nullable. */
PVO_EXPORT ZSTATUS zphItemQuery(ZNOTEHANDLE note, ZBLOCKID item, char* name, uint16_t cap, uint16_t* nameLen,
                                uint16_t* flags, uint16_t* dataType, ZBLOCKID* value, uint32_t* valueLen); /* [2194] */
/* value: the data after the type word. ZERR_SUMMARY_FULL when the item has ZITEM_SUMMARY
   and the note's summary data (names and values of its summary items) would pass
   ZPH_SUMMARY_LIMIT (default 32,000 bytes): nothing is appended then. */
PVO_EXPORT ZSTATUS zphItemAppend(ZNOTEHANDLE note, uint16_t flags, const char* name, uint16_t nameLen,
                                 uint16_t dataType, const void* value, uint32_t valueLen); /* [2006] */
/* The note takes the block (type word first) as the new item's value block; the caller
   must not free it afterwards (zphMemFree refuses it). On failure the caller keeps it. */
PVO_EXPORT ZSTATUS zphItemAppendBlock(ZNOTEHANDLE note, uint16_t flags, const char* name, uint16_t nameLen,
                                      ZBLOCKID value, uint32_t valueLen, ZBLOCKID* item);
/* As zphItemAppendBlock, and the item old goes: the summary room is counted without old,
   so that a value replaced by one no larger is never refused for room. On failure the
   note keeps old and the caller the block. */
PVO_EXPORT ZSTATUS zphItemReplaceBlock(ZNOTEHANDLE note, ZBLOCKID old, uint16_t flags, const char* name,
                                       uint16_t nameLen, ZBLOCKID value, uint32_t valueLen, ZBLOCKID* item);
PVO_EXPORT ZSTATUS zphItemDelete(ZNOTEHANDLE note, ZBLOCKID item);               /* [2027] */
PVO_EXPORT ZSTATUS zphItemCopy(ZNOTEHANDLE src, ZBLOCKID item, ZNOTEHANDLE dst); /* [2140] */
/* Resizes the item's value (type word included), keeping the bytes. */
PVO_EXPORT ZSTATUS zphItemRealloc(ZNOTEHANDLE note, ZBLOCKID item, uint32_t newSize, ZBLOCKID* newValue);
/* Appends an entry to the item's text list (zphListAppendEntry): refused, changing nothing,
   past the list's bound or, for a summary item, the note's summary room. value and size
   get the value block and its size with the entry. */
PVO_EXPORT ZSTATUS zphItemAppendListEntry(ZNOTEHANDLE note, ZBLOCKID item, const char* text, uint16_t len,
                                          ZBLOCKID* value, uint32_t* size);
/* Replaces every item of the name by one summary text item. */
PVO_EXPORT ZSTATUS zphItemSetText(ZNOTEHANDLE note, const char* name, const char* text, uint16_t len);
/* The first item of the name as text (lists joined with "; "); 0 when none. */
PVO_EXPORT uint16_t zphItemGetText(ZNOTEHANDLE note, const char* name, char* buf, uint16_t cap); /* [2177] */
PVO_EXPORT uint16_t zphItemGetTextListCount(ZNOTEHANDLE note, const char* name);                 /* [2178] */
PVO_EXPORT uint16_t zphItemGetTextListEntry(ZNOTEHANDLE note, const char* name, uint16_t index, char* buf,
                                            uint16_t cap); /* [2179] */
/* The first item of the name as a number (a number, or the first entry of a number
   list); 0 when there is none or it holds no number. */
PVO_EXPORT int zphItemGetNumber(ZNOTEHANDLE note, const char* name, double* value); /* [2181] */
/* The same cut to an integer; def when there is none or it holds no number. */
PVO_EXPORT int32_t zphItemGetLong(ZNOTEHANDLE note, const char* name, int32_t def); /* [2182] */
/* Plain text of a composite value (the records behind its type word): the text of its
   text records in order; ZERR_INVALID_FORMAT for a record that runs past the end and
   ZERR_BUFFER_TOO_SMALL when the text does not fit cap bytes. */
PVO_EXPORT ZSTATUS zphCompositeToText(const void* records, uint32_t size, char* buf, uint16_t cap,
                                      uint16_t* len); /* [2124] */

/* Text lists: [type word 0x0501 when prefix][count][count x length][texts]. */
PVO_EXPORT ZSTATUS zphListAllocate(uint16_t entries, uint16_t textSize, int prefix, ZMEMHANDLE* list, uint16_t* size);
PVO_EXPORT ZSTATUS zphListPutEntry(void* list, int prefix, uint16_t index, const char* text, uint16_t len);
PVO_EXPORT ZSTATUS zphListAddEntry(ZMEMHANDLE* list, int prefix, uint16_t* size, uint16_t index, const char* text,
                                   uint16_t len);
/* Appends an entry at the end of the list in the block (the block holds the list alone,
   after a type word when prefix is set) without moving its texts at every entry: the
   entries are written in when the block is next read, locked or resized. size gets the
   list's size with them. Refused, changing nothing, while the block is locked, past
   65,535 entries or bytes, or when it is a note's item value (zphItemAppendListEntry). */
PVO_EXPORT ZSTATUS zphListAppendEntry(ZMEMHANDLE list, int prefix, const char* text, uint16_t len, uint16_t* size);
/* An entry of the list in the block, those appended and kept aside included, read without
   writing them in (a lock would): text points into the block, or to the entry where it
   waits, until the block next changes. */
PVO_EXPORT ZSTATUS zphListReadEntry(ZMEMHANDLE list, int prefix, uint16_t index, const char** text, uint16_t* len);
PVO_EXPORT ZSTATUS zphListRemoveEntry(ZMEMHANDLE list, int prefix, uint16_t index, uint16_t* size);
PVO_EXPORT ZSTATUS zphListRemoveAll(ZMEMHANDLE list, int prefix, uint16_t* size);
PVO_EXPORT ZSTATUS zphListGetEntry(const void* list, int prefix, uint16_t index, const char** text,
                                   uint16_t* len); /* [2111] */
/* The calls above and below trust the list's count and lengths; a list read from a stored
   value of size bytes (type word included when prefix) is checked first: ZERR_DB_CORRUPT
   when its count, lengths or texts run past the value. */
PVO_EXPORT ZSTATUS zphListCheck(const void* list, int prefix, uint32_t size);
PVO_EXPORT uint16_t zphListGetCount(const void* list, int prefix);
PVO_EXPORT uint16_t zphListGetSize(const void* list, int prefix);
PVO_EXPORT ZSTATUS zphListDuplicate(const void* list, int prefix, ZMEMHANDLE* copy);

/* ---- Views, folders and their collections ------------------------------------------ */

/* Creates and stores a folder note (class 0x0008, 0x1008 with sharing 1) of that title in
   noteDb (db when 0), and the missing cascade parents ("A" and "A\B" for "A\B\C") as
   empty folders. ZERR_VIEW_EXISTS when a view or folder of that name (the part before
   "|", regardless of case) and sharing option exists. */
PVO_EXPORT ZSTATUS zphViewCreate(ZDBHANDLE db, ZDBHANDLE noteDb, uint32_t formatViewID, ZDBHANDLE formatDb,
                                 const char* name, uint16_t nameLen, uint16_t sharing, uint16_t flags,
                                 uint32_t* noteID); /* [4601] */
/* Replaces the folder note by a deletion stub; its contents go with it. ZERR_BAD_ARGUMENT
   when the note is not a folder. */
PVO_EXPORT ZSTATUS zphFolderDelete(ZDBHANDLE db, uint32_t reserved, uint32_t noteID, uint32_t flags);
/* Rewrites $TITLE and $Name of the stored folder (creating missing cascade parents);
   ZERR_VIEW_EXISTS when another view or folder has the new name. */
PVO_EXPORT ZSTATUS zphFolderRename(ZDBHANDLE db, uint32_t reserved, uint32_t noteID, const char* title, uint16_t len);
/* Folder contents (documents only; the whole table or nothing). */
PVO_EXPORT ZSTATUS zphFolderAddDocuments(ZDBHANDLE db, uint32_t folderNoteID, ZIDTABLE ids);
PVO_EXPORT ZSTATUS zphFolderRemoveDocuments(ZDBHANDLE db, uint32_t folderNoteID, ZIDTABLE ids);
/* Marks a document unread (non-zero) or read for a user (null: the current user). */
PVO_EXPORT ZSTATUS zphUnreadMark(ZDBHANDLE db, const char* user, uint32_t noteID, int unread);
/* The user's unread live documents; ZERR_NOT_FOUND when there are none and create is 0,
   else an empty table. The caller frees it. */
PVO_EXPORT ZSTATUS zphDbGetUnreadTable(ZDBHANDLE db, const char* user, int create, ZIDTABLE* table);
PVO_EXPORT ZSTATUS zphDbFreeUnreadTable(ZIDTABLE table);

/* Where an entry lies: its depth (0 = top level) and its 1-based place among its siblings
   at every level down to it. Level 0 with Ordinals[0] 0 is the place before the first
   entry. The short form in entry buffers is the first 8 + 4 x Level bytes. */
typedef struct ZCOLLPOS {
    uint16_t Level;
    uint8_t MinLevel;
    uint8_t MaxLevel;
    uint32_t Ordinals[32];
} ZCOLLPOS;

typedef struct ZENTRYCOUNTS {
    uint32_t siblings;
    uint32_t children;
    uint32_t descendants;
    uint16_t unread;
} ZENTRYCOUNTS;

#define ZCOLL_DESIGN 0xFFFF0020u    /* view note ID of the design collection */
#define ZCOLL_OPEN_NOCREATE 0x0004u /* collection open: give ZERR_NO_COLLECTION when unbuilt */
#define ZCOLL_CATEGORY 0x80000000u  /* note ID bit of a category row */

/* Navigation codes (low byte) and their bits. */
#define ZNAV_CURRENT 0
#define ZNAV_NEXT 1
#define ZNAV_PARENT 3
#define ZNAV_CHILD 4
#define ZNAV_NEXT_SIBLING 5
#define ZNAV_PREV_SIBLING 6
#define ZNAV_FIRST_SIBLING 7
#define ZNAV_LAST_SIBLING 8
#define ZNAV_PREV 9
#define ZNAV_NEXT_UNREAD 10
#define ZNAV_MAIN 11
#define ZNAV_NEXT_MAIN 12
#define ZNAV_PREV_MAIN 13
#define ZNAV_NEXT_DESCENDANT 17
#define ZNAV_NEXT_UNREAD_MAIN 18
#define ZNAV_NEXT_PARENT 19
#define ZNAV_PREV_PARENT 20
#define ZNAV_PREV_UNREAD 21
#define ZNAV_PREV_UNREAD_MAIN 34
#define ZNAV_NEXT_CATEGORY 41
#define ZNAV_PREV_CATEGORY 42
#define ZNAV_NEXT_NONCATEGORY 43
#define ZNAV_PREV_NONCATEGORY 44
#define ZNAV_MINLEVEL 0x0100u
#define ZNAV_MAXLEVEL 0x0200u
#define ZNAV_STOP_AT_END 0x8000u

/* Entry buffer fields, packed per entry in ascending order of their bits. */
#define ZREAD_NOTEID 0x0001u
#define ZREAD_NOTECLASS 0x0004u
#define ZREAD_SIBLINGS 0x0008u
#define ZREAD_CHILDREN 0x0010u
#define ZREAD_DESCENDANTS 0x0020u
#define ZREAD_INDENT 0x0080u
#define ZREAD_UNREAD 0x0400u
#define ZREAD_POSITION 0x4000u
#define ZREAD_SUMMARY 0x8000u
#define ZREAD_SIGNAL_MORE 0x0020u /* the buffer is full: the position is on the first entry not returned */

/* Opens the collection of a view or folder note of viewDb over the documents of dataDb
   (viewNoteID ZCOLL_DESIGN: the design notes of viewDb). The index is built in memory
   and rebuilt before the next call after any note of either database changed. unread
   (may be 0) decides the entries' unread flags. */
PVO_EXPORT ZSTATUS zphCollOpen(ZDBHANDLE viewDb, ZDBHANDLE dataDb, uint32_t viewNoteID, uint16_t flags, ZIDTABLE unread,
                               ZCOLLHANDLE* coll);
PVO_EXPORT ZSTATUS zphCollClose(ZCOLLHANDLE coll);
/* Skips skipCount times by skipCode (0xFFFFFFFF: as far as possible), then returns up to
   returnCount entries moving by returnCode, in one buffer the caller frees (0 when none).
   ZERR_NOT_FOUND when pos names no entry. */
PVO_EXPORT ZSTATUS zphCollReadEntries(ZCOLLHANDLE coll, ZCOLLPOS* pos, uint16_t skipCode, uint32_t skipCount,
                                      uint16_t returnCode, uint32_t returnCount, uint16_t mask, ZMEMHANDLE* buffer,
                                      uint16_t* bufferLen, uint32_t* skipped, uint32_t* returned, uint16_t* signal);
/* keys: a summary table of unnamed text values matched against the leading sorted
   columns. *pos = the first matching document (the last for the "less than" forms),
   *count = how many match. ZERR_NOT_FOUND when none; ZERR_TOO_MANY_KEYS. */
PVO_EXPORT ZSTATUS zphCollFindByKey(ZCOLLHANDLE coll, const void* keys, uint16_t flags, ZCOLLPOS* pos, uint32_t* count);
/* The same find, every match in view order: per match its note ID (4 bytes) and its
   position in short form (8 + 4 x Level), as a read with mask 0x4001 lays them out, in
   one block the caller frees. The matches need not be neighbours: a text list is found
   by any of its values, a case-blind column holds case variants side by side. 0 and
   *count 0 when none match (ZERR_NOT_FOUND); ZERR_TOO_MANY_KEYS. */
PVO_EXPORT ZSTATUS zphCollFindMatches(ZCOLLHANDLE coll, const void* keys, uint16_t flags, ZMEMHANDLE* matches,
                                      uint32_t* count);
/* The change count of the collection's index, brought up to date first: it moves with
   every change of the entries, so that a reader knows that what it read earlier is stale. */
PVO_EXPORT ZSTATUS zphCollGetChangeCount(ZCOLLHANDLE coll, uint32_t* count);
/* The key of the entry at pos: where it sorts, level by level (category values, document
   sort keys and note ID), for zphCollLocate. *len = its size; copied when it fits cap.
   ZERR_NOT_FOUND when pos names no entry. */
PVO_EXPORT ZSTATUS zphCollGetEntryKey(ZCOLLHANDLE coll, const ZCOLLPOS* pos, void* key, uint32_t cap, uint32_t* len);
/* Where the entry of a key stands now, compared on its first levels (0xFFFF: all):
   *pos = that entry and *exact 1, or the first entry that sorts after it and *exact 0.
   ZERR_NOT_FOUND when no entry sorts after it; ZERR_BAD_ARGUMENT for a damaged key. */
PVO_EXPORT ZSTATUS zphCollLocate(ZCOLLHANDLE coll, const void* key, uint32_t len, uint16_t levels, ZCOLLPOS* pos,
                                 int* exact);
/* As zphCollLocate, but a document above the last level compared (at it too when last is
   nonzero) that was edited to sort elsewhere among its siblings is followed there by its
   note ID: an entry is found below its parent wherever that parent now stands. */
PVO_EXPORT ZSTATUS zphCollLocateByNote(ZCOLLHANDLE coll, const void* key, uint32_t len, uint16_t levels, int last,
                                       ZCOLLPOS* pos, int* exact);
/* Replaces every 0x7F c of in: N entry number, C children, D descendants, S siblings,
   U "*" when unread, T database title, V view name. */
PVO_EXPORT ZSTATUS zphCollExpandSpecialText(const char* in, uint16_t inLen, char* out, uint16_t cap, uint32_t noteID,
                                            const ZCOLLPOS* pos, const ZENTRYCOUNTS* counts, ZIDTABLE unread,
                                            ZIDTABLE empty, const char* dbTitle, const char* viewName,
                                            uint16_t* outLen);

/* ---- ACLs: making one (the calls a new database needs) ------------------------------ */

/* The longest entry name an ACL holds (bytes, canonical form, without the zero), and the
   longest role name (bytes with its square brackets). */
#define ZACL_ENTRY_NAME_MAX 255u
#define ZACL_ROLE_NAME_MAX 17u

/* A new ACL holding only the default entry ("-Default-", manager, flags 0). */
PVO_EXPORT ZSTATUS zphAclCreate(ZACLHANDLE* acl); /* [2265] */
/* ZERR_ENTRY_EXISTS for a name the ACL holds (case-insensitive); ZERR_BAD_ARGUMENT for
   an empty name or a level above 6. */
PVO_EXPORT ZSTATUS zphAclAddEntry(ZACLHANDLE acl, const char* name, uint16_t level, const uint8_t privileges[10],
                                  uint16_t flags); /* [385] */
/* Changes the parts the selector names: 0x0001 the name (to newName), 0x0002 the level,
   0x0004 the privileges, 0x0008 the flags; a null name is the default entry. */
PVO_EXPORT ZSTATUS zphAclUpdateEntry(ZACLHANDLE acl, const char* name, uint16_t selector, const char* newName,
                                     uint16_t level, const uint8_t privileges[10], uint16_t flags); /* [381] */
PVO_EXPORT ZSTATUS zphAclRead(ZDBHANDLE db, ZACLHANDLE* acl);                                       /* [2198] */
PVO_EXPORT ZSTATUS zphAclStore(ZDBHANDLE db, ZACLHANDLE acl, uint32_t reserved, uint32_t flags);    /* [2137] */
/* The access level the ACL gives a user (an entry of any name of the user's names
   list, else the default entry). */
PVO_EXPORT ZSTATUS zphAclGetLevel(ZACLHANDLE acl, const char* user, uint16_t* level);

/* ---- ACLs: reading an ACL ---------------------------------------------------------- */

/* Privilege bit i is bit i % 8 of byte i / 8; slots 0..4 are never roles. */
typedef int (*ZACLENUMFN)(void* ctx, const char* name, uint16_t level, uint8_t* privileges, uint16_t flags);

#define ZACL_UNIFORM_ACCESS 0x0001u
#define ZACL_ADMIN_READER_AUTHOR 0x4000u

/* The default entry first, then the others by name regardless of case; privileges the
   callback changes are the ACL's. A non-zero result stops the walk and is returned. */
PVO_EXPORT ZSTATUS zphAclEnumEntries(ZACLHANDLE acl, ZACLENUMFN fn, void* ctx); /* [382] */
/* The default entry cannot be deleted (ZERR_BAD_ARGUMENT). */
PVO_EXPORT ZSTATUS zphAclDeleteEntry(ZACLHANDLE acl, const char* name);
/* name holds at least 256 bytes; empty for a free slot. A bare role name is stored in
   square brackets (17 bytes at most); an empty one frees the slot and clears its bit in
   every entry; 0x424 above slot 79, 0x47B for a role another slot holds. */
PVO_EXPORT ZSTATUS zphAclGetPrivName(ZACLHANDLE acl, uint16_t slot, char* name); /* [387] */
PVO_EXPORT ZSTATUS zphAclSetPrivName(ZACLHANDLE acl, uint16_t slot, const char* name);
PVO_EXPORT ZSTATUS zphAclGetAdminServer(ZACLHANDLE acl, char* name); /* [879] */
PVO_EXPORT ZSTATUS zphAclSetAdminServer(ZACLHANDLE acl, const char* name);
PVO_EXPORT ZSTATUS zphAclGetFlags(ZACLHANDLE acl, uint32_t* flags); /* [876] */
PVO_EXPORT ZSTATUS zphAclSetFlags(ZACLHANDLE acl, uint32_t flags);  /* [877] */
/* A new block of count zero-terminated lines, newest first; handle 0 and count 0 when the
   ACL has no history. */
PVO_EXPORT ZSTATUS zphAclGetHistory(ZACLHANDLE acl, ZMEMHANDLE* history, uint16_t* count); /* [875] */

/* ---- Design lookups, search, special notes, note copies ------------------------- */

/* A design note is a live note whose class has a bit of 0x7FFE. Its titles: every entry
   of "$TITLE", split at "|" with blanks trimmed; a name matches a title regardless of
   case. A kind is a design type (high word) and a class (low word): a note is of the
   kind when its class, 0x8000 aside, has the low word's class bits, its private bit
   0x1000 equals the low word's, and the type from its class and "$Flags" is the high
   word (any type for 0). Among several matches the lowest note ID wins; none gives
   ZERR_NOT_FOUND. */
PVO_EXPORT ZSTATUS zphDbFindDesignNote(ZDBHANDLE db, const char* name, uint16_t classMask,
                                       uint32_t* noteID); /* [2856] */
PVO_EXPORT ZSTATUS zphDbFindDesign(ZDBHANDLE db, const char* name, uint16_t nameLen, uint32_t kind, uint32_t* noteID);
/* pattern: "+any", "-none", "*all" letters of "$Flags", or "(" with "+", "-" and "*" in
   that order; ZERR_BAD_ARGUMENT for another shape. */
PVO_EXPORT ZSTATUS zphDbFindDesignFlags(ZDBHANDLE db, const char* name, uint16_t nameLen, uint32_t kind,
                                        const char* pattern, uint32_t* noteID);
/* The private design notes (class bit 0x1000) whose owner is the handle's user. */
PVO_EXPORT ZSTATUS zphDbFindPrivateDesign(ZDBHANDLE db, const char* name, uint16_t nameLen, uint32_t kind,
                                          uint32_t* noteID);
/* The live note of that class with the lowest ID (0x8000 ignored);
   ZERR_SPECIAL_NOTE_NOT_FOUND when there is none. */
PVO_EXPORT ZSTATUS zphDbGetSpecialNoteID(ZDBHANDLE db, uint16_t classWord, uint32_t* noteID);
/* A fresh originator ID: a new UNID, sequence 0, sequence time now. */
PVO_EXPORT ZSTATUS zphDbNewOID(ZDBHANDLE db, ZOID* oid); /* [2064] */
/* As zphNoteCopy; the copy is marked sealed (flags 0 or 1; nothing is enciphered). */
PVO_EXPORT ZSTATUS zphNoteCopyEncrypt(ZNOTEHANDLE src, uint16_t flags, ZNOTEHANDLE* copy);

#pragma pack(push, 1)
/* What the search reports of one note, 54 bytes. */
typedef struct ZSEARCHMATCH {
    uint8_t instance[8]; /* the database instance id */
    ZTIME modified;
    uint32_t noteID;
    ZOID oid;
    uint16_t noteClass; /* without 0x8000, which marks a deletion stub */
    uint8_t matchFlags; /* ZSEARCH_MATCHES */
    uint8_t privileges;
    uint16_t summaryLength; /* 0 without a summary table */
} ZSEARCHMATCH;
#pragma pack(pop)

#define ZSEARCH_SUMMARY 0x0001u /* pass the note's summary table */
#define ZSEARCH_ALL 0x0002u     /* also report notes that do not match */
#define ZSEARCH_STUBS 0x0010u   /* also report deletion stubs */
#define ZSEARCH_MATCHES 0x01u

/* summary: a summary table (u16 total length, u16 count, count x {u16 name length,
   u16 value length}, then names and values with their type words), or null. */
typedef ZSTATUS (*ZSEARCHFN)(void* ctx, const ZSEARCHMATCH* match, const void* summary);
/* Calls fn for the notes of the class mask in ascending ID order, modified after since
   (null, the minimum or a wildcard: all), that the compiled formula selects (null: every
   note). A non-zero result of fn stops the search and is returned. end = the time of the
   call. A formula that fails on a note stops the search with its status. */
PVO_EXPORT ZSTATUS zphSearch(ZDBHANDLE db, const void* formula, const char* viewTitle, uint16_t flags,
                             uint16_t classMask, const ZTIME* since, ZSEARCHFN fn, void* ctx, ZTIME* end); /* [2195] */
/* Non-zero when the summary table has a text or text-list item of that name: its text,
   list entries joined with ";", zero-terminated and cut to cap - 1. */
PVO_EXPORT int zphSummaryGetText(const void* summary, const char* name, char* buf, uint16_t cap);

/* ---- Database objects and attachments ---------------------------------------------- */

/* Objects hold the bytes of attachments. An object that no stored note's attachment
   value names is freed when the database file closes. */
PVO_EXPORT ZSTATUS zphObjectGetInfo(ZDBHANDLE db, uint32_t objectID, uint32_t* size, uint16_t* objClass,
                                    uint16_t* privileges); /* [2048] */
/* A new object of size zero bytes. */
PVO_EXPORT ZSTATUS zphObjectAlloc(ZDBHANDLE db, uint32_t size, uint16_t objClass, uint16_t privileges,
                                  uint32_t* objectID); /* [2030] */
/* A new block with the bytes from offset (fewer when the object ends first);
   ZERR_BAD_ARGUMENT for an offset beyond the size. The caller frees the block. */
PVO_EXPORT ZSTATUS zphObjectRead(ZDBHANDLE db, uint32_t objectID, uint32_t offset, uint32_t length,
                                 ZMEMHANDLE* buffer); /* [2033] */
/* Writes length bytes from the start of the block at offset; past the end grows it. */
PVO_EXPORT ZSTATUS zphObjectWrite(ZDBHANDLE db, uint32_t objectID, ZMEMHANDLE buffer, uint32_t offset,
                                  uint32_t length); /* [2034] */
PVO_EXPORT ZSTATUS zphObjectFree(ZDBHANDLE db, uint32_t objectID);

#define ZATTACH_IN_DOCUMENT 0x1000u
#define ZATTACH_COMPRESS 0x0001u /* accepted; nothing is compressed */
#define ZFILEOBJECT_IN_DOCUMENT 0x0002u

/* Stores the regular file at localPath as an object of the note's database and appends
   an attachment item (data type 3, flags sign, seal and summary) whose value is the file
   object (structure 58) and the attachment name (the path's last component when null or
   empty). When the note is copied or moved to another database, or the item copied into
   another note, the object is copied along and the item names the copy. */
PVO_EXPORT ZSTATUS zphItemAttachFile(ZNOTEHANDLE note, const char* itemName, uint16_t nameLen, const char* localPath,
                                     const char* attachName, uint16_t flags);
/* Removes an attachment item (ZERR_BAD_ARGUMENT for another item). */
PVO_EXPORT ZSTATUS zphItemDetach(ZNOTEHANDLE note, ZBLOCKID item);
/* Writes the attachment's bytes to a new file (never over an existing one or through a
   symbolic link; mode 0600). ZERR_DISK when the file cannot be made or written; a file
   begun is removed again. */
PVO_EXPORT ZSTATUS zphItemExtractFile(ZNOTEHANDLE note, ZBLOCKID item, const char* path);
/* Deletes the "$OLEOBJINFO" item of that storage name; with withStorage also the
   storage's header attachment and the page attachments its header names. */
PVO_EXPORT ZSTATUS zphOLEObjectDelete(ZNOTEHANDLE note, const char* storageName, uint16_t withStorage, const void* info,
                                      uint16_t flags);

#ifdef __cplusplus
}
#endif

#endif
