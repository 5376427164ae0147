#include "platform/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// One converter per direction and thread, opened on first use; iconv_open is
// far more costly than a conversion of a short field.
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

Converter& ToGbkConverter() {
    thread_local Converter c("GBK", "UTF-16LE");
    return c;
}

Converter& FromGbkConverter() {
    thread_local Converter c("UTF-16LE", "GBK");
    return c;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

static_assert(sizeof(char16_t) == 2);

}  // namespace

void AppendGbk(std::u16string_view text, std::string& out) {
    // ASCII is the same in both encodings and is most of many fields.
    std::size_t i = 0;
    while (i < text.size() && text[i] < 0x80) ++i;
    out.reserve(out.size() + text.size() * 2);
    for (std::size_t k = 0; k < i; ++k) out.push_back(static_cast<char>(text[k]));
    if (i == text.size()) return;

    Converter& conv = ToGbkConverter();
    if (!conv.ok()) {  // cannot happen with glibc; degrade to '?' for non-ASCII
        for (; i < text.size(); ++i) out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
        return;
    }
    iconv_t cd = conv.get();
    const std::size_t start = out.size();
    out.resize(start + (text.size() - i) * 2 + 8);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data() + i));
    std::size_t inLeft = (text.size() - i) * 2;
    char* dst = out.data() + start;
    std::size_t dstLeft = out.size() - start;
    while (inLeft > 0) {
        std::size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {  // cannot happen: GBK never needs more than 2 bytes per unit
            std::size_t used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
            continue;
        }
        // EILSEQ: a character GBK can't hold or an unpaired surrogate.
        // EINVAL: a high surrogate cut off at the end.
        const char16_t* unit = reinterpret_cast<const char16_t*>(in);
        std::size_t skip = 1;
        if (IsHighSurrogate(unit[0]) && inLeft >= 4 && IsLowSurrogate(unit[1])) skip = 2;
        in += skip * 2;
        inLeft -= skip * 2;
        if (dstLeft == 0) {
            std::size_t used = dst - out.data();
            out.resize(out.size() + 16);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
        *dst++ = '?';
        --dstLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(dst - out.data());
}

std::string ToGbk(std::u16string_view text) {
    std::string out;
    AppendGbk(text, out);
    return out;
}

void AppendFromGbk(std::string_view bytes, std::u16string& out) {
    std::size_t i = 0;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    out.reserve(out.size() + bytes.size());
    for (std::size_t k = 0; k < i; ++k) out.push_back(static_cast<char16_t>(bytes[k]));
    if (i == bytes.size()) return;

    Converter& conv = FromGbkConverter();
    if (!conv.ok()) {
        for (; i < bytes.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            out.push_back(b < 0x80 ? static_cast<char16_t>(b) : u'\uFFFD');
        }
        return;
    }
    iconv_t cd = conv.get();
    const std::size_t start = out.size();
    // Every GBK byte gives at most one UTF-16 unit.
    out.resize(start + (bytes.size() - i) + 4);
    char* in = const_cast<char*>(bytes.data() + i);
    std::size_t inLeft = bytes.size() - i;
    char* dst = reinterpret_cast<char*>(out.data() + start);
    std::size_t dstLeft = (out.size() - start) * 2;
    while (inLeft > 0) {
        std::size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            std::size_t used = (dst - reinterpret_cast<char*>(out.data())) / 2;
            out.resize(out.size() * 2);
            dst = reinterpret_cast<char*>(out.data() + used);
            dstLeft = (out.size() - used) * 2;
            continue;
        }
        // EILSEQ (a byte that starts no GBK character) or EINVAL (a lead byte
        // at the very end): replace one byte and go on with the next.
        ++in;
        --inLeft;
        if (dstLeft < 2) {
            std::size_t used = (dst - reinterpret_cast<char*>(out.data())) / 2;
            out.resize(out.size() + 8);
            dst = reinterpret_cast<char*>(out.data() + used);
            dstLeft = (out.size() - used) * 2;
        }
        const char16_t replacement = u'\uFFFD';
        std::memcpy(dst, &replacement, 2);
        dst += 2;
        dstLeft -= 2;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize((dst - reinterpret_cast<char*>(out.data())) / 2);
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

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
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

namespace {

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

}  // namespace

std::u16string FromUtf8(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c;
        std::size_t len = DecodeUtf8(bytes, i, c);
        if (len == 0) {
            out.push_back(u'\uFFFD');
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
