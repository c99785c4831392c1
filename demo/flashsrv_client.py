#!/usr/bin/env python3
"""flashsrv's demo client (python3 standard library only).

Calls flashsrv's commands through bkExecute and plays the workshop operator: it
follows the progress file while a command runs and presses the simulated unit's
reset button through tcusim's control port when a line asks for it (message 10
a short press, 18 a long one of five seconds).

    demo/flashsrv_client.py --url http://127.0.0.1:8081 --com COM_7F000001:<port>
        --control <port> --progress <flashsrv's directory>/progress.txt [--mode 7]

It prints one line per command ("daskInit 0", "daskRecoverNAD 0", "FgNr AB12345"
...) and the progress messages in order ("progress 1 21 3 3:25 ..."), and exits
with status 1 when a command could not be called.
"""
import argparse
import os
import socket
import sys
import threading
import time
import urllib.request
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape


def wddx_value(value):
    if isinstance(value, int):
        return "<number>%d</number>" % value
    return "<string>%s</string>" % escape(value)


def packet(command, params):
    members = "".join("<var name='%s'>%s</var>" % (k, wddx_value(v)) for k, v in params.items())
    param = "<var name='CmdParam'><struct>%s</struct></var>" % members if params else ""
    return ("<wddxPacket version='1.0'><header/><data><struct><var name='CmdName'><string>%s</string></var>"
            "%s</struct></data></wddxPacket>" % (command, param))


def call(url, command, params, timeout):
    """Posts the command; its answer's members as a dict."""
    request = urllib.request.Request(url + "/Brasko?FunctionName=bkExecute",
                                     data=packet(command, params).encode("latin-1"),
                                     headers={"Content-Type": "text/xml"})
    with urllib.request.urlopen(request, timeout=timeout) as answer:
        root = ET.fromstring(answer.read())
    out = {}
    for var in root.iter("var"):
        for child in var:
            out[var.get("name")] = int(float(child.text)) if child.tag == "number" else (child.text or "")
    return out


def control(port, command):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall((command + "\n").encode())
        return s.makefile().readline().strip()


class Operator(threading.Thread):
    """Follows the progress file and presses the reset button when asked."""

    def __init__(self, path, control_port):
        super().__init__(daemon=True)
        self.path, self.control_port = path, control_port
        self.messages, self.stop, self.seen = [], threading.Event(), 0

    def read_new(self):
        try:
            with open(self.path, "rb") as f:
                lines = f.read().decode("latin-1").split("\r\n")[:-1]
        except OSError:
            return
        for line in lines[self.seen:]:
            fields = line.split(",")
            number = fields[2]
            percent = [p.split(":")[2] for p in fields[5:] if p.startswith("progress:")]
            self.messages.append(number + (":" + percent[0] if percent else ""))
            if number in ("10", "18") and self.control_port:
                control(self.control_port, "reset short" if number == "10" else "reset long")
        self.seen = len(lines)

    def run(self):
        while not self.stop.is_set():
            self.read_new()
            time.sleep(0.05)
        self.read_new()


def main():
    ap = argparse.ArgumentParser(description="flashsrv demo client")
    ap.add_argument("--url", default="http://127.0.0.1:8081")
    ap.add_argument("--com", required=True, help="COMPort, e.g. COM_7F000001:4001")
    ap.add_argument("--control", type=int, default=0, help="tcusim's control port (the reset button)")
    ap.add_argument("--progress", required=True, help="the progress file as this client sees it")
    ap.add_argument("--mode", type=int, default=7)
    ap.add_argument("--image", default="flash.db")
    a = ap.parse_args()
    try:
        if os.path.exists(a.progress):
            os.remove(a.progress)
        answer = call(a.url, "daskInit", {"COMPort": a.com, "InstanceID": 1,
                                          "TraceFile": os.path.basename(a.progress)}, 60)
        print("daskInit", answer.get("Return"), flush=True)
        operator = Operator(a.progress, a.control)
        operator.start()
        answer = call(a.url, "daskRecoverNAD", {"Mode": a.mode, "FlashImage": a.image}, 3 * 3600)
        operator.stop.set()
        operator.join()
        print("daskRecoverNAD", answer.get("Return"), flush=True)
        print("progress", " ".join(operator.messages), flush=True)
        answer = call(a.url, "daskReadTcuVin", {"Mode": a.mode}, 600)
        print("FgNr", answer.get("FgNr", answer.get("Return")), flush=True)
        answer = call(a.url, "daskReadTcuSerialNumber", {"Mode": a.mode}, 600)
        print("Seriennummer", answer.get("Seriennummer", answer.get("Return")), flush=True)
        answer = call(a.url, "daskEnd", {}, 60)
        print("daskEnd", answer.get("Return"), flush=True)
    except (OSError, ET.ParseError) as e:
        print("flashsrv_client: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
