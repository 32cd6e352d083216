/*
 * Decides whether an account number belongs to the export's account groups by matching prefixes
 * against comma-ended lists.
 */
#include "statement/AccountGroups.h"

bool isAccountInGroup(QByteArrayView account, QByteArrayView list)
{
    // Items end at a comma; whatever follows the last comma is no item.
    qsizetype itemStart = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i] != ',') {
            continue;
        }
        const QByteArrayView item = list.sliced(itemStart, i - itemStart);
        // For example, list "13,2," matches account "1301" on "13", but list "13" matches nothing
        // because it has no comma.
        if (!item.isEmpty() && account.startsWith(item)) {
            return true;
        }
        itemStart = i + 1;
    }
    return false;
}

bool isExportedAccount(QByteArrayView account, const AccountLists& lists)
{
    const bool inGroup = isAccountInGroup(account, lists.wyd) || isAccountInGroup(account, lists.doch) ||
                         isAccountInGroup(account, lists.plan) || isAccountInGroup(account, lists.zan);
    return inGroup && account.size() >= 4;
}
