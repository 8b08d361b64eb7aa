// A stand-in browser for the launcher's tests: fetches the page it is given
// as the browser would, then a wrong path and the page again, and writes
// what it got to $PROBE_OUT (status lines, headers and body).
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

size_t keep(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

std::string fetch(const std::string& url) {
    CURL* curl = curl_easy_init();
    std::string text;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &text);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) text += std::string("failed: ") + curl_easy_strerror(rc) + "\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const char* out = std::getenv("PROBE_OUT");
    if (argc != 2 || out == nullptr) return 2;
    const std::string url = argv[1];
    const std::string wrong = url.substr(0, url.rfind('/')) + "/guessed";
    std::string report = "== wrong\n" + fetch(wrong);  // one after the other, in this order
    report += "== page\n" + fetch(url);
    report += "== again\n" + fetch(url);
    std::string tmp = std::string(out) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) return 1;
    std::fwrite(report.data(), 1, report.size(), f);
    std::fclose(f);
    return std::rename(tmp.c_str(), out) == 0 ? 0 : 1;
}
