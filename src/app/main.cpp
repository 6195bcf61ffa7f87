#include "app/application.h"
#include "app/headless.h"
#include "ui/windowedstart.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Every start, windowed or not, loads the settings and writes them back.
    trellum::Application app;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (trellum::isHeadlessCommand(args))
        return trellum::runHeadless(args, app, std::cout, std::cerr);
    return trellum::runWindowed(app, argc, argv);
}
