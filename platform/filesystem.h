// File-system access for the program. Names are bytes on disk (UTF-8, or
// anything else a file from another system was called) and UTF-16 in memory,
// converted without losing a byte. Relative names are relative to the
// process's working directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The on-disk form of a name held in memory: UTF-8, with the bytes of a name
// that is not UTF-8 put back as they were (see NameFromNative).
std::string NativePath(std::u16string_view path);

// A name as the system gives it (a directory entry, a command-line
// argument), held in memory without losing a byte: bytes that are not UTF-8
// are kept as U+DC80..U+DCFF, and NativePath gives the same bytes back.
std::u16string NameFromNative(std::string_view bytes);

// The text to show for a name. A name that is UTF-8 is shown as it is; a
// part of it (between slashes) that is not is decoded as GBK, as names from
// archives made on Chinese Windows are, or failing that shown with U+FFFD
// for its undecodable bytes. Only for showing: files are opened by the name.
std::u16string DisplayName(std::u16string_view path);

// Maps the backslashes of a stored picture path ("unit\123.bmp") to the
// slashes the file system uses. The path is relative to the bank's folder:
// a leading backslash (the picture of a unit whose folder is the bank's own,
// "\123.bmp") is dropped rather than made the file system's root.
std::u16string StoredPathToNative(std::u16string_view storedPath);

// True when `path` names a place inside the working directory: it is
// relative and none of its parts, split at "/" or "\\", is "..". The empty
// path (the working directory itself) is inside.
bool StaysInsideWorkingDirectory(std::u16string_view path);

// Names (no folder) of the entries of `folder` whose names end in ".tiku",
// files and folders alike, in the order the directory listing returns them.
std::vector<std::u16string> ListBankFiles(std::u16string_view folder = u".");

// Creates one folder. Fails when it exists already, when the name is empty,
// or when the file system refuses the name.
bool MakeFolder(std::u16string_view path);

// True when an entry of that name exists (a file or a folder).
bool FileExists(std::u16string_view path);

// True when `path` is a file marked read-only: its owner has no write
// permission (as a 0444 file), or this process may not write it. Such a
// file is replaced only when the author says so.
bool IsReadOnlyFile(std::u16string_view path);

// True when `path` is a folder marked read-only in the same way: nothing
// can be saved in it without the author's say.
bool IsReadOnlyFolder(std::u16string_view path);

enum class ReadStatus {
    Ok,
    Failed,          // can't be opened or read: missing, no permission, a folder, a link loop, ...
    NotRegularFile,  // a named pipe, socket or device: never opened for reading
    TooLarge,        // larger than the reader takes
    Outside,         // a stored path that leads out of the bank's folder: never opened
};

// The texts of NotRegularFile, TooLarge, Outside and a refused link, for the author.
inline constexpr char kNotRegularFileText[] = "不是普通文件（可能是管道、套接字或设备）";
inline constexpr char kTooLargeText[] = "文件太大";
inline constexpr char kOutsideText[] = "在题库文件夹之外，不读取";
inline constexpr char kSymbolicLinkText[] = "是符号链接，不读取";

// Whether a read follows a symbolic link at the file's own name.
enum class Links { Follow, Refuse };

// A regular file open for reading; closed with the object.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path` for reading without ever blocking (a named pipe nobody
    // writes to would block a plain open forever): only a regular file of at
    // most `maxSize` bytes is opened. With Links::Refuse, a symbolic link at
    // `path` itself is refused (Failed) rather than followed. error() says why not.
    ReadStatus open(std::u16string_view path, std::uint64_t maxSize, Links links = Links::Follow);

    // The size the file had when it was opened.
    std::uint64_t size() const { return size_; }
    // When it was last modified, as it was opened: seconds since 1970 (UTC).
    std::int64_t modifiedSeconds() const { return modified_; }

    // Reads up to `size` bytes at `offset`; returns the number read, fewer
    // at the end of the file or when a read fails (error() then says why).
    std::size_t readAt(void* buffer, std::size_t size, std::uint64_t offset);

    // Why opening or reading failed: the system's reason, or one of the texts above.
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::int64_t modified_ = 0;
    std::string error_;
};

// Reads a whole regular file of at most `maxSize` bytes into `out`. Anything
// else leaves `out` empty, and `error` (if given) says why: the system's
// reason, or one of the texts above.
ReadStatus ReadWholeFile(std::u16string_view path, std::string& out, std::uint64_t maxSize,
                         std::string* error = nullptr, Links links = Links::Follow);

// Resolves `relative` (slashes, as StoredPathToNative gives it) against
// `folder` ("" is the working directory) and checks that it stays inside
// it: Outside for an absolute path, for ".." that climbs above the folder,
// and for a symbolic link (of the path or of a folder on it) that leads out;
// Failed when nothing is there (or it can't be looked at), with the
// system's reason in `error`. On Ok, `resolved` is the real path, links
// followed, of what the name leads to.
ReadStatus ResolveInsideFolder(std::u16string_view folder, std::u16string_view relative, std::u16string& resolved,
                               std::string* error = nullptr);

// The largest picture file any reader takes: a 5700 x 5700 BMP (97 MB) fits.
inline constexpr std::uint64_t kMaxPictureFileSize = 128ull << 20;

// Reads the picture file `relative` (slashes) names in `folder` ("" is the
// working directory), for decoding from memory: only inside that folder
// (ResolveInsideFolder), only a regular file, never blocking, at most
// kMaxPictureFileSize bytes. `resolved` (if given) gets the real path read,
// the same for every way of writing the path to one file.
ReadStatus ReadPictureFile(std::u16string_view folder, std::u16string_view relative, std::string& out,
                           std::string* error = nullptr, std::u16string* resolved = nullptr);

// ReadPictureFile of a stored picture path ("unit\123.bmp", StoredPathToNative)
// in the bank's folder.
ReadStatus ReadStoredPicture(std::u16string_view bankFolder, std::u16string_view storedPath, std::string& out,
                             std::string* error = nullptr, std::u16string* resolved = nullptr);

// Replaces the file at `path` with `size` bytes so that a failure at any
// point leaves the old file as it was: the bytes go to a temporary file in
// the same folder, are flushed to disk, and the temporary file is renamed over
// the target. A symbolic link is followed (the link stays a link); an
// existing file keeps its permission bits. Only a regular file, or nothing,
// is replaced: a folder, pipe, socket or device at the target, or a loop of
// links, is refused and left as it was. On failure the temporary file is
// removed and `error` says why.
//
// The temporary file is hidden and named after the target (".NAME.tiku-tmp-
// PID-XXXXXX", the name cut to stay within the file system's 255 bytes), so
// that one a killed process left behind is recognised: each write first
// removes those of the same target whose process is gone.
bool WriteFileAtomically(std::u16string_view path, const void* data, std::size_t size,
                         std::string* error = nullptr);

}  // namespace platform
