// Fonts chosen by the ink they leave, not by what they claim: some Chinese
// fonts (WenQuanYi Micro Hei) map ℃ and pinyin with tones to glyphs that
// draw nothing, and no fallback replaces a glyph a font claims. The paper
// and the windows both put a font that draws them before such a font.
#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

namespace platform {

// Characters a teacher's questions hold that some fonts claim but draw
// empty: ℃, pinyin with tones, circled numbers, Greek, Cyrillic, box and
// math symbols.
inline constexpr char16_t kGlyphSample[] = u"℃ǎǐǒǔǚāé①⑩αΩЖя─│┌═∑√≤∞×÷±→∠△";

// Whether the family draws every character of `sample` that it maps.
bool DrawsWhatItMaps(const QString& family, std::u16string_view sample = kGlyphSample);

// `families` (the first is the one text is set in), with a stand-in from
// `standIns` put before the first family that maps a character of `sample`
// without drawing it, and before Qt's own fallback for a character none of
// them maps: every character of `sample` some family here can draw is then
// drawn by the first family that maps it. Families the machine lacks are
// left out of the stand-ins.
QStringList FamiliesThatDrawEveryGlyph(const QStringList& families, const QStringList& standIns,
                                       std::u16string_view sample = kGlyphSample);

}  // namespace platform
