// Writes one workbook and one picture of fixed readings into the folder
// given, through the viewer's own writers (output/): the Linux and the
// Windows build each run it and scripts/windows/test-wine compares what they
// wrote, the workbook cell by cell and the picture pixel by pixel. The
// chart carries no text, so the fonts of the two systems do not count.
#include "PictureExport.h"
#include "SpreadsheetExport.h"

#include <QApplication>
#include <QDir>
#include <qcustomplot.h>

#include <cstdio>
#include <exception>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: output_sample FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    try {
        // Values that show a lost digit, a locale's comma or a rounded
        // display: sums that are not short decimals, the smallest and
        // largest magnitudes readings take, negatives, dates with seconds.
        std::vector<output::Reading> manual, automatic;
        const double odd[] = {0.1 + 0.2, 1.2345678901234567, -0.30000000000000004, 1e-10, -123456.78901234,
                              2.5, 0.0, 9.999999999999999e12};
        for (int i = 0; i < 40; ++i)
            manual.push_back({36526.0 + i * 7.25 + i / 86400.0, odd[i % 8] + i, -odd[(i + 3) % 8] - i / 3.0});
        for (int i = 0; i < 300; ++i)
            // Only + - * / here (rounded alike by every IEEE machine), not the
            // maths library, whose last digit may differ between systems.
            automatic.push_back({36526.0 + i / 24.0 + 1.0 / 86400.0, (i % 37) / 7.0 - 2.0 + i * 1e-5,
                                 ((i * 13) % 29) / 3.0 - 4.7});
        output::writeReadingsWorkbook(QDir(folder).filePath("sample.xlsx"), manual, automatic);

        QCustomPlot chart;
        chart.resize(800, 500);
        chart.xAxis->setTickLabels(false);
        chart.yAxis->setTickLabels(false);
        QCPGraph* red = chart.addGraph();
        red->setPen(QPen(QColor(255, 0, 0), 2));
        QCPGraph* green = chart.addGraph();
        green->setPen(QPen(QColor(0, 128, 0), 1));
        for (const auto& r : manual)
            red->addData(r.dateTime, r.x);
        for (const auto& r : automatic)
            green->addData(r.dateTime, r.x * 10);
        chart.rescaleAxes();
        output::saveChartPng(&chart, QDir(folder).filePath("sample.png"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "output_sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
