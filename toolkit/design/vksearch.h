/*
 * Models search criteria as light handles over counted bodies, with the values held in the body
 * and the kind held in both. A kind handle gets its body from its constructor, from a conversion
 * that copies the body of a general VkSearch, or from the first setter call. Getters throw while
 * there is no body, so a default-made handle must be set before it is read. The handles can be put
 * in a VkSearches list as plain VkSearch elements; to read an element's values again, convert it
 * back to the handle of its kind.
 */
#pragma once
// Search criteria: the documents an agent works on, by author, date, field value, form,
// folder or text. Each criterion is a handle on a counted body of its kind; VkSearches
// is the list an agent keeps. The stored records are read and written in vksearchrec.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkdtime.h"
#include "toolkit/cppapi/vkinline.h"
#include "toolkit/cppapi/vkstring.h"
#include "toolkit/cppapi/vktext.h"

// Common base of the kind bodies. Clone lets code that knows only this base copy a criterion
// without switching on its kind.
class PVO_EXPORT VkSearchBody : public VkBody {
public:
    explicit VkSearchBody(VKSEARCHTYPE type) : Type(type) {}
    VKCLASSID GetClassID() const override { return VKCLASSID_SEARCHBODY; }
    // A new body of the same kind with the same values.
    virtual VkSearchBody* Clone() const = 0;

    // Given by the constructor of each kind body. It must agree with the real class of the object,
    // because handles choose their static_cast by kind and nothing checks the class at run time.
    VKSEARCHTYPE Type;
};

// The base of the kind handles: conversion and body making.
class PVO_EXPORT VkSearchHandle : public VkSearch {
protected:
    // Passes the kind on to VkSearch, so the kind is known before any body exists.
    explicit VkSearchHandle(VKSEARCHTYPE type) : VkSearch(type) {}
    // Conversion: a private copy of the source's body when its type is ours (else thrown
    // 0xC0000023); no body for a source without one.
    void ConvertFrom(const VkSearch& source);
    // The body, made with its first values when there is none.
    template <class B>
    B* Need() {
        // The assignment goes through VkSmartPtr because the implicit operator= of the derived
        // classes hides the one that takes a body pointer. An existing body is returned as it is,
        // not cloned first, so a setter's change shows in every handle that shares this body.
        if (!Body) *static_cast<VkSmartPtr*>(this) = new B;
        // The cast is unchecked: B must be the body class of this handle's kind.
        return static_cast<B*>(Body);
    }
    // The body; throws 0xC0000020 when there is none.
    template <class B>
    B* Have() const {
        // Reading never makes a body, so a getter cannot quietly report first values for a
        // criterion that was never set.
        if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
        return static_cast<B*>(Body);
    }
};

// ---- Kind bodies ----------------------------------------------------------------------

#define VK_SEARCH_BODY(Name, Kind, Id)                               \
    VKCLASSID GetClassID() const override { return Id; }             \
    VkSearchBody* Clone() const override { return new Name(*this); } \
    Name() : VkSearchBody(Kind) {}                                   \
    Name(const Name& other);

// Like the other kind bodies, this one has a copy constructor of its own and Clone depends on it.
// A field added to a body must be copied there too, or clones will hold its first value instead of
// the source's.
class PVO_EXPORT VkSearchByAuthorBody : public VkSearchBody {
public:
    VK_SEARCH_BODY(VkSearchByAuthorBody, VKSEARCHTYPE_BY_AUTHOR, VKCLASSID_SEARCHBYAUTHORBODY)
    VkText AuthorNames;
    // Works as a yes/no value: when stored, any nonzero flag becomes one code and 0 another, so a
    // flag of 5 reads back as 1.
    std::int32_t MatchFlag = 1;
};

// Holds a date test on the document itself; the flag picks the creation date when nonzero and the
// revision date when 0.
class PVO_EXPORT VkSearchByDateBody : public VkSearchBody {
public:
    VK_SEARCH_BODY(VkSearchByDateBody, VKSEARCHTYPE_BY_DATE, VKCLASSID_SEARCHBYDATEBODY)
    std::int32_t CreationDateFlag = 1;
    // An index from 0 to 9 into the table of stored date codes. The range is not checked when it
    // is set, only when the query is written, where 10 or more is refused.
    std::uint32_t DateOperator = 0;
    VkDatetime FirstDate{VKDATETIME_MINIMUM};
    VkDatetime SecondDate{VKDATETIME_MINIMUM};
    // Stored as a double in the slot that number criteria use for their first number; every 32-bit
    // count fits a double exactly.
    std::int32_t DayCount = 0;
};

// The flag has the same yes/no meaning as for authors, and the text is stored whole as the
// record's value.
class PVO_EXPORT VkSearchByTextInFieldBody : public VkSearchBody {
public:
    VK_SEARCH_BODY(VkSearchByTextInFieldBody, VKSEARCHTYPE_BY_TEXT_IN_FIELD, VKCLASSID_SEARCHBYTEXTINFIELDBODY)
    std::int32_t MatchFlag = 1;
    VkString FieldName;
    VkString Text;
};

class PVO_EXPORT VkSearchByNumberInFieldBody : public VkSearchBody {
public:
    VK_SEARCH_BODY(VkSearchByNumberInFieldBody, VKSEARCHTYPE_BY_NUMBER_IN_FIELD, VKCLASSID_SEARCHBYNUMBERINFIELDBODY)
    VkString FieldName;
    // An index from 0 to 5 into the table of stored number codes; a larger one is refused when the
    // query is written.
    std::uint32_t NumberOperator = 0;
    double FirstNumber = 0;
    double SecondNumber = 0;
};

// Has the values of the by-date body, but tests a named field, so a field name takes the place of
// the creation flag.
class PVO_EXPORT VkSearchByDateInFieldBody : public VkSearchBody {
public:
    VK_SEARCH_BODY(VkSearchByDateInFieldBody, VKSEARCHTYPE_BY_DATE_IN_FIELD, VKCLASSID_SEARCHBYDATEINFIELDBODY)
    VkString FieldName;
    // Has the same 0 to 9 range and the same code table as the operator of the by-date body.
    std::uint32_t DateOperator = 0;
    VkDatetime FirstDate{VKDATETIME_MINIMUM};
    VkDatetime SecondDate{VKDATETIME_MINIMUM};
    std::int32_t DayCount = 0;
};

// The two texts are parallel lists, so adding, removing or sorting entries in one without the
// other gives fields the wrong values.
class PVO_EXPORT VkSearchByFieldsInFormBody : public VkSearchBody {
public:
    VK_SEARCH_BODY(VkSearchByFieldsInFormBody, VKSEARCHTYPE_BY_FIELDS_IN_FORM, VKCLASSID_SEARCHBYFIELDSINFORMBODY)
    VkString FormName;
    // Writing fails when one of these names is not a field of the form that the lookup reports.
    VkText FieldNames;
    VkText FieldValues;  // entry i belongs to field name i
};

// Only the name is kept here. The kind of the folder is asked from the lookup when the query is
// written, so writing this criterion without a lookup fails.
class PVO_EXPORT VkSearchInFolderBody : public VkSearchBody {
public:
    VK_SEARCH_BODY(VkSearchInFolderBody, VKSEARCHTYPE_IN_FOLDER, VKCLASSID_SEARCHINFOLDERBODY)
    VkString FolderName;
};

// An entry may have several parts separated by "|"; when written with a lookup, the first part is
// used to find the form's full title.
class PVO_EXPORT VkSearchByFormUsedBody : public VkSearchBody {
public:
    VK_SEARCH_BODY(VkSearchByFormUsedBody, VKSEARCHTYPE_BY_FORM_USED, VKCLASSID_SEARCHBYFORMUSEDBODY)
    VkText FormNames;
};

// The mode is stored as one of two flag bits, so any nonzero mode reads back as 1.
class PVO_EXPORT VkSearchByTextTermsBody : public VkSearchBody {
public:
    VK_SEARCH_BODY(VkSearchByTextTermsBody, VKSEARCHTYPE_BY_TEXT_TERMS, VKCLASSID_SEARCHBYTEXTTERMSBODY)
    std::int32_t TermMode = 0;
    // A stored record has ten term slots, so a query with an eleventh term here cannot be written.
    VkText Terms;
};

// Stored in the same record form as text terms, told apart by a flag bit and holding a single
// term.
class PVO_EXPORT VkSearchByPlainTextBody : public VkSearchBody {
public:
    VK_SEARCH_BODY(VkSearchByPlainTextBody, VKSEARCHTYPE_BY_PLAIN_TEXT, VKCLASSID_SEARCHBYPLAINTEXTBODY)
    VkString Text;
};

#undef VK_SEARCH_BODY

// ---- Kind handles -----------------------------------------------------------------------

#define VK_SEARCH_HANDLE(Name, Kind, Id, BodyClass)                                       \
    VKCLASSID GetClassID() const override { return Id; }                                  \
    explicit Name(const VkSearch& source) : VkSearchHandle(Kind) { ConvertFrom(source); } \
    BodyClass* GetSearchBody() const { return static_cast<BodyClass*>(Body); }

// Has no default constructor and no setters: the values come from the constructor or from a
// converted criterion.
class PVO_EXPORT VkSearchByAuthor : public VkSearchHandle {
public:
    // The converting constructor takes a general VkSearch. Given another VkSearchByAuthor,
    // overload resolution picks the implicit copy constructor instead, and ConvertFrom does not
    // run. The same holds for the other kind handles.
    VK_SEARCH_HANDLE(VkSearchByAuthor, VKSEARCHTYPE_BY_AUTHOR, VKCLASSID_SEARCHBYAUTHOR, VkSearchByAuthorBody)
    VkSearchByAuthor(const VkText& authorNames, std::int32_t matchFlag);
    VkText GetAuthorNames() const;
    std::int32_t GetMatchFlag() const { return Have<VkSearchByAuthorBody>()->MatchFlag; }
};

// A default-made handle has no body until a setter runs, and until then its getters throw and the
// criterion cannot be written.
class PVO_EXPORT VkSearchByDate : public VkSearchHandle {
public:
    VK_SEARCH_HANDLE(VkSearchByDate, VKSEARCHTYPE_BY_DATE, VKCLASSID_SEARCHBYDATE, VkSearchByDateBody)
    VkSearchByDate() : VkSearchHandle(VKSEARCHTYPE_BY_DATE) {}
    std::int32_t GetCreationDateFlag() const { return Have<VkSearchByDateBody>()->CreationDateFlag; }
    std::uint32_t GetDateOperator() const { return Have<VkSearchByDateBody>()->DateOperator; }
    VkDatetime GetFirstDate() const { return Have<VkSearchByDateBody>()->FirstDate; }
    VkDatetime GetSecondDate() const { return Have<VkSearchByDateBody>()->SecondDate; }
    std::int32_t GetDayCount() const { return Have<VkSearchByDateBody>()->DayCount; }
    // The comma operator stores the value and then yields 0, so the setters of these handles
    // report success whatever the value; ranges are tested later, on writing.
    VKSTATUS SetCreationDateFlag(std::int32_t v) { return Need<VkSearchByDateBody>()->CreationDateFlag = v, 0; }
    VKSTATUS SetDateOperator(std::uint32_t v) { return Need<VkSearchByDateBody>()->DateOperator = v, 0; }
    VKSTATUS SetFirstDate(const VkDatetime& v) { return Need<VkSearchByDateBody>()->FirstDate = v, 0; }
    VKSTATUS SetSecondDate(const VkDatetime& v) { return Need<VkSearchByDateBody>()->SecondDate = v, 0; }
    // Setters may run in any order. After SetDayCount(7) alone, the new body has DayCount 7,
    // CreationDateFlag 1 and DateOperator 0.
    VKSTATUS SetDayCount(std::int32_t v) { return Need<VkSearchByDateBody>()->DayCount = v, 0; }
};

// Starts without a body; setting just the text leaves an empty field name and a match flag of 1.
class PVO_EXPORT VkSearchByTextInField : public VkSearchHandle {
public:
    VK_SEARCH_HANDLE(VkSearchByTextInField, VKSEARCHTYPE_BY_TEXT_IN_FIELD, VKCLASSID_SEARCHBYTEXTINFIELD,
                     VkSearchByTextInFieldBody)
    VkSearchByTextInField() : VkSearchHandle(VKSEARCHTYPE_BY_TEXT_IN_FIELD) {}
    std::int32_t GetMatchFlag() const { return Have<VkSearchByTextInFieldBody>()->MatchFlag; }
    VkString GetFieldName() const { return Have<VkSearchByTextInFieldBody>()->FieldName; }
    VkString GetText() const { return Have<VkSearchByTextInFieldBody>()->Text; }
    VKSTATUS SetMatchFlag(std::int32_t v) { return Need<VkSearchByTextInFieldBody>()->MatchFlag = v, 0; }
    VKSTATUS SetFieldName(const VkString& v) { return Need<VkSearchByTextInFieldBody>()->FieldName = v, 0; }
    VKSTATUS SetText(const VkString& v) { return Need<VkSearchByTextInFieldBody>()->Text = v, 0; }
};

// Starts without a body; the first setter makes one with both numbers 0 and operator 0.
class PVO_EXPORT VkSearchByNumberInField : public VkSearchHandle {
public:
    VK_SEARCH_HANDLE(VkSearchByNumberInField, VKSEARCHTYPE_BY_NUMBER_IN_FIELD, VKCLASSID_SEARCHBYNUMBERINFIELD,
                     VkSearchByNumberInFieldBody)
    VkSearchByNumberInField() : VkSearchHandle(VKSEARCHTYPE_BY_NUMBER_IN_FIELD) {}
    VkString GetFieldName() const { return Have<VkSearchByNumberInFieldBody>()->FieldName; }
    std::uint32_t GetNumberOperator() const { return Have<VkSearchByNumberInFieldBody>()->NumberOperator; }
    double GetFirstNumber() const { return Have<VkSearchByNumberInFieldBody>()->FirstNumber; }
    double GetSecondNumber() const { return Have<VkSearchByNumberInFieldBody>()->SecondNumber; }
    VKSTATUS SetFieldName(const VkString& v) { return Need<VkSearchByNumberInFieldBody>()->FieldName = v, 0; }
    VKSTATUS SetNumberOperator(std::uint32_t v) { return Need<VkSearchByNumberInFieldBody>()->NumberOperator = v, 0; }
    VKSTATUS SetFirstNumber(double v) { return Need<VkSearchByNumberInFieldBody>()->FirstNumber = v, 0; }
    VKSTATUS SetSecondNumber(double v) { return Need<VkSearchByNumberInFieldBody>()->SecondNumber = v, 0; }
};

// Follows the by-date handle, with the field name set by the caller instead of being derived from
// a flag.
class PVO_EXPORT VkSearchByDateInField : public VkSearchHandle {
public:
    VK_SEARCH_HANDLE(VkSearchByDateInField, VKSEARCHTYPE_BY_DATE_IN_FIELD, VKCLASSID_SEARCHBYDATEINFIELD,
                     VkSearchByDateInFieldBody)
    VkSearchByDateInField() : VkSearchHandle(VKSEARCHTYPE_BY_DATE_IN_FIELD) {}
    VkString GetFieldName() const { return Have<VkSearchByDateInFieldBody>()->FieldName; }
    std::uint32_t GetDateOperator() const { return Have<VkSearchByDateInFieldBody>()->DateOperator; }
    VkDatetime GetFirstDate() const { return Have<VkSearchByDateInFieldBody>()->FirstDate; }
    VkDatetime GetSecondDate() const { return Have<VkSearchByDateInFieldBody>()->SecondDate; }
    std::int32_t GetDayCount() const { return Have<VkSearchByDateInFieldBody>()->DayCount; }
    VKSTATUS SetFieldName(const VkString& v) { return Need<VkSearchByDateInFieldBody>()->FieldName = v, 0; }
    VKSTATUS SetDateOperator(std::uint32_t v) { return Need<VkSearchByDateInFieldBody>()->DateOperator = v, 0; }
    VKSTATUS SetFirstDate(const VkDatetime& v) { return Need<VkSearchByDateInFieldBody>()->FirstDate = v, 0; }
    VKSTATUS SetSecondDate(const VkDatetime& v) { return Need<VkSearchByDateInFieldBody>()->SecondDate = v, 0; }
    VKSTATUS SetDayCount(std::int32_t v) { return Need<VkSearchByDateInFieldBody>()->DayCount = v, 0; }
};

// The names and values are given together at construction, entry by entry, since there is no
// setter to add a pair later.
class PVO_EXPORT VkSearchByFieldsInForm : public VkSearchHandle {
public:
    VK_SEARCH_HANDLE(VkSearchByFieldsInForm, VKSEARCHTYPE_BY_FIELDS_IN_FORM, VKCLASSID_SEARCHBYFIELDSINFORM,
                     VkSearchByFieldsInFormBody)
    VkSearchByFieldsInForm(const VkString& formName, const VkText& fieldNames, const VkText& fieldValues);
    VkString GetFormName() const { return Have<VkSearchByFieldsInFormBody>()->FormName; }
    VkText GetFieldNames() const;
    // The value of the named field: 0xC000001B without a name or output, 0xC0000003 for
    // a name the criterion does not hold.
    VKSTATUS GetFieldValue(const VkString& fieldName, VkString* value);
};

// Built from the name alone; whether such a folder exists is not found out until the query is
// written.
class PVO_EXPORT VkSearchInFolder : public VkSearchHandle {
public:
    VK_SEARCH_HANDLE(VkSearchInFolder, VKSEARCHTYPE_IN_FOLDER, VKCLASSID_SEARCHINFOLDER, VkSearchInFolderBody)
    explicit VkSearchInFolder(const VkString& folderName);
    VkString GetFolderName() const { return Have<VkSearchInFolderBody>()->FolderName; }
};

class PVO_EXPORT VkSearchByFormUsed : public VkSearchHandle {
public:
    VK_SEARCH_HANDLE(VkSearchByFormUsed, VKSEARCHTYPE_BY_FORM_USED, VKCLASSID_SEARCHBYFORMUSED, VkSearchByFormUsedBody)
    explicit VkSearchByFormUsed(const VkText& formNames);
    VkText GetFormNames() const;
};

// Takes mode and terms at construction; the ten-term limit shows up on writing.
class PVO_EXPORT VkSearchByTextTerms : public VkSearchHandle {
public:
    VK_SEARCH_HANDLE(VkSearchByTextTerms, VKSEARCHTYPE_BY_TEXT_TERMS, VKCLASSID_SEARCHBYTEXTTERMS,
                     VkSearchByTextTermsBody)
    VkSearchByTextTerms(std::int32_t termMode, const VkText& terms);
    std::int32_t GetTermMode() const { return Have<VkSearchByTextTermsBody>()->TermMode; }
    VkText GetTerms() const;
};

class PVO_EXPORT VkSearchByPlainText : public VkSearchHandle {
public:
    VK_SEARCH_HANDLE(VkSearchByPlainText, VKSEARCHTYPE_BY_PLAIN_TEXT, VKCLASSID_SEARCHBYPLAINTEXT,
                     VkSearchByPlainTextBody)
    explicit VkSearchByPlainText(const VkString& text);
    VkString GetText() const { return Have<VkSearchByPlainTextBody>()->Text; }
};

#undef VK_SEARCH_HANDLE

// ---- The list --------------------------------------------------------------------------

class PVO_EXPORT VkSearchesBody : public VkBody {
public:
    // A new list body holds no elements but already reports a capacity of 10.
    VkSearchesBody() = default;
    VKCLASSID GetClassID() const override { return VKCLASSID_SEARCHESBODY; }
    // Takes the other list's elements, sharing their criterion bodies.
    virtual VKSTATUS CopyFrom(const VkSearchesBody& other);
    VKSTATUS Append(const VkSearch& search);

    // Elements are stored as plain VkSearch values, so a kind handle is cut down to its base when
    // appended. The values survive because they are in the body.
    std::vector<VkSearch> Elements;
    // A count of the list's own, separate from the capacity() of the vector.
    std::uint32_t Capacity = 10;

private:
    void Grow(std::uint32_t n);
};

// A default-made list has no body at all, which callers must treat as an empty list.
class PVO_EXPORT VkSearches : public VkSmartPtr {
public:
    VkSearches() = default;
    // Copies get a body of their own holding the same criteria.
    VkSearches(const VkSearches& other);
    VkSearches& operator=(const VkSearches& other);
    VKCLASSID GetClassID() const override { return VKCLASSID_SEARCHES; }

    // Null while the list has no body, so test it before use, as VkWriteSearchQuery does in its
    // loop condition.
    VkSearchesBody* GetSearchesBody() const { return static_cast<VkSearchesBody*>(Body); }
    std::uint32_t GetCount() const;
    // Gives 0 without a body and 10 for a fresh one, so 0 tells that no body was made yet.
    std::uint32_t GetCapacity() const { return Body ? GetSearchesBody()->Capacity : 0; }
    // Shares the criterion's body; 0xC0000020 without body, 0xC000001D past the end.
    VkSearch operator[](std::uint32_t index) const;
    VKSTATUS Append(const VkSearch& search);
};
