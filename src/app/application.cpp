/*
 * Builds the application from an engine location, then loads the INI settings and saves them
 * straight back.
 */
#include "app/application.h"

#include "platform/paths.h"

#include <utility>

namespace trellum {

Application::Application() : Application(EngineLocation::current()) {}

Application::Application(EngineLocation engine)
    : m_engine(std::move(engine)),
      m_settings(m_engine.applicationFolder + "Trellum.ini", platform::defaultOutputFolder())
{
    m_settings.load();
    m_settings.save();
}

} // namespace trellum
