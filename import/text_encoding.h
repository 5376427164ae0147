// The encodings of import files: which one a file is in, and its text as
// the GBK that the byte rules read. No Qt here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the author asks for.
enum class EncodingChoice { Auto, Gbk, Utf8, Utf16 };

// What a file was read as.
enum class Encoding { Gbk, Utf8, Utf8Bom, Utf16Le, Utf16Be };

// A character the GBK text can't hold: it is "?" there.
struct LostCharacter {
    enum class Why {
        NotInGbk,         // a character GBK has no code for
        NotDecodable,     // bytes that are no character of the file's encoding
        FourByteGb18030,  // a GB18030 four-byte sequence: a character outside GBK
        StandIn,          // a character GBK can't hold, written as `standIn` ("²" as "^2")
    };
    std::int64_t line = 0;   // file line, from 1
    Why why = Why::NotInGbk;
    std::u16string character;  // U+FFFD where the bytes don't decode
    std::u16string standIn = {};  // StandIn: what the GBK text holds instead
};

struct GbkText {
    std::string bytes;  // GBK, line ends as in the file
    Encoding taken = Encoding::Gbk;
    std::vector<LostCharacter> lost;  // in line order
};

// The text of an import file as GBK. Auto: a byte-order mark decides
// (UTF-8, UTF-16 LE or BE); else bytes that are valid UTF-8 and not all
// ASCII are UTF-8; else the file is GBK. GBK bytes are kept as they are,
// but for GB18030 four-byte sequences, which become "?". UTF-16 without a
// byte-order mark is taken as big-endian when more of its even bytes than
// its odd ones are 0, else as little-endian. Decoding goes through glibc's
// iconv and never fails: bytes that don't decode become U+FFFD, and
// characters GBK can't hold become "?".
GbkText ToGbkText(std::string_view fileBytes, EncodingChoice choice);

// Whether ToGbkText(fileBytes, EncodingChoice::Auto) gives the bytes as
// they are (GBK without GB18030 four-byte sequences), so that they can be
// read where they lie.
bool ReadsAsGbkUnchanged(std::string_view fileBytes);

// The GBK form of text already decoded (a Word document's lines joined by LF).
// Characters GBK can't hold that have a readable stand-in are written so
// (superscripts and subscripts as "^2" "_2", "−" as "－", "✓" as "√", "✗" as
// "×", "⋯" as "…" …); the rest become "?".
GbkText GbkTextOf(std::u16string_view text);

// The readable stand-in of a character GBK can't hold, or an empty view.
// `previous`: the character before it, so that "x²³" becomes "x^23".
std::u16string_view StandInOf(char16_t c, char16_t previous);

// The superscript (or subscript) character of `plain` ("2" → "²"), the one a
// text file would hold; 0 when there is none.
char16_t RaisedFormOf(char16_t plain, bool superscript);

// "GBK", "UTF-8", "UTF-8（带BOM）", "UTF-16 LE", "UTF-16 BE".
std::u16string EncodingName(Encoding encoding);

// The choice named on tiku's command line: auto, gbk, utf-8 or utf-16.
std::optional<EncodingChoice> EncodingChoiceOf(std::string_view name);
