// GBK <-> UTF-16 both ways: decoding any bytes never fails, and text that
// GBK can hold comes back exactly.
#include "platform/text_codec.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Bytes as GBK: whatever they are, the decoded text re-encodes, and
    // decoding that again gives the same text (U+FFFD becomes "?" once).
    const std::u16string decoded = platform::FromGbk(bytes);
    const std::string encoded = platform::ToGbk(decoded);
    const std::u16string again = platform::FromGbk(encoded);
    if (again.size() != decoded.size()) std::abort();
    for (std::size_t i = 0; i < decoded.size(); ++i)
        if (decoded[i] != u'\uFFFD' && decoded[i] != again[i]) std::abort();

    // The first invalid byte is found exactly when decoding replaces one.
    const bool replaced = decoded.find(u'\uFFFD') != std::u16string::npos;
    if ((platform::FirstInvalidGbkByte(bytes) != std::string_view::npos) != replaced) std::abort();

    // The one-pass round trip the importer uses is the same as the two steps.
    std::string roundTrip;
    platform::AppendGbkRoundTrip(bytes, roundTrip);
    if (roundTrip != encoded) std::abort();

    // Bytes as UTF-16: encodable text round-trips exactly.
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    const std::string gbk = platform::ToGbk(text);
    if (gbk.find('?') == std::string::npos && platform::FromGbk(gbk) != text) std::abort();

    // Cutting never ends inside a character.
    const std::size_t cut = platform::GbkPrefixLength(gbk, size % 64);
    if (cut > size % 64 || platform::FromGbk(gbk.substr(0, cut)).find(u'\uFFFD') != std::u16string::npos)
        std::abort();
    return 0;
}
