#pragma once

#include <QDate>
#include <QString>

#include "accountmap/AccountMap.h"
#include "settings/SettingsTable.h"
#include "statement/ExportSettings.h"

// The one road from the settings to the core's requests: the window hands
// in its fields (TfrmKVR::currentSettings), the batch mode the loaded
// config_kvr.ini, and each request is made here by one function. What a run
// adds of its own (the period, the dispatch date, the statement kinds) the
// caller fills in.

struct SftpSettings {
    QString user;       // USER (edtUzytkownik)
    QString password;   // HASLO (edtHaslo1)
    QString server;     // SERVER_FTP (edtFTP)
    QString port;       // PORT_FTP (edtPort)
    QString remoteDir;  // SCIEZKA_FTP (edtSciezkaFTP)
};

// What buildPackage (package/BuildPackage.h) and the sending of a waiting
// package need.
struct PackageRequest {
    ExportSettings exportSettings;  // includes START (startDir) and the year field
    QString unitNumber;             // sNumerJedn, as loaded at start-up
    QString version;                // sWersja, as loaded at start-up
    int period = 0;                 // 1..12
    QDate dispatchDate;             // dtpFK; invalid or not after 1899-12-30: today
    bool withPlan = false;          // chbPBD
    bool withBalances = false;      // chbSTK
    bool send = false;              // bWyslijFTP
    SftpSettings sftp;
    QString archiveDir;  // FK_ARCH (edtArchFK): sent packages move there
};

// What the statement export reads: START, the FK edition, the year, the
// four account lists, the part number, the FK directory or database, iKodFK
// and the FK database's user and password.
ExportSettings exportSettingsFrom(const SettingsState& settings, const QString& startDir);

// What sending needs: START, the send flag (bWyslijFTP), the SFTP settings
// and the archive directory; nothing of the export.
PackageRequest sendingRequestFrom(const SettingsState& settings, const QString& startDir);

// One feed's request: the sending part, the export settings, the unit
// number and the version (sNumerJedn, sWersja). The period, the dispatch
// date and the statement kinds are left to the caller.
PackageRequest feedRequestFrom(const SettingsState& settings, const QString& startDir);

// The account map's request: START, the FK directory, iKodFK, the four
// account lists, the operator name and the part number.
AccountMapRequest accountMapRequestFrom(const SettingsState& settings, const QString& startDir);
