#!/usr/bin/env python3
"""A quiet static file server on 127.0.0.1, one thread per connection, connections kept open.

    serve.py DIR PORT [--no-conditional]

With --no-conditional it ignores If-Modified-Since, so every request gets the whole page.
"""

import functools
import http.server
import sys


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    conditional = True
    # HTTP/1.1 keeps a connection open for the client's next request, as web servers do; every
    # answer carries its length. Headers and body go out in separate writes: without this each
    # answer on a kept connection would wait for the client's delayed ACK.
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, format, *args):
        pass

    def send_head(self):
        if not self.conditional:
            del self.headers["If-Modified-Since"]
        return super().send_head()


def main(argv):
    if len(argv) not in (3, 4) or (len(argv) == 4 and argv[3] != "--no-conditional"):
        sys.stderr.write(__doc__)
        return 2
    QuietHandler.conditional = len(argv) == 3
    handler = functools.partial(QuietHandler, directory=argv[1])
    http.server.ThreadingHTTPServer.request_queue_size = 128
    with http.server.ThreadingHTTPServer(("127.0.0.1", int(argv[2])), handler) as server:
        server.daemon_threads = True
        server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
