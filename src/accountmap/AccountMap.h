#pragma once

#include <QString>

#include "platform/Feedback.h"

struct AccountMapRequest {
    QString startDir;      // sKatalog: where the two files are written
    QString fkDirectory;   // edtFK: kpk.dbf is read from it
    int charStandard = 0;  // iKodFK as loaded at start-up
    QString listWyd;
    QString listDoch;
    QString listPlan;
    QString listZan;
    QString operatorName;  // edtGenOper
    QString partNumber;    // edtGenCzesc
};

// Writes MapKont.csv and MapKontAll.csv. Progress goes to the feedback
// (pgbGen). Returns the number of kpk.dbf records processed, or -1 when it
// stopped on an error (shown through the feedback).
int iFKGenKont(const AccountMapRequest& request, Feedback& feedback);

// The two files iFKGenKont writes into the start-up directory.
QString mapKontPath(const QString& startDir);     // MapKont.csv: accounts in a list
QString mapKontAllPath(const QString& startDir);  // MapKontAll.csv: every account
