# A stand-in admin server for the follow-up tests: listens on 127.0.0.1 (a free
# port, printed on the first line of standard output), appends every request it
# receives to a record file (request line, header lines, blank line, body, then
# a line "=====") and answers with the given status.
# Usage: fake_admin.py <record file> [status]
import http.server
import sys

record_path = sys.argv[1]
status = int(sys.argv[2]) if len(sys.argv) > 2 else 200


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        with open(record_path, "ab") as record:
            record.write(self.raw_requestline)
            for name, value in self.headers.items():
                record.write(("%s: %s\n" % (name, value)).encode("latin-1"))
            record.write(b"\n" + body + b"\n=====\n")
        reply = b"<ack/>"
        self.send_response(status)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    do_POST = do_GET

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
