#pragma once

#include <QColor>
#include <QIcon>
#include <QRect>

class QPainter;

namespace trellum {

// The main window's look, drawn rather than loaded: the background with its title strip and
// panels, and the small pictures on the buttons.
namespace skin {

inline constexpr int kWindowWidth = 720;
inline constexpr int kWindowHeight = 540;
// The strip along the top edge that moves the window.
inline constexpr QRect kDragStrip{0, 0, 720, 22};

// The dialogs' background and the title's colour.
inline const QColor kDialogBackground{213, 224, 240};
inline const QColor kTitleColour{0, 0, 20};

// Paints the whole background of the 720 x 540 window: frame, title strip, the panels
// behind the batch list, the preview and the settings, and the captions of the format box,
// the output folder box and the progress bars. The title text is drawn separately.
void paintMainWindowBackground(QPainter& painter);

// The pictures of the buttons.
enum class Glyph
{
    Add,
    Remove,
    Clear,
    Convert,
    Stop,
    Dvd,
    Website,
    Play,
    Pause,
    StopPlay,
    Previous,
    Next,
    Minimise,
    Close,
    Folder,
    Save,
    Application,
};

// A picture drawn at size x size pixels in colour (and a greyed one for disabled buttons).
QIcon glyphIcon(Glyph glyph, int size, const QColor& colour = QColor(40, 62, 110));

} // namespace skin
} // namespace trellum
