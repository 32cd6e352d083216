"""A slow TCP link on 127.0.0.1 for the tests of the SFTP client's bound on
waits: a proxy that forwards each connection to a server, a few bytes at a
time.

Run it with /usr/bin/python3.

  throttle_proxy.py --target PORT --rate BYTES_PER_SECOND [--freeze-after BYTES]
      listens on a free port of 127.0.0.1 and prints "PORT <n>" on standard
      output once it accepts connections; forwards each connection to
      127.0.0.1:PORT, each direction at about RATE bytes a second. With
      --freeze-after, once that many bytes have gone through (both directions
      together) the link carries nothing more either way and stays open, like
      a line that died without a word. Stops on SIGTERM or when its standard
      input closes, so it never outlives the test that started it.

      --rate 0 carries at full speed with the kernel's own buffers: a fast
      link that only freezes. (The slow link's small windows and delayed
      acknowledgements hold it to a few KiB a second whatever the rate.)

The proxy reads only what it is about to pass on, and its sockets take small
segments into a small buffer, so the sender's TCP sees its bytes taken at the
link's pace, as over a real slow line, and not in one early gulp. The pace is
kept in steps, not byte by byte: the kernel reopens a full window only once
about a kilobyte of it is free, so at 200 B/s the sender may see nothing
taken for a few seconds at a time.
"""

import argparse
import asyncio
import os
import socket
import sys

# Small segments and a small receive buffer: the kernel acknowledges the
# sender's bytes about as fast as the proxy passes them on.
SEGMENT = 128
RECEIVE_BUFFER = 2048
# Bytes passed on at a time; the link sleeps between steps to keep its rate.
STEP = 16
# The step of a link at full speed.
FAST_STEP = 64 * 1024


def small_socket(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, RECEIVE_BUFFER)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, SEGMENT)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


class Link:
    def __init__(self, rate, freeze_after):
        self.rate = rate
        self.freeze_after = freeze_after
        self.carried = 0

    def frozen(self):
        return self.freeze_after is not None and self.carried >= self.freeze_after

    async def pump(self, source, target):
        loop = asyncio.get_running_loop()
        try:
            while True:
                if self.frozen():
                    await loop.create_future()  # for ever
                wanted = STEP if self.rate > 0 else FAST_STEP
                if self.freeze_after is not None:
                    wanted = max(1, min(wanted, self.freeze_after - self.carried))
                data = await loop.sock_recv(source, wanted)
                if not data:
                    target.shutdown(socket.SHUT_WR)
                    return
                await loop.sock_sendall(target, data)
                self.carried += len(data)
                if self.rate > 0:
                    await asyncio.sleep(len(data) / self.rate)
        except OSError:
            source.close()
            target.close()


async def carry(client, args):
    loop = asyncio.get_running_loop()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if args.rate > 0:
        small_socket(server)
    server.setblocking(False)
    try:
        await loop.sock_connect(server, ("127.0.0.1", args.target))
    except OSError:
        client.close()
        server.close()
        return
    link = Link(args.rate, args.freeze_after)
    await asyncio.gather(link.pump(client, server), link.pump(server, client))
    client.close()
    server.close()


async def serve(args):
    loop = asyncio.get_running_loop()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if args.rate > 0:
        small_socket(listener)  # accepted connections take these on
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.setblocking(False)
    sys.stdout.write("PORT %d\n" % listener.getsockname()[1])
    sys.stdout.flush()

    def stdin_ready():
        if not os.read(sys.stdin.fileno(), 4096):
            os._exit(0)

    try:
        loop.add_reader(sys.stdin.fileno(), stdin_ready)
    except (OSError, ValueError):
        pass  # standard input is not a pipe: SIGTERM only

    links = set()
    while True:
        client, _ = await loop.sock_accept(listener)
        client.setblocking(False)
        task = asyncio.ensure_future(carry(client, args))
        links.add(task)
        task.add_done_callback(links.discard)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", type=int, required=True)
    parser.add_argument("--rate", type=float, required=True)
    parser.add_argument("--freeze-after", type=int)
    args = parser.parse_args()
    asyncio.run(serve(args))


if __name__ == "__main__":
    main()
