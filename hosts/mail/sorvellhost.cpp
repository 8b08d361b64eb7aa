// Plays the mail add-in: reads one RFC 822 message, writes it and its
// attachments to temporary files, and hands them to File with the header
// values, as the add-in does for the mail a user wants filed.
#include <fcntl.h>
#include <gmime/gmime.h>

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

std::string addresses(InternetAddressList* list) {
    if (!list || internet_address_list_length(list) == 0) return "";
    char* s = internet_address_list_to_string(list, nullptr, FALSE);
    std::string out = text(s);
    g_free(s);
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
    std::vector<GMimePart*> parts;
};

void collect(GMimeObject*, GMimeObject* part, gpointer data) {
    if (GMIME_IS_PART(part) && g_mime_part_is_attachment(GMIME_PART(part)))
        static_cast<Attachments*>(data)->parts.push_back(GMIME_PART(part));
}

// The file the n-th attachment is written to: a generated name, so that no path handed to File
// holds its list separator ";" or leaves the folder. Only a plain suffix of the original name
// is kept, since the repository takes the part's MIME type from it; the record and the item are
// named by the filing, not by the file.
std::string safeName(const char* name, std::size_t n) {
    const std::string original = text(name);
    std::string suffix;
    const std::size_t dot = original.rfind('.');
    if (dot != std::string::npos && dot + 1 < original.size() && original.size() - dot <= 16) {
        suffix = original.substr(dot);
        for (std::size_t i = 1; i < suffix.size(); ++i)
            if (!std::isalnum(static_cast<unsigned char>(suffix[i]))) suffix.clear();
    }
    return "attachment-" + std::to_string(n) + suffix;
}

// The items that carry the subject, with their declared state, record ids and access list.
void printItems(const char* server, const char* user, const char* password, const std::string& subject) {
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
            std::string path = dir + "/" + safeName(g_mime_part_get_filename(found.parts[n]), n + 1);
            written = writeContent(found.parts[n], path);
            list += (list.empty() ? "" : ";") + path;
        }
        // The message without its attachments: the same message with the attachment parts taken out.
        for (GMimePart* part : found.parts) {
            GMimeObject* parent = nullptr;
            GMimePartIter* it = g_mime_part_iter_new(g_mime_message_get_mime_part(mail));
            do {
                if (g_mime_part_iter_get_current(it) == GMIME_OBJECT(part)) parent = g_mime_part_iter_get_parent(it);
            } while (!parent && g_mime_part_iter_next(it));
            g_mime_part_iter_free(it);
            if (parent && GMIME_IS_MULTIPART(parent))
                g_mime_multipart_remove(GMIME_MULTIPART(parent), GMIME_OBJECT(part));
        }
        written = written && writeObject(GMIME_OBJECT(mail), bare);
        if (!written) {
            std::fprintf(stderr, "sorvellhost: cannot write the message files into %s\n", dir.c_str());
        } else {
            std::string from = utf8(addresses(g_mime_message_get_from(mail)));
            std::string to = utf8(addresses(g_mime_message_get_addresses(mail, GMIME_ADDRESS_TYPE_TO)));
            std::string cc = utf8(addresses(g_mime_message_get_addresses(mail, GMIME_ADDRESS_TYPE_CC)));
            std::string sent = dateText(g_mime_message_get_date(mail));
            std::string subject = utf8(text(g_mime_message_get_subject(mail)));
            // The add-in gives the time the message arrived; a message file keeps only its date.
            std::string received = sent;
            std::string password = text(std::getenv("SORVELL_PASSWORD"));
            char* s = server.empty() ? nullptr : server.data();
            char* u = user.empty() ? nullptr : user.data();
            char* p = password.empty() ? nullptr : password.data();
            const int count = static_cast<int>(found.parts.size());
            std::printf("Filing \"%s\" from %s with %d attachment(s)\n", subject.c_str(), from.c_str(), count);
            std::fflush(stdout);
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
            if (result == 0 && s && u && p) printItems(s, u, p, subject);
        }
    }
    g_object_unref(mail);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return rc;
}
