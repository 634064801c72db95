#pragma once

// Where the viewer's windows open: whole on their screen, and the windows
// of their own beside the main one.

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace app {

// Places a window in the middle of its screen, whole, its frame counted in: a
// window larger than the screen's free area (less task bars and docks) is
// made smaller, down to its minimum size, and one that cannot fit even so
// keeps its title bar on the screen. Before the window manager has framed the
// window, its frame is estimated; should the real one come out larger, the
// window is placed again as soon as it is known.
void placeWholeOnScreen(QWidget *window);

// Where a window of its own opens beside the main window: `main` the main
// window's frame, `available` the free part of its screen. Of the four sides
// the one where the window gets the largest area (its `wanted` size cut to
// the room there, at least `least` in both directions), with a gap of
// kBesideGap pixels, lined up with the main window's top (or left) edge
// as far as the screen lets it; on the right when sides are equal. Where no
// side has that room, `wanted` cut to the screen, against its right and
// bottom edges. Always inside `available`.
inline constexpr int kBesideGap = 8;
inline constexpr QSize kLeastBeside(360, 240);
QRect besideRect(const QRect &main, const QRect &available, QSize wanted, QSize least = kLeastBeside);

// The same place for a window whose frame (the window manager's title bar and
// borders around it) is `frame`: `wanted` and `least` are the window's own
// sizes (without the frame), the result is its own geometry (as setGeometry
// takes it) such that its frame lies where besideRect puts it: inside
// `available`, beside `main` (the main window's frame) where there is room.
QRect besideGeometry(const QRect &main, const QRect &available, QSize wanted, QSize least, const QMargins &frame);

// A window's own geometry `left` (where the user left it) pulled back so that
// it, its frame counted, lies inside `available`: made smaller where it is
// larger than that, moved in where it sticks out.
QRect keptInside(const QRect &left, const QRect &available, const QMargins &frame);

// Keeps a window of its own (the segments dialog, the overview) out of the
// main window's way for the run: its first show places it beside `main`
// (besideRect, its frame counted), every later one where the user left it
// (still inside the screen); it is no transient of the main window, so it
// never stays above it when that is activated. Its least size becomes at
// least kLeastBeside, and a side of the main window has room for it where
// its least size fits there.
void keepBeside(QWidget *window, QWidget *main, QSize wanted);

} // namespace app
