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
#include <functional>
#include <optional>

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
    // The window's own geometry, not its frame's position: before the window
    // manager has framed it, a position meant for the frame is taken for the
    // window's own by some (the title bar then lands above the screen).
    window->setGeometry(outer.marginsRemoved(frame));
}

// Once the window manager has framed the window (at its first move, resize
// or exposure with a frame), hands that frame to `framed` should it differ
// from the one the window was placed with; then leaves. Framing a window
// need not move or resize it: its exposure is watched too.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget *window, const QMargins &assumed, std::function<void(const QMargins &)> framed)
        : QObject(window), m_window(window), m_assumed(assumed), m_framed(std::move(framed))
    {
        window->installEventFilter(this);
        if (QWindow *handle = window->windowHandle())
            handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Move && event->type() != QEvent::Resize && event->type() != QEvent::Expose)
            return false;
        const QMargins real = frameOf(m_window);
        if (real.isNull())
            return false; // not framed yet
        m_window->removeEventFilter(this);
        if (QWindow *handle = m_window->windowHandle())
            handle->removeEventFilter(this);
        deleteLater();
        if (real != m_assumed)
            m_framed(real);
        return false;
    }

private:
    QWidget *m_window;
    QMargins m_assumed;
    std::function<void(const QMargins &)> m_framed;
};

} // namespace

void placeWholeOnScreen(QWidget *window)
{
    QMargins frame = frameOf(window);
    if (frame.isNull()) {
        frame = estimatedFrame(window);
        // Placed again only for a frame larger than estimated on some side.
        new FrameWatch(window, frame, [window, frame](const QMargins &real) {
            if (real.left() > frame.left() || real.top() > frame.top() || real.right() > frame.right() ||
                real.bottom() > frame.bottom())
                placeWhole(window, real);
        });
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

QRect besideGeometry(const QRect &main, const QRect &available, QSize wanted, QSize least, const QMargins &frame)
{
    return besideRect(main, available, wanted.grownBy(frame), least.grownBy(frame)).marginsRemoved(frame);
}

QRect keptInside(const QRect &left, const QRect &available, const QMargins &frame)
{
    QRect r = left.marginsAdded(frame);
    r.setSize(r.size().boundedTo(available.size()));
    r.moveLeft(std::max(available.left(), std::min(r.left(), available.right() + 1 - r.width())));
    r.moveTop(std::max(available.top(), std::min(r.top(), available.bottom() + 1 - r.height())));
    return r.marginsRemoved(frame);
}

namespace {

// The frame a window of its own is going to get: its own where the window
// manager has drawn it; before that the main window's (the same window
// manager frames both); where the main window is not up either, an estimate.
// A main window that is up without a frame: the platform draws none.
QMargins expectedFrame(const QWidget *window, const QWidget *main)
{
    const QMargins own = frameOf(window);
    if (!own.isNull())
        return own;
    if (main && main->isVisible())
        return frameOf(main);
    return estimatedFrame(window);
}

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
            const QMargins assumed = expectedFrame(m_window, m_main);
            place(assumed);
            // Placed again should the window manager's frame differ from the one assumed.
            delete m_watch;
            m_watch = new FrameWatch(m_window, assumed, [this](const QMargins &real) { place(real); });
        } else if (event->type() == QEvent::Hide) {
            delete m_watch;
            if (!m_window->isMinimized())
                m_left = m_window->geometry();
        }
        return false;
    }

private:
    void place(const QMargins &frame)
    {
        const QScreen *screen = m_main && m_main->screen() ? m_main->screen() : m_window->screen();
        if (!screen)
            return;
        const QRect available = screen->availableGeometry();
        if (m_left) {
            // Where the user left it, pulled back inside the screen should that have changed.
            m_window->setGeometry(keptInside(*m_left, available, frame));
            return;
        }
        const QRect main = m_main ? m_main->frameGeometry() : QRect();
        // A side has room for the window if it has room for its least size.
        m_window->setGeometry(besideGeometry(main, available, m_wanted, m_window->minimumSize(), frame));
    }

    QWidget *m_window;
    QPointer<QWidget> m_main;
    QSize m_wanted;
    std::optional<QRect> m_left;
    QPointer<FrameWatch> m_watch; // until the window manager's frame is known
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
