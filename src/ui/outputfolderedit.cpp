#include "ui/outputfolderedit.h"

#include <QKeyEvent>

namespace trellum {

OutputFolderEdit::OutputFolderEdit(QWidget* parent) : QLineEdit(parent)
{
    // A dropped file or text would be a change no one typed or pasted.
    setAcceptDrops(false);
    setDragEnabled(false);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_settingText)
            emit folderEdited(text);
    });
}

void OutputFolderEdit::setFolderText(const QString& text)
{
    m_settingText = true;
    setText(text);
    m_settingText = false;
}

void OutputFolderEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Menu) {
        // Left unhandled, so that the context menu, with its Paste, opens.
        event->ignore();
        return;
    }
    if (event->matches(QKeySequence::Copy))
        copy();
    // Every other key is swallowed here: it reaches neither the text nor the window.
    event->accept();
}

void OutputFolderEdit::inputMethodEvent(QInputMethodEvent* event)
{
    event->accept();
}

} // namespace trellum
