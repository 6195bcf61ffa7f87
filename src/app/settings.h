#pragma once

#include <string>
#include <vector>

namespace trellum {

// The global settings kept in Trellum.ini, section GENERAL.
struct Settings
{
    int overWriteType = 1;  // 1 overwrite, 2 ask, 3 skip an existing output
    std::string outputPath; // the output folder
    std::string deviceBrand = "Nokia";
    std::string deviceModel = "Nokia N95";
    int showDeviceDlg = 0;
};

// Loads and saves Settings through one INI file. Every value is read through a
// 255-character limit; the output folder is stored with at most 511 characters.
class SettingsStore
{
public:
    static constexpr std::size_t kReadLimit = 255;
    static constexpr std::size_t kStoredTextLimit = 511;

    // defaultOutputPath is used when the file holds no OutputPath or a blank one.
    SettingsStore(std::string iniPath, std::string defaultOutputPath);

    // Reads OverWriteType, OutputPath, device_brand, device_model, ShowDeviceDlg in that
    // order; missing keys take their defaults.
    void load();

    // Writes OverWriteType, OutputPath, ShowDeviceDlg, device_brand, device_model in that
    // order, all five always. Returns false when the file cannot be written (not reported
    // to the user).
    bool save() const;

    const Settings& values() const { return m_values; }
    const std::string& iniPath() const { return m_iniPath; }

    // Stores a new output folder (its first 511 characters) and saves. A blank folder is
    // not stored: the settings never send outputs into the working directory.
    void setOutputPath(const std::string& folder);
    // Stores a new overwrite choice and saves.
    void setOverWriteType(int value);

private:
    std::string m_iniPath;
    std::string m_defaultOutputPath;
    Settings m_values;
};

// Where the main window was and how it looked when it closed, kept in the INI file's own
// section WINDOW (keys Left, Top, Width, Height, Maximised, ListColumns), so that the
// GENERAL section keeps its five keys. A window never seen has width and height 0.
struct WindowPlacement
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool maximised = false;
    std::vector<int> listColumns; // the batch list's column widths, left to right

    bool known() const { return width > 0 && height > 0; }
    bool operator==(const WindowPlacement&) const = default;
};

// Reads the placement; missing or unreadable values read as a window never seen, column
// widths that are not all positive numbers as none.
WindowPlacement loadWindowPlacement(const std::string& iniPath);
// Writes all six keys; false when the file cannot be written.
bool saveWindowPlacement(const std::string& iniPath, const WindowPlacement& placement);

// True when text holds nothing but blanks and line ends.
bool isBlank(const std::string& text);

// Plain decimal conversion as the INI integers are read: optional blanks and sign, then
// digits up to the first other character; a text without digits reads as 0. Values past
// the int range clamp.
int parseIniInt(const std::string& text);

// The "Output File Overwrite" choice: opens on the current value, a click makes a value
// pending, OK stores it and saves, Cancel drops it.
class OverwriteChoice
{
public:
    explicit OverwriteChoice(SettingsStore& store);

    int pending() const { return m_pending; }
    void pick(int value) { m_pending = value; }
    void accept();

private:
    SettingsStore& m_store;
    int m_pending;
};

} // namespace trellum
