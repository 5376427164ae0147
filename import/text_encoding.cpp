#include "import/text_encoding.h"

#include "platform/text_codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

bool HasNonAscii(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Decodes `bytes` with glibc's iconv. Where iconv finds no character (or
// only the start of one at the end), one code unit of the source (`unit`
// bytes) becomes U+FFFD and decoding goes on after it.
std::u16string Decode(const char* charset, std::string_view bytes, std::size_t unit) {
    std::u16string out;
    iconv_t cd = iconv_open("UTF-16LE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::u16string(bytes.size() / unit, u'\uFFFD');
    out.resize(bytes.size() + 2);  // never more units than bytes (plus room for one pair)
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* dst = reinterpret_cast<char*>(out.data());
    std::size_t dstLeft = out.size() * sizeof(char16_t);
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) break;  // can't happen: the output has room for every byte
        const std::size_t skip = std::min(unit, inLeft);
        in += skip;
        inLeft -= skip;
        const char16_t replacement = u'\uFFFD';
        std::memcpy(dst, &replacement, sizeof replacement);
        dst += sizeof replacement;
        dstLeft -= sizeof replacement;
    }
    iconv_close(cd);
    out.resize(out.size() - dstLeft / sizeof(char16_t));
    return out;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// GB18030 four-byte sequence at bytes[i]: a lead, a digit, a lead, a digit.
bool IsFourByteSequence(std::string_view bytes, std::size_t i) {
    auto lead = [&](std::size_t k) {
        const unsigned char b = static_cast<unsigned char>(bytes[k]);
        return b >= 0x81 && b <= 0xFE;
    };
    auto digit = [&](std::size_t k) { return bytes[k] >= '0' && bytes[k] <= '9'; };
    return i + 3 < bytes.size() && lead(i) && digit(i + 1) && lead(i + 2) && digit(i + 3);
}

// Whether the four bytes of a sequence stand anywhere, even where no
// character starts; usually they stand nowhere, and the text needs no walk.
// (A byte from 0x81 before a digit alone is common: "（1）" ends its "（"
// so.) Looked at in blocks without a branch a byte, which the compiler
// turns into vector instructions.
bool HasFourByteCandidate(std::string_view bytes) {
    const unsigned char* const p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 4) return false;
    const std::size_t last = bytes.size() - 3;  // sequences start before this
    constexpr std::size_t kBlock = 256;
    for (std::size_t block = 0; block < last; block += kBlock) {
        const std::size_t stop = std::min(last, block + kBlock);
        unsigned found = 0;
        for (std::size_t i = block; i < stop; ++i) {
            const unsigned lead0 = static_cast<unsigned char>(p[i] - 0x81) <= 0xFE - 0x81;
            const unsigned digit1 = static_cast<unsigned char>(p[i + 1] - '0') <= 9;
            const unsigned lead2 = static_cast<unsigned char>(p[i + 2] - 0x81) <= 0xFE - 0x81;
            const unsigned digit3 = static_cast<unsigned char>(p[i + 3] - '0') <= 9;
            found |= lead0 & digit1 & lead2 & digit3;
        }
        if (found) return true;
    }
    return false;
}

// GBK bytes as they are, but for GB18030 four-byte sequences, each replaced
// by "?" and noted with its line. The scan walks characters as the byte
// rules' GBK decoding does, so a sequence is only found where a character
// starts.
GbkText FromGbkBytes(std::string_view bytes) {
    GbkText text;
    text.taken = Encoding::Gbk;
    if (!HasFourByteCandidate(bytes)) {
        text.bytes = bytes;
        return text;
    }
    text.bytes.reserve(bytes.size());
    std::int64_t line = 1;
    std::size_t kept = 0;  // bytes before this are in text.bytes already
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            if (b == '\n') ++line;
            ++i;
        } else if (IsFourByteSequence(bytes, i)) {
            text.lost.push_back({line, LostCharacter::Why::FourByteGb18030, Decode("GB18030", bytes.substr(i, 4), 4)});
            text.bytes.append(bytes.substr(kept, i - kept));
            text.bytes += '?';
            i += 4;
            kept = i;
        } else {
            // A whole GBK character is two bytes; any other byte is one.
            const std::size_t width =
                platform::FirstInvalidGbkByte(bytes.substr(i, std::min<std::size_t>(2, bytes.size() - i))) ==
                        std::string_view::npos
                    ? std::min<std::size_t>(2, bytes.size() - i)
                    : 1;
            i += width;
        }
    }
    text.bytes.append(bytes.substr(kept));
    return text;
}

constexpr std::u16string_view kSuperscripts = u"⁰¹²³⁴⁵⁶⁷⁸⁹⁺⁻⁼⁽⁾ⁿⁱ";
constexpr std::u16string_view kSuperscriptForms = u"0123456789+-=()ni";
constexpr std::u16string_view kSubscripts = u"₀₁₂₃₄₅₆₇₈₉₊₋₌₍₎ₐₑₒₓ";
constexpr std::u16string_view kSubscriptForms = u"0123456789+-=()aeox";

// Whether GBK holds the character (cached: the question is asked per character).
bool InGbk(char16_t c) {
    static thread_local std::u16string known, unknown;
    if (known.find(c) != std::u16string::npos) return true;
    if (unknown.find(c) != std::u16string::npos) return false;
    const bool held = platform::ToGbk(std::u16string_view(&c, 1)) != "?";
    (held ? known : unknown) += c;
    return held;
}

}  // namespace

char16_t RaisedFormOf(char16_t plain, bool superscript) {
    const std::u16string_view forms = superscript ? kSuperscriptForms : kSubscriptForms;
    const std::size_t k = forms.find(plain);
    if (k == std::u16string_view::npos) return 0;
    return (superscript ? kSuperscripts : kSubscripts)[k];
}

std::u16string_view StandInOf(char16_t c, char16_t previous) {
    // Runs of superscripts share one "^", of subscripts one "_".
    static constexpr std::u16string_view kCaretForms[] = {u"^0", u"^1", u"^2", u"^3", u"^4", u"^5", u"^6",
                                                          u"^7", u"^8", u"^9", u"^+", u"^-", u"^=", u"^(",
                                                          u"^)", u"^n", u"^i"};
    static constexpr std::u16string_view kLowForms[] = {u"_0", u"_1", u"_2", u"_3", u"_4", u"_5", u"_6",
                                                        u"_7", u"_8", u"_9", u"_+", u"_-", u"_=", u"_(",
                                                        u"_)", u"_a", u"_e", u"_o", u"_x"};
    if (const std::size_t k = kSuperscripts.find(c); k != std::u16string_view::npos) {
        const bool run = kSuperscripts.find(previous) != std::u16string_view::npos;
        return run ? kCaretForms[k].substr(1) : kCaretForms[k];
    }
    if (const std::size_t k = kSubscripts.find(c); k != std::u16string_view::npos) {
        const bool run = kSubscripts.find(previous) != std::u16string_view::npos;
        return run ? kLowForms[k].substr(1) : kLowForms[k];
    }
    switch (c) {
    case u'−': case u'‒': case u'‑': return u"－";
    case u'✓': case u'✔': case u'☑': return u"√";
    case u'✗': case u'✘': case u'✕': case u'✖': case u'☒': return u"×";
    case u'⋯': case u'⋮': return u"…";
    case u'•': case u'‧': case u'∙': case u'⋅': case u'●': return u"·";
    case u'⩽': return u"≤";
    case u'⩾': return u"≥";
    case u'µ': return u"μ";
    default: return {};
    }
}

GbkText GbkTextOf(std::u16string_view original) {
    GbkText out;
    // Stand-ins first, where a character has one and GBK lacks it.
    std::u16string replaced;
    std::vector<LostCharacter> standIns;
    std::int64_t standInLine = 1;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        const char16_t c = original[i];
        if (c == u'\n') ++standInLine;
        if (c < 0x80) continue;
        const std::u16string_view standIn = StandInOf(c, i > 0 ? original[i - 1] : u'\0');
        if (standIn.empty() || InGbk(c)) continue;
        replaced.append(original.substr(copied, i - copied));
        replaced += standIn;
        copied = i + 1;
        standIns.push_back({standInLine, LostCharacter::Why::StandIn, std::u16string(1, c), std::u16string(standIn)});
    }
    if (!standIns.empty()) replaced.append(original.substr(copied));
    const std::u16string_view text = standIns.empty() ? original : std::u16string_view(replaced);
    out.bytes = platform::ToGbk(text);
    // Walk the text and its GBK form side by side: a character other than
    // ASCII gives two bytes, or the one byte 0x80 (the euro sign), or "?"
    // when GBK can't hold it (a surrogate pair gives one "?").
    const std::string& gbk = out.bytes;
    std::int64_t line = 1;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < text.size() && pos < gbk.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            if (c == u'\n') ++line;
            ++pos;
            continue;
        }
        if (gbk[pos] != '?') {
            pos += static_cast<unsigned char>(gbk[pos]) >= 0x81 ? 2 : 1;
            continue;
        }
        std::size_t width = 1;
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) width = 2;
        const LostCharacter::Why why = c == u'\uFFFD' ? LostCharacter::Why::NotDecodable : LostCharacter::Why::NotInGbk;
        out.lost.push_back({line, why, std::u16string(text.substr(i, width))});
        i += width - 1;
        ++pos;
    }
    if (!standIns.empty()) {
        // Both lists are in line order; merged so that `lost` stays so.
        std::vector<LostCharacter> all;
        all.reserve(out.lost.size() + standIns.size());
        std::merge(std::make_move_iterator(standIns.begin()), std::make_move_iterator(standIns.end()),
                   std::make_move_iterator(out.lost.begin()), std::make_move_iterator(out.lost.end()),
                   std::back_inserter(all),
                   [](const LostCharacter& a, const LostCharacter& b) { return a.line < b.line; });
        out.lost = std::move(all);
    }
    return out;
}

namespace {

// The encoding ToGbkText reads a file in.
Encoding EncodingTaken(std::string_view bytes, EncodingChoice choice) {
    Encoding taken = Encoding::Gbk;
    const bool utf8Bom = bytes.starts_with(kUtf8Bom);
    const bool leBom = bytes.starts_with(kUtf16LeBom);
    const bool beBom = bytes.starts_with(kUtf16BeBom);
    switch (choice) {
    case EncodingChoice::Auto:
        if (utf8Bom)
            taken = Encoding::Utf8Bom;
        else if (leBom)
            taken = Encoding::Utf16Le;
        else if (beBom)
            taken = Encoding::Utf16Be;
        else if (HasNonAscii(bytes) && platform::IsValidUtf8(bytes))
            taken = Encoding::Utf8;
        break;
    case EncodingChoice::Gbk:
        break;
    case EncodingChoice::Utf8:
        taken = utf8Bom ? Encoding::Utf8Bom : Encoding::Utf8;
        break;
    case EncodingChoice::Utf16:
        if (leBom || beBom) {
            taken = leBom ? Encoding::Utf16Le : Encoding::Utf16Be;
        } else {
            // ASCII in UTF-16 has its 0 byte first in big-endian order.
            std::size_t evenZeros = 0, oddZeros = 0;
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                evenZeros += bytes[i] == 0;
                oddZeros += bytes[i + 1] == 0;
            }
            taken = evenZeros > oddZeros ? Encoding::Utf16Be : Encoding::Utf16Le;
        }
        break;
    }
    return taken;
}

}  // namespace

bool ReadsAsGbkUnchanged(std::string_view fileBytes) {
    return EncodingTaken(fileBytes, EncodingChoice::Auto) == Encoding::Gbk && !HasFourByteCandidate(fileBytes);
}

GbkText ToGbkText(std::string_view bytes, EncodingChoice choice) {
    const Encoding taken = EncodingTaken(bytes, choice);
    const bool leBom = bytes.starts_with(kUtf16LeBom);
    const bool beBom = bytes.starts_with(kUtf16BeBom);
    GbkText text;
    switch (taken) {
    case Encoding::Gbk:
        return FromGbkBytes(bytes);
    case Encoding::Utf8:
        text = GbkTextOf(Decode("UTF-8", bytes, 1));
        break;
    case Encoding::Utf8Bom:
        text = GbkTextOf(Decode("UTF-8", bytes.substr(kUtf8Bom.size()), 1));
        break;
    case Encoding::Utf16Le:
        text = GbkTextOf(Decode("UTF-16LE", leBom ? bytes.substr(2) : bytes, 2));
        break;
    case Encoding::Utf16Be:
        text = GbkTextOf(Decode("UTF-16BE", beBom ? bytes.substr(2) : bytes, 2));
        break;
    }
    text.taken = taken;
    return text;
}

std::u16string EncodingName(Encoding encoding) {
    switch (encoding) {
    case Encoding::Gbk: return u"GBK";
    case Encoding::Utf8: return u"UTF-8";
    case Encoding::Utf8Bom: return u"UTF-8（带BOM）";
    case Encoding::Utf16Le: return u"UTF-16 LE";
    case Encoding::Utf16Be: return u"UTF-16 BE";
    }
    return u"";
}

std::optional<EncodingChoice> EncodingChoiceOf(std::string_view name) {
    if (name == "auto") return EncodingChoice::Auto;
    if (name == "gbk") return EncodingChoice::Gbk;
    if (name == "utf-8") return EncodingChoice::Utf8;
    if (name == "utf-16") return EncodingChoice::Utf16;
    return std::nullopt;
}
