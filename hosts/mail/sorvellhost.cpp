// Plays the mail add-in: reads one RFC 822 message, writes it and its
// attachments to temporary files, and hands them to File with the header
// values, as the add-in does for the mail a user wants filed.
#include <fcntl.h>
#include <gmime/gmime.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <csignal>
#include <thread>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mail/sorvell.h"
#include "platform/connector/rz.h"
#include "platform/cli.h"
#include "platform/process.h"
#include "platform/ui/ui.h"
#include "platform/xml/dom.h"
#include "repository/oxbycfg.h"
#include "trace/oxbytrace.h"

namespace {

// What a filing is asked for on the command line.
struct Request {
    std::string server, user, userName, userAddress;
    bool sending = false;
};

const std::vector<pvo::cli::Row<Request>>& rows() {
    using R = Request;
    using V = const std::string&;
    static const std::vector<pvo::cli::Row<R>> rows = {
        {"server", "NAME", 0, "repository data source (asked for when missing)", [](R& r, V v) { r.server = v; }},
        {"user", "NAME", 0, "repository user (asked for when missing)", [](R& r, V v) { r.user = v; }},
        {"sending", nullptr, 0, "the current user sends the message (From is the user)",
         [](R& r, V) { r.sending = true; }},
        {"user-name", "TEXT", 0, "the current user's display name (with --sending)", [](R& r, V v) { r.userName = v; }},
        {"user-address", "A", 0, "the current user's address (with --sending)", [](R& r, V v) { r.userAddress = v; }},
    };
    return rows;
}

void usage(std::FILE* to) {
    std::fprintf(to, "%s",
                 ("Usage: sorvellhost [options] MESSAGE.eml\n"
                  "Files one e-mail as records, as the mail add-in does: the message, the message\n"
                  "without its attachments and each attachment are written to temporary files and\n"
                  "handed to File with the sender, recipients, dates and subject of the message.\n"
                  "The filing mode is asked for when the message has attachments. Afterwards it\n"
                  "prints the items that were filed with their record ids, and removes its files.\n"
                  "Options:\n" +
                  pvo::cli::helpLines(rows(), 21) +
                  "The password is read from SORVELL_PASSWORD, never from the command line; without\n"
                  "it the logon prompt asks. Unattended runs answer the prompts from the file that\n"
                  "PVO_UI_ANSWERS names.\n"
                  "Exit status: 0 filed, 1 failed, 3 cancelled, 2 bad usage.\n")
                     .c_str());
}

std::string text(const char* s) { return s ? s : ""; }

// File takes UTF-8 only: bytes that no charset conversion could place are replaced.
std::string utf8(const std::string& s) {
    gchar* valid = g_utf8_make_valid(s.c_str(), static_cast<gssize>(s.size()));
    std::string out = text(valid);
    g_free(valid);
    return out;
}

// GLib's checks and conversions end at a NUL; a NUL in a header is kept here, so that it is
// replaced with a trace line like any character a record cannot hold.
bool isUtf8(const std::string& bytes) {
    for (std::size_t at = 0;;) {
        const std::size_t nul = bytes.find('\0', at), end = nul == std::string::npos ? bytes.size() : nul;
        if (!g_utf8_validate(bytes.data() + at, static_cast<gssize>(end - at), nullptr)) return false;
        if (nul == std::string::npos) return true;
        at = nul + 1;
    }
}

std::optional<std::string> converted(const std::string& bytes, const char* charset) {
    gsize written = 0;
    gchar* out =
        g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", charset, nullptr, &written, nullptr);
    if (!out) return std::nullopt;
    std::string text(out, written);
    g_free(out);
    return text;
}

// Header bytes outside encoded words: UTF-8 when they are that, else the Western charset that
// such mail is most often written in (as the parser is told for the other headers).
std::string plainHeaderText(const std::string& bytes) {
    if (isUtf8(bytes)) return bytes;
    return converted(bytes, "windows-1252").value_or(pvo::xml::makeValidUtf8(bytes));
}

std::string unfolded(const std::string& raw) {
    std::string out;
    for (char c : raw)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

std::string trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t"), last = s.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// One encoded word "=?charset?B|Q?text?=" starting at `at`; its end and its text in UTF-8.
bool encodedWord(const std::string& s, std::size_t at, std::size_t& end, std::string& decoded) {
    if (s.compare(at, 2, "=?") != 0) return false;
    const std::size_t q1 = s.find('?', at + 2);
    if (q1 == std::string::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?') return false;
    const std::size_t q3 = s.find('?', q1 + 3);
    if (q3 == std::string::npos || q3 + 1 >= s.size() || s[q3 + 1] != '=') return false;
    std::string charset = s.substr(at + 2, q1 - at - 2);
    charset = charset.substr(0, charset.find('*'));  // a language suffix
    const char encoding = static_cast<char>(std::toupper(static_cast<unsigned char>(s[q1 + 1])));
    const std::string text = s.substr(q1 + 3, q3 - q1 - 3);
    if (charset.empty() || text.find_first_of(" \t") != std::string::npos) return false;
    std::string bytes;
    if (encoding == 'B') {
        gsize length = 0;
        guchar* raw = g_base64_decode(text.c_str(), &length);
        bytes.assign(reinterpret_cast<const char*>(raw), length);
        g_free(raw);
    } else if (encoding == 'Q') {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '_') bytes += ' ';
            else if (text[i] == '=' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                     std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else bytes += text[i];
        }
    } else {
        return false;
    }
    decoded = converted(bytes, charset.c_str()).value_or(plainHeaderText(bytes));
    end = q3 + 2;
    return true;
}

// A header's text with every encoded word decoded; the blanks between two adjacent encoded
// words belong to neither and go. (GMime 3.2.13 drops the second of two adjacent base64 words
// when the first ends in "=", so the raw value is decoded here.)
std::string decodedHeader(const std::string& raw) {
    enum Kind { Word, Blanks, Plain };
    std::vector<std::pair<Kind, std::string>> tokens;
    const std::string line = unfolded(raw);
    for (std::size_t i = 0; i < line.size();) {
        std::size_t end = 0;
        std::string word;
        if (encodedWord(line, i, end, word)) {
            tokens.emplace_back(Word, word);
            i = end;
            continue;
        }
        const Kind kind = line[i] == ' ' || line[i] == '\t' ? Blanks : Plain;
        if (tokens.empty() || tokens.back().first != kind) tokens.emplace_back(kind, "");
        tokens.back().second += line[i++];
    }
    std::string out;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const auto& [kind, value] = tokens[t];
        const bool betweenWords = kind == Blanks && t > 0 && t + 1 < tokens.size() && tokens[t - 1].first == Word &&
                                  tokens[t + 1].first == Word;
        if (kind == Word) out += value;
        else if (!betweenWords) out += plainHeaderText(value);
    }
    return trimmed(out);
}

std::string rawHeader(GMimeObject* object, const char* name) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    GMimeHeader* header = headers ? g_mime_header_list_get_header(headers, name) : nullptr;
    return header ? text(g_mime_header_get_raw_value(header)) : "";
}

// One mailbox as the list shows it: its display name decoded, quoted when it holds what separates
// addresses, then the address.
std::string mailbox(const std::string& phrase, const std::string& comment, const std::string& address, bool angle) {
    const std::string addr = trimmed(address);
    std::string name = decodedHeader(trimmed(angle ? phrase : std::string()));
    if (name.empty()) name = decodedHeader(trimmed(comment));
    const std::string bare = angle ? addr : trimmed(phrase);
    if (name.empty()) return bare;
    if (name.find_first_of(",;<>@:\"()[]\\") != std::string::npos) {
        std::string quoted = "\"";
        for (char c : name) quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        name = quoted + "\"";
    }
    return bare.empty() ? name : name + " <" + bare + ">";
}

// An address header's mailboxes as "name <address>, ...". The display names go through the same
// decoder as the subject (GMime 3.2.13's drops words, see decodedHeader); groups give their members.
std::string addresses(const std::string& raw) {
    const std::string s = unfolded(raw);
    std::vector<std::string> out;
    std::string phrase, address, comment;
    bool angle = false, inAngle = false;
    auto flush = [&] {
        const std::string one = mailbox(phrase, comment, address, angle);
        if (!one.empty()) out.push_back(one);
        phrase.clear(), address.clear(), comment.clear();
        angle = false;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        std::string& into = inAngle ? address : phrase;
        if (c == '"') {
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                into += s[i];
            }
        } else if (c == '(') {
            int depth = 1;
            for (++i; i < s.size() && depth > 0; ++i) {
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                else if (s[i] == '(') ++depth;
                else if (s[i] == ')' && --depth == 0) break;
                comment += s[i];
            }
        } else if (c == '<' && !inAngle) {
            inAngle = angle = true;
        } else if (c == '>' && inAngle) {
            inAngle = false;
        } else if (!inAngle && (c == ',' || c == ';')) {
            flush();
        } else if (!inAngle && c == ':') {
            phrase.clear();  // a group's name: its members follow
        } else {
            into += c;
        }
    }
    flush();
    std::string joined;
    for (const std::string& one : out) joined += (joined.empty() ? "" : ", ") + one;
    return joined;
}

// Bytes of a "%XX" text (RFC 2231).
std::string percentDecoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A parameter of a structured header ("filename" of Content-Disposition, "name" of Content-Type),
// decoded: RFC 2231 (one value, or numbered pieces, each possibly %-encoded in the first piece's
// charset) before the plain value, which may hold RFC 2047 words as older mailers write them.
std::string parameter(const std::string& raw, const std::string& wanted) {
    const std::string s = unfolded(raw);
    std::vector<std::string> pieces;
    std::string piece;
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') quoted = !quoted;
        else if (s[i] == '\\' && quoted && i + 1 < s.size()) piece += s[i++];
        else if (s[i] == ';' && !quoted) {
            pieces.push_back(piece);
            piece.clear();
            continue;
        }
        piece += s[i];
    }
    pieces.push_back(piece);
    std::string plain, extended;
    bool havePlain = false, haveExtended = false;
    std::map<int, std::pair<bool, std::string>> numbered;  // piece number: (encoded, value)
    for (std::size_t p = 1; p < pieces.size(); ++p) {
        const std::size_t eq = pieces[p].find('=');
        if (eq == std::string::npos) continue;
        std::string key = trimmed(pieces[p].substr(0, eq)), value = trimmed(pieces[p].substr(eq + 1));
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            std::string inner;
            for (std::size_t i = 1; i + 1 < value.size(); ++i) {
                if (value[i] == '\\' && i + 2 < value.size()) ++i;
                inner += value[i];
            }
            value = inner;
        }
        if (key == wanted) {
            plain = value, havePlain = true;
        } else if (key == wanted + "*") {
            extended = value, haveExtended = true;
        } else if (key.rfind(wanted + "*", 0) == 0) {
            std::string number = key.substr(wanted.size() + 1);
            const bool encoded = !number.empty() && number.back() == '*';
            if (encoded) number.pop_back();
            if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
            numbered[std::stoi(number)] = {encoded, value};
        }
    }
    std::string charset, bytes;
    auto takeCharset = [&](std::string& value) {
        const std::size_t q1 = value.find('\''), q2 = q1 == std::string::npos ? q1 : value.find('\'', q1 + 1);
        if (q2 == std::string::npos) return;
        charset = value.substr(0, q1);
        value = value.substr(q2 + 1);
    };
    if (haveExtended) {
        takeCharset(extended);
        bytes = percentDecoded(extended);
    } else if (!numbered.empty()) {
        for (auto& [n, entry] : numbered) {
            if (n == 0 && entry.first) takeCharset(entry.second);
            bytes += entry.first ? percentDecoded(entry.second) : entry.second;
        }
    } else {
        return havePlain ? decodedHeader(plain) : "";
    }
    gchar* converted = charset.empty() ? nullptr
                                       : g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8",
                                                   charset.c_str(), nullptr, nullptr, nullptr);
    std::string out = converted ? converted : plainHeaderText(bytes);
    g_free(converted);
    return out;
}

// Now, as the repository stamps what it stores.
std::string repositoryNow() {
    GDateTime* now = g_date_time_new_now_local();
    gchar* s = g_date_time_format(now, "%Y-%m-%d-%H.%M.%S.%f");
    std::string out = text(s);
    g_free(s);
    g_date_time_unref(now);
    return out;
}

// The instant of a date in the installation's local time: the header's own zone is not the reader's.
std::string dateText(GDateTime* date) {
    if (!date) return "";
    GDateTime* local = g_date_time_to_local(date);
    gchar* s = g_date_time_format(local ? local : date, "%Y-%m-%d %H:%M:%S");
    std::string out = text(s);
    g_free(s);
    if (local) g_date_time_unref(local);
    return out;
}

bool writeObject(GMimeObject* object, const std::string& path, bool crlf) {
    GMimeStream* stream = g_mime_stream_fs_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600, nullptr);
    if (!stream) return false;
    GMimeFormatOptions* format = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(format, crlf ? GMIME_NEWLINE_FORMAT_DOS : GMIME_NEWLINE_FORMAT_UNIX);
    bool ok = g_mime_object_write_to_stream(object, format, stream) >= 0 && g_mime_stream_flush(stream) == 0;
    g_mime_format_options_free(format);
    g_object_unref(stream);
    return ok;
}

bool writeContent(GMimePart* part, const std::string& path) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return false;
    GMimeStream* stream = g_mime_stream_fs_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600, nullptr);
    if (!stream) return false;
    bool ok = g_mime_data_wrapper_write_to_stream(content, stream) >= 0 && g_mime_stream_flush(stream) == 0;
    g_object_unref(stream);
    return ok;
}

// The file's bytes as they are: the filed message is the file the user filed, read from the
// descriptor it was checked on.
bool copyFile(int from, const std::string& to) {
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) return false;
    bool ok = true;
    char buffer[65536];
    for (off_t at = 0; ok;) {
        const ssize_t got = ::pread(from, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t put = 0; ok && put < got;) {
            const ssize_t n = ::write(out, buffer + put, static_cast<std::size_t>(got - put));
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            put += n > 0 ? n : 0;
        }
        at += got;
    }
    return ::close(out) == 0 && ok;
}

// A part's file name as a mail client reads it: the disposition's "filename", else the type's
// "name" (older mailers name the file only there).
std::string partFileName(GMimeObject* part) {
    std::string name = parameter(rawHeader(part, "Content-Disposition"), "filename");
    if (name.empty()) name = parameter(rawHeader(part, "Content-Type"), "name");
    return name;
}

struct Attachment {
    GMimeObject* part;
    GMimeObject* parent;  // the multipart that holds it; null for the message's only part
};

bool markedAttachment(GMimeObject* part) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
    return disposition && g_mime_content_disposition_is_attachment(disposition);
}

// The parts a mail client lists as attachments: attached messages, every part with a file name
// (from either header) or marked attachment, and every part that is neither text nor the body.
// The body is the first text, with its alternatives and the parts it shows inline (an unnamed
// part of a related group); what an attached message holds stays inside it.
void collect(GMimeObject* object, GMimeObject* parent, bool inBody, std::vector<Attachment>& found) {
    if (GMIME_IS_MESSAGE_PART(object)) {
        found.push_back({object, parent});
        return;
    }
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        GMimeContentType* type = g_mime_object_get_content_type(object);
        const std::string subtype = text(type ? g_mime_content_type_get_media_subtype(type) : nullptr);
        const bool alternative = g_ascii_strcasecmp(subtype.c_str(), "alternative") == 0;
        const bool related = g_ascii_strcasecmp(subtype.c_str(), "related") == 0;
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            collect(g_mime_multipart_get_part(multipart, i), object, inBody || alternative || (related && i > 0),
                    found);
        return;
    }
    if (!GMIME_IS_PART(object)) return;
    if (markedAttachment(object) || !partFileName(object).empty()) {
        found.push_back({object, parent});
        return;
    }
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const bool textPart = type && g_ascii_strcasecmp(g_mime_content_type_get_media_type(type), "text") == 0;
    if (!textPart && !inBody) found.push_back({object, parent});
}

// The name the user knows an attachment by: its file name, or for an attached message its
// subject with ".eml".
std::string attachmentName(GMimeObject* part) {
    if (GMIME_IS_MESSAGE_PART(part)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        std::string subject = inner ? utf8(decodedHeader(rawHeader(GMIME_OBJECT(inner), "Subject"))) : "";
        return (subject.empty() ? "message" : subject) + ".eml";
    }
    return utf8(partFileName(part));
}

bool writeAttachment(GMimeObject* part, const std::string& path, bool crlf) {
    if (GMIME_IS_MESSAGE_PART(part)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        return inner && writeObject(GMIME_OBJECT(inner), path, crlf);
    }
    return writeContent(GMIME_PART(part), path);
}

// The file name an attachment is written under: the user's name with only what a path in the
// list cannot carry replaced ("/" and the list separator ";", control characters), cut to what a
// file name may hold. Each attachment has a folder of its own, so equal names do not meet.
std::string fileName(const std::string& name, std::size_t n) {
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        out += c == '/' || c == ';' || u < 0x20 || u == 0x7F ? '_' : c;
    }
    // The suffix tells the repository the content's type: it is kept.
    out = sorvell::cutKeepingSuffix(out, 200);
    if (out.empty() || out == "." || out == "..") out = "attachment-" + std::to_string(n);
    return out;
}

// The items that this filing stored (those that carry the subject and were made since it began),
// with their declared state, record ids and access list.
void printItems(const char* server, const char* user, const char* password, const std::string& subject,
                const std::string& since) {
    // The title as the items keep it: a long subject is cut.
    std::string title;
    for (char c : subject) title += c == '|' ? std::string("\xC2\xA6") : std::string(1, c);
    title = sorvell::itemValue(pvo::xml::xmlCharacters(title));  // as the filing carried it
    try {
        RzDatastoreJop ds;
        ds.connect(RzString(server), RzString(user), RzString(password), RzString(""));
        OxbycfgInfo_t config;
        if (GetOxbycfgInfo(&ds, config) != 0) return;
        const RzNVPair options[] = {RzNVPair("MAX_RESULTS", RzAny("0")),
                                    RzNVPair("RETRIEVE_OPTION", RzAny(RZ_RETRIEVE_ATTRIBUTES)), RzNVPair("End")};
        RzAny result = ds.evaluate(RzString("/" + config.Outlook.str()), RZ_QUERY_PATH, options);
        rzCollection& list = result.asCollection();
        std::printf("Repository items (id, name, declared, record ids, access list):\n");
        for (std::int32_t i = 1; i <= list.count(); ++i) {
            auto* ddo = static_cast<RzDDO*>(list.elementAt(i));
            auto value = [ddo](const char* name) {
                std::int16_t id = ddo->dataId(RzString(name));
                if (id == 0) return std::string();
                RzAny v = ddo->getData(id);
                return v.isNull() ? std::string() : v.asString().str();
            };
            if (value("FlPlnCmpntTtl") != title) continue;
            std::int16_t created = ddo->propertyId(RzString("RZSYS.CREATED"));
            // Time stamps of one fixed width, "YYYY-MM-DD-hh.mm.ss.ffffff": their text order is their order.
            if (created > 0 && ddo->getProperty(created).asTimestamp().asString().str() < since) continue;
            std::int16_t acl = ddo->propertyId(RzString("SYSROOTATTRS.ACLCODE"));
            std::string aclName = acl > 0 ? ddo->getProperty(acl).asString().str() : "";
            std::printf("  %s\t%s\t%s\t%s\t%s\n", ddo->pidString().c_str(), value("FlPlnCmpntNm").c_str(),
                        value("Wendra").c_str(), value("WendraID").c_str(), aclName.c_str());
        }
    } catch (const RzException& e) {
        std::printf("The filed items cannot be listed: %s\n", e.text().c_str());
    }
}

// Where the mail's files are written: TMPDIR, as Linux programs take it, else /tmp.
std::string temporaryRoot() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// The folders of this program are named for their process ("sorvellhost-<pid>-XXXXXX"): the
// user's own whose process no longer runs were left by a filing that was killed.
void removeLeftFolders(const std::string& root) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        const std::string name = entry.path().filename().string(), prefix = "sorvellhost-";
        if (name.rfind(prefix, 0) != 0) continue;
        const std::size_t dash = name.find('-', prefix.size());
        const std::string pid = name.substr(prefix.size(), dash == std::string::npos ? 0 : dash - prefix.size());
        if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (::kill(static_cast<pid_t>(std::stol(pid)), 0) == 0 || errno != ESRCH) continue;
        std::error_code removed;
        std::filesystem::remove_all(entry.path(), removed);
    }
}

// The stop signal that ends the program once the filing has undone what it made, 0 while none.
std::atomic<int> g_stopSignal{0};

// The folder of the mail's files once it is made; a stop removes it.
std::mutex g_dirLock;
std::string g_dir;

void setFolder(const std::string& dir) {
    std::lock_guard<std::mutex> hold(g_dirLock);
    g_dir = dir;
}

// Removes the mail's files and ends the program as the signal ends it.
[[noreturn]] void endByStop(int sig) {
    {
        std::lock_guard<std::mutex> hold(g_dirLock);
        std::error_code ec;
        if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
    }
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

// A stop asked for (SIGTERM, SIGINT, SIGHUP) undoes the filing as a failure does: the filing
// stops at its next step and undoes what it made, and the program then ends as the signal ends
// it (the main thread does, once File returns). A filing that has made nothing yet ends at once,
// wherever the program waits (a message on a stalled share). A later stop does not cut the undo
// short, which would leave a half-filing with no line of what stays: it only ends the call the
// undo waits on, and what stays is journalled as left; only a kill leaves a half-filing, which
// the journal marks.
void endOnStop(const sigset_t& stops) {
    std::thread([stops] {
        int sig = 0;
        if (sigwait(&stops, &sig) != 0) return;
        g_stopSignal = sig;
        if (sorvell::stopFiling()) {
            std::fprintf(stderr, "sorvellhost: stopping: undoing what the filing made\n");
            for (int again = 0; sigwait(&stops, &again) == 0;) {
                sorvell::stopFiling();
                std::fprintf(stderr,
                             "sorvellhost: still undoing what the filing made, without waiting on the "
                             "records server; the journal keeps what stays\n");
            }
            return;
        } else if (sorvell::filed()) {
            std::fprintf(stderr, "sorvellhost: stopping: the mail was filed before the stop and stays filed\n");
        }
        endByStop(sig);
    }).detach();
}

// The message file, opened without waiting (a FIFO or a device would block the open) and only
// when it is a regular file; -1 when not, which has been said.
int openMessage(const std::string& message) {
    const int fd = ::open(message.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "sorvellhost: cannot open %s: %s\n", message.c_str(), std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "sorvellhost: %s is not a regular file\n", message.c_str());
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The message's bytes when its header holds a NUL, at which the parser's header values would
// end: there each NUL stands as U+0001, which goes on to the record as U+FFFD as a NUL does.
std::optional<std::string> headerNulsMarked(int fd) {
    std::string bytes;
    std::size_t end = std::string::npos;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        at += got;
        if (end == std::string::npos) {
            end = std::min(bytes.find("\n\n"), bytes.find("\n\r\n"));
            if (end != std::string::npos && bytes.find('\0') > end) return std::nullopt;
        }
    }
    end = std::min(end, bytes.size());
    if (bytes.find('\0') >= end) return std::nullopt;
    std::replace(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end), '\0', '\x01');
    return bytes;
}

// The message parsed from its file; null when it is none, which has been said.
GMimeMessage* parseMessage(int fd, const std::string& message) {
    const std::optional<std::string> marked = headerNulsMarked(fd);
    const int own = marked ? -1 : ::dup(fd);
    GMimeStream* in = marked    ? g_mime_stream_mem_new_with_buffer(marked->data(), marked->size())
                      : own < 0 ? nullptr
                                : g_mime_stream_fs_new(own);
    if (!in) {
        std::fprintf(stderr, "sorvellhost: cannot read %s\n", message.c_str());
        return nullptr;
    }
    GMimeParser* parser = g_mime_parser_new_with_stream(in);
    // Header text in raw 8-bit bytes is read as UTF-8 when it is that, else as the Western
    // charset that such mail is most often written in.
    GMimeParserOptions* options = g_mime_parser_options_new();
    const char* charsets[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(options, charsets);
    GMimeMessage* mail = g_mime_parser_construct_message(parser, options);
    g_mime_parser_options_free(options);
    g_object_unref(parser);
    g_object_unref(in);
    if (!mail) std::fprintf(stderr, "sorvellhost: %s is no RFC 822 message\n", message.c_str());
    return mail;
}

// The files File is given: the whole message, the message without its attachments and each
// attachment, in `dir`. The attachments' paths come back in `list`, their count in `count`.
bool writeMailFiles(int fd, GMimeMessage* mail, const std::string& dir, std::string& list, int& count) {
    // The mail's own line ends, for what is written anew.
    std::string head(256, '\0');
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::size_t firstEnd = head.find('\n');
    const bool crlf = firstEnd != std::string::npos && firstEnd > 0 && head[firstEnd - 1] == '\r';
    std::vector<Attachment> found;
    collect(g_mime_message_get_mime_part(mail), nullptr, false, found);
    bool written = copyFile(fd, dir + "/message.eml");
    for (std::size_t n = 0; written && n < found.size(); ++n) {
        const std::string folder = dir + "/" + std::to_string(n + 1);
        const std::string path = folder + "/" + fileName(attachmentName(found[n].part), n + 1);
        written = ::mkdir(folder.c_str(), 0700) == 0 && writeAttachment(found[n].part, path, crlf);
        list += (list.empty() ? "" : ";") + path;
    }
    // The message without its attachments: the same message with the attachment parts taken
    // out; a message that is one attachment keeps an empty body.
    for (const Attachment& a : found) {
        if (a.parent && GMIME_IS_MULTIPART(a.parent)) {
            g_mime_multipart_remove(GMIME_MULTIPART(a.parent), a.part);
        } else if (!a.parent) {
            GMimeTextPart* empty = g_mime_text_part_new_with_subtype("plain");
            g_mime_text_part_set_text(empty, "");
            g_mime_message_set_mime_part(mail, GMIME_OBJECT(empty));
            g_object_unref(empty);
        }
    }
    count = static_cast<int>(found.size());
    return written && writeObject(GMIME_OBJECT(mail), dir + "/message-only.eml", crlf);
}

// Hands the written mail to File with its header values and says the outcome; the exit code.
int fileMail(GMimeMessage* mail, Request& request, const std::string& dir, std::string& list, int count) {
    std::string whole = dir + "/message.eml", bare = dir + "/message-only.eml";
    // File takes C strings, which end at a NUL: each character a record cannot hold, NUL too, is
    // replaced here (and so never reaches the terminal or the trace raw), and the trace says so.
    auto recordValue = [](const std::string& value, const char* what) {
        std::size_t replaced = 0;
        std::string out = pvo::xml::xmlCharacters(value, &replaced);
        if (replaced > 0)
            OxbyOutputTrace(0, "sorvellhost", "main",
                            "the %s held %d character(s) a record cannot hold, each replaced by U+FFFD", what,
                            static_cast<int>(replaced));
        return out;
    };
    std::string from = recordValue(addresses(rawHeader(GMIME_OBJECT(mail), "From")), "sender");
    std::string to = recordValue(addresses(rawHeader(GMIME_OBJECT(mail), "To")), "To");
    std::string cc = recordValue(addresses(rawHeader(GMIME_OBJECT(mail), "Cc")), "Cc");
    std::string sent = dateText(g_mime_message_get_date(mail));
    std::string subject = recordValue(decodedHeader(rawHeader(GMIME_OBJECT(mail), "Subject")), "subject");
    // The add-in gives the time the message arrived; a message file keeps only its date.
    std::string received = sent;
    std::string password = text(std::getenv("SORVELL_PASSWORD"));
    char* s = request.server.empty() ? nullptr : request.server.data();
    char* u = request.user.empty() ? nullptr : request.user.data();
    char* p = password.empty() ? nullptr : password.data();
    std::printf("Filing \"%s\" from %s with %d attachment(s)\n", subject.c_str(), from.c_str(), count);
    std::fflush(stdout);
    const std::string began = repositoryNow();
    int result =
        File(request.sending, request.userName.data(), request.userAddress.data(), from.data(), sent.data(), to.data(),
             cc.data(), received.data(), subject.data(), whole.data(), bare.data(), list.data(), count, &s, &u, &p);
    if (const int sig = g_stopSignal.load()) endByStop(sig);
    const char* outcome = result == 0 ? "filed" : result == -2 ? "cancelled" : "failed";
    std::printf("File returned %d (%s)\n", result, outcome);
    // One line in the trace log at any level, so that even the default level keeps each
    // filing's outcome; higher levels add the steps and the failures' details.
    OxbyOutputTrace(0, "sorvellhost", "main", "\"%s\" from %s: %s (File returned %d)", subject.c_str(), from.c_str(),
                    outcome, result);
    if (result != 0 && result != -2)
        std::fprintf(stderr,
                     "sorvellhost: the filing failed; PVO_TRACE_LEVEL=1 writes the failures' details to "
                     "the trace log\n");
    if (result == 0 && s && u && p) printItems(s, u, p, subject, began);
    return result == 0 ? 0 : result == -2 ? 3 : 1;
}

// The mail's files in a folder of their own, filed; the folder is removed on every path.
int fileMessage(int fd, Request& request, const std::string& message) {
    g_mime_init();
    GMimeMessage* mail = parseMessage(fd, message);
    if (!mail) return 1;
    const std::string temporary = temporaryRoot();
    std::string tmpl = temporary + "/sorvellhost-" + std::to_string(::getpid()) + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "sorvellhost: cannot make a temporary folder in %s\n", temporary.c_str());
        g_object_unref(mail);
        return 1;
    }
    const std::string dir = tmpl;
    setFolder(dir);
    int rc = 1;
    std::string list;
    int count = 0;
    if (!writeMailFiles(fd, mail, dir, list, count))
        std::fprintf(stderr, "sorvellhost: cannot write the message files into %s\n", dir.c_str());
    else rc = fileMail(mail, request, dir, list, count);
    g_object_unref(mail);
    std::lock_guard<std::mutex> hold(g_dirLock);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    g_dir.clear();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    pvo::process::keepOutOfCoreDumps();  // it holds passwords
    pvo::cli::Line line;
    if (!pvo::cli::parse("sorvellhost", argc, argv, pvo::cli::optionsOf(rows()), line)) return 2;
    if (pvo::cli::answered(line, "sorvellhost", [] { usage(stdout); })) return 0;
    if (line.operands.size() != 1)
        return pvo::cli::usageError("sorvellhost", line.operands.empty() ? "no message given" : "give one message");
    Request request;
    if (std::string error = pvo::cli::takeGiven(rows(), line, request); !error.empty())
        return pvo::cli::usageError("sorvellhost", error);
    // Every thread started from here on leaves the stop signals to the one that ends the program,
    // which runs before anything can wait.
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, sig);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    endOnStop(stops);
    removeLeftFolders(temporaryRoot());
    // What the first dialog and the record's profile start with is made ready beside the
    // filing, which waits for the engine for most of its first part.
    std::jthread early([] {
        pvo::ui::readFontConfiguration();
        pvo::xml::startParser();
    });
    const int fd = openMessage(line.operands[0]);
    if (fd < 0) return 1;
    const int rc = fileMessage(fd, request, line.operands[0]);
    ::close(fd);
    return rc;
}
