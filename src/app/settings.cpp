/*
 * Keeps the program's settings in one INI file through the platform read and write calls.
 * SettingsStore holds a Settings copy: load fills it key by key with defaults, and each setter
 * changes one value, then saves all five GENERAL keys at once. The window placement is read and
 * written separately, in section WINDOW, by two free functions. OverwriteChoice copies the
 * overwrite value from the store when made and writes it back only on accept. isBlank and
 * parseIniInt serve all the readers.
 */
#include "app/settings.h"

#include "platform/inifile.h"

#include <climits>
#include <utility>

namespace trellum {

namespace {

const char* const kSection = "GENERAL";
const char* const kWindowSection = "WINDOW";

} // namespace

bool isBlank(const std::string& text)
{
    // An empty text has no non-blank character either, so "" counts as blank, as does "\t\r\n".
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

int parseIniInt(const std::string& text)
{
    std::size_t i = 0;
    // Only spaces and tabs are skipped, so a leading line end stops the parse and the text reads
    // as 0.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at INT_MAX + 1 rather than INT_MAX lets "-2147483648" come out as INT_MIN after
        // negation. A long run such as "99999999999" stops growing here and cannot overflow long
        // long; the positive side then clamps to INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

SettingsStore::SettingsStore(std::string iniPath, std::string defaultOutputPath)
    : m_iniPath(std::move(iniPath)), m_defaultOutputPath(std::move(defaultOutputPath))
{
    m_values.outputPath = m_defaultOutputPath;
}

void SettingsStore::load()
{
    using platform::readIniString;
    m_values.overWriteType =
        parseIniInt(readIniString(m_iniPath, kSection, "OverWriteType", "1", kReadLimit));
    m_values.outputPath =
        readIniString(m_iniPath, kSection, "OutputPath", m_defaultOutputPath, kReadLimit);
    // A blank folder would write every output into whatever directory the program was
    // started from.
    if (isBlank(m_values.outputPath))
        m_values.outputPath = m_defaultOutputPath;
    m_values.deviceBrand = readIniString(m_iniPath, kSection, "device_brand", "Nokia", kReadLimit);
    m_values.deviceModel =
        readIniString(m_iniPath, kSection, "device_model", "Nokia N95", kReadLimit);
    m_values.showDeviceDlg =
        parseIniInt(readIniString(m_iniPath, kSection, "ShowDeviceDlg", "0", kReadLimit));
}

bool SettingsStore::save() const
{
    using platform::writeIniString;
    // Each later write sits left of "&& ok", so it still runs after an earlier failure and every
    // key is attempted; ok only records whether all five succeeded.
    bool ok = writeIniString(m_iniPath, kSection, "OverWriteType",
                             std::to_string(m_values.overWriteType));
    ok = writeIniString(m_iniPath, kSection, "OutputPath", m_values.outputPath) && ok;
    ok = writeIniString(m_iniPath, kSection, "ShowDeviceDlg",
                        std::to_string(m_values.showDeviceDlg)) &&
         ok;
    ok = writeIniString(m_iniPath, kSection, "device_brand", m_values.deviceBrand) && ok;
    ok = writeIniString(m_iniPath, kSection, "device_model", m_values.deviceModel) && ok;
    return ok;
}

void SettingsStore::setOutputPath(const std::string& folder)
{
    // A blank folder returns before saving, so both the stored folder and the file stay unchanged.
    if (isBlank(folder))
        return;
    m_values.outputPath = folder.substr(0, kStoredTextLimit);
    // The save result is dropped, so a failed write leaves the new folder in memory only.
    save();
}

void SettingsStore::setOverWriteType(int value)
{
    m_values.overWriteType = value;
    save();
}

WindowPlacement loadWindowPlacement(const std::string& iniPath)
{
    using platform::readIniString;
    auto number = [&](const char* key) {
        // A missing key reads as "0", which for Width or Height makes the placement unknown.
        return parseIniInt(readIniString(iniPath, kWindowSection, key, "0", 255));
    };
    WindowPlacement placement;
    placement.width = number("Width");
    placement.height = number("Height");
    // An unknown size returns a default placement at once, so Left, Top, Maximised and the columns
    // are never read.
    if (!placement.known())
        return {};
    placement.left = number("Left");
    placement.top = number("Top");
    placement.maximised = number("Maximised") != 0;
    const std::string columns = readIniString(iniPath, kWindowSection, "ListColumns", "", 255);
    std::size_t start = 0;
    // Example: "120,80,60" gives 120, 80 and 60, and a trailing comma ends the loop with nothing
    // more; "120,,60" meets an empty piece that parses as 0 and drops every column.
    while (start < columns.size()) {
        std::size_t end = columns.find(',', start);
        if (end == std::string::npos)
            end = columns.size();
        const int width = parseIniInt(columns.substr(start, end - start));
        // Only the columns are discarded here; position, size and the maximised flag already read
        // are kept.
        if (width <= 0)
            return WindowPlacement{placement.left,   placement.top,       placement.width,
                                   placement.height, placement.maximised, {}};
        placement.listColumns.push_back(width);
        start = end + 1;
    }
    return placement;
}

bool saveWindowPlacement(const std::string& iniPath, const WindowPlacement& placement)
{
    using platform::writeIniString;
    std::string columns;
    for (int width : placement.listColumns)
        columns += (columns.empty() ? "" : ",") + std::to_string(width);
    bool ok = writeIniString(iniPath, kWindowSection, "Left", std::to_string(placement.left));
    ok = writeIniString(iniPath, kWindowSection, "Top", std::to_string(placement.top)) && ok;
    ok = writeIniString(iniPath, kWindowSection, "Width", std::to_string(placement.width)) && ok;
    ok = writeIniString(iniPath, kWindowSection, "Height", std::to_string(placement.height)) && ok;
    ok =
        writeIniString(iniPath, kWindowSection, "Maximised", placement.maximised ? "1" : "0") && ok;
    ok = writeIniString(iniPath, kWindowSection, "ListColumns", columns) && ok;
    return ok;
}

// The pending value is copied from the store once, here; later changes to the store do not reach
// an existing choice.
OverwriteChoice::OverwriteChoice(SettingsStore& store)
    : m_store(store), m_pending(store.values().overWriteType)
{}

void OverwriteChoice::accept()
{
    // setOverWriteType also saves the whole GENERAL section.
    m_store.setOverWriteType(m_pending);
}

} // namespace trellum
