#pragma once

#include <QByteArray>
#include <QByteArrayView>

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

// The same cut of one account number into parts that all start out free,
// without copying: every part is a view into the account text, which must
// outlive the result. A part that is not found is a null view.
struct AccountPartsView {
    QByteArrayView chapter;
    QByteArrayView paragraph;
    QByteArrayView paragraphDetail;
    // The funding source is the account text after the paragraph detail with
    // a chapter met there cut out: the two pieces before and after it, to be
    // joined. Both are null views while there is no funding source; a found
    // funding source may be empty.
    QByteArrayView fundingSourceHead;
    QByteArrayView fundingSourceTail;

    bool hasFundingSource() const { return !fundingSourceHead.isNull(); }
};

// What decomposeAccount gives for a BudgetClassification that holds "NULL"
// in all four parts. A part whose text is "NULL" counts as not found, as it
// does there.
AccountPartsView decomposeAccountView(QByteArrayView account);
