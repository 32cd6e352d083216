#include "statement/AccountDecomposition.h"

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

AccountPartsView decomposeAccountView(QByteArrayView account)
{
    AccountPartsView parts;
    if (account.size() <= 3) {
        return parts;
    }
    // The segments start after the separator behind the synthetic account;
    // a missing separator counts as if it were there.
    const QByteArrayView tail = account.sliced(account[3] == '-' ? 4 : 3);
    const qsizetype size = tail.size();

    qsizetype detailEnd = -1;
    qsizetype chapterAfterDetailStart = -1;
    qsizetype segmentStart = 0;
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && tail[i] != '-') {
            continue;
        }
        // No segment after a trailing "-".
        if (i == size && segmentStart == size) {
            break;
        }
        const QByteArrayView segment = tail.sliced(segmentStart, i - segmentStart);
        const qsizetype length = segment.size();
        if (parts.chapter.isNull() && length == 5) {
            parts.chapter = segment;
            if (detailEnd >= 0) {
                chapterAfterDetailStart = segmentStart;
            }
        } else if (parts.paragraph.isNull() && (length == 3 || length == 4)) {
            if (segment != "NULL") {
                parts.paragraph = segment;
            }
        } else if (parts.paragraphDetail.isNull() && !parts.paragraph.isNull() &&
                   (length == 1 || length == 2)) {
            parts.paragraphDetail = segment;
            detailEnd = i;
        }
        segmentStart = i + 1;
    }

    // Everything after the detail, separators included, except a chapter
    // found there; then one leading and one trailing "-" off the whole.
    if (detailEnd < 0 || detailEnd == size) {
        return parts;
    }
    QByteArrayView head = tail.sliced(detailEnd);
    QByteArrayView rest = tail.sliced(size);
    if (chapterAfterDetailStart >= 0) {
        head = tail.sliced(detailEnd, chapterAfterDetailStart - detailEnd);
        rest = tail.sliced(chapterAfterDetailStart + 5);
    }
    if (!head.isEmpty()) {
        if (head.front() == '-') {
            head = head.sliced(1);
        }
    } else if (!rest.isEmpty() && rest.front() == '-') {
        rest = rest.sliced(1);
    }
    if (!rest.isEmpty()) {
        if (rest.back() == '-') {
            rest.chop(1);
        }
    } else if (!head.isEmpty() && head.back() == '-') {
        head.chop(1);
    }
    // A funding source that reads "NULL" is as good as none.
    const QByteArrayView null("NULL");
    if (head.size() + rest.size() == null.size() && null.startsWith(head) && null.endsWith(rest)) {
        return parts;
    }
    parts.fundingSourceHead = head;
    parts.fundingSourceTail = rest;
    return parts;
}
