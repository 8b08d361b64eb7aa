// Whole filing processes (the mail host, one record) in an installation that pvosetup made, as a
// user starts them:
//  - two filings at once into one installation, each against a filing alone in the same run: at
//    most 1.5 times (the caches' locks are held for microseconds, never across a server call);
//  - the peak memory of a filing of a mail with a 50 MB attachment against one with a 1 KB
//    attachment (the program's base): at most the base plus 2 times the attachment;
//  - a filing process alone against one bare login request to the installation's engine, in the
//    same run, printed for comparison only: the mail host's own start-up takes three logins, and
//    what grows with what a user files is measured by bench_filing (engine requests per record).
// The machine's free capacity is printed beside the figures.
#include "bench/capacity.h"
#include "bench/logins.h"
#include "bench/median.h"
#include "testsupport/process.h"
#include "testsupport/repository.h"
#include "testsupport/tempdir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const char* const kAnswers = R"([{"dialog": "OxbyEmailModeDlg", "set": {"1000": true}, "press": "OK"},
    {"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish", "repeat": true}])";

struct Child {
    pid_t pid = -1;
    std::chrono::steady_clock::time_point start;
};

struct Ended {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

class Installation {
public:
    Installation() {
        root_ = dir_.file("root");
        auto up = testsupport::runProcess({testsupport::programPath("pvosetup"), "up", "--root", root_});
        if (up.exitCode != 0) {
            std::fprintf(stderr, "bench_filing_processes: pvosetup up failed: %s\n", up.err.c_str());
            std::exit(2);
        }
        testsupport::ProcessOptions o;
        testsupport::useInstallation(up.out, o);
        engineUrl_ = testsupport::printedSetting(up.out, "PVO_ENGINE_URL");
        // This process's own service descriptions are kept with the installation's settings.
        ::setenv("XDG_CONFIG_HOME", testsupport::printedSetting(up.out, "XDG_CONFIG_HOME").c_str(), 1);
        o.env["QT_QPA_PLATFORM"] = "offscreen";
        o.env["SORVELL_PASSWORD"] = testsupport::TestRepository::password("JOE");
        o.env["PVO_TRACE_LEVEL"] = std::nullopt;
        o.env["PVO_UI_ANSWERS"] = dir_.file("answers.json");
        std::ofstream(dir_.file("answers.json")) << kAnswers;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            auto eq = kv.find('=');
            if (eq != std::string::npos) env_[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        for (const auto& [k, v] : o.env) {
            if (v) env_[k] = *v;
            else env_.erase(k);
        }
    }
    ~Installation() { testsupport::runProcess({testsupport::programPath("pvosetup"), "down", "--root", root_}); }

    // A mail with one attachment of `size` bytes, base64 as a mail client sends it.
    std::string mail(const std::string& name, std::size_t size) {
        static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::string path = dir_.file(name);
        std::ofstream out(path, std::ios::binary);
        out << "From: Ann <ann@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: " << name
            << "\r\nDate: Tue, 09 Sep 2003 09:30:00 +0100\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
               "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"data.bin\""
               "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        std::string line;
        for (std::size_t done = 0, n = 0; done < size; done += 57) {
            line.clear();
            for (std::size_t i = 0; i < 76 && done + (i / 4) * 3 < size; ++i) line += digits[(n++ * 7919) % 64];
            out << line << "\r\n";
        }
        out << "--b--\r\n";
        return path;
    }

    Child start(const std::string& mailPath) {
        std::vector<std::string> args{
            testsupport::programPath("sorvellhost"), "--server", "SRVA", "--user", "JOE", mailPath};
        std::vector<std::string> envText;
        for (const auto& [k, v] : env_) envText.push_back(k + "=" + v);
        Child c;
        c.start = std::chrono::steady_clock::now();
        c.pid = ::fork();
        if (c.pid == 0) {
            std::vector<char*> argv, envp;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            for (auto& e : envText) envp.push_back(e.data());
            envp.push_back(nullptr);
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return c;
    }

    static Ended wait(const Child& c) {
        int status = 0;
        rusage use{};
        Ended e;
        if (::wait4(c.pid, &status, 0, &use) != c.pid) return e;
        e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.start).count();
        e.peakKiB = use.ru_maxrss;
        e.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return e;
    }

    Ended fileAlone(const std::string& mailPath) { return need(wait(start(mailPath))); }
    const std::string& engineUrl() const { return engineUrl_; }

    static Ended need(Ended e) {
        if (!e.ok) {
            std::fprintf(stderr, "bench_filing_processes: a filing failed\n");
            std::exit(2);
        }
        return e;
    }

private:
    testsupport::TempDir dir_;
    std::string root_;
    std::string engineUrl_;
    std::map<std::string, std::string> env_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr,
                     "%s: no arguments are taken\nusage: bench_filing_processes   (prints the figures and "
                     "exits 1 when a bound is missed)\n",
                     argv[0]);
        return 2;
    }
    Installation home;
    const std::string small = home.mail("small.eml", 1024);
    home.fileAlone(small);  // warm
    // Filings alone, bare logins and pairs take turns: the machine's pace drifts.
    std::vector<double> alone, together, logins;
    for (int round = 0; round < 7; ++round) {
        {
            // Let go before the filing, which opens a connection of its own.
            bench::Logins bare(home.engineUrl());
            for (int i = 0; i < 3; ++i) logins.push_back(bare.once());
        }
        alone.push_back(home.fileAlone(small).seconds);
        Child a = home.start(small), b = home.start(small);
        together.push_back(Installation::need(Installation::wait(a)).seconds);
        together.push_back(Installation::need(Installation::wait(b)).seconds);
    }
    const double one = bench::median(alone), two = bench::median(together);
    std::printf("filing process: %.1f ms alone, %.1f ms each of two at once; %s\n", one * 1e3, two * 1e3,
                bench::freeCapacity().c_str());
    std::printf("ratio two at once to alone: %.2f (bound: at most 1.5)\n", two / one);
    const double login = bench::median(logins);
    std::printf("bare login request: %.1f ms; ratio filing process to bare login: %.2f (no bound)\n", login * 1e3,
                one / login);

    const std::size_t attachment = 50u << 20;
    const std::string large = home.mail("large.eml", attachment);
    std::vector<long> basePeaks, largePeaks;
    for (int round = 0; round < 3; ++round) {
        basePeaks.push_back(home.fileAlone(small).peakKiB);
        largePeaks.push_back(home.fileAlone(large).peakKiB);
    }
    auto medianOf = [](std::vector<long> v) {
        std::vector<double> d(v.begin(), v.end());
        return bench::median(std::move(d));
    };
    const double base = medianOf(basePeaks) / 1024, peak = medianOf(largePeaks) / 1024,
                 mib = static_cast<double>(attachment) / (1 << 20);
    std::printf(
        "peak memory: %.1f MiB filing a 1 KB attachment, %.1f MiB filing a %.0f MiB one (bound: at most "
        "%.1f MiB)\n",
        base, peak, mib, base + 2 * mib);
    std::printf("ratio of the attachment's share to its size: %.2f (bound: at most 2)\n", (peak - base) / mib);
    return two / one <= 1.5 && peak <= base + 2 * mib ? 0 : 1;
}
