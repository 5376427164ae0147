/*
 * Tells what a file is from its bytes alone and words the refusal of a kind that can't be
 * imported. DetectFileKind tries PDF, then ZIP, then the table of fixed signatures, and last the
 * formats whose opening letters need a second check further in. The first match wins, and bytes
 * that match nothing count as text. The DetectedKind it returns carries a Chinese and an English
 * name, which the two RefusedKindText functions put into their sentences.
 */
#include "import/file_kind.h"

#include <algorithm>
#include <cstdint>

namespace {

// The size is compared first: substr throws when the offset lies past the end, so short files
// simply don't match.
bool At(std::string_view bytes, std::size_t offset, std::string_view magic) {
    return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

// Reads from the highest byte down: 28 00 00 00 gives 40. Nothing is checked here, so the caller
// must know that offset + 4 bytes exist.
std::uint32_t Little32(std::string_view bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    return v;
}

using namespace std::string_view_literals;

// One fixed signature: `bytes` must stand at `offset`, which isn't always 0 (tar has its mark at
// 257, MP4 at 4).
struct Magic {
    std::size_t offset;
    std::string_view bytes;
    DetectedKind kind;
};

// Signatures long or particular enough that no text starts with them.
constexpr Magic kMagics[] = {
    {0, "\x89PNG\r\n\x1a\n"sv, {FileKind::Picture, u"图片文件（PNG）", "a picture (PNG)"}},
    {0, "\xff\xd8\xff"sv, {FileKind::Picture, u"图片文件（JPEG）", "a picture (JPEG)"}},
    {0, "GIF87a"sv, {FileKind::Picture, u"图片文件（GIF）", "a picture (GIF)"}},
    {0, "GIF89a"sv, {FileKind::Picture, u"图片文件（GIF）", "a picture (GIF)"}},
    {0, "II*\0"sv, {FileKind::Picture, u"图片文件（TIFF）", "a picture (TIFF)"}},
    {0, "MM\0*"sv, {FileKind::Picture, u"图片文件（TIFF）", "a picture (TIFF)"}},
    {0, "\0\0\1\0"sv, {FileKind::Picture, u"图标文件（ICO）", "an icon (ICO)"}},
    {0, "Rar!\x1a\x07"sv, {FileKind::Archive, u"压缩文件（RAR）", "an archive (RAR)"}},
    {0, "7z\xbc\xaf\x27\x1c"sv, {FileKind::Archive, u"压缩文件（7z）", "an archive (7z)"}},
    {0, "\x1f\x8b"sv, {FileKind::Archive, u"压缩文件（gzip）", "an archive (gzip)"}},
    {0, "\xfd" "7zXZ\0"sv, {FileKind::Archive, u"压缩文件（xz）", "an archive (xz)"}},
    {257, "ustar"sv, {FileKind::Archive, u"归档文件（tar）", "an archive (tar)"}},
    {0, "\x7f" "ELF"sv, {FileKind::Program, u"程序文件（Linux）", "a program (ELF)"}},
    {0, "\xcf\xfa\xed\xfe"sv, {FileKind::Program, u"程序文件（macOS）", "a program (Mach-O)"}},
    {0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv,
     {FileKind::OldOffice, u"旧版Office文档（.doc、.wps或.xls）", "an old Office document (.doc, .wps or .xls)"}},
    {0, "ID3"sv, {FileKind::Media, u"音频文件（MP3）", "a sound file (MP3)"}},
    {0, "OggS"sv, {FileKind::Media, u"音频或视频文件（Ogg）", "a sound or video file (Ogg)"}},
    {0, "fLaC"sv, {FileKind::Media, u"音频文件（FLAC）", "a sound file (FLAC)"}},
    {4, "ftyp"sv, {FileKind::Media, u"视频或音频文件（MP4）", "a video or sound file (MP4)"}},
    {0, "\x1a\x45\xdf\xa3"sv, {FileKind::Media, u"视频文件（MKV/WebM）", "a video (MKV/WebM)"}},
    {0, "SQLite format 3\0"sv, {FileKind::Archive, u"数据库文件（SQLite）", "a database (SQLite)"}},
};

}  // namespace

// The names in the result are views of string literals, so they stay valid for as long as the
// program runs.
DetectedKind DetectFileKind(std::string_view bytes) {
    // A PDF may have a few bytes before its header; then its end must say so too.
    const std::size_t header = bytes.substr(0, 1024).find("%PDF-");
    // A header at byte 0 is enough. One found later, within the first 1024 bytes, could be a text
    // that mentions it, so the last 1024 bytes must hold %%EOF as well.
    if (header == 0 || (header != std::string_view::npos &&
                        bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 1024)).find("%%EOF") !=
                            std::string_view::npos))
        return {FileKind::Pdf, u"PDF文件", "a PDF"};
    // The second signature is that of an archive with no entries, which has no file header to
    // start with.
    if (At(bytes, 0, "PK\3\4") || At(bytes, 0, "PK\5\6"))
        return {FileKind::Zip, u"压缩文件（ZIP）", "an archive (ZIP)"};
    for (const Magic& m : kMagics)
        if (At(bytes, m.offset, m.bytes)) return m.kind;
    // RIFF is only a container; bytes 8 to 11 name what it holds. A form not listed here falls
    // through and ends as text.
    if (At(bytes, 0, "RIFF") && bytes.size() >= 12) {
        const std::string_view form = bytes.substr(8, 4);
        if (form == "WEBP") return {FileKind::Picture, u"图片文件（WebP）", "a picture (WebP)"};
        if (form == "WAVE") return {FileKind::Media, u"音频文件（WAV）", "a sound file (WAV)"};
        if (form == "AVI ") return {FileKind::Media, u"视频文件（AVI）", "a video (AVI)"};
    }
    // "BM" and "MZ" begin words too: only with the header that follows them.
    if (At(bytes, 0, "BM") && bytes.size() >= 18 && Little32(bytes, 2) == bytes.size() &&
        (Little32(bytes, 14) == 12 || Little32(bytes, 14) == 40 || Little32(bytes, 14) >= 52))
        return {FileKind::Picture, u"图片文件（BMP）", "a picture (BMP)"};
    // The 64 bytes hold the whole DOS header, whose last field, at 60, is the offset of the PE
    // header. They also keep size - 4 below from wrapping.
    if (At(bytes, 0, "MZ") && bytes.size() >= 64) {
        const std::uint32_t pe = Little32(bytes, 60);
        if (pe <= bytes.size() - 4 && At(bytes, pe, "PE\0\0"sv))
            return {FileKind::Program, u"程序文件（Windows）", "a program (Windows .exe or .dll)"};
    }
    // The fourth byte is the block size, 1 to 9, so a text that merely begins with "BZh" needs six
    // more matching bytes to be taken for an archive.
    if (At(bytes, 0, "BZh") && bytes.size() >= 10 && bytes[3] >= '1' && bytes[3] <= '9' &&
        At(bytes, 4, "\x31\x41\x59\x26\x53\x59"sv))
        return {FileKind::Archive, u"压缩文件（bzip2）", "an archive (bzip2)"};
    // The default is FileKind::Text with empty names.
    return {};
}

// Meant for kinds that have a name: for Text the sentence would have a gap where the name belongs.
std::u16string RefusedKindText(const DetectedKind& kind, std::u16string_view file) {
    std::u16string text = u"“" + std::u16string(file) + u"”是一个" + std::u16string(kind.name) +
                          u"，不是题目文本，无法导入。";
    // An old Office file may well hold the questions, so its advice is to save it anew rather than
    // to choose another file.
    if (kind.kind == FileKind::OldOffice)
        return text + u"如果它是Word或WPS文档，请用Word或WPS打开它，“另存为”Word文档（.docx）后再导入。";
    return text + u"请选择题目所在的文本文件（.txt）、Word文档（.docx）或PDF文件。";
}

// Starts with a space because the caller puts the file's name in front, and ends without a full
// stop.
std::string RefusedKindTextEnglish(const DetectedKind& kind) {
    std::string text = " is " + std::string(kind.english) + ", not a text of questions; nothing was imported. ";
    if (kind.kind == FileKind::OldOffice)
        return text + "If it is a Word or WPS document, open it in Word or WPS, save it as .docx, and import that file";
    return text + "Choose the text file (.txt), Word document (.docx) or PDF that holds the questions";
}
