// Plays the mail add-in: reads one RFC 822 message, writes it and its
// attachments to temporary files, and hands them to File with the header
// values, as the add-in does for the mail a user wants filed.
#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mail/sorvell.h"
#include "platform/connector/rz.h"
#include "platform/cli.h"
#include "platform/xml/dom.h"
#include "repository/oxbycfg.h"
#include "trace/oxbytrace.h"

namespace {

void usage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: sorvellhost [options] MESSAGE.eml\n"
                 "Files one e-mail as records, as the mail add-in does: the message, the message\n"
                 "without its attachments and each attachment are written to temporary files and\n"
                 "handed to File with the sender, recipients, dates and subject of the message.\n"
                 "The filing mode is asked for when the message has attachments. Afterwards it\n"
                 "prints the items that were filed with their record ids, and removes its files.\n"
                 "Options:\n"
                 "  --server NAME      repository data source (asked for when missing)\n"
                 "  --user NAME        repository user (asked for when missing)\n"
                 "  --sending          the current user sends the message (From is the user)\n"
                 "  --user-name TEXT   the current user's display name (with --sending)\n"
                 "  --user-address A   the current user's address (with --sending)\n"
                 "The password is read from SORVELL_PASSWORD, never from the command line; without\n"
                 "it the logon prompt asks. Unattended runs answer the prompts from the file that\n"
                 "PVO_UI_ANSWERS names.\n"
                 "Exit status: 0 filed, 1 failed, 3 cancelled, 2 bad usage.\n");
}

std::string text(const char* s) { return s ? s : ""; }

// File takes UTF-8 only: bytes that no charset conversion could place are replaced.
std::string utf8(const std::string& s) {
    gchar* valid = g_utf8_make_valid(s.c_str(), static_cast<gssize>(s.size()));
    std::string out = text(valid);
    g_free(valid);
    return out;
}

// Header bytes outside encoded words: UTF-8 when they are that, else the Western charset that
// such mail is most often written in (as the parser is told for the other headers).
std::string plainHeaderText(const std::string& bytes) {
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
    gchar* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "windows-1252", nullptr,
                                 nullptr, nullptr);
    std::string out = converted ? converted : utf8(bytes);
    g_free(converted);
    return out;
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
    gchar* converted =
        g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", charset.c_str(), nullptr, nullptr, nullptr);
    decoded = converted ? converted : plainHeaderText(bytes);
    g_free(converted);
    end = q3 + 2;
    return true;
}

// A header's text with every encoded word decoded; the blanks between two adjacent encoded
// words belong to neither and go. (GMime 3.2.13 drops the second of two adjacent base64 words
// when the first ends in "=", so the raw value is decoded here.)
std::string decodedHeader(const std::string& raw) {
    enum Kind { Word, Blanks, Plain };
    std::vector<std::pair<Kind, std::string>> tokens;
    std::string unfolded;
    for (char c : raw)
        if (c != '\r' && c != '\n') unfolded += c;
    for (std::size_t i = 0; i < unfolded.size();) {
        std::size_t end = 0;
        std::string word;
        if (encodedWord(unfolded, i, end, word)) {
            tokens.emplace_back(Word, word);
            i = end;
            continue;
        }
        const Kind kind = unfolded[i] == ' ' || unfolded[i] == '\t' ? Blanks : Plain;
        if (tokens.empty() || tokens.back().first != kind) tokens.emplace_back(kind, "");
        tokens.back().second += unfolded[i++];
    }
    std::string out;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const auto& [kind, value] = tokens[t];
        const bool betweenWords = kind == Blanks && t > 0 && t + 1 < tokens.size() && tokens[t - 1].first == Word &&
                                  tokens[t + 1].first == Word;
        if (kind == Word) out += value;
        else if (!betweenWords) out += plainHeaderText(value);
    }
    const std::size_t first = out.find_first_not_of(" \t"), last = out.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

std::string rawHeader(GMimeObject* object, const char* name) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    GMimeHeader* header = headers ? g_mime_header_list_get_header(headers, name) : nullptr;
    return header ? text(g_mime_header_get_raw_value(header)) : "";
}

std::string addresses(InternetAddressList* list) {
    if (!list || internet_address_list_length(list) == 0) return "";
    char* s = internet_address_list_to_string(list, nullptr, FALSE);
    std::string out = text(s);
    g_free(s);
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

std::string dateText(GDateTime* date) {
    if (!date) return "";
    gchar* s = g_date_time_format(date, "%Y-%m-%d %H:%M:%S");
    std::string out = text(s);
    g_free(s);
    return out;
}

bool writeObject(GMimeObject* object, const std::string& path) {
    GMimeStream* stream = g_mime_stream_fs_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600, nullptr);
    if (!stream) return false;
    bool ok = g_mime_object_write_to_stream(object, nullptr, stream) >= 0 && g_mime_stream_flush(stream) == 0;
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

struct Attachments {
    std::vector<GMimeObject*> parts;
};

// The parts a mail client lists as attachments: parts marked so, and attached messages. What an
// attached message holds stays inside it.
void collect(GMimeObject*, GMimeObject* part, gpointer data) {
    if ((GMIME_IS_PART(part) && g_mime_part_is_attachment(GMIME_PART(part))) || GMIME_IS_MESSAGE_PART(part))
        static_cast<Attachments*>(data)->parts.push_back(part);
}

// The name the user knows an attachment by: its file name, or for an attached message its
// subject with ".eml".
std::string attachmentName(GMimeObject* part) {
    if (GMIME_IS_MESSAGE_PART(part)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        std::string subject = inner ? utf8(decodedHeader(rawHeader(GMIME_OBJECT(inner), "Subject"))) : "";
        return (subject.empty() ? "message" : subject) + ".eml";
    }
    return utf8(text(g_mime_part_get_filename(GMIME_PART(part))));
}

bool writeAttachment(GMimeObject* part, const std::string& path) {
    if (GMIME_IS_MESSAGE_PART(part)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        return inner && writeObject(GMIME_OBJECT(inner), path);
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
    if (out.size() > 200) {
        // The suffix tells the repository the content's type: it is kept.
        const std::size_t dot = out.rfind('.');
        const std::string suffix = dot != std::string::npos && out.size() - dot <= 16 ? out.substr(dot) : "";
        out = pvo::xml::cutUtf8(out.substr(0, out.size() - suffix.size()), 200 - suffix.size()) + suffix;
    }
    if (out.empty() || out == "." || out == "..") out = "attachment-" + std::to_string(n);
    return out;
}

// The items that this filing stored (those that carry the subject and were made since it began),
// with their declared state, record ids and access list.
void printItems(const char* server, const char* user, const char* password, const std::string& subject,
                const std::string& since) {
    std::string title;
    for (char c : subject) title += c == '|' ? std::string("\xC2\xA6") : std::string(1, c);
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

}  // namespace

int main(int argc, char** argv) {
    pvo::cli::Line line;
    if (!pvo::cli::parse("sorvellhost", argc, argv,
                         {{"server", true}, {"user", true}, {"user-name", true}, {"user-address", true}, {"sending"}},
                         line))
        return 2;
    if (pvo::cli::answered(line, "sorvellhost", [] { usage(stdout); })) return 0;
    if (line.operands.size() != 1)
        return pvo::cli::usageError("sorvellhost", line.operands.empty() ? "no message given" : "give one message");
    std::string server = line.value("server"), user = line.value("user"), userName = line.value("user-name"),
                userAddress = line.value("user-address");
    const std::string message = line.operands[0];
    const bool sending = line.has("sending");

    g_mime_init();
    GMimeStream* in = g_mime_stream_fs_open(message.c_str(), O_RDONLY, 0, nullptr);
    if (!in) {
        std::fprintf(stderr, "sorvellhost: cannot open %s\n", message.c_str());
        return 1;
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
    if (!mail) {
        std::fprintf(stderr, "sorvellhost: %s is no RFC 822 message\n", message.c_str());
        return 1;
    }

    char tmpl[] = "/tmp/sorvellhost-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::fprintf(stderr, "sorvellhost: cannot make a temporary folder\n");
        return 1;
    }
    const std::string dir = tmpl;
    int rc = 1;
    {
        Attachments found;
        g_mime_message_foreach(mail, collect, &found);
        std::string whole = dir + "/message.eml", bare = dir + "/message-only.eml", list;
        bool written = writeObject(GMIME_OBJECT(mail), whole);
        for (std::size_t n = 0; written && n < found.parts.size(); ++n) {
            const std::string folder = dir + "/" + std::to_string(n + 1);
            const std::string path = folder + "/" + fileName(attachmentName(found.parts[n]), n + 1);
            written = ::mkdir(folder.c_str(), 0700) == 0 && writeAttachment(found.parts[n], path);
            list += (list.empty() ? "" : ";") + path;
        }
        // The message without its attachments: the same message with the attachment parts taken out.
        for (GMimeObject* part : found.parts) {
            GMimeObject* parent = nullptr;
            GMimePartIter* it = g_mime_part_iter_new(g_mime_message_get_mime_part(mail));
            do {
                if (g_mime_part_iter_get_current(it) == part) parent = g_mime_part_iter_get_parent(it);
            } while (!parent && g_mime_part_iter_next(it));
            g_mime_part_iter_free(it);
            if (parent && GMIME_IS_MULTIPART(parent)) g_mime_multipart_remove(GMIME_MULTIPART(parent), part);
        }
        written = written && writeObject(GMIME_OBJECT(mail), bare);
        if (!written) {
            std::fprintf(stderr, "sorvellhost: cannot write the message files into %s\n", dir.c_str());
        } else {
            std::string from = utf8(addresses(g_mime_message_get_from(mail)));
            std::string to = utf8(addresses(g_mime_message_get_addresses(mail, GMIME_ADDRESS_TYPE_TO)));
            std::string cc = utf8(addresses(g_mime_message_get_addresses(mail, GMIME_ADDRESS_TYPE_CC)));
            std::string sent = dateText(g_mime_message_get_date(mail));
            std::string subject = utf8(decodedHeader(rawHeader(GMIME_OBJECT(mail), "Subject")));
            // The add-in gives the time the message arrived; a message file keeps only its date.
            std::string received = sent;
            std::string password = text(std::getenv("SORVELL_PASSWORD"));
            char* s = server.empty() ? nullptr : server.data();
            char* u = user.empty() ? nullptr : user.data();
            char* p = password.empty() ? nullptr : password.data();
            const int count = static_cast<int>(found.parts.size());
            std::printf("Filing \"%s\" from %s with %d attachment(s)\n", subject.c_str(), from.c_str(), count);
            std::fflush(stdout);
            const std::string began = repositoryNow();
            int result =
                File(sending, userName.data(), userAddress.data(), from.data(), sent.data(), to.data(), cc.data(),
                     received.data(), subject.data(), whole.data(), bare.data(), list.data(), count, &s, &u, &p);
            const char* outcome = result == 0 ? "filed" : result == -2 ? "cancelled" : "failed";
            std::printf("File returned %d (%s)\n", result, outcome);
            // One line in the trace log at any level, so that even the default level keeps each
            // filing's outcome; higher levels add the steps and the failures' details.
            OxbyOutputTrace(0, "sorvellhost", "main", "\"%s\" from %s: %s (File returned %d)", subject.c_str(),
                            from.c_str(), outcome, result);
            if (result != 0 && result != -2)
                std::fprintf(stderr,
                             "sorvellhost: the filing failed; PVO_TRACE_LEVEL=1 writes the failures' details to "
                             "the trace log\n");
            rc = result == 0 ? 0 : result == -2 ? 3 : 1;
            if (result == 0 && s && u && p) printItems(s, u, p, subject, began);
        }
    }
    g_object_unref(mail);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return rc;
}
