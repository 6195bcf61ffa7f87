#pragma once

#include "media/videoreport.h"

#include <QDialog>

#include <vector>

namespace trellum {

// "Video information": the report of one job, painted by the dialog itself on a white
// client area with a light blue panel inset 10 pixels and outlined in dark blue; each line
// in its own rectangle from x = 20 to the width - 20. An OK button closes it.
class VideoInformationDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int Width = 560;
    static constexpr int Height = 360;
    static inline const QColor kPanelFill{230, 240, 255};
    static inline const QColor kPanelOutline{0, 0, 20};

    explicit VideoInformationDialog(std::vector<ReportLine> lines, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<ReportLine> m_lines;
};

} // namespace trellum
