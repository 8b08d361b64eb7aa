// The container body: searching the text of its runs for a character or a text, forwards
// and backwards, with case and accents folded unless the options keep them.

#include <algorithm>

#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtedit.h"

using namespace vkrtedit;

// ---- VkTextRunList ---------------------------------------------------------------

std::vector<std::string> VkTextRunList::Split(const VkString& text) {
    // Cuts the text into whole characters, one string each, so that positions in this file count
    // characters and not bytes. A text of three bytes whose first two form one character gives two
    // entries. Empty or null text gives none.
    std::vector<std::string> out;
    const char* bytes = text.GetTextPtr() ? text.GetTextPtr() : "";
    const std::uint32_t length = text.GetByteCount();
    for (std::uint32_t at = 0; at < length;) {
        std::uint32_t size = VkRTCharacterBytes(bytes + at, length - at, 1);
        // A size of zero would keep the loop on the same byte for ever, so such a byte is taken as
        // a character of its own.
        if (size == 0) size = 1;
        out.emplace_back(bytes + at, size);
        at += size;
    }
    return out;
}

void VkTextRunList::Append(const VkStylizedText& run, const VkString& text) {
    // Segments and Characters must grow together: Locate adds up the segments' counts to find the
    // run that a position in Characters belongs to.
    std::vector<std::string> characters = Split(text);
    Segments.push_back(Segment{run, text, std::uint32_t(characters.size())});
    Characters.insert(Characters.end(), characters.begin(), characters.end());
}

void VkTextRunList::Prepend(const VkStylizedText& run, const VkString& text) {
    std::vector<std::string> characters = Split(text);
    Segments.insert(Segments.begin(), Segment{run, text, std::uint32_t(characters.size())});
    // The characters already held move up by the number put in front, so a caller's old positions
    // no longer hold. findTextBackward works out its position anew after each call.
    Characters.insert(Characters.begin(), characters.begin(), characters.end());
    // The segments move up by one, so the remembered index moves with them.
    ++Located;
}

void VkTextRunList::Clear() {
    Segments.clear();
    Characters.clear();
    Located = 0;
    SegmentOffset = 0;
}

// Turns a position in the joined text into a run and an offset in that run. With runs of 3 and 4
// characters, position 5 passes the first and lands in the second at offset 2. Empty runs are
// never chosen, since they add nothing to the total.
const VkTextRunList::Segment* VkTextRunList::Locate(std::uint32_t position) {
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < Segments.size(); ++i) {
        if (total + Segments[i].CharacterCount > position) {
            Located = i;
            SegmentOffset = position - total;
            return &Segments[i];
        }
        total += Segments[i].CharacterCount;
    }
    // A position past the end gives the segment located before, if that index is still valid, or
    // else null.
    return Located < Segments.size() ? &Segments[Located] : nullptr;
}

// Searches from *position onwards, that place included, and writes *position only on a match.
VKSTATUS VkTextRunList::FindCharacter(const std::string& character, std::uint32_t* position) const {
    for (std::uint32_t i = *position; i < Characters.size(); ++i)
        if (Characters[i] == character) {
            *position = i;
            return 0;
        }
    return VKWARN_NO_MATCH;
}

VKSTATUS VkTextRunList::FindCharacterBackward(const std::string& character, std::uint32_t* position) const {
    if (Characters.empty()) return VKWARN_NO_MATCH;
    // The start is cut to the last character, and the loop tests before it steps down: from 2 it
    // visits 2, 1 and 0. The check for an empty list above keeps the count minus one from
    // wrapping.
    for (std::uint32_t i = std::min<std::uint32_t>(*position, GetCharacterCount() - 1) + 1; i-- > 0;)
        if (Characters[i] == character) {
            *position = i;
            return 0;
        }
    return VKWARN_NO_MATCH;
}

VKSTATUS VkTextRunList::IsAt(const std::vector<std::string>& text, std::uint32_t position) const {
    // The sum is made in size_t so that a large position cannot wrap round and pass the test. Text
    // that would run past the end is a mismatch, even if the part that fits agrees.
    if (std::size_t(position) + text.size() > Characters.size()) return VKWARN_NO_MATCH;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (Characters[position + i] != text[i]) return VKWARN_NO_MATCH;
    return 0;
}

VKSTATUS VkTextRunList::Find(const std::vector<std::string>& text, std::uint32_t* position) const {
    for (std::uint32_t i = *position; std::size_t(i) + text.size() <= Characters.size(); ++i)
        if (IsAt(text, i) == 0) {
            *position = i;
            return 0;
        }
    return VKWARN_NO_MATCH;
}

// ---- Searches --------------------------------------------------------------------

namespace {

// Bit 0x2 keeps accents and bit 0x1 keeps case; with options 0 both are folded. The text searches
// put the wanted text through here with the same options as the runs, so that both sides compare
// alike.
VkString normalized(const VkString& text, std::uint32_t options) {
    VkString copy = VkString::FromGMBCS(text.GetTextPtr() ? text.GetTextPtr() : "", text.GetByteCount());
    if (!(options & 0x2)) copy.NormalizeAccents();
    if (!(options & 0x1)) copy.NormalizeCase();
    return copy;
}

VKSTATUS runText(const VkRTObject& run, std::uint32_t options, VkString* out) {
    VkString text;
    VKSTATUS status = run.GetText(&text);
    if (VkIsError(status)) return Raise(status);
    *out = normalized(text, options);
    return 0;
}

// Runs in document order under the tree.
VKSTATUS stepRun(VkRTContainerBody* tree, const VkRTObject& from, bool forward, VkRTObject* out) {
    // A null starting run means the edge of the tree: the first run when going forwards, the last
    // when going backwards. When the runs are used up, out comes back null without an error, and
    // the callers test for that.
    if (from.IsNull())
        return forward ? FirstOfType(tree, VKRTTYPE_STYLIZED_TEXT, out) : LastOfType(tree, VKRTTYPE_STYLIZED_TEXT, out);
    return forward ? NextOfType(tree, Whole(from), VKRTTYPE_STYLIZED_TEXT, out)
                   : PreviousOfType(tree, Whole(from), VKRTTYPE_STYLIZED_TEXT, out);
}

// The character search both ways: from the run (or the first or last one) at the index
// (forwards: at or after it; backwards: below it).
VKSTATUS findCharacter(VkRTContainerBody* tree, const std::string& wanted, std::uint32_t options, VkRTObject run,
                       std::uint32_t index, bool forward, bool fromEnd, VkRTObject* runOut, VkString* textOut,
                       std::uint32_t* position) {
    VKSTATUS status = 0;
    // The index applies to the run the caller named and to no other. The flag drops after that
    // run, or at once when the search has to pick its own first run.
    bool first = true;
    if (run.IsNull()) {
        status = stepRun(tree, VkRTObject(), forward, &run);
        if (VkIsError(status)) return status;
        first = false;
    }
    while (!run.IsNull()) {
        VkString text;
        status = runText(run, options, &text);
        if (VkIsError(status)) return status;
        const std::vector<std::string> characters = VkTextRunList::Split(text);
        const std::uint32_t count = std::uint32_t(characters.size());
        if (forward) {
            // Results count from one and this index from zero, so an earlier result serves as the
            // next start: a match at index 4 is reported as 5, and searching from 5 begins just
            // after it.
            for (std::uint32_t i = first ? index : 0; i < count; ++i)
                if (characters[i] == wanted) {
                    *runOut = Whole(run);
                    // This is the folded copy of the run's text, the one the position was counted
                    // in, not the text as stored.
                    if (textOut) *textOut = text;
                    *position = i + 1;
                    return 0;
                }
        } else {
            // The index is an upper bound that is itself left out: with index 4 the first
            // character tested is number 3. It is cut to the run's length, and later runs are
            // searched from their end.
            std::uint32_t top = first && !fromEnd ? std::min(index, count) : count;
            for (std::uint32_t i = top; i-- > 0;)
                if (characters[i] == wanted) {
                    *runOut = Whole(run);
                    if (textOut) *textOut = text;
                    *position = i + 1;
                    return 0;
                }
        }
        first = false;
        VkRTObject next;
        status = stepRun(tree, run, forward, &next);
        if (VkIsError(status)) return status;
        run = next;
    }
    if (textOut) *textOut = VkString::FromGMBCS("");
    return VKWARN_NO_MATCH;
}

// Characters after the first are ignored. Empty input gives an empty string, which matches
// nothing, because Split makes no empty entries.
std::string firstCharacter(const VkString& character) {
    std::vector<std::string> characters = VkTextRunList::Split(character);
    return characters.empty() ? std::string() : characters.front();
}

VKSTATUS findTextForward(VkRTContainerBody* tree, const VkString& text, std::uint32_t options, VkRTObject start,
                         std::uint32_t index, VkRTObject* runOut, std::uint32_t* position) {
    const std::vector<std::string> wanted = VkTextRunList::Split(normalized(text, options));
    const std::uint32_t n = std::uint32_t(wanted.size());
    if (n == 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // A single character cannot span two runs, so no window is needed.
    if (n == 1) return findCharacter(tree, wanted[0], options, start, index, true, false, runOut, nullptr, position);
    // The window joins neighbouring runs so that a match may cross them. Searching for "lo" in the
    // runs "hel" and "lo": the first l gives p = 2, the second run is added to reach 4 characters,
    // and the match at 3 lies in the second run at offset 0, reported as position 1.
    VkTextRunList window;
    VkRTObject current;
    std::uint32_t p = 0;
    for (;;) {
        while (window.GetCharacterCount() < p + n) {
            VkRTObject run;
            VkString runTextOut;
            VKSTATUS status = 0;
            // Only the first run is looked up by character, which honours the caller's start and
            // index. After that current is set, and runs follow one another without gaps, even
            // once the window has been cleared.
            if (current.IsNull()) {
                std::uint32_t found = 0;
                status = findCharacter(tree, wanted[0], options, start, index, true, false, &run, &runTextOut, &found);
                if (status != 0) return status;
                // found counts from one within its run, p from zero within the window.
                p = window.GetCharacterCount() + found - 1;
            } else {
                status = stepRun(tree, current, true, &run);
                if (VkIsError(status)) return status;
                // Fewer than n characters remain from p to the end of the text, so no match can
                // begin there.
                if (run.IsNull()) return VKWARN_NO_MATCH;
                status = runText(run, options, &runTextOut);
                if (VkIsError(status)) return status;
            }
            window.Append(VkStylizedText(run), runTextOut);
            current = run;
        }
        std::uint32_t q = p;
        if (window.Find(wanted, &q) == 0) {
            const VkTextRunList::Segment* segment = window.Locate(q);
            *runOut = segment->Run;
            *position = window.GetSegmentOffset() + 1;
            return 0;
        }
        // The first place from which a match could still reach past the window's end.
        p = window.GetCharacterCount() - n + 1;
        // With 10 characters in the window and 4 wanted, p is 7: starts 0 to 6 have been ruled
        // out, while 7, 8 and 9 would need text from the next run. The subtraction cannot wrap,
        // since the loop above ensured at least n characters.
        q = p;
        if (window.FindCharacter(wanted[0], &q) == 0) {
            p = q;
            continue;
        }
        // No character in the tail can begin a match, so the runs held are dropped and the window
        // does not grow with the document.
        window.Clear();
        p = 0;
    }
}

VKSTATUS findTextBackward(VkRTContainerBody* tree, const VkString& text, std::uint32_t options, VkRTObject start,
                          std::uint32_t index, bool fromEnd, VkRTObject* runOut, std::uint32_t* position) {
    const std::vector<std::string> wanted = VkTextRunList::Split(normalized(text, options));
    const std::uint32_t n = std::uint32_t(wanted.size());
    if (n == 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (n == 1) return findCharacter(tree, wanted[0], options, start, index, false, fromEnd, runOut, nullptr, position);
    VkRTObject run;
    VkString first;
    std::uint32_t found = 0;
    // Finds the nearest place before the index where a match could begin. Only the beginning must
    // lie there; the match itself may run past the index and into later runs.
    VKSTATUS status = findCharacter(tree, wanted[0], options, start, index, false, fromEnd, &run, &first, &found);
    if (status != 0) return status;
    VkTextRunList window;
    window.Prepend(VkStylizedText(run), first);
    std::uint32_t p = found - 1;
    VkRTObject last = run;
    for (;;) {
        // A match may run on past the window's last run: the runs after it join.
        while (std::size_t(p) + n > window.GetCharacterCount()) {
            VkRTObject after;
            status = stepRun(tree, last, true, &after);
            if (VkIsError(status)) return status;
            // At the end of the text the window stays short. IsAt then rejects this place, and the
            // search goes on to earlier ones.
            if (after.IsNull()) break;
            VkString text2;
            status = runText(after, options, &text2);
            if (VkIsError(status)) return status;
            window.Append(VkStylizedText(after), text2);
            last = after;
        }
        // One candidate is tested at a time, nearest first, so the first success is the last match
        // before the start.
        if (window.IsAt(wanted, p) == 0) {
            const VkTextRunList::Segment* segment = window.Locate(p);
            *runOut = segment->Run;
            *position = window.GetSegmentOffset() + 1;
            return 0;
        }
        if (p > 0) {
            std::uint32_t q = p - 1;
            if (window.FindCharacterBackward(wanted[0], &q) == 0) {
                p = q;
                continue;
            }
        }
        VkRTObject previous;
        // All places in the window are used up, so the run before its first one is put in front.
        // Runs already held stay, because a match beginning in the new run may need their text.
        status = stepRun(tree, window.GetFirst()->Run, false, &previous);
        if (VkIsError(status)) return status;
        if (previous.IsNull()) return VKWARN_NO_MATCH;
        VkString before;
        status = runText(previous, options, &before);
        if (VkIsError(status)) return status;
        window.Prepend(VkStylizedText(previous), before);
        const std::uint32_t count = std::uint32_t(VkTextRunList::Split(before).size());
        // Resumes at the last character of the run just added, the nearest place not yet tried. An
        // empty run leaves p at 0, where the old first character merely fails again.
        p = count ? count - 1 : 0;
    }
}

}  // namespace

VKSTATUS VkRTContainerBody::FindFirstCharacter(const VkString& character, std::uint32_t options, VkRTObject* run,
                                               VkString* runText, std::uint32_t* position) {
    if (!run || !position) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    return findCharacter(this, firstCharacter(character), options, VkRTObject(), 0, true, false, run, runText,
                         position);
}

// run and position are both input and output: pass back the values from the last match to get the
// next one. On a miss they keep their values, so a loop must go by the status.
VKSTATUS VkRTContainerBody::FindNextCharacter(const VkString& character, std::uint32_t options, VkRTObject* run,
                                              VkString* runText, std::uint32_t* position) {
    if (!run || !position) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // A null run means there is nothing to continue from, which is a miss here;
    // FindPreviousCharacter treats it as an invalid argument.
    if (run->IsNull()) {
        if (runText) *runText = VkString::FromGMBCS("");
        return VKWARN_NO_MATCH;
    }
    return findCharacter(this, firstCharacter(character), options, *run, *position, true, false, run, runText,
                         position);
}

VKSTATUS VkRTContainerBody::FindLastCharacter(const VkString& character, std::uint32_t options, VkRTObject* run,
                                              VkString* runText, std::uint32_t* position) {
    if (!run || !position) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // With a null run the search starts at the last run's end, so the index 0 has no effect.
    return findCharacter(this, firstCharacter(character), options, VkRTObject(), 0, false, true, run, runText,
                         position);
}

VKSTATUS VkRTContainerBody::FindPreviousCharacter(const VkString& character, std::uint32_t options, VkRTObject* run,
                                                  VkString* runText, std::uint32_t* position) {
    if (!run || !position || run->IsNull()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Steps below the last match: position 5 stands for index 4, so below is 4 and the search
    // begins at index 3. Positions 0 and 1 both give 0, which leaves only earlier runs to search.
    const std::uint32_t below = *position > 0 ? *position - 1 : 0;
    return findCharacter(this, firstCharacter(character), options, *run, below, false, false, run, runText, position);
}

VKSTATUS VkRTContainerBody::FindFirstText(const VkString& text, std::uint32_t options, VkRTObject* run,
                                          std::uint32_t* position) {
    if (!run || !position) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    return findTextForward(this, text, options, VkRTObject(), 0, run, position);
}

VKSTATUS VkRTContainerBody::FindNextText(const VkString& text, std::uint32_t options, VkRTObject* run,
                                         std::uint32_t* position) {
    if (!run || !position) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (run->IsNull()) return VKWARN_NO_MATCH;
    // Starts one character after the beginning of the last match, not after its end, so
    // overlapping matches are found: "aa" in "aaa" is reported at 1 and then at 2.
    return findTextForward(this, text, options, *run, *position, run, position);
}

VKSTATUS VkRTContainerBody::FindLastText(const VkString& text, std::uint32_t options, VkRTObject* run,
                                         std::uint32_t* position) {
    if (!run || !position) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    return findTextBackward(this, text, options, VkRTObject(), 0, true, run, position);
}

VKSTATUS VkRTContainerBody::FindPreviousText(const VkString& text, std::uint32_t options, VkRTObject* run,
                                             std::uint32_t* position) {
    if (!run || !position || run->IsNull()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // The same step as for characters, so overlaps are found backwards too: from position 2 in
    // "aaa", the text "aa" is found next at 1.
    const std::uint32_t below = *position > 0 ? *position - 1 : 0;
    return findTextBackward(this, text, options, *run, below, false, run, position);
}
