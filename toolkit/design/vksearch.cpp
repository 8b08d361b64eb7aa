/*
 * Keeps search conditions as values: each kind has a body with its settings and a handle that
 * fills and reads it, and a list collects such handles. Text lists are copied entry by entry on
 * their way into a body, out through the getters and between bodies, because a plain copy of a
 * text handle would share its entries. A condition converts only from a source of the same search
 * type, through a clone of that source's body. Copying the list builds a new list body at once,
 * instead of sharing one until a change.
 */
#include "toolkit/design/vksearch.h"

namespace {

// An independent list with the same entries (handles of a text share their body).
VkText copyText(const VkText& source) {
    VkText out;
    std::uint32_t n = source.GetCount();
    // The cast serves the indexing alone; the loop only reads the entries.
    VkText& from = const_cast<VkText&>(source);
    for (std::uint32_t i = 0; i < n; ++i) out.Append(from[i].GetText());
    return out;
}

}  // namespace

// ---- Bodies ---------------------------------------------------------------------------

VkSearchByAuthorBody::VkSearchByAuthorBody(const VkSearchByAuthorBody& o)
    : VkSearchBody(o.Type), AuthorNames(copyText(o.AuthorNames)), MatchFlag(o.MatchFlag) {}

// Only the type goes to the base constructor, so the copy does not take over the source's
// reference count. The members are listed by hand: one added to the class but not here would be
// left out of copies.
VkSearchByDateBody::VkSearchByDateBody(const VkSearchByDateBody& o)
    : VkSearchBody(o.Type),
      CreationDateFlag(o.CreationDateFlag),
      DateOperator(o.DateOperator),
      FirstDate(o.FirstDate),
      SecondDate(o.SecondDate),
      DayCount(o.DayCount) {}

VkSearchByTextInFieldBody::VkSearchByTextInFieldBody(const VkSearchByTextInFieldBody& o)
    : VkSearchBody(o.Type), MatchFlag(o.MatchFlag), FieldName(o.FieldName), Text(o.Text) {}

VkSearchByNumberInFieldBody::VkSearchByNumberInFieldBody(const VkSearchByNumberInFieldBody& o)
    : VkSearchBody(o.Type),
      FieldName(o.FieldName),
      NumberOperator(o.NumberOperator),
      FirstNumber(o.FirstNumber),
      SecondNumber(o.SecondNumber) {}

VkSearchByDateInFieldBody::VkSearchByDateInFieldBody(const VkSearchByDateInFieldBody& o)
    : VkSearchBody(o.Type),
      FieldName(o.FieldName),
      DateOperator(o.DateOperator),
      FirstDate(o.FirstDate),
      SecondDate(o.SecondDate),
      DayCount(o.DayCount) {}

// The names and values are paired by position, so both lists must be copied with their order kept.
VkSearchByFieldsInFormBody::VkSearchByFieldsInFormBody(const VkSearchByFieldsInFormBody& o)
    : VkSearchBody(o.Type),
      FormName(o.FormName),
      FieldNames(copyText(o.FieldNames)),
      FieldValues(copyText(o.FieldValues)) {}

VkSearchInFolderBody::VkSearchInFolderBody(const VkSearchInFolderBody& o)
    : VkSearchBody(o.Type), FolderName(o.FolderName) {}

VkSearchByFormUsedBody::VkSearchByFormUsedBody(const VkSearchByFormUsedBody& o)
    : VkSearchBody(o.Type), FormNames(copyText(o.FormNames)) {}

VkSearchByTextTermsBody::VkSearchByTextTermsBody(const VkSearchByTextTermsBody& o)
    : VkSearchBody(o.Type), TermMode(o.TermMode), Terms(copyText(o.Terms)) {}

VkSearchByPlainTextBody::VkSearchByPlainTextBody(const VkSearchByPlainTextBody& o)
    : VkSearchBody(o.Type), Text(o.Text) {}

// ---- Handles --------------------------------------------------------------------------

void VkSearchHandle::ConvertFrom(const VkSearch& source) {
    // The types are compared before anything changes, so a refused conversion leaves this handle
    // as it was.
    if (source.GetSearchType() != GetSearchType()) VkThrowStatus(VKERR_CONVERSION);
    // The clone keeps later changes to one search out of the other. A source without a body
    // changes nothing here.
    if (auto* body = static_cast<VkSearchBody*>(source.GetBody())) *static_cast<VkSmartPtr*>(this) = body->Clone();
}

VkSearchByAuthor::VkSearchByAuthor(const VkText& authorNames, std::int32_t matchFlag)
    : VkSearchHandle(VKSEARCHTYPE_BY_AUTHOR) {
    auto* b = Need<VkSearchByAuthorBody>();
    b->AuthorNames = copyText(authorNames);
    b->MatchFlag = matchFlag;
}

// Returns a separate list, so a caller that edits it does not alter the search.
VkText VkSearchByAuthor::GetAuthorNames() const { return copyText(Have<VkSearchByAuthorBody>()->AuthorNames); }

VkSearchByFieldsInForm::VkSearchByFieldsInForm(const VkString& formName, const VkText& fieldNames,
                                               const VkText& fieldValues)
    : VkSearchHandle(VKSEARCHTYPE_BY_FIELDS_IN_FORM) {
    auto* b = Need<VkSearchByFieldsInFormBody>();
    b->FormName = formName;
    b->FieldNames = copyText(fieldNames);
    b->FieldValues = copyText(fieldValues);
}

VkText VkSearchByFieldsInForm::GetFieldNames() const {
    return copyText(Have<VkSearchByFieldsInFormBody>()->FieldNames);
}

// Walks the names and answers with the value at the same position; of duplicate names the first
// wins. With names A, B, C and values x, y, asking for C succeeds with an empty text. A name not
// found leaves *value untouched.
VKSTATUS VkSearchByFieldsInForm::GetFieldValue(const VkString& fieldName, VkString* value) {
    auto* b = Need<VkSearchByFieldsInFormBody>();
    if (fieldName.GetByteCount() == 0 || !value) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint32_t n = b->FieldNames.GetCount();
    for (std::uint32_t i = 0; i < n; ++i) {
        if (VkStringCompare(b->FieldNames[i].GetText(), fieldName, 0) != 0) continue;
        *value = i < b->FieldValues.GetCount() ? b->FieldValues[i].GetText() : VkString::FromGMBCS("", 0);
        return 0;
    }
    return VkRaiseStatus(VKERR_NO_MATCH);
}

VkSearchInFolder::VkSearchInFolder(const VkString& folderName) : VkSearchHandle(VKSEARCHTYPE_IN_FOLDER) {
    Need<VkSearchInFolderBody>()->FolderName = folderName;
}

VkSearchByFormUsed::VkSearchByFormUsed(const VkText& formNames) : VkSearchHandle(VKSEARCHTYPE_BY_FORM_USED) {
    Need<VkSearchByFormUsedBody>()->FormNames = copyText(formNames);
}

VkText VkSearchByFormUsed::GetFormNames() const { return copyText(Have<VkSearchByFormUsedBody>()->FormNames); }

VkSearchByTextTerms::VkSearchByTextTerms(std::int32_t termMode, const VkText& terms)
    : VkSearchHandle(VKSEARCHTYPE_BY_TEXT_TERMS) {
    auto* b = Need<VkSearchByTextTermsBody>();
    b->TermMode = termMode;
    b->Terms = copyText(terms);
}

VkText VkSearchByTextTerms::GetTerms() const { return copyText(Have<VkSearchByTextTermsBody>()->Terms); }

VkSearchByPlainText::VkSearchByPlainText(const VkString& text) : VkSearchHandle(VKSEARCHTYPE_BY_PLAIN_TEXT) {
    Need<VkSearchByPlainTextBody>()->Text = text;
}

// ---- The list -------------------------------------------------------------------------

void VkSearchesBody::Grow(std::uint32_t n) {
    // Capacity grows in tens and always leaves spare room: with a capacity of 10, n = 10 changes
    // nothing, n = 11 gives 20 and n = 20 gives 30.
    if (n > Capacity) Capacity = (n / 10 + 1) * 10;
    Elements.reserve(Capacity);
}

VKSTATUS VkSearchesBody::CopyFrom(const VkSearchesBody& other) {
    if (other.GetClassID() != VKCLASSID_SEARCHESBODY) return VkRaiseStatus(VKERR_CONVERSION);
    // The old entries go first, so the source must be a different body; operator= sees to that by
    // copying into a new one.
    Elements.clear();
    // Starts again from 10, so the capacity follows the source's size and not what this list held
    // before.
    Capacity = 10;
    Grow(static_cast<std::uint32_t>(other.Elements.size()));
    Elements = other.Elements;
    return 0;
}

VKSTATUS VkSearchesBody::Append(const VkSearch& search) {
    Grow(static_cast<std::uint32_t>(Elements.size()) + 1);
    Elements.push_back(search);
    return 0;
}

VkSearches::VkSearches(const VkSearches& other) : VkSmartPtr() { *this = other; }

VkSearches& VkSearches::operator=(const VkSearches& other) {
    if (&other == this) return *this;
    // Fetched before the release: if both handles share a body, the reference held by other keeps
    // it alive for the copy.
    VkSearchesBody* from = other.GetSearchesBody();
    ReleaseBody();
    if (from) {
        // The handle takes the new body before it is filled, so a throw from the copy does not
        // leave it without an owner.
        auto* body = new VkSearchesBody;
        *static_cast<VkSmartPtr*>(this) = body;
        if (VKSTATUS s = body->CopyFrom(*from)) VkThrowStatus(s);
    }
    return *this;
}

std::uint32_t VkSearches::GetCount() const {
    // A list never appended to has no body, and asking for its count throws instead of giving 0.
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return static_cast<std::uint32_t>(GetSearchesBody()->Elements.size());
}

VkSearch VkSearches::operator[](std::uint32_t index) const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    const auto& e = GetSearchesBody()->Elements;
    if (index >= e.size()) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
    return e[index];
}

VKSTATUS VkSearches::Append(const VkSearch& search) {
    // The body is made at the first append, so a default-constructed list can be filled directly.
    if (!Body) *static_cast<VkSmartPtr*>(this) = new VkSearchesBody;
    return GetSearchesBody()->Append(search);
}
