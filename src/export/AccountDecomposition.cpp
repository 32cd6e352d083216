#include "export/AccountDecomposition.h"

#include <QByteArrayList>

namespace {

const QByteArray kNull = QByteArrayLiteral("NULL");
const QByteArray kSeparator = QByteArrayLiteral("-");

// Segments and "-" separator tokens of the text after the synthetic account.
// A trailing "-" leaves no empty segment after it; two adjacent "-" leave an
// empty segment between them.
QByteArrayList tokenize(const QByteArray& tail)
{
    QByteArrayList tokens;
    QByteArray segment;
    for (qsizetype i = 0; i < tail.size(); ++i) {
        const char c = tail[i];
        if (c == '-') {
            tokens.append(segment);
            tokens.append(kSeparator);
            segment.clear();
        } else {
            segment.append(c);
            if (i == tail.size() - 1) {
                tokens.append(segment);
            }
        }
    }
    return tokens;
}

}  // namespace

void decomposeAccount(QByteArray account, BudgetClassification& parts)
{
    if (account.size() <= 3) {
        return;
    }
    if (account[3] != '-') {
        account.insert(3, '-');
    }

    bool detailFound = false;
    bool fundingTouched = false;
    for (const QByteArray& token : tokenize(account.mid(4))) {
        bool filled = false;
        if (token != kSeparator) {
            const qsizetype length = token.size();
            if (parts.chapter == kNull && length == 5) {
                parts.chapter = token;
                filled = true;
            } else if (parts.paragraph == kNull && (length == 3 || length == 4)) {
                parts.paragraph = token;
                filled = true;
            } else if (parts.paragraphDetail == kNull && !parts.paragraph.isEmpty() &&
                       parts.paragraph != kNull && (length == 1 || length == 2)) {
                parts.paragraphDetail = token;
                detailFound = true;
                filled = true;
            }
        }
        if (!filled && detailFound) {
            if (parts.fundingSource == kNull) {
                parts.fundingSource = token;
            } else {
                parts.fundingSource.append(token);
            }
            fundingTouched = true;
        }
    }

    // Only a funding source built by this call is trimmed, so a second call
    // leaves the first call's result as it was.
    if (fundingTouched) {
        if (parts.fundingSource.startsWith('-')) {
            parts.fundingSource.remove(0, 1);
        }
        if (parts.fundingSource.endsWith('-')) {
            parts.fundingSource.chop(1);
        }
    }
}
