#pragma once

#include <string>
#include <vector>

namespace trellum {

// The message boxes and choosers the core asks for. The window answers with Qt dialogs,
// the headless front on the terminal, tests with a few lines of their own.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // A plain informational box with an OK button.
    virtual void message(const std::string& text, const std::string& caption = "Trellum") = 0;

    // A question with OK and Cancel; true for OK.
    virtual bool confirm(const std::string& text, const std::string& caption) = 0;
};

} // namespace trellum
