#include "PictureExport.h"

#include <QDir>
#include <QPixmap>
#include <QSaveFile>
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
    return chart->toPixmap(chart->width(), chart->height(), 1.0);
}

void saveChartPng(QCustomPlot* chart, const QString& fileName)
{
    const QPixmap picture = chartPicture(chart);
    if (picture.isNull())
        failSaving(fileName, QStringLiteral("пустое изображение"));

    // The picture goes to a temporary file beside the target and replaces it
    // only once complete; an unfinished QSaveFile removes its temporary file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        failSaving(fileName, file.errorString());
    if (!picture.save(&file, "PNG")) {
        const QString reason = file.error() != QFileDevice::NoError
                                   ? file.errorString()
                                   : QStringLiteral("ошибка записи PNG");
        file.cancelWriting();
        failSaving(fileName, reason);
    }
    if (!file.commit())
        failSaving(fileName, file.errorString());
}

} // namespace output
