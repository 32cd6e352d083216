#pragma once

// Host keys are trusted on first use and recorded in the user's known-hosts
// file ($TARVIN_KNOWN_HOSTS, else $XDG_CONFIG_HOME/tarvin/known_hosts, else
// ~/.config/tarvin/known_hosts); the first use is one line on standard output,
// starting "Pierwsze połączenie z serwerem ", that names the server, the
// SHA256 fingerprint of its key and the file. A server whose key differs from
// the recorded one is refused.

#include <libssh/libssh.h>

#include <QByteArray>
#include <QString>

#include "Script.h"

namespace winscp {

// The known-hosts file, as an absolute path.
QString knownHostsPath();

// libssh expands %d, %u, %h... (and a leading ~) in the known-hosts option;
// the path is absolute, so only '%' needs its escape.
QByteArray knownHostsOption(const QString& path);

// Trust on first use: an unknown server's key is recorded and the person is
// told which; a recorded server must show the same key again. `where`
// names the server in messages, `file` is the known-hosts file. Raises
// Failure to refuse the server.
void checkHostKey(ssh_session session, const OpenTarget& target, const QString& where, const QString& file);

}  // namespace winscp
