#pragma once

#include <QByteArray>
#include <QDate>
#include <QIODevice>
#include <QString>

#include "statement/ExportSettings.h"
#include "statement/FeedSummary.h"
#include "platform/Clock.h"
#include "platform/Feedback.h"

class FkDatabase;

struct SftpSettings {
    QString user;       // edtUzytkownik
    QString password;   // edtHaslo1
    QString server;     // edtFTP
    QString port;       // edtPort
    QString remoteDir;  // edtSciezkaFTP
};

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
    QString archiveDir;  // edtArchFK: sent packages move there
};

// One feed: START/ID.zip, ID.md5, ID.sem and, when sending, the upload.
// Ends with one message through the feedback. Returns true when the package
// was built (and, when sending, uploaded). With `summary`, it also gets the
// package's identifier, what the statements carry and what they left out,
// and whether the package was sent and archived.
bool buildPackage(const PackageRequest& request, Feedback& feedback, const Clock& clock, FkDatabase* database,
                  FeedSummary* summary = nullptr);

// Writes the digest, with no line end, to the digest file's device. False
// when the write does not go through whole.
bool writeDigest(QIODevice& out, const QByteArray& digest);
