#pragma once
// Value classes of the repository connector: texts, values, time stamps,
// name/value options, collections, persistent ids and the one exception type
// every connector call throws.

#include "platform/connector/rzerrors.h"
#include "platform/export.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

class rzCollection;

// Common base of everything that can sit in an rzCollection.
class PVO_EXPORT RzObject {
public:
    virtual ~RzObject();
    // A new deep copy, which the caller owns and deletes.
    virtual RzObject* copy() const = 0;
};

// A NUL-terminated text. data() gives the writable buffer; writing a NUL into
// it shortens the text. Positions count from 1.
class PVO_EXPORT RzString : public RzObject {
public:
    // Every constructor copies: text up to its first NUL; a number as its decimal text.
    RzString();
    RzString(const char* text);  // null gives ""
    RzString(const RzString& other);
    RzString(const std::string& text);
    RzString(std::int16_t value);
    RzString(int value);
    RzString(long value);
    ~RzString() override;

    RzString& operator=(const RzString& other);
    RzString& operator=(const char* text);
    RzString& operator+=(const RzString& other);

    bool operator==(const RzString& other) const;
    bool operator==(const char* other) const;
    bool operator!=(const RzString& other) const;
    bool operator!=(const char* other) const;

    // 1-based position of the first occurrence at or after start; 0 when absent or text is empty.
    std::int32_t indexOf(const RzString& text, std::int32_t start = 1) const;
    // 1-based, clipped to the end; a start beyond the end gives "".
    RzString subString(std::int32_t start, std::int32_t length) const;
    RzString& upperCase();  // ASCII letters, in place
    RzString& lowerCase();
    std::int32_t asInt() const;   // like atol
    std::int32_t length() const;  // the C length

    // The text, NUL-terminated and borrowed: valid until the string is changed or destroyed.
    const char* c_str() const;
    operator const char*() const;
    char* data();
    // A copy up to the first NUL.
    std::string str() const;

    RzString* copy() const override;

private:
    std::string text_;
};

PVO_EXPORT RzString operator+(const RzString& a, const RzString& b);
PVO_EXPORT RzString operator+(const RzString& a, const char* b);
PVO_EXPORT RzString operator+(const char* a, const RzString& b);

// Date and time as given (no time zone); fraction in microseconds.
class PVO_EXPORT RzTimestamp {
public:
    // 0001-01-01 00:00:00, or the fields as given: month 1..12, day 1..31, hour 0..23, minute
    // and second 0..59, fraction 0..999999 microseconds. Nothing is checked here (isValid).
    RzTimestamp();
    RzTimestamp(std::int16_t year, std::int16_t month, std::int16_t day, std::int16_t hour, std::int16_t minute,
                std::int16_t second, std::int32_t fraction);

    // The fields as given.
    std::int16_t year() const { return year_; }
    std::int16_t month() const { return month_; }
    std::int16_t day() const { return day_; }
    std::int16_t hour() const { return hour_; }
    std::int16_t minute() const { return minute_; }
    std::int16_t second() const { return second_; }
    std::int32_t fraction() const { return fraction_; }

    // A real date of years 1..9999 (leap years counted) and a time within the ranges above.
    bool isValid() const;
    RzString asString() const;  // "YYYY-MM-DD-hh.mm.ss.ffffff"
    bool operator==(const RzTimestamp& other) const;

private:
    std::int16_t year_ = 1, month_ = 1, day_ = 1, hour_ = 0, minute_ = 0, second_ = 0;
    std::int32_t fraction_ = 0;
};

// A null, a text, a short, a long, a time stamp, a collection or an object.
// getData() of a collection data item gives an RzAny that refers to the
// object's own collection; every other RzAny owns what it holds.
class PVO_EXPORT RzAny {
public:
    enum Kind : std::int16_t { Null = 0, Text = 1, Short = 2, Long = 3, Timestamp = 4, Collection = 5, Object = 6 };

    // A null, or a copy of the value of that kind.
    RzAny();
    RzAny(const RzString& value);
    RzAny(const char* value);
    RzAny(std::int16_t value);
    RzAny(std::int32_t value);
    RzAny(long value);  // must fit 32 bits (7090 otherwise)
    RzAny(const RzTimestamp& value);
    RzAny(const rzCollection& value);  // copied
    RzAny(const RzObject* value);      // copied; null gives a null RzAny
    RzAny(const RzAny& other);
    RzAny& operator=(const RzAny& other);
    ~RzAny();

    // A non-owning view of a collection (what getData gives for collection data items).
    static RzAny reference(rzCollection* collection);

    // What it holds.
    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Null; }
    bool isCollection() const { return kind_ == Collection; }

    // The value read as that kind: a null as "", a number as its decimal text, a time stamp
    // in asString's form; a text as a whole number or a time stamp in that form. What cannot
    // be read so, or does not fit, throws RzException 7090 (rzerr::kBadValue).
    RzString asString() const;
    std::int32_t asLong() const;
    std::int16_t asShort() const;
    RzTimestamp asTimestamp() const;
    // Borrowed: the collection or object stays this RzAny's (or, for a reference, its
    // owner's) and lives as long as it. 7090 when it holds none.
    rzCollection& asCollection() const;
    RzObject* asObject() const;

private:
    void clear();
    void assign(const RzAny& other);

    Kind kind_ = Null;
    RzString text_;
    std::int32_t number_ = 0;
    RzTimestamp time_;
    rzCollection* collection_ = nullptr;
    bool ownsCollection_ = false;
    RzObject* object_ = nullptr;
};

// A name and a value, each held as a copy: an option of a connector call.
class PVO_EXPORT RzNVPair {
public:
    // Arguments are copied in; the getters return copies.
    RzNVPair();
    RzNVPair(const RzString& name, const RzAny& value = RzAny());
    void setName(const RzString& name);
    void setValue(const RzAny& value);
    RzString getName() const;
    RzAny getValue() const;

private:
    RzString name_;
    RzAny value_;
};

// Walks a collection from its first element. It borrows the collection, which must outlive
// it and not change meanwhile; elements it gives stay the collection's (or its owner's).
class PVO_EXPORT rzIterator {
public:
    // collection: borrowed; not null.
    explicit rzIterator(const rzCollection* collection);
    // Whether next() has an element to give; reset() starts again at the first.
    bool more() const;
    RzObject* next();  // null past the end
    void reset();

private:
    const rzCollection* collection_;
    std::int32_t position_ = 0;
};

// An ordered list of objects. A collection made by a list operation hands its
// elements to the caller; one inside a data item or an RzAny owns them.
class PVO_EXPORT rzCollection : public RzObject {
public:
    // An owning collection deletes its elements with itself, and its copies copy them.
    explicit rzCollection(bool ownsElements = true);
    rzCollection(const rzCollection& other);
    rzCollection& operator=(const rzCollection& other);
    ~rzCollection() override;

    // The elements' number; an element it gives is borrowed unless the call says otherwise.
    std::int32_t count() const;
    rzIterator* createIterator() const;                // caller deletes
    void addElement(RzObject* element);                // an owning collection takes the object
    RzObject* elementAt(std::int32_t position) const;  // from 1; null out of range
    RzObject* removeElementAt(std::int32_t position);  // from 1; the caller now owns it
    // Whether the collection deletes its elements: a list operation's result does not.
    bool ownsElements() const { return owns_; }

    rzCollection* copy() const override;

private:
    void clear();
    std::vector<RzObject*> elements_;
    bool owns_;
};

// Where in the connector a failure was raised or passed on.
class PVO_EXPORT RzExceptionLocation {
public:
    // The texts are copied, null as "".
    RzExceptionLocation(const char* file, const char* function, std::int32_t line);
    // The source file, the function and the line, as given.
    RzString fileName() const { return file_; }
    RzString functionName() const { return function_; }
    std::int32_t lineNumber() const { return line_; }

private:
    RzString file_, function_;
    std::int32_t line_;
};

// Every connector failure. errorId() is the exact condition, exceptionId() its
// kind (11 logon refused, 16 data source, 20 not found, 21 denied, ...).
class PVO_EXPORT RzException : public std::exception {
public:
    // errorId: one of rzerrors.h (the kind follows from it); message: the text after
    // "FRN=nnnn "; file, function and line: the first location (copied). errorCode: the
    // store's own code, 0 for none.
    RzException(std::uint32_t errorId, const std::string& message, const char* file, const char* function,
                std::int32_t line, std::int32_t errorCode = 0);

    // The condition, its kind, the kind's name and state texts, and the store's code.
    std::uint32_t errorId() const { return errorId_; }
    std::int32_t exceptionId() const { return exceptionId_; }
    RzString name() const;
    RzString errorState() const;
    std::int32_t errorCode() const { return errorCode_; }

    // Texts: the message first, then any added (copied); an index out of range gives "".
    std::int32_t textCount() const { return static_cast<std::int32_t>(texts_.size()); }
    RzString text(std::int32_t index) const;  // from 0
    RzString text() const;                    // the first: "FRN=nnnn message"
    void addText(const std::string& text);

    // Locations: where it was raised, then each place that passed it on (addLocation copies).
    std::int32_t locationCount() const { return static_cast<std::int32_t>(locations_.size()); }
    RzExceptionLocation locationAtIndex(std::int32_t index) const;  // from 0
    void addLocation(const char* file, const char* function, std::int32_t line);

    const char* what() const noexcept override;

private:
    std::uint32_t errorId_;
    std::int32_t exceptionId_;
    std::int32_t errorCode_;
    std::vector<std::string> texts_;
    std::vector<RzExceptionLocation> locations_;
};

// A data source of the registry.
class PVO_EXPORT RzServerDef : public RzObject {
public:
    // name: the data source's name, as "QMTDB"; copied.
    explicit RzServerDef(const RzString& name);
    RzString getName() const { return name_; }
    RzServerDef* copy() const override;

private:
    RzString name_;
};

class PVO_EXPORT RzEnvironment {
public:
    static void setSubSystem(std::int16_t subSystem);  // 1 is the only valid value
};

// Persistent id: "<type name>.<internal id>", e.g. "PvoEmail.42". Opaque to callers.
class PVO_EXPORT RzPidJop : public RzObject {
public:
    // Empty, or the id's text as pidString() gave it (copied; not checked).
    RzPidJop();
    explicit RzPidJop(const RzString& text);
    RzString pidString() const { return text_; }
    RzString getObjectType() const;                            // the type name encoded in the id
    void setPidString(const RzString& text) { text_ = text; }  // copied
    RzPidJop* copy() const override;

private:
    RzString text_;
};

// Test hook: makes a named operation throw the given error id the next
// `times` calls, after letting `after` calls through. The names are those of
// the operations: connect, disconnect, listDataSources, createDDO,
// createChildDDO, evaluate, checkOut, checkIn, startTransaction, commit,
// rollback, listEntities, retrieveEntity, add, retrieve, update, del,
// writeContentToFile, retrieveAccessControlList, listAccessControlLists,
// addAccessControlList, updateAccessControlList, deleteAccessControlList,
// retrievePrivilegeSet, listPrivilegeSets, addPrivilegeSet,
// deletePrivilegeSet, listGroupsForUser, listMimeTypes, retrieveMimeType,
// and upgradeStore (an older store's upgrade, just before its commit).
// The environment variable RZ_FAULTS ("operation:errorid[:times[:after]]",
// comma-separated) arms it too, read at the first fault point of a process:
//   RZ_FAULTS="update:7080:1,checkOut:7030:2:1"
class PVO_EXPORT RzFaultHook {
public:
    // Arms one operation, replacing what it had (times 0 disarms it); clear() disarms all; remaining() is the
    // faults still to come for the operation, 0 when none. For the whole process.
    static void arm(const std::string& operation, std::uint32_t errorId, std::int32_t times = 1,
                    std::int32_t after = 0);
    static void clear();
    static std::int32_t remaining(const std::string& operation);
    // Reads RZ_FAULTS again (it is read by itself once, at the first fault point).
    static void loadFromEnvironment();
};
