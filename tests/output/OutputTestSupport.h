#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>
#include <qcustomplot.h>

#include "ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace output::testing {

// A high-resolution printer writing an A4 PDF to `pdf`.
inline void printToA4Pdf(QPrinter& printer, const QString& pdf, QPageLayout::Orientation orientation)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(orientation);
}

// The two series colours of the chart: manual red, automatic green.
inline const QColor kRed(255, 0, 0);
inline const QColor kGreen(0, 128, 0);

inline bool isRedish(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 70 && qBlue(c) < 70;
}

inline bool isGreenish(QRgb c)
{
    return qRed(c) < 70 && qGreen(c) > 90 && qGreen(c) < 170 && qBlue(c) < 70;
}

inline bool isWhite(QRgb c)
{
    return qRed(c) >= 250 && qGreen(c) >= 250 && qBlue(c) >= 250;
}

// Pixels inside `area` (clipped to the image) for which `test` holds.
template <class Test>
int countPixels(const QImage& image, const QRect& area, Test test)
{
    const QRect r = area & image.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

inline const QString kTitle = "Ручной и ВЕЛТ";

inline QFont titleFont()
{
    return QFont("DejaVu Sans", 12, QFont::Bold);
}

// A chart like the viewer's: title, bottom and left axes, legend, a red line
// at y = 5 and a green line at y = 25 over x 0..10, view x 0..10, y 0..30.
inline std::unique_ptr<QCustomPlot> makeTwoSeriesChart(int width = 800, int height = 500)
{
    auto chart = std::make_unique<QCustomPlot>();
    chart->resize(width, height);
    chart->plotLayout()->insertRow(0);
    chart->plotLayout()->addElement(
        0, 0, new QCPTextElement(chart.get(), kTitle, titleFont()));
    chart->xAxis->setLabel("Дата / Время");
    chart->yAxis->setLabel("Смещение, мм");
    chart->legend->setVisible(true);

    QCPGraph* red = chart->addGraph();
    red->setName("Ручной");
    red->setPen(QPen(kRed, 2));
    red->setData({0, 5, 10}, {5, 5, 5});
    QCPGraph* green = chart->addGraph();
    green->setName("ВЕЛТ");
    green->setPen(QPen(kGreen, 2));
    green->setData({0, 5, 10}, {25, 25, 25});

    chart->xAxis->setRange(0, 10);
    chart->yAxis->setRange(0, 30);
    chart->replot();
    return chart;
}

// Leaves only the red line in view; the green one is taken off the legend too,
// so that no green is left anywhere when the view is kept.
inline void zoomOntoRed(QCustomPlot* chart)
{
    chart->graph(1)->removeFromLegend();
    chart->yAxis->setRange(3, 7);
    chart->replot();
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

inline QStringList folderEntries(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Runs a program, returns its standard output; empty on failure, with the
// reason in *error.
inline QByteArray runProgram(const QString& program, const QStringList& args, QString* error)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + ": " + p.errorString() + " " + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return p.readAllStandardOutput();
}

// Makes a file immutable (chattr +i) for the guard's life, so that even root
// cannot replace it, as a file held open read-only by another program.
class ImmutableFile {
public:
    explicit ImmutableFile(const QString& path) : path_(path)
    {
        ok_ = QProcess::execute("chattr", {"+i", path_}) == 0;
    }
    ~ImmutableFile()
    {
        if (ok_)
            QProcess::execute("chattr", {"-i", path_});
    }
    bool ok() const { return ok_; }

private:
    QString path_;
    bool ok_ = false;
};

// Every way a target can be unwritable (a missing folder, a folder in the
// file's place, an existing file held read-only): `write` must throw an error
// naming the file, an existing file keeps its bytes and the folder gets no
// temporary file. `suffix` is the file type, e.g. ".png".
inline void expectUnwritableTargetsRefused(const QString& folder, const QString& suffix,
                                           const std::function<void(const QString&)>& write)
{
    QDir dir(folder);
    const QString held = dir.filePath("held" + suffix);
    const QByteArray heldBytes = "an earlier file";
    {
        QFile f(held);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(heldBytes);
    }
    ASSERT_TRUE(dir.mkdir("folder" + suffix));
    ImmutableFile lock(held);

    const QStringList before = folderEntries(folder);
    QStringList targets{dir.filePath("no/such/folder/target" + suffix), dir.filePath("folder" + suffix)};
    if (lock.ok())
        targets << held;
    for (const QString& target : targets) {
        try {
            write(target);
            ADD_FAILURE() << "no error for " << target.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(target))) << e.what();
        }
        EXPECT_EQ(folderEntries(folder), before) << target.toStdString();
    }
    QFile f(held);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), heldBytes);
    if (!lock.ok())
        GTEST_SKIP() << "chattr +i failed, so a file held read-only could not be tried";
}

#ifndef _WIN32
// A small file system (tmpfs) mounted over a folder for the guard's life, to
// run a disk out of space; files left in it vanish with it.
class SmallFileSystem {
public:
    SmallFileSystem(const QString& path, int kibibytes) : path_(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k,mode=0777";
        ok_ = ::mount("tmpfs", path_.constData(), "tmpfs", 0, options.constData()) == 0;
        if (!ok_)
            error_ = qt_error_string(errno);
    }
    ~SmallFileSystem()
    {
        if (ok_)
            ::umount2(path_.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool ok() const { return ok_; }
    QString error() const { return error_; }

    // Mounts it again read-only, its files kept; true when that worked.
    bool makeReadOnly() const
    {
        return ::mount("tmpfs", path_.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    // Fills what is left with the file `name`; true once a write met a full disk.
    bool fill(const QString& name = "filler") const
    {
        const QByteArray file = path_ + '/' + QFile::encodeName(name);
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        bool full = false;
        for (qsizetype size : {block.size(), qsizetype(1)}) {
            for (;;) {
                if (::write(fd, block.constData(), size_t(size)) < 0) {
                    full = errno == ENOSPC;
                    break;
                }
            }
        }
        ::close(fd);
        return full;
    }

    // Bytes in use on the file system.
    qint64 used() const
    {
        struct statvfs s {};
        if (::statvfs(path_.constData(), &s) != 0)
            return -1;
        return qint64(s.f_blocks - s.f_bfree) * qint64(s.f_frsize);
    }

private:
    QByteArray path_;
    bool ok_ = false;
    QString error_;
};

// Mounts a SmallFileSystem, or skips the test when this user may not mount
// (the suite runs as root, where mounting must work).
#define MOUNT_SMALL_FILE_SYSTEM(var, path, kibibytes)                                              \
    ::output::testing::SmallFileSystem var(path, kibibytes);                                       \
    if (!var.ok()) {                                                                               \
        if (::geteuid() != 0) {                                                                    \
            GTEST_SKIP() << "a small file system can be mounted only as root";                     \
        }                                                                                          \
        FAIL() << "mounting a tmpfs failed: " << var.error().toStdString();                        \
    }
#else
// Windows has no tmpfs to mount: the tests of a full disk skip there.
class SmallFileSystem {
public:
    SmallFileSystem(const QString&, int) {}
    bool ok() const { return false; }
    QString error() const { return QStringLiteral("no tmpfs on Windows"); }
    bool makeReadOnly() const { throw std::logic_error("no tmpfs on Windows"); }
    bool fill(const QString& = "filler") const { throw std::logic_error("no tmpfs on Windows"); }
    qint64 used() const { throw std::logic_error("no tmpfs on Windows"); }
};
#define MOUNT_SMALL_FILE_SYSTEM(var, path, kibibytes)                                              \
    ::output::testing::SmallFileSystem var(path, kibibytes);                                       \
    if (!var.ok())                                                                                 \
        GTEST_SKIP() << "a small file system cannot be mounted on Windows";
#endif

// The system's text for a full disk, as errors carry it.
inline QString noSpaceReason()
{
    return qt_error_string(ENOSPC);
}

using ::testsupport::runAsNobody;
using ::testsupport::runInChild;

// Open descriptors of this process.
inline int openDescriptors()
{
#ifdef _WIN32
    DWORD handles = 0; // files, sockets, threads, events: every kernel object held
    if (!GetProcessHandleCount(GetCurrentProcess(), &handles))
        throw std::runtime_error("GetProcessHandleCount failed");
    return int(handles);
#else
    return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
#endif
}

// Runs the calling test again in a child process of this executable with the
// given environment added (QT_SCALE_FACTOR=2: a screen of device pixel ratio
// 2 from the start of the application); true when that run passed. Inside the
// child, `inChild` is true and the test does its checks.
inline bool rerunWith(const QString& variable, const QString& value, bool* inChild)
{
    *inChild = qEnvironmentVariable(variable.toUtf8().constData()) == value;
    if (*inChild)
        return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(variable, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    const bool finished = child.waitForFinished(120000);
    const QByteArray output = child.readAll();
    const bool passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                        output.contains("[  PASSED  ] 1 test");
    if (!passed)
        ADD_FAILURE() << "the run with " << variable.toStdString() << "=" << value.toStdString()
                      << " failed:\n"
                      << output.toStdString();
    return passed;
}

} // namespace output::testing
