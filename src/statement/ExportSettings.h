#pragma once

#include <QByteArray>
#include <QString>

// What the statement export reads from the window's fields when it runs.
struct ExportSettings {
    QString startDir;             // sKatalog: packages are made under it
    bool windowsEdition = false;  // chbWindows: FK in Firebird, else dBASE files
    QString year;                 // edtRok, written unchanged in column 14
    QString listWyd;              // edtGenWyd
    QString listDoch;             // edtGenDoch
    QString listPlan;             // edtGenPlan
    QString listZan;              // edtGenZan
    QString partNumber;           // edtGenCzesc
    QString fkDirectory;          // edtFK: DBF directory, or the Firebird database name
    int charStandard = 0;         // iKodFK as loaded at start-up
    QString fkUser;               // edtUzytkownikFK
    QString fkPassword;           // edtHasloFK
};
