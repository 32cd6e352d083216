#pragma once

#include <QString>

// Creates a Firebird database file at `path` with isql-fb (the embedded
// engine, no server) in the default character set WIN1250 and runs
// `script` in it. Returns isql-fb's complaint, empty when it succeeded.
QString createFirebirdDatabase(const QString& path, const QString& script);
