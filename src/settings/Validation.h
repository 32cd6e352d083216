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
    QHash<QString, QString> closedLists;      // list control -> text with its closing comma, only when changed
    bool ok() const { return failures.empty(); }
    // "0. ...\n1. ...\n": the lines as the message box shows them.
    QString message() const;
};

// The thirteen rules, in order, on the values of the fields.
ValidationResult checkSettings(const SettingsState& state);
