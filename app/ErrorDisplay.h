#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace app {

// The one place where an error that leaves an event handler, window creation
// or the first show is reported: a modal box with the error's message, from
// which the user continues (the window keeps its state) or ends the program.
// The box is never taller than the screen: a long message is shortened with
// boxText() and shown whole under the box's details.
// A message as the error box shows it: the first `maxLines` lines as they
// are, any further line break (LF, CR, CR LF, line or paragraph separator) as
// one space, and at most `maxCharacters` characters, a longer text ending
// in "…". A short message comes back unchanged.
QString boxText(const QString &message, int maxLines, int maxCharacters);

// The error box for `message`, built but not shown. Ok is its default button
// and what Esc and the window's close button pick: they continue, as Esc is
// also the key that cancels a load and may be meant for that. Only the
// explicit Abort ("Прервать") ends the program (ErrorDisplay::show).
std::unique_ptr<QMessageBox> errorBox(const QString &message, QWidget *parent);

class ErrorDisplay {
public:
    static void show(const QString &message);
    // Replaces the modal box, e.g. in tests; an empty function restores it.
    static void setSink(std::function<void(const QString &)> sink);
    // Connects a signal to a receiver's handler (a method taking nothing) so
    // that an error leaving the handler reaches the error display.
    template <class Sender, class Signal, class Receiver>
    static void bind(Sender *sender, Signal signal, Receiver *receiver, void (Receiver::*handler)())
    {
        QObject::connect(sender, signal, receiver,
                         [receiver, handler](auto &&...) { run([&] { (receiver->*handler)(); }); });
    }
    // Runs a handler and reports any error that leaves it.
    template <class F> static void run(F &&handler)
    {
        try {
            handler();
        } catch (const std::exception &e) {
            show(QString::fromUtf8(e.what()));
        } catch (...) {
            show(QStringLiteral("Unknown error"));
        }
    }
};

} // namespace app
