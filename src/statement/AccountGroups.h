#pragma once

#include <QByteArray>
#include <QByteArrayView>

// True when the account begins with one of the list's non-empty items
// (each item ended by a comma; text after the last comma is no item).
bool isAccountInGroup(QByteArrayView account, QByteArrayView list);

// The four lists of the export, as Windows-1250 bytes.
struct AccountLists {
    QByteArray wyd;
    QByteArray doch;
    QByteArray plan;
    QByteArray zan;
};

// In one of the four lists (tried wyd, doch, plan, zan) and at least four
// characters long.
bool isExportedAccount(QByteArrayView account, const AccountLists& lists);
