/*
 * Turns answer texts into number codes and back.
 */
#include "bank/answer_codes.h"

std::int32_t AnswerCodeOf(std::u16string_view text) {
    if (text == u"A") return 1;
    if (text == u"B") return 2;
    if (text == u"C") return 3;
    if (text == u"D") return 4;
    if (text == u"对") return 6;
    if (text == u"错") return 5;
    // The fallback shares A's code, so the round trip can change a text: "E" gives 1, which gives
    // "A".
    return 1;
}

std::u16string AnswerTextOf(std::int32_t code) {
    switch (code) {
    case 1: return u"A";
    case 2: return u"B";
    case 3: return u"C";
    case 4: return u"D";
    case 5: return u"错";
    case 6: return u"对";
    default: return {};
    }
}
