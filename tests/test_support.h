// Helpers shared by the tests: a private working directory, and files
// written and read as bytes.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A fresh folder that is the working directory while the object lives.
class ScopedWorkDir {
public:
    ScopedWorkDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tiku-test-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path_ = pattern;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScopedWorkDir() {
        std::filesystem::current_path(old_);
        std::error_code ec;
        // Folders a test made read-only must be writable again to be removed.
        for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
            if (e.is_directory(ec) && !e.is_symlink(ec))
                std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path old_;
};

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when the tests run as root, for whom permission bits don't stop reads
// or writes; tests of permission failures skip themselves then.
inline bool RunningAsRoot() { return geteuid() == 0; }

// Makes the folder `path` (created when missing) one that can't be written
// to while the object lives: by its permission bits, or for root (whom they
// don't stop) by a read-only bind mount of it onto itself. What it holds
// stays readable. ok() is false where neither works.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::filesystem::path& path) : path_(path) {
        std::error_code ec;
        std::filesystem::create_directories(path_, ec);
        if (RunningAsRoot()) {
            const std::string p = "'" + path_.string() + "'";
            mounted_ = std::system(("mount --bind " + p + " " + p + " 2>/dev/null").c_str()) == 0;
            ok_ = mounted_ && std::system(("mount -o remount,bind,ro " + p + " 2>/dev/null").c_str()) == 0;
        } else {
            std::filesystem::permissions(path_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
                                         ec);
            ok_ = !ec;
        }
    }
    ~ReadOnlyFolder() {
        if (mounted_) {
            EXPECT_EQ(std::system(("umount '" + path_.string() + "'").c_str()), 0);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool ok() const { return ok_; }

private:
    std::filesystem::path path_;
    bool ok_ = false;
    bool mounted_ = false;
};
// Runs `work` in a child process and tells whether it finished within
// `seconds`; the child is killed if not. A call that would block forever
// (opening a named pipe nobody writes to) then fails a test instead of
// hanging it.
inline bool FinishesWithin(int seconds, const std::function<void()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    if (child < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}

// A bound Unix socket's file at `path` (the socket itself is closed).
inline bool MakeSocketFile(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return bound;
}

// Makes, in the working directory, one bank-named entry of each kind that
// is not a regular file and can't be read as one: a named pipe nobody
// writes to, a socket, links to the endless /dev/zero and the empty
// /dev/null. Returns their names.
inline std::vector<std::string> MakeNonRegularFiles(const std::string& extension = ".tiku") {
    const std::vector<std::string> names = {"fifo" + extension, "socket" + extension, "zero" + extension,
                                            "null" + extension};
    EXPECT_EQ(mkfifo(names[0].c_str(), 0644), 0);
    EXPECT_TRUE(MakeSocketFile(names[1]));
    std::filesystem::create_symlink("/dev/zero", names[2]);
    std::filesystem::create_symlink("/dev/null", names[3]);
    return names;
}

}  // namespace testing_support
