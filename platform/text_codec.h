// Text conversion at the edges of the program.
//
// Bank-file fields and import files are GBK (code page 936); file names are
// UTF-8. In memory text is UTF-16. No conversion here ever fails: characters
// GBK can't hold become "?", bytes that don't decode become U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// UTF-16 -> GBK. Unencodable characters (and unpaired surrogates) become '?'.
std::string ToGbk(std::u16string_view text);

// GBK -> UTF-16. A lead and a trail byte that form no character give one
// U+FFFD; any other byte that does not start a valid GBK character becomes
// U+FFFD on its own, and decoding goes on with the next byte (so an ASCII
// byte after a lead byte is read as itself).
std::u16string FromGbk(std::string_view bytes);

// Appends the GBK form of `text` to `out` (no clearing); same rules as ToGbk.
void AppendGbk(std::u16string_view text, std::string& out);

// Offset of the first byte of `bytes` that FromGbk would replace (a byte
// that starts no GBK character, or a lead byte cut off at the end), or npos
// when the bytes are GBK text throughout.
std::size_t FirstInvalidGbkByte(std::string_view bytes);

// Appends the UTF-16 form of GBK `bytes` to `out`; same rules as FromGbk.
void AppendFromGbk(std::string_view bytes, std::u16string& out);

// Writes FromGbk(bytes) to `out`, which has room for bytes.size() units;
// returns the units written. `same` := the bytes are their own round trip
// (AppendGbkRoundTrip would append them unchanged).
std::size_t DecodeGbkInto(std::string_view bytes, char16_t* out, bool& same);

// `out` := FromGbk(bytes), and `starts` := for each of its units the offset
// in `bytes` where that unit's character starts, then bytes.size(). Returns
// true when the bytes are their own round trip (AppendGbkRoundTrip would
// append them unchanged), so that parts of them cut at characters can be
// copied as they are.
bool DecodeGbkWithStarts(std::string_view bytes, std::u16string& out, std::vector<std::uint32_t>& starts);

// Writes the GBK form of `text` into `dst`, at most `capacity` bytes and
// never half a character; returns the bytes written. `cut` (if given) tells
// whether some of the text did not fit, `lossy` (if given) whether a
// character of the part written became "?" because GBK can't hold it.
std::size_t EncodeGbkBounded(std::u16string_view text, char* dst, std::size_t capacity, bool* cut = nullptr,
                             bool* lossy = nullptr);

// Appends exactly what AppendGbk(FromGbk(bytes)) would append (valid
// characters kept, each U+FFFD FromGbk would give turned into "?"), in one
// pass and without the UTF-16 text in between.
void AppendGbkRoundTrip(std::string_view bytes, std::string& out);

// The pairs (lead << 8 | trail) that GBK decodes and encodes back as they
// are, as bit (pair & 63) of word (pair >> 6); no pair led by 0x80 or 0xFF.
// For walks over GBK text that look at each character anyway.
const std::uint64_t* GbkRoundTripBits();

// Length of the longest prefix of GBK text `gbk` that is at most `maxBytes`
// long and does not end inside a double-byte character.
std::size_t GbkPrefixLength(std::string_view gbk, std::size_t maxBytes);

// UTF-8 <-> UTF-16 for file names and other system text. Invalid UTF-8 bytes
// become U+FFFD; unpaired surrogates are written as U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view bytes);

// UTF-8 <-> UTF-16 losing nothing, for file names, which are bytes: a byte
// that is not part of well-formed UTF-8 (a GBK name from an archive made on
// Windows) is held as the lone surrogate U+DC00 + byte, U+DC80..U+DCFF, and
// ToUtf8KeepingBytes writes it back as that byte. Other lone surrogates
// are written as U+FFFD.
std::u16string FromUtf8KeepingBytes(std::string_view bytes);
std::string ToUtf8KeepingBytes(std::u16string_view text);

// True when `text` holds a byte kept by FromUtf8KeepingBytes.
bool HasKeptBytes(std::u16string_view text);

// True when `bytes` is well-formed UTF-8 (overlongs, surrogates and values
// above U+10FFFF rejected).
bool IsValidUtf8(std::string_view bytes);

}  // namespace platform
