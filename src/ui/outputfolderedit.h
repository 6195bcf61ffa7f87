#pragma once

#include <QLineEdit>

namespace trellum {

// The output folder box. It takes no typing: every key press that could change the text is
// dropped, so the text changes only through setFolderText, the Browse button, or the mouse
// (paste, cut or delete from its context menu). Copying, Tab and the context-menu key still
// work, since they change nothing. Every change the user makes is reported by folderEdited,
// with the new text; setFolderText reports nothing.
class OutputFolderEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit OutputFolderEdit(QWidget* parent = nullptr);

    void setFolderText(const QString& text);

signals:
    void folderEdited(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    bool m_settingText = false;
};

} // namespace trellum
