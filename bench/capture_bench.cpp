// What a captured picture costs: a 1920 x 1080 clipboard picture written as
// a BMP file through the capture's own write path (on white, a new file named
// by the tick count), beside QImage::save of the same image alone.
#include "bench_support.h"

#include "entry/clipboard_capture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A screenshot-like picture: a gradient, panels, lines of text. Opaque
// (RGB32, a screenshot) or with transparent parts (ARGB32, a picture copied
// from a browser).
const QImage& Picture(bool alpha) {
    static QImage made[2];
    QImage& image = made[alpha ? 1 : 0];
    if (!image.isNull()) return image;
    image = QImage(1920, 1080, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? Qt::transparent : Qt::white);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(200, 220, 240, alpha ? 160 : 255));
    p.fillRect(QRect(0, 0, 1920, 1080), gradient);
    for (int i = 0; i < 12; ++i) {
        p.fillRect(QRect(40 + i * 150, 80 + (i % 3) * 300, 130, 260), QColor(240, 240, 240, alpha ? 200 : 255));
        p.setPen(Qt::black);
        for (int line = 0; line < 12; ++line)
            p.drawText(QPoint(48 + i * 150, 100 + (i % 3) * 300 + line * 20), QStringLiteral("第%1行 ABC").arg(line));
    }
    return image;
}

void BM_CaptureWrite(benchmark::State& state, bool alpha) {
    const QImage& picture = Picture(alpha);
    QDir().mkpath(QStringLiteral("unit"));
    for (auto _ : state) {
        QString name, diskPath;
        if (!WriteCapturedPicture(picture, QString(), QStringLiteral("unit"), name, diskPath)) state.SkipWithError("not written");
        state.PauseTiming();
        QFile::remove(diskPath);
        state.ResumeTiming();
    }
}

void BM_CaptureFloor(benchmark::State& state, bool alpha) {
    const QImage& picture = Picture(alpha);
    const QString path = QStringLiteral("floor.bmp");
    for (auto _ : state) {
        if (!picture.save(path, "BMP")) state.SkipWithError("not written");
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_CaptureWrite, opaque, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CaptureFloor, opaque, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CaptureWrite, alpha, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CaptureFloor, alpha, true)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", bench::ScratchDir().c_str(), 1);
    QApplication app(argc, argv);
    // Pictures go to "unit" of the working directory, as in the editor. The
    // working directory is on tmpfs where there is one: both sides write the
    // same bytes, and the disk's writeback of earlier rounds, which lands on
    // either side at random, would only blur the ratio.
    std::string dir = bench::ScratchDir();
    std::string shm = "/dev/shm/tiku-capture-XXXXXX";
    if (access("/dev/shm", W_OK) == 0 && mkdtemp(shm.data())) dir = shm;
    if (chdir(dir.c_str()) != 0) return 2;
    const int status = bench::RunWithPairs(argc, argv,
                               {
                                   {"1920x1080 clipboard picture to a BMP file (opaque)",
                                    "BM_CaptureWrite/opaque/real_time", "BM_CaptureFloor/opaque/real_time", 1.3},
                                   {"1920x1080 clipboard picture to a BMP file (with alpha)",
                                    "BM_CaptureWrite/alpha/real_time", "BM_CaptureFloor/alpha/real_time", 1.3},
                               });
    if (dir != bench::ScratchDir()) std::filesystem::remove_all(dir);
    return status;
}
