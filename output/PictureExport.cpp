#include "PictureExport.h"

#include "FileReplace.h"

#include <QBuffer>
#include <QDir>
#include <qcustomplot.h>

#include <stdexcept>

namespace output {

namespace {

[[noreturn]] void failSaving(const QString& fileName, const QString& reason)
{
    throw std::runtime_error(QStringLiteral("Не удалось сохранить изображение в файл «%1»: %2")
                                 .arg(QDir::toNativeSeparators(fileName), reason)
                                 .toStdString());
}

} // namespace

QPixmap chartPicture(QCustomPlot* chart)
{
    // The chart lays itself out at its size on screen and is drawn scaled by
    // the device pixel ratio, as the screen shows it.
    const double ratio = chart->devicePixelRatioF() > 0 ? chart->devicePixelRatioF() : 1.0;
    return chart->toPixmap(chart->width(), chart->height(), ratio);
}

void saveChartPng(QCustomPlot* chart, const QString& fileName)
{
    const QPixmap picture = chartPicture(chart);
    if (picture.isNull())
        failSaving(fileName, QStringLiteral("пустое изображение"));

    // Encoded whole before the file is touched.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "PNG"))
            failSaving(fileName, QStringLiteral("ошибка записи PNG"));
    }
    ReplacingFile file(fileName);
    if (!file.open() || !file.commit(png))
        failSaving(fileName, file.errorString());
}

} // namespace output
