#pragma once

#include <QByteArray>

#include "statement/Amount.h"

// One account as an FK source hands it to the row writer. Texts are
// Windows-1250 bytes, ready to be written.
struct StatementRow {
    QByteArray account;           // as matched; given to decomposeAccount
    QByteArray accountAsWritten;  // column 1
    QByteArray name;              // may be empty
    Amount turnoverDebit;
    Amount turnoverCredit;
    Amount balanceDebit;
    Amount balanceCredit;
};
