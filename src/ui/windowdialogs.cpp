/*
 * Builds the main window's three small modal dialogs from Qt widgets and layouts. OverwriteDialog
 * passes every radio click to the OverwriteChoice as a pick, and asks the choice to accept only
 * when OK is pressed. OutputNameDialog keeps its OK button in step with the typed text and hands
 * that text out through typedName. AboutDialog stacks the given lines, the first in bold, beside
 * the application glyph.
 */
#include "ui/windowdialogs.h"

#include "app/settings.h"
#include "ui/windowskin.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace trellum {

OverwriteDialog::OverwriteDialog(OverwriteChoice& choice, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Output File Overwrite"));
    auto* group = new QGroupBox(tr("Output file overwtite type"), this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* buttons = new QButtonGroup(this);
    const char* const labels[] = {"Overwrite", "Not overwrite(remind me)",
                                  "Not overwrite(ignore the selected file)"};
    // Button ids 1 to 3 are the choice's own values, so idClicked hands a value straight to pick,
    // and button(pending()) below finds the radio to focus; a pending value outside 1..3 checks no
    // radio and focuses none.
    for (int value = 1; value <= 3; ++value) {
        auto* radio = new QRadioButton(tr(labels[value - 1]), group);
        radio->setObjectName(QString("overwrite%1").arg(value));
        radio->setChecked(choice.pending() == value);
        buttons->addButton(radio, value);
        groupLayout->addWidget(radio);
    }
    // The choice is captured by reference, so it must stay alive as long as the dialog can be
    // clicked.
    connect(buttons, &QButtonGroup::idClicked, this, [&choice](int value) { choice.pick(value); });

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK first lets the choice accept what was picked, then closes; Cancel goes straight to reject
    // and calls nothing on the choice.
    connect(box, &QDialogButtonBox::accepted, this, [this, &choice] {
        choice.accept();
        accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(box);
    if (QAbstractButton* current = buttons->button(choice.pending()))
        current->setFocus();
}

OutputNameDialog::OutputNameDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Set Output File Name"));
    auto* prompt = new QLabel(tr("Please input output file name:"), this);
    m_name = new QLineEdit(this);
    m_name->setObjectName("outputName");
    prompt->setBuddy(m_name);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = box->button(QDialogButtonBox::Ok);
    // The box opens empty, so OK starts disabled; after that each text change decides: "clip"
    // enables it, while "" or "a/b" disables it.
    m_ok->setEnabled(false);
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_ok->setEnabled(!text.isEmpty() && !text.contains('/'));
    });
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_name);
    layout->addWidget(box);
    resize(360, sizeHint().height());
}

// Returns the text as it stands; the OK button's rule is the only check it has been through.
std::string OutputNameDialog::typedName() const
{
    return m_name->text().toStdString();
}

AboutDialog::AboutDialog(const std::vector<std::string>& lines, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("About..."));
    auto* picture = new QLabel(this);
    picture->setPixmap(skin::glyphIcon(skin::Glyph::Application, 64).pixmap(64, 64));
    auto* texts = new QVBoxLayout;
    for (const std::string& line : lines) {
        auto* label = new QLabel(QString::fromStdString(line), this);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(label);
    }
    // An empty list adds no label, so itemAt(0) would find no widget to make bold.
    if (!lines.empty()) {
        QFont bold = font();
        bold.setBold(true);
        texts->itemAt(0)->widget()->setFont(bold);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(box);
}

} // namespace trellum
