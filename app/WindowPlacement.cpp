#include "WindowPlacement.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QPrintDialog>
#include <QPrinter>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace app {

namespace {

// The window's frame as the window manager drew it (none before it did).
QMargins frameOf(const QWidget *window)
{
    const QRect outer = window->frameGeometry(), inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// A frame's likely size before the window manager drew it: a title bar and thin borders.
QMargins estimatedFrame(const QWidget *window)
{
    const QStyle *style = window->style();
    const int border = std::max(1, style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window));
    const int title = std::max(style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window),
                               window->fontMetrics().height() + 8);
    return {border, title + border, border, border};
}

void placeWhole(QWidget *window, const QMargins &frame)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    window->resize(window->size().boundedTo(room.size().shrunkBy(frame)).expandedTo(window->minimumSize()));
    QRect outer(QPoint(), window->size().grownBy(frame));
    outer.moveCenter(room.center());
    // Too large even at its smallest: the title bar stays reachable.
    outer.moveTopLeft(QPoint(std::max(outer.left(), room.left()), std::max(outer.top(), room.top())));
    window->move(outer.topLeft());
}

// Places the window again once the window manager's frame is known, if that
// is larger than the one it was placed with; then leaves.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget *window, const QMargins &assumed) : QObject(window), m_assumed(assumed)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Move && event->type() != QEvent::Resize)
            return false;
        auto *window = static_cast<QWidget *>(watched);
        const QMargins real = frameOf(window);
        if (real.isNull())
            return false; // not framed yet
        if (real.left() > m_assumed.left() || real.top() > m_assumed.top() || real.right() > m_assumed.right() ||
            real.bottom() > m_assumed.bottom())
            placeWhole(window, real);
        deleteLater();
        window->removeEventFilter(this);
        return false;
    }

private:
    QMargins m_assumed;
};

} // namespace

void placeWholeOnScreen(QWidget *window)
{
    QMargins frame = frameOf(window);
    if (frame.isNull()) {
        frame = estimatedFrame(window);
        new FrameWatch(window, frame);
    }
    placeWhole(window, frame);
}

QRect besideRect(const QRect &main, const QRect &available, QSize wanted, QSize least)
{
    const auto fit = [](int v, int low, int high) { return std::max(low, std::min(v, high)); };
    const int gap = kBesideGap;
    // The room on each side: right, left, below, above.
    const QRect rooms[] = {
        QRect(QPoint(main.right() + 1 + gap, available.top()), available.bottomRight()),
        QRect(available.topLeft(), QPoint(main.left() - 1 - gap, available.bottom())),
        QRect(QPoint(available.left(), main.bottom() + 1 + gap), available.bottomRight()),
        QRect(available.topLeft(), QPoint(available.right(), main.top() - 1 - gap)),
    };
    std::optional<QRect> best;
    for (int side = 0; side < 4; ++side) {
        const QRect room = rooms[side].intersected(available);
        if (room.width() < least.width() || room.height() < least.height())
            continue;
        const QSize size(std::min(wanted.width(), room.width()), std::min(wanted.height(), room.height()));
        QRect r(QPoint(0, 0), size);
        if (side < 2) {
            r.moveLeft(side == 0 ? room.left() : room.right() + 1 - size.width());
            r.moveTop(fit(main.top(), room.top(), room.bottom() + 1 - size.height()));
        } else {
            r.moveTop(side == 2 ? room.top() : room.bottom() + 1 - size.height());
            r.moveLeft(fit(main.left(), room.left(), room.right() + 1 - size.width()));
        }
        const auto area = [](const QRect &q) { return static_cast<long long>(q.width()) * q.height(); };
        if (!best || area(r) > area(*best))
            best = r;
    }
    if (best)
        return *best;
    const QSize size(std::min(wanted.width(), available.width()), std::min(wanted.height(), available.height()));
    return QRect(QPoint(available.right() + 1 - size.width(), available.bottom() + 1 - size.height()), size);
}

namespace {

// The place of one window for the run (keepBeside).
class BesidePlace : public QObject {
public:
    BesidePlace(QWidget *window, QWidget *main, QSize wanted) : QObject(window), m_window(window), m_main(main), m_wanted(wanted)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        if (event->type() == QEvent::Show) {
            if (QWindow *handle = m_window->windowHandle())
                handle->setTransientParent(nullptr);
            place();
        } else if (event->type() == QEvent::Hide && !m_window->isMinimized()) {
            m_left = m_window->geometry();
        }
        return false;
    }

private:
    void place()
    {
        const QScreen *screen = m_main && m_main->screen() ? m_main->screen() : m_window->screen();
        if (!screen)
            return;
        const QRect available = screen->availableGeometry();
        // The frame around the window, as far as it is known yet.
        const QMargins frame(m_window->geometry().left() - m_window->frameGeometry().left(),
                             m_window->geometry().top() - m_window->frameGeometry().top(),
                             m_window->frameGeometry().right() - m_window->geometry().right(),
                             m_window->frameGeometry().bottom() - m_window->geometry().bottom());
        if (m_left) {
            // Where the user left it, pulled back inside the screen should that have changed.
            QRect r = m_left->marginsAdded(frame);
            r.setSize(r.size().boundedTo(available.size()));
            r.moveLeft(std::max(available.left(), std::min(r.left(), available.right() + 1 - r.width())));
            r.moveTop(std::max(available.top(), std::min(r.top(), available.bottom() + 1 - r.height())));
            m_window->setGeometry(r.marginsRemoved(frame));
            return;
        }
        const QRect main = m_main ? m_main->frameGeometry() : QRect();
        const QSize wanted = m_wanted.grownBy(frame);
        // A side has room for the window if it has room for its least size.
        const QSize least = m_window->minimumSize().grownBy(frame).expandedTo(kLeastBeside);
        m_window->setGeometry(besideRect(main, available, wanted, least).marginsRemoved(frame));
    }

    QWidget *m_window;
    QPointer<QWidget> m_main;
    QSize m_wanted;
    std::optional<QRect> m_left;
};

} // namespace

void keepBeside(QWidget *window, QWidget *main, QSize wanted)
{
    // As narrow as the least room beside the main window: the contents give way
    // (the table scrolls) rather than the window covering the main one.
    window->setMinimumSize(window->minimumSize().expandedTo(kLeastBeside)); // not below its own
    new BesidePlace(window, main, wanted);
}

} // namespace app
