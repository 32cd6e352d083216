#pragma once

#include <QByteArray>

// Budget classification cut from an account number. Each part holds the
// marker "NULL" while it is not found.
struct BudgetClassification {
    QByteArray chapter = "NULL";
    QByteArray paragraph = "NULL";
    QByteArray paragraphDetail = "NULL";
    QByteArray fundingSource = "NULL";
};

// Fills the parts of `parts` that are still "NULL" from the account number.
void decomposeAccount(QByteArray account, BudgetClassification& parts);
