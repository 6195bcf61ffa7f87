#pragma once

#include "app/settings.h"
#include "engine/engineinterface.h"

#include <string>

namespace trellum {

// The application object: built before anything else runs, it loads the settings and
// writes them straight back, so that the INI file always holds all five keys after a
// start. Settings are saved whenever they change, never at exit.
class Application
{
public:
    // The engine location and the per-user folder of this process.
    Application();
    explicit Application(EngineLocation engine);

    SettingsStore& settings() { return m_settings; }
    const EngineLocation& engine() const { return m_engine; }

    // The INI file and the single-instance lock file, both in the per-user folder.
    std::string iniPath() const { return m_engine.applicationFolder + "Trellum.ini"; }
    std::string lockPath() const { return m_engine.applicationFolder + "Trellum.lock"; }
    // The batch list as it was at its last change, kept until a normal exit (a project file).
    std::string recoveryPath() const { return m_engine.applicationFolder + "recovery.vpt"; }

private:
    EngineLocation m_engine;
    SettingsStore m_settings;
};

} // namespace trellum
