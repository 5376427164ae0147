#include "export/question_options.h"

#include <optional>
#include <vector>

namespace exporting {
namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\u3000' || c == u'\u00a0';
}

// A letter, digit or Chinese character: an option letter after one is part
// of a word ("DNA.", "维生素A."), not an option.
bool InsideAWord(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           (c >= u'\u3400' && c <= u'\u9fff') || (c >= u'\uf900' && c <= u'\ufaff') ||
           (c >= u'\uff10' && c <= u'\uff19') || (c >= u'\uff21' && c <= u'\uff3a') ||
           (c >= u'\uff41' && c <= u'\uff5a');
}

// What may end an option written on one line with the next: "A. 甲；B. 乙".
bool IsSeparator(char16_t c) {
    return c == u'\uff1b' || c == u';' || c == u'\uff0c' || c == u',';
}

bool IsOptionMark(char16_t c) {
    return c == u'.' || c == u'\uff0e' || c == u'\u3001' || c == u')' || c == u'\uff09' || c == u':' ||
           c == u'\uff1a';
}

// 0..4 for A..E in ASCII or full width, else nothing.
std::optional<int> OptionLetter(char16_t c) {
    if (c >= u'A' && c <= u'E') return c - u'A';
    if (c >= u'\uff21' && c <= u'\uff25') return c - u'\uff21';
    return std::nullopt;
}

struct Marker {
    int letter;         // 0..4
    std::size_t start;  // the letter
    std::size_t end;    // just after the mark
};

// Without the spaces around it and, for an option, the separator after it.
std::u16string Trimmed(std::u16string_view text, bool option = false) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && (IsSpace(text[end - 1]) || (option && IsSeparator(text[end - 1]))))
        --end;
    return NormalizeLineBreaks(text.substr(begin, end - begin));
}

}  // namespace

std::u16string NormalizeLineBreaks(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && text.substr(i).starts_with(u"\n\r\n")) {
            // LF CR LF, as some imported texts end their lines: one break.
            out += u'\n';
            i += 2;
        } else if (text[i] == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

ChoiceParts FindOptions(std::u16string_view content) {
    std::vector<Marker> markers;
    for (std::size_t i = 0; i + 1 < content.size(); ++i) {
        const std::optional<int> letter = OptionLetter(content[i]);
        if (!letter || !IsOptionMark(content[i + 1])) continue;
        if (i > 0 && InsideAWord(content[i - 1])) continue;
        markers.push_back({*letter, i, i + 2});
    }

    // From D backwards: each option is the last of its letter before the next one.
    std::array<const Marker*, 4> chosen{};
    std::size_t before = content.size() + 1;
    for (int letter = 3; letter >= 0; --letter) {
        for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
            if (it->letter == letter && it->start < before) {
                chosen[static_cast<std::size_t>(letter)] = &*it;
                break;
            }
        }
        if (!chosen[static_cast<std::size_t>(letter)]) return {};
        before = chosen[static_cast<std::size_t>(letter)]->start;
    }

    ChoiceParts parts;
    for (const Marker& m : markers)
        if (m.letter == 4 && m.start > chosen[3]->start) {
            parts.status = OptionsStatus::MoreThanFour;
            return parts;
        }
    parts.stem = Trimmed(content.substr(0, chosen[0]->start));
    bool allThere = !parts.stem.empty();
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t end = k < 3 ? chosen[k + 1]->start : content.size();
        parts.options[k] = Trimmed(content.substr(chosen[k]->end, end - chosen[k]->end), true);
        allThere = allThere && !parts.options[k].empty();
    }
    parts.status = allThere ? OptionsStatus::Found : OptionsStatus::NotFound;
    return parts;
}

}  // namespace exporting
