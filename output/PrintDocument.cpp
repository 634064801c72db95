/*
 * Runs a caller's drawing function as one document, on a printer or into a PDF file. Both ways
 * begin the painter, hand over the device with its printable area and resolution, then end the
 * painter, and throw if a step fails. A PDF is rendered in memory and reaches its file through
 * ReplacingFile only after the painter has ended. The painter is the caller's and must be inactive
 * on entry.
 */
#include "PrintDocument.h"

#include "FileReplace.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <stdexcept>

namespace output {

namespace {

// Ends the document on every path once it has been begun.
class DocumentGuard {
public:
    explicit DocumentGuard(QPainter& painter) : painter_(painter) {}
    // Does nothing after a successful end(), which leaves the painter inactive; it matters when
    // the drawing throws.
    ~DocumentGuard()
    {
        if (painter_.isActive())
            painter_.end();
    }
    DocumentGuard(const DocumentGuard&) = delete;
    DocumentGuard& operator=(const DocumentGuard&) = delete;

private:
    QPainter& painter_;
};

QString printerTarget(const QPrinter* printer)
{
    if (printer->outputFormat() == QPrinter::PdfFormat)
        return printer->outputFileName();
    return printer->printerName();
}

// A print to a file: the document is made in memory with the printer's page,
// resolution and names, and replaces the file only once complete.
void printToFile(const QPrinter& printer, QPainter& painter, const std::function<void(const PrintTarget&)>& draw)
{
    const QString fileName = printer.outputFileName();
    const QString shownName = QDir::toNativeSeparators(fileName);
    ReplacingFile file(fileName);
    // Opened before any drawing, so a target that cannot be written is reported without rendering
    // the document.
    if (!file.open())
        throw std::runtime_error(QStringLiteral("Не удалось начать печать в файл «%1»: %2")
                                     .arg(shownName, file.errorString())
                                     .toStdString());

    // Declared outside the block because it must outlive the buffer and the writer, which are gone
    // before the bytes are committed.
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPdfVersion(printer.pdfVersion());
        writer.setResolution(printer.resolution());
        writer.setPageLayout(printer.pageLayout());
        writer.setTitle(printer.docName());
        writer.setCreator(printer.creator());

        if (!painter.begin(&writer))
            throw std::runtime_error(
                QStringLiteral("Не удалось начать печать в файл «%1»").arg(shownName).toStdString());
        // Declared after the writer and so destroyed before it: if draw() throws, the painter ends
        // while its device still exists.
        DocumentGuard document(painter);
        draw({writer, writer.pageLayout().paintRectPixels(writer.resolution()), writer.logicalDpiX(),
              writer.logicalDpiY()});
        // Ended explicitly because the guard drops the result of end(), and an unfinished PDF must
        // not reach commit().
        if (!painter.end())
            throw std::runtime_error(
                QStringLiteral("Не удалось завершить печать в файл «%1»").arg(shownName).toStdString());
    }

    if (!file.commit(pdf))
        throw std::runtime_error(QStringLiteral("Не удалось записать печать в файл «%1»: %2")
                                     .arg(shownName, file.errorString())
                                     .toStdString());
}

} // namespace

void printDocument(QPrinter* printer, QPainter& painter, const std::function<void(const PrintTarget&)>& draw)
{
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        printToFile(*printer, painter, draw);
        return;
    }

    if (!painter.begin(printer)) {
        // A PDF printer gets here only without a file name, so its target is empty and the message
        // that names none is chosen.
        const QString target = printerTarget(printer);
        const QString message =
            target.isEmpty()
                ? QStringLiteral("Не удалось начать печать: принтер не установлен или недоступен")
                : QStringLiteral("Не удалось начать печать на «%1»: принтер не установлен или "
                                 "недоступен")
                      .arg(target);
        throw std::runtime_error(message.toStdString());
    }
    DocumentGuard document(painter);

    // The painter's origin is the top left corner of the printable area.
    draw({*printer, printer->pageLayout().paintRectPixels(printer->resolution()), printer->logicalDpiX(),
          printer->logicalDpiY()});

    if (!painter.end())
        throw std::runtime_error(QStringLiteral("Не удалось завершить печать на «%1»")
                                     .arg(printerTarget(printer))
                                     .toStdString());
}

} // namespace output
