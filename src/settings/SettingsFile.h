#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include "settings/SettingsTable.h"

// config_kvr.ini: one "^"-separated line a setting, Windows-1250, CR LF.

// The default file, byte for byte. When a default password cannot be
// protected (no key can be made), its line is left empty and `problem`
// says why.
QByteArray defaultSettingsFile(QString* problem = nullptr);

// Applies one line of the file to the state, by the loading rules.
void applySettingsLine(SettingsState& state, const QString& line);

// loadSettings of the window without the window: creates the file with the
// defaults when missing, then applies its lines in order to the state.
// Returns false when no file could be read (the state is left as it was).
// `warnings` gets what the user must be told: a default file written
// without its passwords, a default file that could not be written. Stored
// passwords that do not unprotect are in the state (unusablePasswords).
bool loadSettingsFile(const QString& path, SettingsState& state, QStringList* warnings = nullptr);

// The message about the state's stored passwords that do not unprotect
// (those of `names`, every one when empty); empty when there are none.
QString unusablePasswordsMessage(const SettingsState& state, const QStringList& names = {});
// The passwords a feed with these settings uses: the SFTP password when it
// sends, the FK database password for the Windows edition (names without
// type letter).
QStringList passwordsNeededByFeed(const SettingsState& state);

// Writes all lines by the saving rules. The old file stays intact when the
// new one cannot be written whole. On success the state's password origins
// become the values written; on failure `error` says why, naming the file.
bool saveSettingsFile(const QString& path, SettingsState& state, QString& error);
bool saveSettingsFile(const QString& path, const SettingsState& state);
bool writeSettings(QIODevice& out, const SettingsState& state);
