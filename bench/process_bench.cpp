// What the editor costs as a process, beside a minimal Qt program, on a real X
// display (Xvfb): the time from process start to the bank selection dialog
// shown, and the peak memory with the full bank open.
//
// Start-up: the driver watches the root window for windows being mapped
// (SubstructureNotify) and stops the clock at the MapNotify of the window with
// the awaited title. Without a window manager a mapped top-level window is
// viewable at once and the server sends it its first Expose at that moment,
// so this is when the dialog is exposed, to the X server's own clock, with no
// polling interval in the figure.
//
// A folder of banks: the editor started on one bank (named on the command
// line) of a folder that holds 1, 10, 100 or 1000 banks, to its main window
// mapped. The bank pane lists the folder after its first paint, on a worker
// thread, so the folder's size should cost the start nothing.
//
// Memory: /usr/bin/time -v runs the program; xdotool clicks "打开" in the
// bank selection dialog of a folder holding the full bank; once the main
// window is mapped and has had time to paint, the editor is ended and time
// reports its maximum resident set size.
#include "bench_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kEditor = TIKU_EDITOR_PATH;
constexpr const char* kMinimal = TIKU_MINIMAL_PATH;

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Windows vanish between a notice and the question about them: ignore the
// errors that gives.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class Display_ {
public:
    Display_() : d_(XOpenDisplay(nullptr)) {
        if (!d_) return;
        XSetErrorHandler(IgnoreXError);
        XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
        netWmName_ = XInternAtom(d_, "_NET_WM_NAME", False);
        utf8_ = XInternAtom(d_, "UTF8_STRING", False);
        netWmPid_ = XInternAtom(d_, "_NET_WM_PID", False);
        XSync(d_, False);
    }
    ~Display_() {
        if (d_) XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }

    // Drops the notices of earlier runs.
    void drain() {
        XSync(d_, False);
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
        }
    }

    // Waits until a window titled `title` is mapped; its id, or 0 after
    // `timeout`. `when` gets the moment the notice was read.
    Window waitMapped(const std::string& title, std::chrono::milliseconds timeout, Clock::time_point* when) {
        const auto end = Clock::now() + timeout;
        pollfd fd{ConnectionNumber(d_), POLLIN, 0};
        for (;;) {
            while (XPending(d_)) {
                XEvent e;
                XNextEvent(d_, &e);
                if (e.type != MapNotify) continue;
                const auto seen = Clock::now();
                // The main window puts the open bank's name before its caption.
                const std::string seenTitle = titleOf(e.xmap.window);
                if (seenTitle == title || seenTitle.ends_with(" — " + title)) {
                    if (when) *when = seen;
                    return e.xmap.window;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return 0;
            poll(&fd, 1, static_cast<int>(left));
        }
    }

    pid_t pidOf(Window w) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        if (XGetWindowProperty(d_, w, netWmPid_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                Success &&
            data && count == 1 && format == 32)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }

private:
    std::string titleOf(Window w) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string title;
        if (XGetWindowProperty(d_, w, netWmName_, 0, 256, False, utf8_, &type, &format, &count, &after, &data) ==
                Success &&
            data)
            title.assign(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        return title;
    }

    Display* d_;
    Atom netWmName_ = 0, utf8_ = 0, netWmPid_ = 0;
};

// Starts `argv` in `dir` with its output dropped.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

void EndProcess(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Milliseconds from process start to the window titled `title` mapped.
double StartUpOnce(Display_& x, const std::string& program, const std::vector<std::string>& args,
                   const std::string& title, const std::string& dir) {
    x.drain();
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto start = Clock::now();
    const pid_t pid = Spawn(argv, dir);
    Clock::time_point shown;
    const Window w = x.waitMapped(title, std::chrono::seconds(20), &shown);
    EndProcess(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the server tidy up
    if (!w) return -1;
    return std::chrono::duration<double, std::milli>(shown - start).count();
}

// The maximum resident set size time -v reported, in MB.
double ReadPeak(const std::string& report) {
    std::ifstream in(report);
    std::string line;
    const std::string key = "Maximum resident set size (kbytes):";
    while (std::getline(in, line)) {
        const auto at = line.find(key);
        if (at != std::string::npos) return std::atof(line.c_str() + at + key.size()) / 1024.0;
    }
    return -1;
}

// Runs `program` under time -v until the window `shownTitle` is mapped (after
// clicking "打开" in "选择题库" when `openBank`), lets it paint, ends it;
// its peak in MB.
double PeakOnce(Display_& x, const std::string& program, const std::vector<std::string>& args, bool openBank,
                const std::string& shownTitle, const std::string& dir) {
    x.drain();
    const std::string report = bench::ScratchDir() + "/time-v.txt";
    std::remove(report.c_str());
    std::vector<std::string> argv{"/usr/bin/time", "-v", "-o", report, program};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t timePid = Spawn(argv, dir);
    pid_t target = 0;
    if (openBank) {
        const Window selection = x.waitMapped("选择题库", std::chrono::seconds(20), nullptr);
        if (!selection) {
            EndProcess(timePid);
            return -1;
        }
        target = x.pidOf(selection);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // painted and taking input
        const pid_t click = Spawn({"/usr/bin/xdotool", "mousemove", "--window", std::to_string(selection), "44",
                                   "110", "click", "1"},
                                  dir);
        waitpid(click, nullptr, 0);
    }
    const Window shown = x.waitMapped(shownTitle, std::chrono::seconds(20), nullptr);
    if (shown && !target) target = x.pidOf(shown);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the list painted
    if (target > 0) kill(target, SIGTERM);
    // time waits for its program and then writes the report.
    const auto give_up = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(timePid, &status, WNOHANG) == 0) {
        if (Clock::now() > give_up) {
            if (target > 0) kill(target, SIGKILL);
            EndProcess(timePid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return shown ? ReadPeak(report) : -1;
}

int Runs(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// A folder holding the bank the editor opens (100 realistic questions) and
// `banks` - 1 other banks of 20; its path.
std::string LibraryFolder(int banks) {
    const std::string folder = bench::ScratchDir() + "/library-" + std::to_string(banks);
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(bench::BankFixture(false, 100), folder + "/第一单元.tiku");
    const std::string other = bench::BankFixture(false, 20);
    for (int b = 2; b <= banks; ++b)
        std::filesystem::copy_file(other, folder + "/第" + std::to_string(b) + "单元.tiku");
    return folder;
}

// The editor's start-up on a bank of folders of 1, 10, 100 and 1000 banks,
// the folders taking turns; prints the rows, returns whether the target is met.
bool LibraryStartUp(Display_& x, int runs) {
    const std::vector<int> sizes = {1, 10, 100, 1000};
    std::vector<std::string> folders;
    for (int banks : sizes) folders.push_back(LibraryFolder(banks));
    std::vector<std::vector<double>> times(sizes.size());
    for (int i = -1; i < runs; ++i) {
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            const double t = StartUpOnce(x, kEditor, {"第一单元.tiku"}, "添加题库", folders[k]);
            if (i >= 0 && t >= 0) times[k].push_back(t);
        }
    }
    std::printf("library start-up runs counted:");
    for (std::size_t k = 0; k < sizes.size(); ++k) std::printf(" %d banks %zu", sizes[k], times[k].size());
    std::printf("\n");
    bench::PrintPairHead();
    const bool met = bench::PrintPairRow({"editor: start-up with 1000 banks in the folder, beside one bank",
                                          Median(times[3]), Median(times[0]), 1.2, "ms"});
    for (std::size_t k = 1; k + 1 < sizes.size(); ++k)
        bench::PrintPairRow({"  context: start-up with " + std::to_string(sizes[k]) + " banks in the folder, beside one",
                             Median(times[k]), Median(times[0]), 0, "ms"});
    std::printf("growth of editor start-up by banks in the folder:");
    for (std::size_t k = 0; k < sizes.size(); ++k)
        std::printf("%s %.1f ms at %d", k ? "," : "", Median(times[k]), sizes[k]);
    std::printf("\n");
    return met;
}

}  // namespace

// `process_bench --library` runs the folder-of-banks start-up alone.
int main(int argc, char** argv) {
    Display_ x;
    if (!x.ok()) {
        std::fprintf(stderr, "process_bench: no X display (run it under Xvfb, as scripts/bench does)\n");
        return 2;
    }
    // The window settings of the runs are their own: no size or pane the
    // author chose at this machine.
    const std::string config = bench::ScratchDir() + "/config";
    std::filesystem::create_directory(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const bool libraryOnly = argc > 1 && std::strcmp(argv[1], "--library") == 0;
    if (libraryOnly) return LibraryStartUp(x, Runs("TIKU_BENCH_START_RUNS", 31)) ? 0 : 1;
    // A folder holding only the full bank, what the bank selection dialog
    // lists and "打开" opens; another holding a bank of no questions.
    const std::string dir = bench::ScratchDir() + "/bank";
    const std::string emptyDir = bench::ScratchDir() + "/empty";
    std::filesystem::create_directory(dir);
    std::filesystem::create_directory(emptyDir);
    std::filesystem::rename(bench::BankFixture(false, 2999), dir + "/第三单元.tiku");
    std::filesystem::rename(bench::BankFixture(false, 0), emptyDir + "/第三单元.tiku");

    const int startRuns = Runs("TIKU_BENCH_START_RUNS", 31);
    const int memoryRuns = Runs("TIKU_BENCH_MEMORY_RUNS", 5);

    // Start-up, the programs taking turns so that drift hits all alike; the
    // first round warms the caches and is not counted.
    std::vector<double> editorStart, minimalStart, labelStart;
    for (int i = -1; i < startRuns; ++i) {
        const double e = StartUpOnce(x, kEditor, {}, "选择题库", dir);
        const double m = StartUpOnce(x, kMinimal, {}, "空对话框", dir);
        const double l = StartUpOnce(x, kMinimal, {"--label"}, "空对话框", dir);
        if (i < 0) continue;
        if (e >= 0) editorStart.push_back(e);
        if (m >= 0) minimalStart.push_back(m);
        if (l >= 0) labelStart.push_back(l);
    }
    std::printf("start-up runs counted: editor %zu, minimal %zu, minimal with a label %zu\n", editorStart.size(),
                minimalStart.size(), labelStart.size());

    std::vector<double> editorPeak, minimalPeak, emptyPeak, framePeak;
    for (int i = 0; i < memoryRuns; ++i) {
        const double e = PeakOnce(x, kEditor, {}, true, "添加题库", dir);
        const double m = PeakOnce(x, kMinimal, {"--list"}, false, "空列表", dir);
        const double z = PeakOnce(x, kEditor, {}, true, "添加题库", emptyDir);
        const double f = PeakOnce(x, kMinimal, {"--frame"}, false, "空列表", dir);
        if (e >= 0) editorPeak.push_back(e);
        if (m >= 0) minimalPeak.push_back(m);
        if (z >= 0) emptyPeak.push_back(z);
        if (f >= 0) framePeak.push_back(f);
    }
    std::printf("memory runs counted: editor %zu, minimal %zu, editor with an empty bank %zu, minimal main window %zu\n",
                editorPeak.size(), minimalPeak.size(), emptyPeak.size(), framePeak.size());

    bench::PrintPairHead();
    bench::PrintPairRow({"  context: process start to the bank selection dialog, beside an empty dialog",
                         Median(editorStart), Median(minimalStart), 0, "ms"});
    bool met = bench::PrintPairRow({"editor: start-up, beside a dialog showing one Chinese label",
                                    Median(editorStart), Median(labelStart), 1.1, "ms"});
    met = bench::PrintPairRow({"editor: peak memory with the full bank open (max RSS)", Median(editorPeak),
                               Median(minimalPeak), 1.15, "MB"}) &&
          met;
    bench::PrintPairRow({"  context: peak, beside the editor with a bank of no questions", Median(editorPeak),
                         Median(emptyPeak), 0, "MB"});
    bench::PrintPairRow({"  context: peak, beside an empty main window with menus, dock, status bar",
                         Median(editorPeak), Median(framePeak), 0, "MB"});
    met = LibraryStartUp(x, startRuns) && met;
    return met ? 0 : 1;
}
