#pragma once

#include <QByteArray>
#include <QDate>
#include <QIODevice>
#include <QString>

#include "settings/Requests.h"
#include "statement/FeedSummary.h"
#include "platform/Clock.h"
#include "platform/Feedback.h"

class FkDatabase;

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
