#pragma once

// The commands of a script (open, cd, put, ls, close, exit; main.cpp lists
// them), carried out on one connection.
//
// put sends only a regular file, opened without following a symbolic link.
// It never leaves a part of a file under its final name: the file goes to
// NAME.filepart (replacing one an earlier attempt left), and is renamed to
// NAME only once the server reports the whole size. A NAME already on the
// server is never overwritten: put fails instead, unless that file holds
// exactly the bytes of the local one (read back and compared), which then
// counts as sent; a server that does not let us read it back gets a message
// saying so, not that the files differ. A server whose stat of NAME answers
// other than "no such file" is sent the file all the same: SFTP's rename
// never replaces a file, so the refused rename tells that NAME is there. A
// failed upload removes its NAME.filepart when the server still answers.
//
// open checks the server's host key against the known-hosts file
// (KnownHosts.h).

#include <QByteArray>
#include <QFile>
#include <QString>

#include "Script.h"
#include "SftpConnection.h"

namespace winscp {

class SftpClient {
public:
    explicit SftpClient(int timeoutSeconds) : m_connection(timeoutSeconds) {}

    // Carries out one command of the script. Returns false for exit, which
    // ends the script; raises Failure when the command fails, an unknown
    // command among them.
    bool run(const ScriptCommand& line);

    void open(const QString& argument);
    void close() { m_connection.close(); }
    void cd(const QString& argument);
    void put(const QString& argument);
    void ls(const QString& argument);

private:
    void requireConnection() const;

    // A file of the name already on the server (attributes from its stat):
    // returns when it holds exactly the bytes of local (read from its
    // present place), which counts as sent; raises Failure otherwise.
    void settleExisting(const QString& path, const SftpConnection::Attributes* there, QFile& local,
                        const QString& localName);
    // The same after a refused rename, on a server whose stat did not show
    // the name: the name is there only when the server lets us read it.
    // False when that cannot be told (nothing to read there, or reading
    // refused); returns true or raises Failure as settleExisting does.
    bool settleUnseen(const QString& path, QFile& local, const QString& localName);
    // After a failed upload: no part of the file stays on a server that
    // still answers. A server that stopped answering is asked nothing more.
    void removePart(const QByteArray* openHandle, const QString& partPath);

    SftpConnection m_connection;
    QString m_home;  // where the login put us
    QString m_cwd;
};

}  // namespace winscp
