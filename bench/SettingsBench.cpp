#include "SettingsBench.h"

#include "ConnectChecks.h"
#include "ConnectionSettings.h"
#include "BenchMeasure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

namespace {

// `head`, then `unit` as often as it fits in `bytes`.
std::string repeated(std::string_view head, std::string_view unit, std::size_t bytes)
{
    std::string text(head);
    text.reserve(bytes);
    while (text.size() + unit.size() <= bytes)
        text += unit;
    return text;
}

struct Shape {
    const char *name;
    std::string (*make)(std::size_t bytes);
    bool caFile; // checked as the CA file (ssl_ca), else read as dbconn.ini
};

const Shape kShapes[] = {
    {"dbconn.ini of 4-byte lines (a=b)", [](std::size_t n) { return repeated("[connect]\n", "a=b\n", n); }, false},
    {"dbconn.ini of section lines ([a])", [](std::size_t n) { return repeated("", "[a]\n", n); }, false},
    {"dbconn.ini of one long password", [](std::size_t n) { return repeated("[connect]\npassword=", "p", n); }, false},
    {"dbconn.ini of one value of quotes", [](std::size_t n) { return repeated("[connect]\npassword=\"", "\" ", n); },
     false},
    {"CA file of BEGIN lines, no END",
     [](std::size_t n) { return repeated("", "-----BEGIN CERTIFICATE-----\n", n); }, true},
};

struct Reading {
    double ms = 0;     // median
    double peakMb = 0; // resident memory the first read added at its peak
};

// Reads (or checks) the file `runs` times.
Reading measure(const Shape &shape, const QString &path, int runs)
{
    const auto once = [&] {
        if (shape.caFile) {
            data::ConnectionSettings s;
            s.sslCa = QFile::encodeName(path).toStdString();
            try {
                data::refuseUnusableSettings(s);
            } catch (const std::exception &) {
                // refused, as such a file must be: only the time counts here
            }
        } else {
            (void)data::readConnectionSettings(path);
        }
    };
    Reading r;
    std::vector<double> ms;
    for (int k = 0; k < std::max(1, runs); ++k) {
        malloc_trim(0); // memory freed before goes back, so that the peak is this read's own
        resetPeak();
        const double rss0 = statusMb("VmRSS");
        QElapsedTimer clock;
        clock.start();
        once();
        ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (k == 0)
            r.peakMb = std::max(0.0, statusMb("VmHWM") - rss0);
    }
    std::sort(ms.begin(), ms.end());
    r.ms = ms[ms.size() / 2];
    return r;
}

std::string fixed(double value, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

} // namespace

void runSettingsBench(int runs, std::ostream &out)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder for the settings files");
    // At the limit: well under a second and a few megabytes. The growth from
    // a quarter of the limit is shown as well: about 4 for a reader that goes
    // over the file once (more where the larger file no longer fits the
    // processor's caches), 16 for one that goes over it once per line.
    constexpr double kMostMs = 500, kMostMb = 32;
    out << "\nSettings and CA files at a quarter of their size limit and at the limit ("
        << (data::kMaxSettingsFileBytes >> 10) << " KB and " << (data::kMaxCaFileBytes >> 20) << " MB):\n\n";
    out << "| file                                 | quarter, ms | limit, ms | growth | limit, peak MB "
           "| target            | verdict |\n";
    for (const Shape &shape : kShapes) {
        const auto limit = static_cast<std::size_t>(shape.caFile ? data::kMaxCaFileBytes : data::kMaxSettingsFileBytes);
        Reading at[2];
        for (int i = 0; i < 2; ++i) {
            const std::string text = shape.make(i == 0 ? limit / 4 : limit);
            const QString path = dir.filePath(QStringLiteral("file%1.ini").arg(i));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) !=
                                                      static_cast<qint64>(text.size()))
                throw std::runtime_error("cannot write " + path.toStdString());
            f.close();
            at[i] = measure(shape, path, runs);
        }
        const double growth = at[1].ms / std::max(at[0].ms, 0.001);
        const bool met = at[1].ms < kMostMs && at[1].peakMb < kMostMb;
        char row[256];
        std::snprintf(row, sizeof row, "| %-36s | %11s | %9s | %6s | %14s | %-17s | %-7s |\n", shape.name,
                      fixed(at[0].ms, 2).c_str(), fixed(at[1].ms, 2).c_str(), fixed(growth, 1).c_str(),
                      fixed(at[1].peakMb, 1).c_str(), "< 500 ms, < 32 MB", met ? "met" : "MISSED");
        out << row;
    }
    out.flush();
}

} // namespace bench
