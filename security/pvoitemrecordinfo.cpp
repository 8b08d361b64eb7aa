/*
 * Keeps an item's record-id text, id list and count in step: decoding goes from the text to the
 * other two, while removal changes the list first and then refreshes count and text. Colon lists
 * pass through to PvoAclItemInfo.
 */
#include "security/pvoitemrecordinfo.h"

#include "security/codec.h"
#include "security/pvoacltable.h"

bool PvoItemRecordInfo::DecodeRecordIds() {
    // Cleared before decoding, so malformed text leaves count 0 and no ids.
    m_recordCount = 0;
    m_recordIds.clear();
    const auto ids = pvosec::decodeRecordIds(m_recordIdText.str());
    if (!ids) return false;
    m_recordIds = *ids;
    m_recordCount = static_cast<std::int16_t>(ids->size());
    return true;
}

void PvoItemRecordInfo::EncodeRecordIds() { m_recordIdText = RzString(pvosec::encodeRecordIds(m_recordIds)); }

void PvoItemRecordInfo::RemoveRecId(std::int32_t recordId) {
    if (recordId == 0) return;  // 0 stands for "leave nothing out"
    for (auto it = m_recordIds.begin(); it != m_recordIds.end(); ++it) {
        if (*it != recordId) continue;
        // Only the first match goes: 17, 42, 17 without 17 becomes 42, 17. The erase invalidates
        // the iterator, hence the return below.
        m_recordIds.erase(it);
        m_recordCount = static_cast<std::int16_t>(m_recordIds.size());
        EncodeRecordIds();
        return;
    }
}

bool PvoItemRecordInfo::DecodeStrings(int count, const RzString& list, std::vector<RzString>& out) {
    return PvoAclItemInfo::DecodeStrings(count, list, out);
}

void PvoItemRecordInfo::EncodeStrings(const std::vector<RzString>& elements, RzString& list) {
    PvoAclItemInfo::EncodeStrings(elements, list);
}
