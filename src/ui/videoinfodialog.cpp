#include "ui/videoinfodialog.h"

#include <QPainter>
#include <QPushButton>

namespace trellum {

VideoInformationDialog::VideoInformationDialog(std::vector<ReportLine> lines, QWidget* parent)
    : QDialog(parent), m_lines(std::move(lines))
{
    setWindowTitle(tr("Video information"));
    setFixedSize(Width, Height);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    ok->setGeometry((Width - 80) / 2, Height - 46, 80, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void VideoInformationDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The outline's pixels are the inset rectangle's edge; the fill is inside them.
    const QRect inset = rect().adjusted(10, 10, -10, -10);
    painter.fillRect(inset, kPanelFill);
    painter.setPen(QPen(kPanelOutline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(inset.adjusted(0, 0, -1, -1));

    painter.setPen(Qt::black);
    for (const ReportLine& line : m_lines) {
        const QRect box(QPoint(20, line.top), QPoint(width() - 20 - 1, line.bottom - 1));
        // A long path is shortened in the middle, where it is least missed.
        const QString text = painter.fontMetrics().elidedText(QString::fromStdString(line.text),
                                                              Qt::ElideMiddle, box.width());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
}

} // namespace trellum
