// Answer codes of a question: 1..4 for A..D, 5 for 错 (false), 6 for 对 (true).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The code of an answer text; every text that is not exactly one of
// "A" "B" "C" "D" "对" "错" gives 1.
std::int32_t AnswerCodeOf(std::u16string_view text);

// The text of an answer code; codes outside 1..6 give the empty text.
std::u16string AnswerTextOf(std::int32_t code);
