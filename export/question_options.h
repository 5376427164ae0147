// Finds the stem and the four options A-D of a single-choice question in its
// stored content, for the formats that hold options apart from the text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace exporting {

inline constexpr std::int32_t kAnswerFalse = 5;  // 错
inline constexpr std::int32_t kAnswerTrue = 6;   // 对

// True/false questions have no options to find.
inline bool IsTrueFalse(std::int32_t answer) { return answer == kAnswerFalse || answer == kAnswerTrue; }

enum class OptionsStatus {
    Found,
    NotFound,      // A, B, C and D are not all there in order, or the stem or an option is empty
    MoreThanFour,  // an option E follows D
};

struct ChoiceParts {
    OptionsStatus status = OptionsStatus::NotFound;
    std::u16string stem;                   // the text before option A, trimmed
    std::array<std::u16string, 4> options;  // A..D, trimmed; line breaks inside are "\n"
};

// An option starts with a letter A-D (or its full-width form) followed by
// one of . ． 、 ) ） : ：, at the beginning of a line or after anything but
// a letter, digit or Chinese character ("DNA." and "维生素A." are words).
// Several options may share a line; a ； ; ， or , that ends an option is not
// part of it. When a letter appears more than once (a
// stem that speaks of "A." in a sentence), the last D is taken, then the last
// C before it, the last B before that and the last A before that.
ChoiceParts FindOptions(std::u16string_view content);

// The text with LF CR LF, CR LF and lone CR turned into LF: each is one line break.
std::u16string NormalizeLineBreaks(std::u16string_view text);

}  // namespace exporting
