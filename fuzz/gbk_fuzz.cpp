// GBK <-> UTF-16 both ways: decoding any bytes never fails, and text that
// GBK can hold comes back exactly.
#include "platform/text_codec.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

    // The decoding the question-document layout uses agrees with FromGbk,
    // and bytes it finds to be their own round trip are.
    std::u16string into(size, u'\0');
    bool same = false;
    into.resize(platform::DecodeGbkInto(bytes, into.data(), same));
    if (into != decoded || (same && roundTrip != bytes)) std::abort();
    std::u16string withStarts;
    std::vector<std::uint32_t> starts;
    if (platform::DecodeGbkWithStarts(bytes, withStarts, starts) != same || withStarts != decoded ||
        starts.size() != decoded.size() + 1 || starts.back() != size)
        std::abort();
    for (std::size_t k = 0; k < decoded.size(); ++k)
        if (platform::FromGbk(bytes.substr(starts[k], starts[k + 1] - starts[k])) != decoded.substr(k, 1)) std::abort();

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
