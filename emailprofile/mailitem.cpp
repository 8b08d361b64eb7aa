/*
 * Turns a mail file into a mail item of plain stored values, with GMime doing the parsing.
 * loadMailFile reads the whole file into memory, rewrites NULs in the header part before the
 * parser sees them, then copies sender, recipients, subject and dates out of the parsed message
 * and releases it. The text and time accessors read through need, so a date the message lacks
 * shows up as MailUnreadable when it is asked for, not while loading. Absent names and lists
 * become empty texts instead and read normally.
 */
#include "emailprofile/mailitem.h"

#include <fcntl.h>
#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/base64/base64.h"

namespace mabrick {

// With the destructors out of line, the virtual tables and type information of the three
// interfaces are emitted here alone, not in each file that includes the header.
AddressEntry::~AddressEntry() = default;
Recipient::~Recipient() = default;
MailItem::~MailItem() = default;

namespace {

// Keeps unset apart from empty: an empty text is returned as it is, and only an unset optional
// throws, with what naming the member in the message.
template <class T>
T need(const std::optional<T>& v, const char* what) {
    if (!v) throw MailUnreadable(std::string("the mail item's ") + what + " cannot be read");
    return *v;
}

// GMime gives a null pointer for a name or header that is absent, and a std::string must not be
// built from null.
std::string text(const char* s) { return s != nullptr ? s : ""; }

// An encoded word's NUL comes out of the parser's decoder as '?', which no one could tell from a
// real one. In a charset where a zero byte is a NUL, it goes in as U+0001, which the form
// replaces by U+FFFD with a trace line as it does a NUL.
void markEncodedNuls(std::string& head) {
    // An encoded word reads =?charset?encoding?text?=. In =?utf-8?Q?a=00b?= at is 0, q1 is 7, the
    // encoding letter stands at 8, the text starts at 10 and q3 is 15. Whatever does not fit this
    // shape is passed over and the search resumes two characters on.
    for (std::size_t at = head.find("=?"); at != std::string::npos; at = head.find("=?", at + 2)) {
        const std::size_t q1 = head.find('?', at + 2);
        if (q1 == std::string::npos || q1 + 2 >= head.size() || head[q1 + 2] != '?') continue;
        const std::size_t q3 = head.find('?', q1 + 3);
        if (q3 == std::string::npos || q3 + 1 >= head.size() || head[q3 + 1] != '=') continue;
        std::string charset = head.substr(at + 2, q1 - at - 2);
        std::transform(charset.begin(), charset.end(), charset.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        // Prefixes are compared, so windows-1252 and a charset with a language suffix such as
        // utf-8*en match too. UTF-16 stays out: there a zero byte is half of an ordinary
        // character, and changing it would corrupt the text.
        const bool zeroIsNul = charset.rfind("utf-8", 0) == 0 || charset.rfind("us-ascii", 0) == 0 ||
                               charset.rfind("iso-8859", 0) == 0 || charset.rfind("windows-125", 0) == 0;
        if (!zeroIsNul) continue;
        const char encoding = static_cast<char>(std::toupper(static_cast<unsigned char>(head[q1 + 1])));
        std::string word = head.substr(q1 + 3, q3 - q1 - 3);
        if (encoding == 'Q') {
            // Only the last digit changes, =00 to =01, so a Q word keeps its length.
            for (std::size_t nul = word.find("=00"); nul != std::string::npos; nul = word.find("=00", nul + 3))
                word[nul + 2] = '1';
        } else if (encoding == 'B') {
            std::vector<std::uint8_t> bytes;
            // A word that does not decode, or holds no zero byte, stays exactly as it was.
            if (!pvo::base64::decode(word, bytes) || std::find(bytes.begin(), bytes.end(), 0) == bytes.end()) continue;
            std::replace(bytes.begin(), bytes.end(), std::uint8_t{0}, std::uint8_t{1});
            word = pvo::base64::encode(bytes.data(), bytes.size());
        } else {
            continue;
        }
        head.replace(q1 + 3, q3 - q1 - 3, word);
        // Re-encoding can change the length, so the position is worked out from the new word: at
        // lands on the closing ?= and the loop's step of two passes it.
        at = q1 + 3 + word.size();
    }
}

// What the mail client shows for an address: its name, else the address.
std::string display(InternetAddress* a) {
    std::string name = text(internet_address_get_name(a));
    if (!name.empty()) return name;
    if (INTERNET_ADDRESS_IS_MAILBOX(a)) return text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
    return {};
}

// Recursive, so a group inside a group keeps its own members. A group has no address of its own
// and gets an empty text, which reads normally where an unset one would throw.
std::shared_ptr<StoredAddressEntry> entryOf(InternetAddress* a) {
    auto e = std::make_shared<StoredAddressEntry>();
    e->name = display(a);
    if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
        e->address = text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
        e->members.emplace();  // a mailbox's entry has an empty member collection
    } else {
        e->address = "";
        std::vector<std::shared_ptr<AddressEntry>> members;
        InternetAddressList* list = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a));
        for (int i = 0; list != nullptr && i < internet_address_list_length(list); ++i)
            members.push_back(entryOf(internet_address_list_get_address(list, i)));
        e->members = std::move(members);
    }
    return e;
}

// The recipients are appended, so their order in the item follows the order of the calls.
// Addresses shown as A and B give the text "A; B". A null or empty list adds no recipient but
// still sets the text to empty, so reading it does not throw.
void addList(StoredMailItem& item, std::optional<std::string>& shown, InternetAddressList* list, int type) {
    std::string joined;
    for (int i = 0; list != nullptr && i < internet_address_list_length(list); ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        joined += (joined.empty() ? "" : "; ") + display(a);
        auto r = std::make_shared<StoredRecipient>();
        r->type = type;
        r->name = display(a);
        r->address = INTERNET_ADDRESS_IS_MAILBOX(a)
                         ? text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))
                         : std::string();
        r->entry = entryOf(a);
        item.recipients.push_back(r);
    }
    shown = joined;
}

// Does not release the GDateTime; that stays with the caller, if it owns it.
std::optional<std::time_t> timeOf(GDateTime* d) {
    if (d == nullptr) return std::nullopt;
    return static_cast<std::time_t>(g_date_time_to_unix(d));
}

// The date after the last ";" of the first (newest) Received header.
std::optional<std::time_t> received(GMimeMessage* mail) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(mail));
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(h), "Received") != 0) continue;
        std::string value = text(g_mime_header_get_value(h));
        auto semi = value.rfind(';');
        // Only the newest Received header counts: if it has no semicolon, or its date does not
        // decode, the result is unset and older headers are not tried.
        if (semi == std::string::npos) return std::nullopt;
        GDateTime* d = g_mime_utils_header_decode_date(value.substr(semi + 1).c_str());
        auto t = timeOf(d);
        // The decoder hands over a new reference, unlike the message's own date, which is
        // borrowed.
        if (d != nullptr) g_date_time_unref(d);
        return t;
    }
    return std::nullopt;
}

}  // namespace

std::string StoredAddressEntry::Name() const { return need(name, "address entry name"); }
std::string StoredAddressEntry::Address() const { return need(address, "address entry address"); }
std::string StoredRecipient::Name() const { return need(name, "recipient name"); }
std::string StoredRecipient::Address() const { return need(address, "recipient address"); }

std::string StoredMailItem::SenderName() const { return need(senderName, "sender name"); }
std::shared_ptr<Recipient> StoredMailItem::CurrentUser() const {
    // This member has no optional around it, so a null pointer stands for unset.
    if (!currentUser) throw MailUnreadable("the mail item's session has no current user");
    return currentUser;
}
std::string StoredMailItem::To() const { return need(to, "To"); }
std::string StoredMailItem::CC() const { return need(cc, "CC"); }
std::string StoredMailItem::BCC() const { return need(bcc, "BCC"); }
std::string StoredMailItem::Subject() const { return need(subject, "subject"); }
std::time_t StoredMailItem::SentOn() const { return need(sentOn, "sent time"); }
std::time_t StoredMailItem::ReceivedTime() const { return need(receivedTime, "received time"); }

std::shared_ptr<StoredMailItem> loadMailFile(const std::string& path, const std::string& userName,
                                             const std::string& userAddress) {
    // The initialiser of a static runs once even when several threads load files, so GMime is set
    // up before its first use here and not again.
    static const bool started = (g_mime_init(), true);
    (void)started;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open the mail file " + path);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The parser ends a header value at a NUL: in the headers each one stands as U+0001, which
    // the form replaces by U+FFFD with a trace line as it does a NUL, so the value is not cut.
    std::size_t end = bytes.find("\r\n\r\n");
    // find returns npos, the largest value, for a separator that is absent, so the minimum picks
    // the blank line that comes first, with CRLF or bare LF. Without a blank line the whole file
    // counts as headers.
    end = std::min(end, bytes.find("\n\n"));
    if (end == std::string::npos) end = bytes.size();
    std::replace(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end), '\0', '\x01');
    std::string head = bytes.substr(0, end);
    markEncodedNuls(head);
    // The marked head may differ in length, so the old range of end bytes is replaced as a whole
    // and the body follows unchanged.
    bytes.replace(0, end, head);
    GMimeStream* in = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(in);
    GMimeMessage* mail = g_mime_parser_construct_message(parser, nullptr);
    // Released before the null check, so neither object leaks when no message comes out.
    g_object_unref(parser);
    g_object_unref(in);
    if (mail == nullptr) throw std::runtime_error(path + " is not a mail message");

    auto item = std::make_shared<StoredMailItem>();
    InternetAddressList* from = g_mime_message_get_from(mail);
    item->senderName = from != nullptr && internet_address_list_length(from) > 0
                           ? display(internet_address_list_get_address(from, 0))
                           : std::string();
    auto user = std::make_shared<StoredRecipient>();
    user->name = userName;
    user->address = userAddress;
    item->currentUser = user;
    // SetMailValues later selects recipients by these type numbers.
    addList(*item, item->to, g_mime_message_get_addresses(mail, GMIME_ADDRESS_TYPE_TO), 1);
    addList(*item, item->cc, g_mime_message_get_addresses(mail, GMIME_ADDRESS_TYPE_CC), 2);
    addList(*item, item->bcc, g_mime_message_get_addresses(mail, GMIME_ADDRESS_TYPE_BCC), 3);
    item->subject = text(g_mime_message_get_subject(mail));
    item->sentOn = timeOf(g_mime_message_get_date(mail));
    item->receivedTime = received(mail);
    // Without a usable Date this stays unset too, and ReceivedTime throws.
    if (!item->receivedTime) item->receivedTime = item->sentOn;
    // The address lists, subject and date are borrowed from the message, so it may go only after
    // they are copied.
    g_object_unref(mail);
    return item;
}

}  // namespace mabrick
