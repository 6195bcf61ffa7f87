#include "ui/windowedstart.h"

#include "app/application.h"
#include "platform/instancelock.h"
#include "ui/mainwindow.h"
#include "ui/windowskin.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace trellum {

namespace {

// Whether a message box would be seen by anyone: the offscreen and minimal platforms show
// nothing, and a box there would wait for ever.
bool screenIsVisible()
{
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

// Tells the user why the program ends before its window: on standard error always, and in a
// message box when there is a screen to show it on.
void refuseStart(const QString& text)
{
    std::cerr << "trellum: " << text.toStdString() << '\n';
    if (screenIsVisible()) {
        QMessageBox box(QMessageBox::Warning, "Trellum", text, QMessageBox::Ok);
        box.exec();
    }
}

} // namespace

int runWindowed(Application& app, int& argc, char** argv)
{
    if (std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "xcb", 0);

    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("Trellum");
    QApplication::setWindowIcon(skin::glyphIcon(skin::Glyph::Application, 64));
    // The dialogs' background and text colours.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, skin::kDialogBackground);
    palette.setColor(QPalette::WindowText, Qt::black);
    QApplication::setPalette(palette);

    const platform::InstanceLock lock(app.lockPath());
    if (!lock.acquired()) {
        if (lock.openError() != 0)
            refuseStart(QString("Trellum cannot lock %1: %2.")
                            .arg(QString::fromStdString(app.lockPath()),
                                 QString::fromLocal8Bit(std::strerror(lock.openError()))));
        else
            refuseStart("Already running!");
        return 1;
    }

    MainWindow window(app);
    window.show();
    QApplication::exec();
    return window.exitStatus();
}

} // namespace trellum
