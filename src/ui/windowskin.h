#pragma once

#include <QColor>
#include <QIcon>
#include <QRect>
#include <QSize>

class QPainter;

namespace trellum {

// The main window's look, drawn rather than loaded: the background with its title strip and
// panels, and the small pictures on the buttons.
namespace skin {

// The window's least size; every place below is given at this size.
inline constexpr int kWindowWidth = 720;
inline constexpr int kWindowHeight = 540;
// The strip along the top edge that moves the window (it spans the whole width).
inline constexpr QRect kDragStrip{0, 0, 720, 22};
inline constexpr int kDragStripHeight = 22;

// How a larger window shares out its room beyond 720 x 540: the left column (the batch list
// and the strip under it) and the right column (the preview and the settings) widen, the
// preview grows keeping its aspect as far as the extra height allows, and the list and the
// settings grid take the extra height.
struct Growth
{
    int list = 0;    // extra width of the left column
    int side = 0;    // extra width of the right column
    int preview = 0; // extra height of the preview
    int down = 0;    // extra height of the window
};
Growth growthFor(QSize windowSize);

// How a control's place at the least size moves and grows with the window.
enum class Anchor
{
    Fixed,               // the menu row and the button row
    TitleRight,          // the buttons at the title strip's right end
    List,                // the batch list: both ways
    Bottom,              // the strip's captions: down
    BottomStretch,       // the format box, the folder box, the bars: down and wider
    BottomRight,         // the buttons right of them: down and right
    Preview,             // the preview panel: wider and taller
    UnderPreview,        // the play buttons: below the preview, centred under it
    UnderPreviewStretch, // the sliders, the "Settings" caption: below the preview, wider
    Settings,            // the settings grid: below the preview, down to the bottom strip
    SideBottom,          // the shut-down box
};
QRect anchored(const QRect& place, Anchor anchor, const Growth& growth);

// The dialogs' background and the title's colour.
inline const QColor kDialogBackground{213, 224, 240};
inline const QColor kTitleColour{0, 0, 20};
// The marks of the batch list's rows during a run: where each job stands.
inline const QColor kStatusWaiting{150, 156, 168};
inline const QColor kStatusConverting{40, 110, 210};
inline const QColor kStatusDone{40, 160, 70};
inline const QColor kStatusFailed{210, 40, 40};
inline const QColor kStatusSkipped{220, 160, 20};
inline const QColor kStatusStopped{230, 110, 20};

// Paints the whole background of a window of this size: frame, title strip, the panels
// behind the batch list, the preview and the settings, and the captions of the format box,
// the output folder box and the progress bars. The title text is drawn separately.
void paintMainWindowBackground(QPainter& painter, QSize windowSize);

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
    Maximise,
    Restore,
    Close,
    Folder,
    Save,
    Application,
};

// A picture drawn at size x size pixels in colour (and a greyed one for disabled buttons).
QIcon glyphIcon(Glyph glyph, int size, const QColor& colour = QColor(40, 62, 110));

} // namespace skin
} // namespace trellum
