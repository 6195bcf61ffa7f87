#pragma once

// Answers the modal dialogs and popup menus a window opens, the way a user would: a test
// says beforehand what to do with the next one, then does what opens it.

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace trellum::test {

// Runs answers on the popup menus and modal windows that open, one answer each, in the order
// they were asked for. Answers not used when the object goes (or at cancel) are dropped, so
// that none is left to meet a later test's windows.
class ModalAnswers
{
public:
    ModalAnswers() : m_owner(std::make_unique<QObject>()) {}

    // Runs answer on the next popup menu or modal window that opens (one that was not the
    // active one when this was called), within limitMs; the answer runs inside that window's
    // own event loop, as a user's clicks would.
    void onNext(std::function<void(QWidget*)> answer, int limitMs = 20000)
    {
        QPointer<QWidget> before = active();
        auto* timer = new QTimer(m_owner.get());
        auto waited = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, [timer, before, waited, answer, limitMs] {
            QWidget* now = active();
            *waited += 10;
            if (now && now != before.data() && now->isVisible()) {
                timer->stop();
                timer->deleteLater();
                answer(now);
            } else if (*waited > limitMs) {
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start(10);
    }

    void cancel() { m_owner = std::make_unique<QObject>(); }

private:
    static QWidget* active()
    {
        return QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                 : QApplication::activeModalWidget();
    }

    std::unique_ptr<QObject> m_owner;
};

// The texts of a popup menu's entries, "-" for a separator.
inline QStringList menuTexts(QWidget* popup)
{
    QStringList texts;
    if (auto* menu = qobject_cast<QMenu*>(popup))
        for (QAction* action : menu->actions())
            texts.push_back(action->isSeparator() ? QString("-") : action->text());
    return texts;
}

// Chooses the entry of a popup menu with this text, as Enter on it does.
inline void chooseMenuEntry(QWidget* popup, const QString& text)
{
    auto* menu = qobject_cast<QMenu*>(popup);
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    menu->close();
}

// Presses the button of a message box or dialog whose text (without '&') is text.
inline bool pressButton(QWidget* dialog, const QString& text)
{
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->text().remove('&') == text) {
            button->click();
            return true;
        }
    }
    return false;
}

} // namespace trellum::test
