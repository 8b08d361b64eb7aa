#!/usr/bin/env bash
# Every function an installed header declares (at namespace scope, or public or protected in a
# class) has a comment directly above it, or above the run of declarations it belongs to, or
# at the end of its line: an integrator reads the header, not the source (docs/style.md).
# Destructors, copies, moves, deleted and defaulted members and overrides are taken as said.
#   tests/house/header-comments.sh HEADER_OR_FOLDER...
# A folder is searched for *.h (the build's include/ holds a link to each installed header).
set -euo pipefail
(($# > 0)) || { echo "usage: header-comments.sh HEADER_OR_FOLDER..." >&2; exit 2; }
headers=()
for a in "$@"; do
  if [[ -d "$a" ]]; then
    while IFS= read -r h; do headers+=("$h"); done < <(find -L "$a" -name '*.h' | sort)
  elif [[ -f "$a" ]]; then
    headers+=("$a")
  else
    echo "header-comments.sh: no header or folder $a" >&2
    exit 2
  fi
done
((${#headers[@]} > 0)) || { echo "header-comments.sh: no headers in $*" >&2; exit 2; }

awk -v apostrophe="'" '
function reset() { stmt = ""; stmtLine = 0; stmtDoc = 0; parens = 0 }
function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
function inScope() { return depth == 0 || kind[depth] == "ns" || (kind[depth] == "class" && access[depth] != "private") }
function skipping() { return depth > 0 && (kind[depth] == "body" || kind[depth] == "enum" || kind[depth] == "init") }
function open(k, a) { ++depth; kind[depth] = k; access[depth] = a }
# The statement, complete at ";" or at the "{" of a body: a function needs a comment.
function check(text, line, documented,    s, name, head) {
    s = trim(text)
    gsub(/[ \t]+/, " ", s)
    if (s == "" || !inScope() || documented) return
    if (s ~ /^(using|typedef|friend|template <[^>]*> (class|struct)) / || s ~ /^static_assert *\(/) return
    if (index(s, "(") == 0) return
    if (s ~ /= *(delete|default) *$/ || s ~ /\)( const)?( noexcept)? (override|final)/) return
    head = substr(s, 1, index(s, "(") - 1)
    head = trim(head)
    if (head ~ /=/ && head !~ /operator/) return
    if (head ~ /~[A-Za-z_][A-Za-z_0-9]*$/ || head ~ /operator *=$/) return
    if (match(head, /[A-Za-z_][A-Za-z_0-9]*$/) == 0) return
    name = substr(head, RSTART, RLENGTH)
    # Copy and move constructors.
    if (s ~ ("(^|[ :])" name " *\\( *(const +)?" name " *(&|&&)")) return
    # A variable that a constructor call initialises has a type and a name before the "(";
    # a function-like macro at file scope is a call. Neither is a function declaration.
    if (head == name && depth == 0 && name ~ /^[A-Z_][A-Z_0-9]*$/) return
    printf "%s:%d: %s has no comment saying what its arguments take and who owns what it passes\n", FILENAME, line, name
    ++missing
}
FNR == 1 { depth = 0; reset(); para = 0; inComment = 0 }
{
    line = $0
    code = ""
    trailing = 0
    # Comments and literals out; what is left is code.
    while (line != "") {
        if (inComment) {
            e = index(line, "*/")
            if (e == 0) { line = ""; break }
            line = substr(line, e + 2)
            inComment = 0
            continue
        }
        c = substr(line, 1, 1)
        two = substr(line, 1, 2)
        if (two == "//") { if (trim(code) != "") trailing = 1; line = ""; break }
        if (two == "/*") { inComment = 1; if (trim(code) != "") trailing = 1; line = substr(line, 3); continue }
        if (c == "\"" || c == apostrophe) {
            rest = substr(line, 2)
            n = 0
            while (rest != "") {
                d = substr(rest, 1, 1)
                rest = substr(rest, 2)
                if (d == "\\") { rest = substr(rest, 2); continue }
                if (d == c) break
            }
            code = code "\"\""
            line = rest
            continue
        }
        code = code c
        line = substr(line, 2)
    }
    t = trim(code)
    if (t == "") {
        if ($0 ~ /^[ \t]*$/) para = 0
        else if ($0 ~ /(\/\/|\/\*|\*\/|^[ \t]*\*)/ && $0 !~ /^[ \t]*(\/\/|\/\*)[ \t]*(\*\/)?[ \t]*$/) para = 1
        next
    }
    if (t ~ /^#/) next
    if (stmt == "") { stmtLine = FNR; stmtDoc = para || trailing }
    else if (trailing) stmtDoc = 1
    n = length(code)
    for (i = 1; i <= n; ++i) {
        c = substr(code, i, 1)
        if (skipping()) {
            if (c == "{") open("body", "")
            else if (c == "}") {
                k = kind[depth]
                --depth
                if (k == "init") stmt = stmt "{}"
                else if (k == "body" && !skipping()) reset()
            }
            continue
        }
        if (c == "(") ++parens
        else if (c == ")") --parens
        if (parens > 0) { stmt = stmt c; continue }
        if (c == ";") { check(stmt, stmtLine, stmtDoc); reset(); continue }
        if (c == ":" && depth > 0 && kind[depth] == "class" && trim(stmt) ~ /^(public|protected|private)$/) {
            access[depth] = trim(stmt)
            reset()
            para = 0
            continue
        }
        if (c == "{") {
            s = " " trim(stmt) " "
            if (s ~ /[ \t]namespace[ \t]/ || s ~ /[ \t]extern ""[ \t]/) { open("ns", ""); reset(); para = 0 }
            else if (s ~ /[ \t]enum[ \t]/) open("enum", "")
            else if (s ~ /[ \t](class|struct|union)[ \t]/ && index(s, "(") == 0 && s !~ /=/) {
                open("class", s ~ /[ \t]class[ \t]/ ? "private" : "public")
                reset()
                para = 0
            } else if (index(s, "(") > 0 && s !~ /=[ \t]*$/) { check(stmt, stmtLine, stmtDoc); open("body", "") }
            else open("init", "")
            continue
        }
        if (c == "}") {
            if (depth > 0) --depth
            reset()
            para = 0
            continue
        }
        if (stmt == "" && c ~ /[ \t]/) continue
        if (stmt == "") { stmtLine = FNR; stmtDoc = para || trailing }
        stmt = stmt c
    }
    if (stmt != "") stmt = stmt " "
}
END { exit missing > 0 ? 1 : 0 }
' "${headers[@]}"
