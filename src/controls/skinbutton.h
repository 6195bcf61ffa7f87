#pragma once

#include <QAbstractButton>
#include <QIcon>

namespace trellum {

// A button of the window's skin with three faces of its own drawing: normal, hover (the
// mouse over it) and pressed. The face shows icon() and text() as set on any QAbstractButton:
// the icon above the text when both are set, otherwise the one centred. A raised button has a
// gradient face and a border; a flat one (the menu row) shows only its content until the
// mouse comes over it.
//
// The Play/Pause button is the two-face variant: setAlternate(true) shows the alternate icon
// and text in place of the normal ones, in all three faces (with no alternate icon set, a
// pause sign of two bars).
//
// How the main window uses it:
//   auto* add = new SkinButton(this);
//   add->setText(tr("Add")); add->setIcon(...); add->setIconSize({32, 32});
//   add->setGeometry(26, 42, 62, 64);
//   connect(add, &QAbstractButton::clicked, ...);
// Mouse and keyboard: a click, or Space, Enter or Return while it has the focus, clicks it.
class SkinButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Face
    {
        Normal,
        Hover,
        Pressed,
    };

    explicit SkinButton(QWidget* parent = nullptr);

    void setFlat(bool flat);
    bool isFlat() const { return m_flat; }

    void setAlternateIcon(const QIcon& icon);
    void setAlternateText(const QString& text);
    // Shows the alternate (pause) content instead of the normal one; repaints.
    void setAlternate(bool alternate);
    bool isAlternate() const { return m_alternate; }

    // The face the button shows now.
    Face face() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void paintContent(QPainter& painter, const QRect& area, Face face) const;

    bool m_flat = false;
    bool m_hover = false;
    bool m_alternate = false;
    QIcon m_alternateIcon;
    QString m_alternateText;
};

} // namespace trellum
