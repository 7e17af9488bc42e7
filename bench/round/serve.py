#!/usr/bin/env python3
"""A quiet static file server on 127.0.0.1, one thread per connection.

    serve.py DIR PORT [--no-conditional]

With --no-conditional it ignores If-Modified-Since, so every request gets the whole page.
"""

import functools
import http.server
import sys


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    conditional = True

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
