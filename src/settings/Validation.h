#pragma once

#include "settings/SettingsTable.h"

#include <QHash>
#include <QString>
#include <vector>

struct ValidationFailure {
    QString text;   // ". Ścieżka katalogu FK nie może pusta." (no number, no line feed)
    QString page;   // tbsFK, tbsPlace, tbsUstawienia
    QString field;  // the control to focus
};

struct ValidationResult {
    std::vector<ValidationFailure> failures;  // in rule order
    // List setting (FK_WYD ...) -> its text with the closing comma, only when changed.
    QHash<QString, QString> closedLists;
    bool ok() const { return failures.empty(); }
    // "0. ...\n1. ...\n": the lines as the message box shows them.
    QString message() const;
};

// The rules, in order, on the values of the fields (a state by setting
// name; the failures name the page and control to show). Every failing rule gives
// its line; the first failure names the field to focus. startDir is START:
// the archive directory must not be START itself. With sending on
// (bWyslijFTP), the server name must be given and the port must be 1 to
// 65535; with sending off these are not checked.
ValidationResult checkSettings(const SettingsState& state, const QString& startDir);
