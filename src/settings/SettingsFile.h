#pragma once

#include "settings/SettingsTable.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

// config_kvr.ini: one "^"-separated line a setting, Windows-1250, CR LF.

// The default file, byte for byte.
QByteArray defaultSettingsFile();

// Applies one line of the file to the state, by the loading rules.
void applySettingsLine(SettingsState& state, const QString& line);

// loadSettings of the window without the window: creates the file with the
// defaults when missing, then applies its lines in order to the state.
// Returns false when no file could be read (the state is left as it was).
bool loadSettingsFile(const QString& path, SettingsState& state);

// Writes all lines by the saving rules. The old file stays intact when the
// new one cannot be written whole. Returns false on failure.
bool saveSettingsFile(const QString& path, const SettingsState& state);
bool writeSettings(QIODevice& out, const SettingsState& state);
