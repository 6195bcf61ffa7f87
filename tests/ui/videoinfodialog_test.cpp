// The "Video information" dialog paints its own report.

#include "ui/videoinfodialog.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace trellum {
namespace {

// Whether any pixel of the rows top..bottom - 1, from x = 20 to the width - 20, is text ink.
bool inkBetween(const QImage& image, int top, int bottom)
{
    // Scans row by row and stops at the first pixel darker than lightness 128, so one glyph stroke
    // is enough; the 20-pixel margin on each side keeps the outline checked at x = 10 and x = w -
    // 11 out of the count.
    for (int y = top; y < bottom; ++y)
        for (int x = 20; x < image.width() - 20; ++x)
            if (QColor(image.pixel(x, y)).lightness() < 128)
                return true;
    return false;
}

TEST(VideoInformationDialog, PaintsThePanelAndEachLineInItsRectangle)
{
    const std::vector<ReportLine> lines = {
        {20, 40, "Source file name: movie.avi"},
        {40, 60, "Source file format: avi"},
        {60, 80, "Source file path: /home/u/movie.avi"},
        {100, 120, "Destination: movie.3gp"},
        {120, 140, "Destination path: /home/u/Videos/movie.3gp"},
        {140, 160, "Destination format: 3gp"},
        {180, 200, "Duration: 01:02:05.50"},
        {220, 240, "Clip Source file: no"},
    };
    VideoInformationDialog dialog(lines);
    EXPECT_EQ(dialog.windowTitle(), "Video information");
    const QImage image = dialog.grab().toImage();
    const int w = image.width();
    const int h = image.height();

    // The corners outside the panel must stay white, points 10 in from the edges lie on the
    // outline, and 12,12 and 15,210 inside it show the fill; 210 falls in the gap between the
    // 180..200 and 220..240 lines.
    const struct
    {
        QPoint at;
        QColor colour;
    } pixels[] = {
        {{2, 2}, Qt::white},
        {{w - 3, h - 3}, Qt::white},
        {{10, 10}, VideoInformationDialog::kPanelOutline},
        {{w - 11, 100}, VideoInformationDialog::kPanelOutline},
        {{100, h - 11}, VideoInformationDialog::kPanelOutline},
        {{12, 12}, VideoInformationDialog::kPanelFill},
        {{15, 210}, VideoInformationDialog::kPanelFill},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(image.pixelColor(p.at), p.colour) << p.at.x() << "," << p.at.y();

    // Each line must leave ink somewhere within its own top..bottom band.
    for (const ReportLine& line : lines)
        EXPECT_TRUE(inkBetween(image, line.top, line.bottom)) << line.text;
    // The gaps between the groups, and the clip lines left out, stay empty.
    EXPECT_FALSE(inkBetween(image, 82, 98));
    // 162..178 lies between the destination group, ending at 160, and the duration line at 180,
    // keeping two pixels clear of each.
    EXPECT_FALSE(inkBetween(image, 162, 178));
    // 242..300 lies below the last line, which ends at 240.
    EXPECT_FALSE(inkBetween(image, 242, 300));

    // The button is found by object name, so the dialog must name it "ok".
    auto* ok = dialog.findChild<QPushButton*>("ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
}

} // namespace
} // namespace trellum
