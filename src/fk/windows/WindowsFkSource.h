#pragma once

#include <memory>

#include "platform/Error.h"
#include "platform/Feedback.h"
#include "statement/ExportSettings.h"
#include "statement/FeedSummary.h"
#include "statement/StatementWriter.h"

// The Windows edition's FK database: connection, transaction and query,
// opened on the first export and kept until the program ends.
class FkDatabase {
public:
    FkDatabase();
    ~FkDatabase();
    FkDatabase(const FkDatabase&) = delete;
    FkDatabase& operator=(const FkDatabase&) = delete;

    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// The reading of the FK database was ended on request (the window's
// "Przerwij" or Esc, Ctrl+C, SIGTERM or SIGHUP in the batch mode). Not an
// error of the export: it ends the whole run through its error exit with
// this text alone.
class FkReadCancelled : public TarvinError {
public:
    using TarvinError::TarvinError;
};

// Rows of one period from FK_PREZENTACJA_KVR, exported accounts only.
// The database's calls run off the calling thread; meanwhile the caller
// waits in an event loop and the feedback's cancelRequested can end the
// reading (FkReadCancelled). No wait for the server is unbounded: a server
// that does not answer for 60 s ends the reading with an error.
// Errors raise TarvinError with a Polish text saying what failed and
// Firebird's own text; a connection on which something failed is dropped,
// so the next export connects afresh.
// With `leftOut`, it also gets the rows that are not exported and have a
// non-zero amount (a NULL amount counts as 0), grouped by account number.
void readWindowsFk(FkDatabase& database, const ExportSettings& settings, int period, StatementWriter& writer,
                   Feedback& feedback, LeftOutResult* leftOut = nullptr);
