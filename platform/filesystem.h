// File-system access for the program: names are UTF-16 in memory and UTF-8
// on disk. Relative names are relative to the process's working directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The on-disk form of a name held in memory.
std::string NativePath(std::u16string_view path);

// Maps the backslashes of a stored picture path ("unit\123.bmp") to the
// slashes the file system uses.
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

// Reads a whole file. Returns false (and leaves `out` empty) when the file
// can't be opened or read; `error` then says why.
bool ReadWholeFile(std::u16string_view path, std::string& out, std::string* error = nullptr);

// Replaces the file at `path` with `size` bytes so that a failure at any
// point leaves the old file as it was: the bytes go to a temporary file in
// the same folder, are flushed to disk, and the temporary file is renamed over
// the target. A symbolic link is followed (the link stays a link); an
// existing file keeps its permission bits. On failure the temporary file is
// removed and `error` says why.
bool WriteFileAtomically(std::u16string_view path, const void* data, std::size_t size,
                         std::string* error = nullptr);

}  // namespace platform
