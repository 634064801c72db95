#include "ErrorDisplay.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <cstdlib>

namespace app {

namespace {
std::function<void(const QString &)> &sink()
{
    static std::function<void(const QString &)> s;
    return s;
}

// Room the window frame and a little air take above and below the box.
constexpr int kFrameAllowance = 80;
// Lines of a message shown as they are before the rest runs on.
constexpr int kMostLines = 20;
// Characters of a message shown before the rest is left to the details.
constexpr int kMostCharacters = 2000;
} // namespace

QString boxText(const QString &message, int maxLines, int maxCharacters)
{
    const int lines = std::max(maxLines, 1);
    QString text;
    text.reserve(std::min<qsizetype>(message.size(), maxCharacters + 1));
    int breaks = 0;
    for (qsizetype i = 0; i < message.size(); ++i) {
        QChar c = message[i];
        if (c == u'\r' && i + 1 < message.size() && message[i + 1] == u'\n')
            continue; // one break for CR LF
        if (c == u'\n' || c == u'\r' || c == QChar(QChar::LineSeparator) || c == QChar(QChar::ParagraphSeparator)) {
            if (++breaks < lines) {
                text += u'\n';
                continue;
            }
            c = u' ';
        }
        text += c;
    }
    if (text.size() > maxCharacters) {
        qsizetype cut = std::max(maxCharacters - 1, 1);
        if (text[cut - 1].isHighSurrogate())
            --cut;
        text = text.left(cut) + QStringLiteral("…");
    }
    return text;
}

std::unique_ptr<QMessageBox> errorBox(const QString &message, QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QApplication::applicationName(), message,
                                             QMessageBox::Ok | QMessageBox::Abort, parent);
    // Messages carry server and file system texts: shown as they are, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::Ok);
    // Without this Esc would pick Abort, the one button with the reject role.
    box->setEscapeButton(QMessageBox::Ok);
    // A server text can hold hundreds of line breaks: the box never grows
    // past the screen, so its buttons stay in reach. Beyond a few lines the
    // breaks run on as spaces, and a text still too tall is shortened, with
    // the whole of it under the box's details (a text field that scrolls).
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // The text's height wrapped at a width the box never goes below (it
    // takes up to half the screen's width, 500 px at most), against the
    // screen's height less the frame, the buttons and the margins.
    const QFontMetrics metrics(box->font());
    const int wrapWidth = std::max(200, std::min(available.width() / 2, 500) - 120);
    const int room = available.height() - kFrameAllowance - 4 * metrics.lineSpacing();
    int lines = kMostLines;
    int characters = kMostCharacters;
    QString shown = boxText(message, lines, characters);
    while (metrics.boundingRect(QRect(0, 0, wrapWidth, 1 << 20), Qt::TextWordWrap | Qt::TextWrapAnywhere, shown).height() > room &&
           (lines > 1 || characters > 80)) {
        lines = std::max(lines / 2, 1);
        characters = std::max(characters / 2, 80);
        shown = boxText(message, lines, characters);
    }
    box->setText(shown);
    if (shown != message)
        box->setDetailedText(message);
    return box;
}

void ErrorDisplay::setSink(std::function<void(const QString &)> s)
{
    sink() = std::move(s);
}

void ErrorDisplay::show(const QString &message)
{
    if (sink()) {
        sink()(message);
        return;
    }
    const std::unique_ptr<QMessageBox> box = errorBox(message, QApplication::activeWindow());
    if (box->exec() == QMessageBox::Abort)
        std::_Exit(EXIT_FAILURE);
}

} // namespace app
