#!/usr/bin/env python3
"""Serves a folder (the web build's page) on 127.0.0.1 with the headers the
page needs: Cross-Origin-Opener-Policy: same-origin and
Cross-Origin-Embedder-Policy: require-corp (without them the browser gives
the page no SharedArrayBuffer), and application/wasm for .wasm.

    serve_web.py FOLDER [PORT]     PORT 0 (the default: 8020) picks a free one

Prints "ZEB is at http://127.0.0.1:PORT/" once it listens."""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".html": "text/html; charset=utf-8",
    }

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 8020
    handler = functools.partial(Handler, directory=sys.argv[1])
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as e:
        print(f"zeb: cannot listen on 127.0.0.1:{port}: {e.strerror}", file=sys.stderr)
        return 1
    print(f"ZEB is at http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
