// Drives modal dialogs from a test: the action runs once the next modal
// dialog is shown, inside its own event loop.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace testing_support {

// Runs `action` on the first modal dialog that becomes active. Polls from
// the event loop, so it works whatever nested exec() the dialog runs in.
inline void WhenModalShown(std::function<void(QDialog*)> action, int attemptsLeft = 200) {
    QTimer::singleShot(5, [action = std::move(action), attemptsLeft]() mutable {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            action(dialog);
        } else if (attemptsLeft > 0) {
            WhenModalShown(std::move(action), attemptsLeft - 1);
        }
    });
}

}  // namespace testing_support
