#include "platform/text_codec.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace platform {
namespace {

// An iconv descriptor, closed with the object; used to build the tables below.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return cd_;
    }

private:
    iconv_t cd_;
};

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
// The second byte of a double-byte GBK character is 0x40..0xFE, never 0x7F.
bool IsGbkTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

static_assert(sizeof(char16_t) == 2);

// Zeroed by the kernel: calloc of a table this size maps fresh pages and
// does not write them, so only the pages holding characters become resident.
template <typename T>
struct ZeroedTable {
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T[], Free> entries{static_cast<T*>(std::calloc(65536, sizeof(T)))};
    ZeroedTable() {
        if (!entries) throw std::bad_alloc();
    }
    T& operator[](std::size_t i) { return entries[i]; }
    const T& operator[](std::size_t i) const { return entries[i]; }
};

// Conversion goes through two tables built once from glibc's own GBK
// converter, so the mapping is exactly iconv's, at a table lookup a
// character instead of an iconv call per field.
struct GbkTables {
    // Double-byte GBK (lead << 8 | trail) -> UTF-16; 0 where the pair is not a character.
    ZeroedTable<char16_t> decode;
    // UTF-16 unit -> GBK: 0 unencodable, < 0x100 one byte, else lead << 8 | trail.
    ZeroedTable<std::uint16_t> encode;
    char16_t decode80 = 0;  // the single byte 0x80 (the euro sign in glibc's GBK)
    // Double-byte pairs that decoding and encoding again give back as they
    // are (nearly all): one bit each, small enough to stay in cache.
    std::array<std::uint64_t, 1024> sameAfterRoundTrip{};
    bool staysTheSame(unsigned pair) const { return sameAfterRoundTrip[pair >> 6] >> (pair & 63) & 1; }

    // Double-byte GBK -> the GBK that decoding and encoding it again gives;
    // 0 where the pair is not a character.
    std::uint16_t roundTrip(unsigned pair) const { return roundTripOf(decode[pair]); }
    // The same for the single byte 0x80, which is always something.
    std::uint16_t roundTrip80() const { return decode80 ? roundTripOf(decode80) : '?'; }
    std::uint16_t roundTripOf(char16_t c) const {
        if (c == 0) return 0;
        return encode[c] ? encode[c] : '?';
    }

    GbkTables() {
        Converter toUtf16("UTF-16LE", "GBK");
        Converter toGbk("GBK", "UTF-16LE");
        for (unsigned c = 0; c < 0x80; ++c) encode[c] = static_cast<std::uint16_t>(c);
        if (!toUtf16.ok() || !toGbk.ok()) return;  // everything non-ASCII becomes a replacement

        auto decodeOne = [&](const char* bytes, std::size_t n) -> char16_t {
            char16_t out[2] = {0, 0};
            char* in = const_cast<char*>(bytes);
            char* dst = reinterpret_cast<char*>(out);
            std::size_t inLeft = n, dstLeft = sizeof out;
            iconv_t cd = toUtf16.get();
            if (iconv(cd, &in, &inLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
                dstLeft != 2)
                return 0;
            return out[0];
        };
        const char euro = static_cast<char>(0x80);
        decode80 = decodeOne(&euro, 1);
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                decode[lead << 8 | trail] = decodeOne(pair, 2);
            }

        for (unsigned c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            const char16_t unit = static_cast<char16_t>(c);
            char out[4];
            char* in = const_cast<char*>(reinterpret_cast<const char*>(&unit));
            char* dst = out;
            std::size_t inLeft = 2, dstLeft = sizeof out;
            iconv_t cd = toGbk.get();
            if (iconv(cd, &in, &inLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) continue;
            const std::size_t n = sizeof out - dstLeft;
            if (n == 1) encode[c] = static_cast<unsigned char>(out[0]);
            if (n == 2)
                encode[c] = static_cast<std::uint16_t>(static_cast<unsigned char>(out[0]) << 8 |
                                                       static_cast<unsigned char>(out[1]));
        }
        for (unsigned pair = 0x8100; pair < 0x10000; ++pair)
            if (decode[pair] != 0 && encode[decode[pair]] == pair)
                sameAfterRoundTrip[pair >> 6] |= std::uint64_t{1} << (pair & 63);

    }
};

const GbkTables& Tables() {
    static const GbkTables tables;  // built once, thread-safe
    return tables;
}

}  // namespace

const std::uint64_t* GbkRoundTripBits() { return Tables().sameAfterRoundTrip.data(); }

void AppendGbkRoundTrip(std::string_view bytes, std::string& out) {
    // Nearly all text comes back as it is: runs of it are only scanned (ASCII
    // eight bytes at a time, pairs through the bit table) and copied whole;
    // only a character that changes is written by itself.
    const unsigned char* const p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const GbkTables* tables = nullptr;
    out.reserve(out.size() + n);
    std::size_t i = 0;
    std::size_t copied = 0;  // bytes before this are in `out` already
    auto put = [&out](std::uint16_t g) {
        if (g >= 0x100) out += static_cast<char>(g >> 8);
        out += static_cast<char>(g & 0xFF);
    };
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (!tables) tables = &Tables();
        // The bit table holds no pair led by 0x80 or 0xFF.
        if (i + 1 < n && tables->staysTheSame(b << 8 | p[i + 1])) {
            i += 2;
            continue;
        }
        out.append(bytes.data() + copied, i - copied);
        if (b == 0x80) {
            put(tables->roundTrip80());
            ++i;
        } else if (b != 0xFF && i + 1 < n) {
            const unsigned char trail = p[i + 1];
            if (const std::uint16_t g = tables->roundTrip(b << 8 | trail); g != 0) {
                put(g);
                i += 2;
            } else {
                // One unmapped character: one U+FFFD, so one "?"; else the
                // lead alone is U+FFFD and the next byte is read by itself.
                out += '?';
                i += IsGbkTrail(trail) ? 2 : 1;
            }
        } else {
            out += '?';  // U+FFFD, which GBK can't hold
            ++i;
        }
        copied = i;
    }
    out.append(bytes.data() + copied, n - copied);
}

std::size_t EncodeGbkBounded(std::u16string_view text, char* dst, std::size_t capacity, bool* cut,
                             bool* lossy) {
    const char16_t* src = text.data();
    const std::size_t n = text.size();
    if (lossy) *lossy = false;
    if (n == 0) {
        if (cut) *cut = false;
        return 0;
    }
    bool substituted = false;
    const std::uint16_t* const encode = Tables().encode.entries.get();
    std::size_t used = 0;
    std::size_t i = 0;
    // A unit gives at most two bytes, so while the rest of the field holds
    // twice the units left in a stretch, that stretch needs no bounds checks:
    // this is where saving a bank spends its time.
    for (;;) {
        const std::size_t end = std::min(n, i + (capacity - used) / 2);
        if (end <= i) break;
        char* out = dst + used;
        const char16_t* p = src + i;
        const char16_t* const stop = src + end;
        for (; p < stop; ++p) {
            const char16_t c = *p;
            if (c < 0x80) {
                *out++ = static_cast<char>(c);
                continue;
            }
            const std::uint16_t g = encode[c];
            if (g >= 0x100) {
                const std::uint16_t leadFirst = static_cast<std::uint16_t>(g >> 8 | g << 8);
                std::memcpy(out, &leadFirst, 2);
                out += 2;
            } else if (g != 0) {
                *out++ = static_cast<char>(g);
            } else {
                if (IsHighSurrogate(c) && p + 1 < src + n && IsLowSurrogate(p[1])) ++p;
                *out++ = '?';
                substituted = true;
            }
        }
        i = static_cast<std::size_t>(p - src);
        used = static_cast<std::size_t>(out - dst);
    }
    // The last bytes of the field: one unit at a time, never half a character.
    for (; i < n; ++i) {
        const char16_t c = src[i];
        if (c < 0x80) {
            if (used == capacity) break;
            dst[used++] = static_cast<char>(c);
            continue;
        }
        const std::uint16_t g = encode[c];
        if (g >= 0x100) {
            if (used + 2 > capacity) break;
            dst[used++] = static_cast<char>(g >> 8);
            dst[used++] = static_cast<char>(g & 0xFF);
            continue;
        }
        if (used == capacity) break;
        if (g == 0) {
            if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(src[i + 1])) ++i;
            dst[used++] = '?';
            substituted = true;
        } else {
            dst[used++] = static_cast<char>(g);
        }
    }
    if (cut) *cut = i < n;
    if (lossy) *lossy = substituted;
    return used;
}

void AppendGbk(std::u16string_view text, std::string& out) {
    // Two bytes a unit at most: with that much room nothing is ever cut.
    const std::size_t start = out.size();
    out.resize(start + text.size() * 2);
    out.resize(start + EncodeGbkBounded(text, out.data() + start, text.size() * 2));
}

std::string ToGbk(std::u16string_view text) {
    std::string out;
    AppendGbk(text, out);
    return out;
}

namespace {

// GBK to UTF-16 into `out` (room for one unit a byte); returns the units
// written. With kSame, `same` tells whether the bytes are their own GBK
// round trip; with kStarts (`starts` has room for one more than a byte
// each), where each character starts is noted too, and the end; the count
// of starts is then the characters' plus one.
template <bool kSame, bool kStarts>
std::size_t DecodeGbkCore(std::string_view bytes, char16_t* out, std::uint32_t* starts, bool& same) {
    same = true;
    const unsigned char* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = begin + bytes.size();
    char16_t* dst = out;
    if (begin == end) return 0;
    const GbkTables* const tables = &Tables();
    const char16_t* const decode = tables->decode.entries.get();
    for (const unsigned char* p = begin; p < end;) {
        const unsigned char b = *p;
        if constexpr (kStarts) *starts++ = static_cast<std::uint32_t>(p - begin);
        if (b < 0x80) {
            *dst++ = b;
            ++p;
            continue;
        }
        // The pair table has no entries for the leads 0x80 and 0xFF, so one
        // look-up decides every double-byte character.
        if (p + 1 < end) {
            const unsigned pair = b << 8 | p[1];
            const char16_t c = decode[pair];
            if (c != 0) {
                *dst++ = c;
                if constexpr (kSame) same &= tables->staysTheSame(pair);
                p += 2;
                continue;
            }
            // A lead and a trail byte that GBK maps to nothing (text from a
            // GB18030 editor, say) are one character: taking the trail byte
            // as the next lead would garble the rest of the line.
            if (b != 0x80 && b != 0xFF && IsGbkTrail(p[1])) {
                *dst++ = u'\uFFFD';
                same = false;
                p += 2;
                continue;
            }
        }
        // The single byte 0x80, a byte that starts no GBK character, a lead
        // byte before an ASCII byte (read again on its own), or a lead byte at
        // the very end: replace that one byte and go on.
        *dst++ = b == 0x80 && tables->decode80 ? tables->decode80 : u'\uFFFD';
        same = false;
        ++p;
    }
    if constexpr (kStarts) *starts = static_cast<std::uint32_t>(bytes.size());
    return static_cast<std::size_t>(dst - out);
}

}  // namespace

void AppendFromGbk(std::string_view bytes, std::u16string& out) {
    // Every GBK byte gives at most one UTF-16 unit.
    const std::size_t start = out.size();
    out.resize(start + bytes.size());
    bool same = true;
    out.resize(start + DecodeGbkCore<false, false>(bytes, out.data() + start, nullptr, same));
}


std::size_t DecodeGbkInto(std::string_view bytes, char16_t* out, bool& same) {
    return DecodeGbkCore<true, false>(bytes, out, nullptr, same);
}

bool DecodeGbkWithStarts(std::string_view bytes, std::u16string& out, std::vector<std::uint32_t>& starts) {
    out.resize(bytes.size());
    starts.resize(bytes.size() + 1);
    bool same = true;
    const std::size_t units = DecodeGbkCore<true, true>(bytes, out.data(), starts.data(), same);
    out.resize(units);
    starts.resize(units + 1);  // one unit a character
    return same;
}

std::size_t FirstInvalidGbkByte(std::string_view bytes) {
    const unsigned char* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = begin + bytes.size();
    const GbkTables* tables = nullptr;
    for (const unsigned char* p = begin; p < end;) {
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        if (!tables) tables = &Tables();
        if (p + 1 < end && tables->decode[b << 8 | p[1]] != 0) {
            p += 2;
            continue;
        }
        if (b == 0x80 && tables->decode80) {
            ++p;
            continue;
        }
        return static_cast<std::size_t>(p - begin);
    }
    return std::string_view::npos;
}

std::u16string FromGbk(std::string_view bytes) {
    std::u16string out;
    AppendFromGbk(bytes, out);
    return out;
}

std::size_t GbkPrefixLength(std::string_view gbk, std::size_t maxBytes) {
    if (gbk.size() <= maxBytes) return gbk.size();
    std::size_t i = 0;
    while (i < maxBytes) {
        unsigned char b = static_cast<unsigned char>(gbk[i]);
        std::size_t width = (b >= 0x81 && b <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
        if (i + width > maxBytes) break;
        i += width;
    }
    return i;
}

namespace {

// A byte kept from a name that is not UTF-8: 0x80..0xFF held as U+DC80..U+DCFF.
constexpr char16_t kKeptByteBase = 0xDC00;
bool IsKeptByte(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

std::string EncodeUtf8(std::u16string_view text, bool keepBytes) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (keepBytes && IsKeptByte(text[i])) {
            out.push_back(static_cast<char>(text[i] - kKeptByteBase));
            continue;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Decodes one UTF-8 sequence at bytes[i]; returns its length, or 0 when the
// bytes there are not a well-formed sequence.
std::size_t DecodeUtf8(std::string_view bytes, std::size_t i, char32_t& c) {
    const unsigned char b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
        c = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > bytes.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char b = static_cast<unsigned char>(bytes[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

std::u16string DecodeUtf8Text(std::string_view bytes, bool keepBytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c;
        std::size_t len = DecodeUtf8(bytes, i, c);
        if (len == 0) {
            // Only bytes of 0x80 and above can fail to decode.
            out.push_back(keepBytes ? static_cast<char16_t>(kKeptByteBase + static_cast<unsigned char>(bytes[i]))
                                    : u'\uFFFD');
            ++i;
            continue;
        }
        i += len;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

}  // namespace

std::string ToUtf8(std::u16string_view text) { return EncodeUtf8(text, false); }
std::u16string FromUtf8(std::string_view bytes) { return DecodeUtf8Text(bytes, false); }
std::string ToUtf8KeepingBytes(std::u16string_view text) { return EncodeUtf8(text, true); }
std::u16string FromUtf8KeepingBytes(std::string_view bytes) { return DecodeUtf8Text(bytes, true); }

bool HasKeptBytes(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), IsKeptByte);
}

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c;
        std::size_t len = DecodeUtf8(bytes, i, c);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace platform
