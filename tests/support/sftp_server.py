"""A small SFTP server on 127.0.0.1 for the tests of the transfer step.

Run it with /usr/bin/python3 (Debian's python3-asyncssh lives there).

  sftp_server.py --genkey PATH
      writes a new ed25519 host key to PATH and its public half to PATH.pub
  sftp_server.py --root DIR --host-key PATH --user NAME --password-file FILE
                 [--kbdint-only] [--fault FAULT]
      serves SFTP, chrooted to DIR, to the one user with the password held in
      FILE (UTF-8, taken whole: no line end is stripped). Listens on a free
      port of 127.0.0.1 and prints "PORT <n>" on standard output once it
      accepts connections. Stops on SIGTERM or when its standard input closes,
      so it never outlives the test that started it.

      FAULT makes it a broken server:
        freeze-after-login  accepts the login, then reads and answers nothing
                            more, like a host that froze or a link that died
        stall-writes        never answers a write request
        short-writes        answers every write as done but keeps one byte
                            less of each
        slow-writes         takes a fifth of a second over every write, like
                            a slow link: an upload stays under way for a while
        write-only          a drop box: refuses to open any file for reading
                            (permission denied)
        stat-failure-missing
                            answers a stat of a name that does not exist
                            with FX_FAILURE instead of "no such file"
        stat-failure-files  answers every stat of a file with FX_FAILURE,
                            except a NAME.filepart being sent (directories
                            are shown): a drop box that shows nothing of
                            what it holds
        refuse-rename       refuses every rename (permission denied)
        read-only           refuses to open any file for writing (permission
                            denied): a directory the user may not write to
"""

import argparse
import asyncio
import os
import sys
import warnings

warnings.simplefilter("ignore")

import asyncssh  # noqa: E402


def generate_key(path):
    key = asyncssh.generate_private_key("ssh-ed25519")
    key.write_private_key(path)
    os.chmod(path, 0o600)
    key.write_public_key(path + ".pub")


class PasswordServer(asyncssh.SSHServer):
    def __init__(self, user, password, fault):
        self._user = user
        self._password = password
        self._fault = fault
        self._conn = None

    def connection_made(self, conn):
        self._conn = conn

    def auth_completed(self):
        if self._fault == "freeze-after-login":
            # The login's success is already sent; nothing after it is read.
            self._conn._transport.pause_reading()

    def begin_auth(self, username):
        return True

    def password_auth_supported(self):
        return True

    def validate_password(self, username, password):
        return username == self._user and password == self._password


class StallingWrites(asyncssh.SFTPServer):
    async def write(self, file_obj, offset, data):
        await asyncio.get_running_loop().create_future()


class ShortWrites(asyncssh.SFTPServer):
    def write(self, file_obj, offset, data):
        return super().write(file_obj, offset, data[:-1])


class SlowWrites(asyncssh.SFTPServer):
    async def write(self, file_obj, offset, data):
        await asyncio.sleep(0.2)
        return super().write(file_obj, offset, data)


class WriteOnly(asyncssh.SFTPServer):
    def open(self, path, pflags, attrs):
        if pflags & asyncssh.FXF_READ:
            raise asyncssh.SFTPPermissionDenied("Reading is not allowed here")
        return super().open(path, pflags, attrs)


class ReadOnly(asyncssh.SFTPServer):
    def open(self, path, pflags, attrs):
        if pflags & (asyncssh.FXF_WRITE | asyncssh.FXF_CREAT):
            raise asyncssh.SFTPPermissionDenied("Writing is not allowed here")
        return super().open(path, pflags, attrs)


class FailingStat(asyncssh.SFTPServer):
    """Answers FX_FAILURE to a stat or lstat of every path fails(path) picks."""

    def fails(self, path):
        return False

    def _check(self, path):
        if self.fails(path):
            raise asyncssh.SFTPFailure("Cannot stat")

    def stat(self, path):
        self._check(path)
        return super().stat(path)

    def lstat(self, path):
        self._check(path)
        return super().lstat(path)


class StatFailsForMissingNames(FailingStat):
    def fails(self, path):
        return not os.path.lexists(self.map_path(path))


class StatFailsForFiles(FailingStat):
    def fails(self, path):
        return not path.endswith(b".filepart") and not os.path.isdir(self.map_path(path))


class RefusingRenames(asyncssh.SFTPServer):
    def rename(self, oldpath, newpath):
        raise asyncssh.SFTPPermissionDenied("Renaming is not allowed here")


SFTP_SERVERS = {
    None: asyncssh.SFTPServer,
    "freeze-after-login": asyncssh.SFTPServer,
    "stall-writes": StallingWrites,
    "short-writes": ShortWrites,
    "slow-writes": SlowWrites,
    "write-only": WriteOnly,
    "stat-failure-missing": StatFailsForMissingNames,
    "stat-failure-files": StatFailsForFiles,
    "refuse-rename": RefusingRenames,
    "read-only": ReadOnly,
}


async def serve(args):
    with open(args.password_file, "rb") as f:
        password = f.read().decode("utf-8")
    root = os.fsencode(os.path.realpath(args.root))

    def sftp_factory(chan):
        return SFTP_SERVERS[args.fault](chan, chroot=root)

    server = await asyncssh.create_server(
        lambda: PasswordServer(args.user, password, args.fault),
        "127.0.0.1",
        0,
        server_host_keys=[args.host_key],
        sftp_factory=sftp_factory,
        allow_scp=False,
        password_auth=not args.kbdint_only,
        kbdint_auth=True,
        public_key_auth=False,
        host_based_auth=False,
        gss_host=None,
    )
    port = server.sockets[0].getsockname()[1]
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()

    # Nothing to tidy up (the test removes the directories), so SIGTERM keeps
    # its default action and the end of standard input exits at once.
    loop = asyncio.get_running_loop()

    def stdin_ready():
        if not os.read(sys.stdin.fileno(), 4096):
            os._exit(0)

    try:
        loop.add_reader(sys.stdin.fileno(), stdin_ready)
    except (OSError, ValueError):
        pass  # standard input is not a pipe (e.g. /dev/null): SIGTERM only
    await loop.create_future()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--genkey")
    parser.add_argument("--root")
    parser.add_argument("--host-key")
    parser.add_argument("--user")
    parser.add_argument("--password-file")
    parser.add_argument("--kbdint-only", action="store_true")
    parser.add_argument("--fault", choices=[k for k in SFTP_SERVERS if k])
    args = parser.parse_args()
    if args.genkey:
        generate_key(args.genkey)
        return
    if not (args.root and args.host_key and args.user and args.password_file):
        parser.error("--root, --host-key, --user and --password-file are required")
    asyncio.run(serve(args))


if __name__ == "__main__":
    main()
