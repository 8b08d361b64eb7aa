/*
 * Implements the values the connector passes around: strings, time stamps, a variant, collections,
 * exceptions and a table of armed faults. RzAny wraps the other values and converts between text
 * and numbers on request; it clones objects through their virtual copy(), which is also how an
 * owning rzCollection duplicates its elements. Failures surface as an RzException whose kind and
 * first text are derived from the error id. The fault table is shared by the whole process,
 * guarded by one mutex and filled from the environment before its first use.
 */
#include "platform/connector/rzbase.h"

#include "platform/connector/errors.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

// ---------------------------------------------------------------- RzObject

RzObject::~RzObject() = default;

// ---------------------------------------------------------------- RzString

RzString::RzString() = default;
// A null pointer becomes the empty string, so the text is never null afterwards.
RzString::RzString(const char* text) : text_(text ? text : "") {}
RzString::RzString(const RzString& other) : RzObject(), text_(other.c_str()) {}
// Going through c_str() cuts the text at its first NUL byte, which keeps the stored text in step
// with length() and the comparisons.
RzString::RzString(const std::string& text) : text_(text.c_str()) {}
RzString::RzString(std::int16_t value) : text_(std::to_string(value)) {}
RzString::RzString(int value) : text_(std::to_string(value)) {}
RzString::RzString(long value) : text_(std::to_string(value)) {}
RzString::~RzString() = default;

RzString& RzString::operator=(const RzString& other) {
    if (this != &other) text_ = other.c_str();
    return *this;
}

RzString& RzString::operator=(const char* text) {
    text_ = text ? text : "";
    return *this;
}

// The tail is copied first because other may be this same string. Reassigning text_ from c_str()
// then drops anything behind an early NUL, which a caller can leave by writing through data();
// otherwise the tail would be appended after that NUL and stay invisible.
RzString& RzString::operator+=(const RzString& other) {
    std::string tail = other.c_str();
    text_ = c_str();
    text_ += tail;
    return *this;
}

bool RzString::operator==(const RzString& other) const { return std::strcmp(c_str(), other.c_str()) == 0; }
// A null pointer compares equal to an empty string, matching the constructor.
bool RzString::operator==(const char* other) const { return std::strcmp(c_str(), other ? other : "") == 0; }
bool RzString::operator!=(const RzString& other) const { return !(*this == other); }
bool RzString::operator!=(const char* other) const { return !(*this == other); }

// Positions are 1-based and 0 means not found. In "abcabc", looking for "bc" from position 3
// searches from offset 2, finds offset 4 and returns 5. An empty needle is never found, and a
// start below 1 counts as 1.
std::int32_t RzString::indexOf(const RzString& text, std::int32_t start) const {
    std::string self = str(), needle = text.str();
    if (needle.empty()) return 0;
    if (start < 1) start = 1;
    if (static_cast<std::size_t>(start - 1) > self.size()) return 0;
    std::size_t at = self.find(needle, static_cast<std::size_t>(start - 1));
    return at == std::string::npos ? 0 : static_cast<std::int32_t>(at + 1);
}

// Takes a 1-based start: position 2 with length 3 of "abcdef" gives "bcd". A length reaching past
// the end is cut there by substr, while a start past the end or a length of 0 or less gives an
// empty string.
RzString RzString::subString(std::int32_t start, std::int32_t length) const {
    std::string self = str();
    if (start < 1) start = 1;
    if (length <= 0 || static_cast<std::size_t>(start) > self.size()) return RzString();
    return RzString(self.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length)));
}

// Changes this string in place and returns it for chaining. Only a to z are mapped, so the locale
// has no influence and bytes outside ASCII stay as they are.
RzString& RzString::upperCase() {
    text_ = c_str();
    for (char& ch : text_)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return *this;
}

RzString& RzString::lowerCase() {
    text_ = c_str();
    for (char& ch : text_)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return *this;
}

// Reads leading white space, one optional sign and then digits up to the first other character: "
// -12abc" gives -12. Text without leading digits gives 0 and no error, unlike RzAny::asLong, which
// refuses it.
std::int32_t RzString::asInt() const {
    const char* p = c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        // Stopping here keeps the next multiplication by 10 far inside the range of long long.
        if (value > 1LL << 32) break;  // like atol, overflow gives an unspecified value; keep it bounded
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

// Counts bytes up to the first NUL, not characters, so a buffer shortened through data() reports
// its visible length.
std::int32_t RzString::length() const { return static_cast<std::int32_t>(std::strlen(text_.c_str())); }
const char* RzString::c_str() const { return text_.c_str(); }
RzString::operator const char*() const { return text_.c_str(); }
// Gives direct write access to the buffer. Writes must stay within the existing size, and the
// pointer is good only until the string is next changed.
char* RzString::data() { return text_.data(); }
std::string RzString::str() const { return std::string(text_.c_str()); }
RzString* RzString::copy() const { return new RzString(*this); }

RzString operator+(const RzString& a, const RzString& b) {
    RzString out(a);
    out += b;
    return out;
}
RzString operator+(const RzString& a, const char* b) { return a + RzString(b); }
RzString operator+(const char* a, const RzString& b) { return RzString(a) + b; }

// ---------------------------------------------------------------- RzTimestamp

RzTimestamp::RzTimestamp() = default;
RzTimestamp::RzTimestamp(std::int16_t year, std::int16_t month, std::int16_t day, std::int16_t hour,
                         std::int16_t minute, std::int16_t second, std::int32_t fraction)
    : year_(year), month_(month), day_(day), hour_(hour), minute_(minute), second_(second), fraction_(fraction) {}

// Checks each field against the calendar. The table gives February 29 days and the leap test
// lowers that to 28: 1900 is divisible by 100 but not by 400, so its February ends on the 28th,
// while 2000 keeps the 29th. The month must be checked before it indexes the table.
bool RzTimestamp::isValid() const {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year_ < 1 || year_ > 9999 || month_ < 1 || month_ > 12 || day_ < 1) return false;
    bool leap = (year_ % 4 == 0 && year_ % 100 != 0) || year_ % 400 == 0;
    int maxDay = month_ == 2 && !leap ? 28 : days[month_ - 1];
    return day_ <= maxDay && hour_ >= 0 && hour_ <= 23 && minute_ >= 0 && minute_ <= 59 && second_ >= 0 &&
           second_ <= 59 && fraction_ >= 0 && fraction_ <= 999999;
}

// Writes the fraction as six digits, so 120 appears as "000120". Nothing is validated here; an
// invalid time stamp is printed with the fields it has.
RzString RzTimestamp::asString() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d-%02d.%02d.%02d.%06d", year_, month_, day_, hour_, minute_, second_,
                  fraction_);
    return RzString(buf);
}

bool RzTimestamp::operator==(const RzTimestamp& o) const {
    return year_ == o.year_ && month_ == o.month_ && day_ == o.day_ && hour_ == o.hour_ && minute_ == o.minute_ &&
           second_ == o.second_ && fraction_ == o.fraction_;
}

// ---------------------------------------------------------------- RzAny

RzAny::RzAny() = default;
RzAny::RzAny(const RzString& value) : kind_(Text), text_(value) {}
RzAny::RzAny(const char* value) : kind_(Text), text_(value) {}
RzAny::RzAny(std::int16_t value) : kind_(Short), number_(value) {}
RzAny::RzAny(std::int32_t value) : kind_(Long), number_(value) {}
// A long can be wider than 32 bits on some platforms, so the range is checked before narrowing
// instead of silently losing the upper bits.
RzAny::RzAny(long value) : kind_(Long) {
    if (value < INT32_MIN || value > INT32_MAX) RZ_RAISE(rzerr::kBadValue, "number does not fit 32 bits");
    number_ = static_cast<std::int32_t>(value);
}
RzAny::RzAny(const RzTimestamp& value) : kind_(Timestamp), time_(value) {}
RzAny::RzAny(const rzCollection& value)
    : kind_(Collection), collection_(new rzCollection(value)), ownsCollection_(true) {}
// Stores a clone, leaving the caller's object with the caller. A null pointer does not set the
// Object kind.
RzAny::RzAny(const RzObject* value) {
    if (value) {
        kind_ = Object;
        object_ = value->copy();
    }
}
RzAny::RzAny(const RzAny& other) { assign(other); }

// The old contents must be freed first because assign overwrites the pointers without deleting
// them. The self test matters for the same reason: clear() would destroy the very contents to be
// copied.
RzAny& RzAny::operator=(const RzAny& other) {
    if (this != &other) {
        clear();
        assign(other);
    }
    return *this;
}

RzAny::~RzAny() { clear(); }

// Wraps a collection without taking ownership, so changes made through asCollection() reach the
// original. The collection must outlive this value and its copies, which point to it too.
RzAny RzAny::reference(rzCollection* collection) {
    RzAny out;
    out.kind_ = Collection;
    out.collection_ = collection;
    out.ownsCollection_ = false;
    return out;
}

// Deletes the collection only when it is owned. Text, number and time keep their old contents,
// which no longer matter because the accessors go by kind_.
void RzAny::clear() {
    if (ownsCollection_) delete collection_;
    delete object_;
    collection_ = nullptr;
    object_ = nullptr;
    ownsCollection_ = false;
    kind_ = Null;
}

// Expects an object that holds no collection or object yet, as after clear().
void RzAny::assign(const RzAny& other) {
    kind_ = other.kind_;
    text_ = other.text_;
    number_ = other.number_;
    time_ = other.time_;
    if (other.collection_) {
        // A reference stays a reference; an owned collection is copied deeply.
        ownsCollection_ = other.ownsCollection_;
        collection_ = other.ownsCollection_ ? new rzCollection(*other.collection_) : other.collection_;
    }
    if (other.object_) object_ = other.object_->copy();
}

namespace {

// Accepts an optional sign followed by digits only, with no spaces. The limit of 12 digits keeps
// std::stoll from overflowing; leading zeros count towards it. The callers narrow the result to
// their own range.
bool parseWhole(const std::string& text, long long& out) {
    if (text.empty()) return false;
    std::size_t i = 0;
    if (text[0] == '-' || text[0] == '+') i = 1;
    if (i == text.size()) return false;
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return false;
    if (text.size() - i > 12) return false;
    out = std::stoll(text);
    return true;
}

// "YYYY-MM-DD-hh.mm.ss.ffffff" (the fraction may be shorter or missing).
bool parseTimestamp(const std::string& text, RzTimestamp& out) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    char frac[16] = "";
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d-%2d.%2d.%2d.%9[0-9]", &y, &mo, &d, &h, &mi, &s, frac);
    // Year, month and day are required, while missing time fields keep their zeros, so a plain
    // date means midnight.
    if (n < 3) return false;
    std::string f = frac;
    // Up to nine digits are read so that an overlong fraction is noticed and refused rather than
    // cut. A shorter one is padded on the right: "5" becomes "500000", half a second in
    // microseconds.
    if (f.size() > 6) return false;
    while (f.size() < 6) f += '0';
    out = RzTimestamp(static_cast<std::int16_t>(y), static_cast<std::int16_t>(mo), static_cast<std::int16_t>(d),
                      static_cast<std::int16_t>(h), static_cast<std::int16_t>(mi), static_cast<std::int16_t>(s),
                      std::atoi(f.c_str()));
    return out.isValid();
}

}  // namespace

// Null reads as empty text and numbers are written in decimal. An object is readable only if it is
// an RzString; other objects and collections raise.
RzString RzAny::asString() const {
    switch (kind_) {
        case Null: return RzString();
        case Text: return text_;
        case Short:
        case Long: return RzString(static_cast<int>(number_));
        case Timestamp: return time_.asString();
        case Object:
            if (auto* s = dynamic_cast<const RzString*>(object_)) return *s;
            break;
        default: break;
    }
    RZ_RAISE(rzerr::kBadValue, "value cannot be read as text");
}

// Text is converted only if the whole of it is a number within 32 bits, so "2147483647" works
// while "2147483648" and "12 " raise.
std::int32_t RzAny::asLong() const {
    long long v = 0;
    switch (kind_) {
        case Short:
        case Long: return number_;
        case Text:
            if (parseWhole(text_.str(), v) && v >= INT32_MIN && v <= INT32_MAX) return static_cast<std::int32_t>(v);
            break;
        default: break;
    }
    RZ_RAISE(rzerr::kBadValue, "value cannot be read as a long");
}

// Goes by the value and not by the stored kind: a Long holding 300 is returned, one holding 40000
// raises.
std::int16_t RzAny::asShort() const {
    long long v = 0;
    switch (kind_) {
        case Short:
        case Long:
            if (number_ >= INT16_MIN && number_ <= INT16_MAX) return static_cast<std::int16_t>(number_);
            break;
        case Text:
            if (parseWhole(text_.str(), v) && v >= INT16_MIN && v <= INT16_MAX) return static_cast<std::int16_t>(v);
            break;
        default: break;
    }
    RZ_RAISE(rzerr::kBadValue, "value cannot be read as a short");
}

// Text goes through parseTimestamp, so an impossible date such as 2023-02-30 raises instead of
// being adjusted.
RzTimestamp RzAny::asTimestamp() const {
    RzTimestamp t;
    if (kind_ == Timestamp) return time_;
    if (kind_ == Text && parseTimestamp(text_.str(), t)) return t;
    RZ_RAISE(rzerr::kBadValue, "value cannot be read as a time stamp");
}

// Hands out the held collection itself, not a copy. For an owned one the reference lasts only as
// long as this value keeps its contents.
rzCollection& RzAny::asCollection() const {
    if (kind_ != Collection || !collection_) RZ_RAISE(rzerr::kBadValue, "value holds no collection");
    return *collection_;
}

// The pointer stays under this value's control and must not be deleted by the caller.
RzObject* RzAny::asObject() const {
    if (kind_ == Object) return object_;
    if (kind_ == Collection) return collection_;
    RZ_RAISE(rzerr::kBadValue, "value holds no object");
}

// ---------------------------------------------------------------- RzNVPair

RzNVPair::RzNVPair() = default;
RzNVPair::RzNVPair(const RzString& name, const RzAny& value) : name_(name), value_(value) {}
void RzNVPair::setName(const RzString& name) { name_ = name; }
void RzNVPair::setValue(const RzAny& value) { value_ = value; }
RzString RzNVPair::getName() const { return name_; }
RzAny RzNVPair::getValue() const { return value_; }

// ---------------------------------------------------------------- collections

rzIterator::rzIterator(const rzCollection* collection) : collection_(collection) {}
// Asks the collection for its count each time, so elements appended during the walk are still
// visited. The iterator does not own the collection, which must outlive it.
bool rzIterator::more() const { return collection_ && position_ < collection_->count(); }
RzObject* rzIterator::next() {
    if (!more()) return nullptr;
    // position_ counts the elements already handed out; incrementing it first gives the 1-based
    // position that elementAt expects.
    return collection_->elementAt(++position_);
}
void rzIterator::reset() { position_ = 0; }

rzCollection::rzCollection(bool ownsElements) : owns_(ownsElements) {}

// An owning collection clones its elements, so both can delete their own. A non-owning one copies
// only the pointers, and both then refer to the same objects.
rzCollection::rzCollection(const rzCollection& other) : RzObject(), owns_(other.owns_) {
    for (RzObject* e : other.elements_) elements_.push_back(owns_ && e ? e->copy() : e);
}

rzCollection& rzCollection::operator=(const rzCollection& other) {
    if (this != &other) {
        // Must run while owns_ still describes the old elements. Taking over the other flag first
        // could delete borrowed objects or leak owned ones.
        clear();
        owns_ = other.owns_;
        for (RzObject* e : other.elements_) elements_.push_back(owns_ && e ? e->copy() : e);
    }
    return *this;
}

rzCollection::~rzCollection() { clear(); }

void rzCollection::clear() {
    if (owns_)
        for (RzObject* e : elements_) delete e;
    elements_.clear();
}

std::int32_t rzCollection::count() const { return static_cast<std::int32_t>(elements_.size()); }
// The iterator is allocated with new and not remembered here, so the caller has to delete it.
rzIterator* rzCollection::createIterator() const { return new rzIterator(this); }

// Stores the pointer itself. In an owning collection this hands the object over, so it must come
// from new and must not be added twice, or clear() would delete it twice.
void rzCollection::addElement(RzObject* element) {
    if (!element) RZ_RAISE(rzerr::kInvalidArgument, "null element");
    elements_.push_back(element);
}

// Position 1 is the first element. Out of range gives null, whereas removeElementAt raises for the
// same position.
RzObject* rzCollection::elementAt(std::int32_t position) const {
    if (position < 1 || position > count()) return nullptr;
    return elements_[static_cast<std::size_t>(position - 1)];
}

// Never deletes the element, even in an owning collection; the caller receives the pointer and, in
// that case, the duty to delete it. Later elements move down by one position.
RzObject* rzCollection::removeElementAt(std::int32_t position) {
    if (position < 1 || position > count()) RZ_RAISE(rzerr::kIndexOutOfRange, "collection position out of range");
    RzObject* e = elements_[static_cast<std::size_t>(position - 1)];
    elements_.erase(elements_.begin() + (position - 1));
    return e;
}

rzCollection* rzCollection::copy() const { return new rzCollection(*this); }

// ---------------------------------------------------------------- exceptions

RzExceptionLocation::RzExceptionLocation(const char* file, const char* function, std::int32_t line)
    : file_(file), function_(function), line_(line) {}

namespace {

struct Kind {
    const char* name;
    const char* state;
};

// Each id that exceptionIdFor returns has a row here. A new id needs its own row, or it is
// reported as RzUsageException.
Kind kindOf(std::int32_t exceptionId) {
    static const std::map<std::int32_t, Kind> kinds = {
        {1, {"RzUsageException", "USAGE"}},
        {11, {"RzLogonException", "LOGON"}},
        {16, {"RzDataSourceException", "DATASOURCE"}},
        {20, {"RzNotFoundException", "NOTFOUND"}},
        {21, {"RzAccessException", "DENIED"}},
        {22, {"RzLockException", "LOCKED"}},
        {23, {"RzConflictException", "CONFLICT"}},
        {24, {"RzQueryException", "QUERY"}},
        {25, {"RzTransactionException", "TRANSACTION"}},
        {26, {"RzBusyException", "BUSY"}},
        {27, {"RzStorageException", "STORAGE"}},
        {28, {"RzValueException", "VALUE"}},
    };
    auto it = kinds.find(exceptionId);
    return it == kinds.end() ? Kind{"RzUsageException", "USAGE"} : it->second;
}

// Supplies the general wording for an error id; an id without a row still gets a usable text, so
// the first text of an exception is never empty.
const char* messageFor(std::uint32_t id) {
    static const std::map<std::uint32_t, const char*> texts = {
        {rzerr::kLogonRefused, "logon refused: unknown user id or wrong password"},
        {rzerr::kDataSourceUnknown, "data source unknown or its store cannot be opened"},
        {rzerr::kAccountDisabled, "logon refused: account disabled"},
        {rzerr::kPrivilegeNotInSet, "privilege not in the privilege set"},
        {rzerr::kNotConnected, "datastore not connected"},
        {rzerr::kAlreadyConnected, "datastore already connected"},
        {rzerr::kInvalidArgument, "invalid argument"},
        {rzerr::kBadPid, "malformed persistent id or object not bound to a stored item"},
        {rzerr::kObjectNotFound, "object not found"},
        {rzerr::kItemTypeNotFound, "item type not found"},
        {rzerr::kIndexOutOfRange, "data item id or property index out of range"},
        {rzerr::kAclNotFound, "access control list not found"},
        {rzerr::kPrivilegeSetNotFound, "privilege set not found"},
        {rzerr::kMimeTypeNotFound, "MIME type not found"},
        {rzerr::kUserNotFound, "user not found"},
        {rzerr::kPrivilegeMissing, "privilege missing"},
        {rzerr::kAdministratorNeeded, "administrator rights needed"},
        {rzerr::kCheckedOutElsewhere, "item checked out by another connection"},
        {rzerr::kNotCheckedOut, "item not checked out by this connection"},
        {rzerr::kDuplicateName, "duplicate name"},
        {rzerr::kAclInUse, "access control list in use"},
        {rzerr::kPrivilegeSetInUse, "privilege set in use"},
        {rzerr::kDuplicateAclEntry, "duplicate entry in the access control list"},
        {rzerr::kQuerySyntax, "query syntax error"},
        {rzerr::kQueryUnknownName, "query names an unknown item type, component type or attribute"},
        {rzerr::kQueryLiteralType, "literal does not fit the attribute type"},
        {rzerr::kTransactionOpen, "transaction already open"},
        {rzerr::kStoreLocked, "store locked by another connection"},
        {rzerr::kStorage, "storage engine error"},
        {rzerr::kClientFileUnreadable, "client file cannot be read"},
        {rzerr::kDiskFull, "the disk of the store is full"},
        {rzerr::kBadValue, "value cannot be converted or is out of range"},
        {rzerr::kTextTooLong, "text longer than the attribute allows"},
        {rzerr::kInvalidName, "invalid or reserved name"},
        {rzerr::kUnknownPrivilege, "unknown privilege name"},
        {rzerr::kReadOnlyProperty, "read-only property"},
    };
    auto it = texts.find(id);
    return it == texts.end() ? "connector error" : it->second;
}

}  // namespace

// Error id 0 is replaced before the kind is derived from it. That derivation reads errorId_, so
// errorId_ has to stay declared ahead of exceptionId_ in the class, since members are initialized
// in declaration order.
RzException::RzException(std::uint32_t errorId, const std::string& message, const char* file, const char* function,
                         std::int32_t line, std::int32_t errorCode)
    : errorId_(errorId == 0 ? rzerr::kInvalidArgument : errorId),
      exceptionId_(rzimpl::exceptionIdFor(errorId_)),
      errorCode_(errorCode) {
    // Sixteen bytes just fit the longest case: four for "FRN=", ten digits, a space and the
    // closing NUL. Id 3767 gives "FRN=3767 " followed by the general message.
    char head[16];
    std::snprintf(head, sizeof head, "FRN=%04u ", errorId_);
    texts_.push_back(std::string(head) + messageFor(errorId_));
    if (!message.empty()) texts_.push_back(message);
    locations_.emplace_back(file, function, line);
}

RzString RzException::name() const { return kindOf(exceptionId_).name; }
RzString RzException::errorState() const { return kindOf(exceptionId_).state; }
// Index 0 is the general message and index 1 the detail, if one was given. These indexes start at
// 0, unlike collection positions, and out of range gives an empty string.
RzString RzException::text(std::int32_t index) const {
    if (index < 0 || index >= textCount()) return RzString();
    return RzString(texts_[static_cast<std::size_t>(index)]);
}
RzString RzException::text() const { return text(0); }
void RzException::addText(const std::string& text) { texts_.push_back(text); }
RzExceptionLocation RzException::locationAtIndex(std::int32_t index) const {
    if (index < 0 || index >= locationCount()) return RzExceptionLocation("", "", 0);
    return locations_[static_cast<std::size_t>(index)];
}
void RzException::addLocation(const char* file, const char* function, std::int32_t line) {
    locations_.emplace_back(file, function, line);
}
// Relies on the constructor having put a text in front; addText only appends, so the first one
// stays in place.
const char* RzException::what() const noexcept { return texts_.front().c_str(); }

namespace rzimpl {

// Maps an error id to the kind that callers see. Single ids are settled first and the blocks of
// ten follow: 7043 lies between 7040 and 7049 and gives 23, an RzConflictException. Ids outside
// the blocks count as usage errors.
std::int32_t exceptionIdFor(std::uint32_t id) {
    switch (id) {
        case rzerr::kLogonRefused:
        case rzerr::kAccountDisabled: return 11;
        case rzerr::kDataSourceUnknown: return 16;
        case rzerr::kPrivilegeNotInSet: return 20;
        case rzerr::kTransactionOpen: return 25;
        case rzerr::kStoreLocked: return 26;
        default: break;
    }
    if (id >= 7000 && id < 7010) return 1;
    if (id >= 7010 && id < 7020) return 20;
    if (id >= 7020 && id < 7030) return 21;
    if (id >= 7030 && id < 7040) return 22;
    if (id >= 7040 && id < 7050) return 23;
    if (id >= 7050 && id < 7060) return 24;
    if (id >= 7080 && id < 7090) return 27;
    if (id >= 7090 && id < 7100) return 28;
    return 1;
}

// The count is set even when null is returned, so callers can rely on it alone.
RzString* namesArray(const std::vector<std::string>& names, std::int32_t& count) {
    count = static_cast<std::int32_t>(names.size());
    if (names.empty()) return nullptr;
    auto* out = new RzString[names.size()];
    for (std::size_t i = 0; i < names.size(); ++i) out[i] = names[i].c_str();
    return out;
}

// Always throws. Only the part after the last slash is kept as the file name, so
// "platform/connector/rzacl.cpp" is reported as "rzacl.cpp".
void raise(std::uint32_t errorId, const std::string& detail, const char* file, const char* function, int line,
           std::int32_t errorCode) {
    const char* base = std::strrchr(file, '/');
    throw RzException(errorId, detail, base ? base + 1 : file, function, line, errorCode);
}

// ---------------------------------------------------------------- fault hook

namespace {

// One armed operation: pass is used up first, then remaining counts the calls that fail.
struct Fault {
    std::uint32_t errorId;
    std::int32_t remaining;
    std::int32_t pass = 0;  // calls that still go through before the first fault
};

std::mutex faultMutex;
// Being a local static, the table is created on first use. Hold faultMutex whenever it is touched.
std::map<std::string, Fault>& faults() {
    static std::map<std::string, Fault> table;
    return table;
}

// RZ_FAULTS="op:errorId:times,op:errorId:times"
void loadFaultsFromEnvironment() {
    const char* spec = std::getenv("RZ_FAULTS");
    if (!spec) return;
    std::stringstream in(spec);
    std::string item;
    while (std::getline(in, item, ',')) {
        std::size_t a = item.find(':');
        if (a == std::string::npos) continue;
        std::size_t b = item.find(':', a + 1);
        std::size_t c = b == std::string::npos ? b : item.find(':', b + 1);
        std::string op = item.substr(0, a);
        long id = std::strtol(item.c_str() + a + 1, nullptr, 10);
        // Without a third field the fault fires once. strtol stops at the next colon, so the
        // fields need not be cut out first.
        long times = b == std::string::npos ? 1 : std::strtol(item.c_str() + b + 1, nullptr, 10);
        long after = c == std::string::npos ? 0 : std::strtol(item.c_str() + c + 1, nullptr, 10);
        // An entry with an empty name, or with an id or count that is not positive, is skipped
        // without notice. A later entry for the same operation replaces the earlier one.
        if (!op.empty() && id > 0 && times > 0)
            faults()[op] = Fault{static_cast<std::uint32_t>(id), static_cast<std::int32_t>(times),
                                 static_cast<std::int32_t>(after > 0 ? after : 0)};
    }
}

// Locks faultMutex itself, and that mutex is not recursive, so call this before taking the lock.
void ensureEnvironmentFaults() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard<std::mutex> lock(faultMutex);
        loadFaultsFromEnvironment();
    });
}

}  // namespace

// Does nothing unless the operation is armed. With pass 1 and remaining 2, the first call only
// lowers pass, the second and third raise, and the fourth goes through because the entry is gone.
void faultPoint(const char* operation, const char* file, const char* function, int line) {
    ensureEnvironmentFaults();
    std::uint32_t id = 0;
    {
        std::lock_guard<std::mutex> lock(faultMutex);
        auto it = faults().find(operation);
        if (it == faults().end() || it->second.remaining <= 0) return;
        if (it->second.pass > 0) {
            --it->second.pass;
            return;
        }
        // The id is copied out because the next line may erase the entry, and the exception is
        // raised after the lock is released.
        id = it->second.errorId;
        if (--it->second.remaining == 0) faults().erase(it);
    }
    raise(id, std::string("injected fault in ") + operation, file, function, line);
}

}  // namespace rzimpl

// Replaces any earlier fault for the operation, including its counters; a count of 0 or less
// disarms it. Loading the environment first keeps a later first load from overwriting what is
// armed here.
void RzFaultHook::arm(const std::string& operation, std::uint32_t errorId, std::int32_t times, std::int32_t after) {
    rzimpl::ensureEnvironmentFaults();
    std::lock_guard<std::mutex> lock(rzimpl::faultMutex);
    if (times <= 0) rzimpl::faults().erase(operation);
    else rzimpl::faults()[operation] = rzimpl::Fault{errorId, times, after > 0 ? after : 0};
}

void RzFaultHook::clear() {
    // Without this the first faultPoint afterwards would load the environment and bring faults
    // back.
    rzimpl::ensureEnvironmentFaults();
    std::lock_guard<std::mutex> lock(rzimpl::faultMutex);
    rzimpl::faults().clear();
}

// Reads the variable again, which renews the counters of the operations it names, even used-up
// ones. Faults armed for other operations stay.
void RzFaultHook::loadFromEnvironment() {
    rzimpl::ensureEnvironmentFaults();
    std::lock_guard<std::mutex> lock(rzimpl::faultMutex);
    rzimpl::loadFaultsFromEnvironment();
}

// Counts only the failures still to come, not the calls that pass before them; an operation that
// is not armed gives 0.
std::int32_t RzFaultHook::remaining(const std::string& operation) {
    rzimpl::ensureEnvironmentFaults();
    std::lock_guard<std::mutex> lock(rzimpl::faultMutex);
    auto it = rzimpl::faults().find(operation);
    return it == rzimpl::faults().end() ? 0 : it->second.remaining;
}

// ---------------------------------------------------------------- small classes

RzServerDef::RzServerDef(const RzString& name) : name_(name) {}
RzServerDef* RzServerDef::copy() const { return new RzServerDef(*this); }

// Nothing is stored; the call only checks that the value is the one accepted.
void RzEnvironment::setSubSystem(std::int16_t subSystem) {
    if (subSystem != 1) RZ_RAISE(rzerr::kInvalidArgument, "sub-system must be 1");
}

RzPidJop::RzPidJop() = default;
RzPidJop::RzPidJop(const RzString& text) : text_(text) {}
// Everything before the last dot is the type, so "A.B.7" gives "A.B". Text without a dot gives an
// empty string.
RzString RzPidJop::getObjectType() const {
    std::string t = text_.str();
    std::size_t dot = t.rfind('.');
    return RzString(dot == std::string::npos ? std::string() : t.substr(0, dot));
}
RzPidJop* RzPidJop::copy() const { return new RzPidJop(*this); }
