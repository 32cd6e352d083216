#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

// The real program's batch mode, run in a temporary START.

struct BatchResult {
    int exitCode = -1;  // -1: ended by a signal or did not end in time
    QString out;
    QString err;
};

// A config_kvr.ini with every line, the values a batch run passes the
// checks with; `changes` replaces values by key ("sFK_KATALOG", ...).
QByteArray batchSettingsFile(const std::map<QString, QString>& changes);
// The same for the Windows edition's FK database `database` (a file or
// "host/port:path"), budget year 2024, opened as SYSDBA.
QByteArray windowsFkSettingsFile(const QString& database);

// Starts `tarvin args` in `start`, with configHome as the per-user
// configuration directory and no display.
std::unique_ptr<QProcess> startTarvin(const QString& start, const QString& configHome,
                                      const QStringList& args);
// Waits for a started run to end (at most timeoutMs) and collects it.
BatchResult finishTarvin(QProcess& process, int timeoutMs = 120000);
// Both in one.
BatchResult runTarvin(const QString& start, const QString& configHome, const QStringList& args);
