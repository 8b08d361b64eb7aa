#pragma once
// The command line of every program, read with getopt_long so that all of them take the
// same forms: --name=value and --name value, -x value for the few short names, "--" ends
// the options, and operands may stand between options. --help and --version are known to
// every program and answered only when the rest of the line parses, so that a mistyped line
// never ends in success. Bad usage prints "<program>: <reason>" and a hint on standard
// error; its exit status is 2.

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/version.h"

namespace pvo::cli {

inline constexpr int kUsageStatus = 2;

struct Option {
    const char* name;  // without the leading "--"
    bool takesValue = false;
    char shortName = 0;  // 0: the long name only
};

enum class Order {
    Permute,        // options and operands in any order
    StopAtOperand,  // the first operand (a command) ends this part of the line
    InOrder,        // operands are kept among the options, where they stood (named "")
};

class Line {
public:
    std::vector<std::string> operands;
    bool help = false;
    bool version = false;
    int next = 0;  // with Order::StopAtOperand: the argument after the first operand

    bool has(std::string_view name) const {
        for (const auto& [n, v] : given_)
            if (n == name) return true;
        return false;
    }
    // The last value given for the option, or the fallback.
    std::string value(std::string_view name, std::string fallback = {}) const {
        for (auto it = given_.rbegin(); it != given_.rend(); ++it)
            if (it->first == name) return it->second;
        return fallback;
    }
    std::vector<std::string> values(std::string_view name) const {
        std::vector<std::string> out;
        for (const auto& [n, v] : given_)
            if (n == name) out.push_back(v);
        return out;
    }
    // Every option as given, in order (with Order::InOrder the operands too, named "").
    const std::vector<std::pair<std::string, std::string>>& given() const { return given_; }
    void add(std::string name, std::string value) { given_.emplace_back(std::move(name), std::move(value)); }

private:
    std::vector<std::pair<std::string, std::string>> given_;
};

// Prints the reason and the hint on standard error; returns the status of bad usage.
inline int usageError(const char* program, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, reason.c_str(), program);
    return kUsageStatus;
}

namespace detail {

inline std::string optionName(const char* text) {
    std::string s = text;
    const std::size_t eq = s.find('=');
    return s.rfind("--", 0) == 0 && eq != std::string::npos ? s.substr(0, eq) : s;
}

// Why getopt refused a long option: an unknown one or an abbreviation of several.
inline std::string refusal(const char* text, const std::vector<Option>& options) {
    const std::string given = optionName(text);
    if (given.rfind("--", 0) == 0) {
        const std::string_view stem = std::string_view(given).substr(2);
        int matches = 0;
        for (const Option& o : options) matches += std::string_view(o.name).substr(0, stem.size()) == stem;
        if (matches > 1) return "ambiguous option '" + given + "'";
    }
    return "unknown option '" + given + "'";
}

}  // namespace detail

// Reads argv[first..argc) into line (adding to what an earlier call put there). False after
// a usage error, which has been printed.
inline bool parse(const char* program, int argc, char** argv, const std::vector<Option>& options, Line& line,
                  Order order = Order::Permute, int first = 1) {
    std::vector<Option> all = options;
    all.push_back({"help", false, 'h'});
    all.push_back({"version"});
    // getopt gives a long option's index in the table + kLong as its value.
    constexpr int kLong = 1000;
    std::vector<struct option> table;
    std::string shorts = order == Order::StopAtOperand ? "+:" : order == Order::InOrder ? "-:" : ":";
    for (std::size_t i = 0; i < all.size(); ++i) {
        table.push_back(
            {all[i].name, all[i].takesValue ? required_argument : no_argument, nullptr, static_cast<int>(kLong + i)});
        if (all[i].shortName) {
            shorts += all[i].shortName;
            if (all[i].takesValue) shorts += ':';
        }
    }
    table.push_back({nullptr, 0, nullptr, 0});
    // getopt reorders the array it reads: it reads a copy, whose first entry stands in for
    // the program's name.
    std::vector<char*> args(argv + (first - 1), argv + argc);
    args.push_back(nullptr);
    const int count = static_cast<int>(args.size()) - 1;
    optind = 0;  // a fresh scan, also when a program parses twice
    opterr = 0;
    auto take = [&](const Option& o, const char* value) {
        if (o.name == std::string_view("help")) line.help = true;
        else if (o.name == std::string_view("version")) line.version = true;
        else line.add(o.name, value ? value : "");
    };
    auto named = [&](int value) { return "--" + std::string(all[static_cast<std::size_t>(value - kLong)].name); };
    for (;;) {
        const int c = getopt_long(count, args.data(), shorts.c_str(), table.data(), nullptr);
        if (c == -1) break;
        if (c == 1) {  // an operand, with Order::InOrder
            line.operands.push_back(optarg);
            line.add("", optarg);
        } else if (c >= kLong) {
            take(all[static_cast<std::size_t>(c - kLong)], optarg);
        } else if (c == ':') {
            const std::string shown = optopt >= kLong ? named(optopt) : std::string("-") + static_cast<char>(optopt);
            usageError(program, "option '" + shown + "' needs a value");
            return false;
        } else if (c == '?') {
            if (optopt >= kLong) usageError(program, "option '" + named(optopt) + "' takes no value");
            else if (optopt) usageError(program, std::string("unknown option '-") + static_cast<char>(optopt) + "'");
            else usageError(program, detail::refusal(args[static_cast<std::size_t>(optind - 1)], all));
            return false;
        } else {
            for (const Option& o : all)
                if (o.shortName == c) take(o, optarg);
        }
    }
    for (int i = optind; i < count; ++i) {
        line.operands.push_back(args[static_cast<std::size_t>(i)]);
        if (order == Order::InOrder) line.add("", args[static_cast<std::size_t>(i)]);
        if (order == Order::StopAtOperand) {
            line.next = first + i;
            return true;
        }
    }
    line.next = argc;
    return true;
}

// After a line that parsed: prints the version or the help text when asked (true: exit 0).
inline bool answered(const Line& line, const char* program, const std::function<void()>& printHelp) {
    if (line.version) {
        std::printf("%s %s\n", program, PVO_VERSION);
        return true;
    }
    if (line.help) {
        printHelp();
        return true;
    }
    return false;
}

inline bool answered(const Line& line, const char* program, const char* helpText) {
    return answered(line, program, [helpText] { std::fputs(helpText, stdout); });
}

// An option table: one row per option of a program (or of one of its commands) says what
// getopt is told, the option's line in --help and what it sets in the program's request.
// Adding an option is adding its row.

// A whole number in the range of int with nothing after it, as an option's value or an operand.
inline bool wholeNumber(const std::string& text, int& out) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < INT_MIN || value > INT_MAX) return false;
    out = static_cast<int>(value);
    return true;
}

// A value an option does not take: the message says what it takes.
struct BadValue {
    std::string message;
};

template <typename Request>
struct Row {
    const char* name;       // without the leading "--"
    const char* valueName;  // as --help shows it; nullptr: the option takes no value
    char shortName;
    // A line break in it goes on under the first line's text; nullptr: a row --help leaves out
    // (an option refused with its reason).
    const char* help;
    // Throws BadValue for a value the option does not take.
    void (*take)(Request& request, const std::string& value);
};

// The rows as parse() takes them.
template <typename Request>
std::vector<Option> optionsOf(const std::vector<Row<Request>>& rows) {
    std::vector<Option> options;
    for (const Row<Request>& r : rows) options.push_back({r.name, r.valueName != nullptr, r.shortName});
    return options;
}

// "  -o, --output FILE     write to FILE ...": the text starts in column `column`, on every line.
inline void addHelpLine(std::string& text, const std::string& spelling, const char* help, std::size_t column = 24) {
    std::string line = "  " + spelling;
    line.resize(std::max(line.size() + 1, column), ' ');
    for (const char* c = help; *c; ++c) line += *c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, *c);
    text += line + "\n";
}

// The rows' lines of --help, in their order.
template <typename Request>
std::string helpLines(const std::vector<Row<Request>>& rows, std::size_t column = 24) {
    std::string text;
    for (const Row<Request>& r : rows)
        if (r.help)
            addHelpLine(text,
                        (r.shortName ? std::string("-") + r.shortName + ", " : std::string()) + "--" + r.name +
                            (r.valueName ? std::string(" ") + r.valueName : std::string()),
                        r.help, column);
    return text;
}

// The options of --help: the rows' lines, then the line of --help itself.
template <typename Request>
std::string optionLines(const std::vector<Row<Request>>& rows, std::size_t column = 24) {
    std::string text = helpLines(rows, column);
    addHelpLine(text, "--help", "show this text", column);
    return text;
}

// Each option as given, in order, through its row: the first usage error, or empty.
template <typename Request>
std::string takeGiven(const std::vector<Row<Request>>& rows, const Line& line, Request& request) {
    try {
        for (const auto& [name, value] : line.given())
            for (const Row<Request>& r : rows)
                if (name == r.name && r.take) r.take(request, value);
    } catch (const BadValue& bad) {
        return bad.message;
    }
    return {};
}

// The environment of the programs that take groupware documents to and from the repository,
// for the end of their --help (and so their man pages).
inline constexpr const char* kGroupwareEnvironment =
    "Environment: ZEPHRIN_HOME (the folder of the groupware settings file zephrin.ini, else the\n"
    "current folder), PVOROOT (installation root), RZ_DATASOURCES (the repository's data sources),\n"
    "PVO_KEY_FILE (the installation key), PVO_UI_ANSWERS (answer the dialogs from a file instead\n"
    "of showing them).\n";

// Progress of long work on standard error, "<program>: <done> of <total> <unit>": a line
// rewritten in place on a terminal (at most ten times a second), else a line for each tenth.
class Progress {
public:
    Progress(const char* program, const char* unit, bool terminal)
        : program_(program), unit_(unit), terminal_(terminal) {}
    ~Progress() {
        if (terminal_ && shown_) std::fputc('\n', stderr);
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // In the form the libraries' progress handlers take.
    static void report(void* data, std::uint32_t done, std::uint32_t total) {
        static_cast<Progress*>(data)->show(done, total);
    }
    void show(std::uint32_t done, std::uint32_t total) {
        if (terminal_) {
            auto now = std::chrono::steady_clock::now();
            if (done != total && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
            last_ = now;
            std::fprintf(stderr, "\r%s: %u of %u %s", program_, done, total, unit_);
        } else {
            unsigned step = total ? static_cast<unsigned>(10ull * done / total) : 10;
            if (shown_ && step == step_) return;
            step_ = step;
            std::fprintf(stderr, "%s: %u of %u %s\n", program_, done, total, unit_);
        }
        std::fflush(stderr);
        shown_ = true;
    }

private:
    const char* program_;
    const char* unit_;
    bool terminal_;
    bool shown_ = false;
    unsigned step_ = 0;
    std::chrono::steady_clock::time_point last_;
};

// Progress is shown when asked, or by default when standard error is a terminal and the
// program's output does not go to it too (toTerminal).
struct ProgressChoice {
    bool terminal = ::isatty(STDERR_FILENO) == 1;
    bool shown(bool asked, bool toTerminal) const { return asked || (terminal && !toTerminal); }
};

}  // namespace pvo::cli
