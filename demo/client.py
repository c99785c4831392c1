#!/usr/bin/env python3
"""A workshop client of the action library (python3 standard library only).

Sends the action library's six commands to codesrv through bkExecute as WDDX
packets and reads the answers, one function per command (trelInitLib,
trelGetActionIDs, trelGetContext, trelReadEcuData, trelRunAction, trelEndLib),
and walks through the demo vehicle from the library's start to its end:

    demo/client.py [--url http://127.0.0.1:8080] [--root build/run/demo] [--check]
                   [--timeout SECONDS]

It prints one line per step: the step, the command and the answer as JSON.
With --check it compares each answer with the step's expected members, reads
the coding library's error log (<root>/work/error.log) after every step and
takes each record a step expected to succeed wrote there as a difference too;
it exits with status 1 when one differs. It exits with status 2 when codesrv
cannot be reached or answers no packet. --root is the demo installation: the
steps that run a demo script (demo/exchange) and the looks at the files the
ECU replacements keep and at the units' state in the simulated runtime's
state directory work on it.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

# The demo vehicle: the demo's second series, its VIN and the ZCS its cluster
# holds (README, "Walkthrough"). Its SA carries the passenger airbag's bit of
# GM variant 5 (character 15, value 2).
DEMO_SERIES = "E39"
DEMO_VIN = "WBADN11070GC12345"
DEMO_ZCS = {"Gm": "5A3000010", "Sa": "3500000000000002I", "Vn": "00000000003"}
# The ZCS after the airbag retrofit on the demo's newer airbag unit: the run
# clears the switched option's bit in the SA (with a new check character),
# since the unit keeps the option in its own function switches.
RETROFIT_ZCS = {"Gm": "5A3000010", "Sa": "3500000000000000G", "Vn": "00000000003"}

# The action library's series in its row order, each with the action IDs it
# offers.
SERIES = [
    ("E46", [100, 200, 300, 302, 303, 304, 305, 306]),
    ("E39", [100, 101, 102, 103, 200, 201, 300, 301, 302, 305, 307, 308, 309, 310, 401, 402, 403]),
    ("E38", [100, 101, 102, 200, 201, 300, 301, 302, 304, 305, 307, 309, 310, 400, 401, 402, 403]),
    ("E65", [100, 101, 102, 200, 201, 300, 301, 400, 401]),
    ("E53", [100, 101, 102, 200, 201, 300, 301]),
    ("E83", [100, 101, 102, 200, 201, 300, 301, 400]),
    ("R50", [100, 101, 102, 200, 201, 202, 300, 301, 400]),
]

# The keywords of the airbag options a retrofit may switch.
AIRBAG_KEYWORDS = ["BF", "FA", "SVL", "VLK", "SVR", "VRK", "SHL", "HLK", "SHR", "HRK", "SAV", "SAH", "SHM",
                   "SHO"]


class ClientError(Exception):
    """codesrv could not be reached or did not answer a packet."""


# --- WDDX ------------------------------------------------------------------


def wddx_value(value):
    """A python value as a WDDX value: str, int, bool, list, dict, None."""
    if value is None:
        return "<null/>"
    if isinstance(value, bool):
        return "<boolean value='%s'/>" % ("true" if value else "false")
    if isinstance(value, int):
        return "<number>%d</number>" % value
    if isinstance(value, str):
        return "<string>%s</string>" % escape(value)
    if isinstance(value, list):
        return "<array length='%d'>%s</array>" % (len(value), "".join(wddx_value(v) for v in value))
    if isinstance(value, dict):
        return "<struct>%s</struct>" % "".join(
            "<var name=%s>%s</var>" % (quoteattr(k), wddx_value(v)) for k, v in value.items())
    raise TypeError("no WDDX form for %r" % (value,))


def wddx_packet(value):
    return "<wddxPacket version='1.0'><header/><data>%s</data></wddxPacket>" % wddx_value(value)


def read_value(element):
    """The python value of a WDDX value element."""
    tag = element.tag
    if tag == "null":
        return None
    if tag == "boolean":
        return element.get("value") == "true"
    if tag == "number":
        number = float(element.text or "0")
        return int(number) if number.is_integer() else number
    if tag == "string":
        text = element.text or ""
        for char in element:  # control characters as <char code='0A'/>
            if char.tag == "char":
                text += chr(int(char.get("code"), 16))
            text += char.tail or ""
        return text
    if tag == "array":
        return [read_value(child) for child in element]
    if tag == "struct":
        return {var.get("name"): read_value(var[0]) if len(var) else None for var in element if var.tag == "var"}
    raise ValueError("unknown WDDX element <%s>" % tag)


def read_packet(body):
    """The value of a WDDX packet's data."""
    root = ET.fromstring(body)
    data = root.find("data")
    if root.tag != "wddxPacket" or data is None or len(data) != 1:
        raise ValueError("not a WDDX packet")
    return read_value(data[0])


# --- the commands ----------------------------------------------------------


class Client:
    """One client session with codesrv at url."""

    def __init__(self, url, timeout=600):
        self.url = url.rstrip("/") + "/Brasko?FunctionName=bkExecute"
        self.timeout = timeout
        self.sent = []  # the commands sent, for the walkthrough's lines

    def execute(self, command, params):
        """Sends the command with its parameters; its answer as a dict."""
        self.sent.append(command)
        body = wddx_packet({"CmdName": command, "CmdParam": params}).encode("utf-8")
        request = urllib.request.Request(self.url, data=body, headers={"Content-Type": "text/xml"})
        try:
            with urllib.request.urlopen(request, timeout=self.timeout) as answer:
                text = answer.read()
        except (OSError, urllib.error.URLError) as e:
            raise ClientError("%s: %s" % (command, e))
        try:
            return read_packet(text)
        except (ET.ParseError, ValueError) as e:
            raise ClientError("%s: %s" % (command, e))

    def trelInitLib(self, interface="", process_id=0):
        return self.execute("trelInitLib", {"pszInterfaceName": interface, "ulProcessID": process_id})

    def trelGetActionIDs(self, series):
        return self.execute("trelGetActionIDs", {"pszBr": series})

    def trelGetContext(self, action_id, car):
        return self.execute("trelGetContext", {"ulActionID": action_id, "CarData": car})

    def trelReadEcuData(self, action_id, keywords, values, car):
        return self.execute("trelReadEcuData", {"ulActionID": action_id, "ppszCKWList": keywords,
                                                "ppszCVList": values, "CarData": car})

    def trelRunAction(self, action_id, keywords, values, car):
        return self.execute("trelRunAction", {"ulActionID": action_id, "ppszCKWList": keywords,
                                              "ppszCVList": values, "CarData": car})

    def trelEndLib(self):
        return self.execute("trelEndLib", {"x": None})


def demo_car(series=DEMO_SERIES, zcs=None):
    """The demo vehicle as CarData, named as a vehicle of the series."""
    return {"Br": series, "FgNr": DEMO_VIN, "Zcs": dict(zcs or DEMO_ZCS)}


# --- the walkthrough -------------------------------------------------------


class Expect:
    """An expected member that is not one fixed value: its description and
    the test its value must pass."""

    def __init__(self, text, test):
        self.text, self.test = text, test

    def matches(self, value):
        return bool(self.test(value))

    def __repr__(self):
        return self.text


def Has(*items):
    return Expect("a list holding " + ", ".join(items),
                  lambda v: isinstance(v, list) and all(i in v for i in items))


def HasAny(*items):
    return Expect("a list holding one of " + ", ".join(items),
                  lambda v: isinstance(v, list) and any(i in v for i in items))


def NotEmpty():
    return Expect("a list with items", lambda v: isinstance(v, list) and len(v) > 0)


def Lacks(item):
    return Expect("a list without " + item, lambda v: isinstance(v, list) and item not in v)


def differences(expected, answer):
    """The expected members the answer lacks or holds otherwise."""
    out = []
    for name, want in expected.items():
        got = answer.get(name, "(missing)") if isinstance(answer, dict) else "(no struct)"
        ok = want.matches(got) if isinstance(want, Expect) else want == got
        if not ok:
            out.append("%s: expected %r, got %r" % (name, want, got))
    return out


def airbag_switch(walk):
    """An airbag option the last context 300 offered, switched to the other
    state (on to off, off to on); FA switched on when none was offered."""
    answer = walk.answers.get("context 300", {})
    for keyword, value in zip(answer.get("ppszCKWList", []), answer.get("ppszCVList", [])):
        if keyword in AIRBAG_KEYWORDS:
            return [keyword], [keyword + ("d" if value.endswith("a") else "a")]
    return ["FA"], ["FAa"]


def run_step(action_id, keywords, values):
    return lambda walk: walk.run(action_id, *(keywords(walk) if callable(keywords) else (keywords, values)))


def context_step(action_id, series=DEMO_SERIES):
    return lambda walk: walk.client.trelGetContext(action_id, walk.car_of(series))


def earlier(name):
    """The answer of an earlier step again, without a call."""
    return lambda walk: walk.answers[name]


def block_files_step(walk):
    return walk.block_files()


def memory_step(variant, address, count, kind="mem"):
    return lambda walk: walk.memory(variant, address, count, kind)


def cluster_zcs_step(walk):
    return walk.cluster_zcs()


def immobiliser_zcs_step(walk):
    return walk.immobiliser_zcs()


# The light module's coding for the ZCS the airbag retrofit leaves
# (RETROFIT_ZCS): its net data from 0x100, derived once through the coding API
# from the demo's coding data. That ZCS gives the FSW/PSW list LICHT "ein",
# SPRACHE "deutsch"; the light module's CBD LMS.C10 codes LICHT "ein" as
# 11 22 33 44 from 0x100 and the high nibble 3 under the mask F0 at 0x104 over
# the delivery state FF.
LIGHT_MODULE_CODING = "11 22 33 44 3F"
# The video module after its measure 401: the first bytes of the flash data
# (demo/series/E39/data/develop/vid2swxx.0pa, 36 bytes from 0x20010) and its
# net data from 0x100 (data/videodat.net).
VIDEO_FLASH = "30 31 32 33"
VIDEO_CODING = "11 22 33 44"


def exchange_step(unit):
    return lambda walk: walk.script("exchange", unit)


# The walkthrough, one row per step: the step's name, what it does, the
# answer's expected members.
WALK = [
    ("init", lambda w: w.client.trelInitLib(), {"Return": 0, "pszLibraryVersion": "1.0.8"}),
    ("action IDs " + DEMO_SERIES, lambda w: w.client.trelGetActionIDs(DEMO_SERIES),
     {"Return": 0, "pulActionIDCount": len(SERIES[1][1]), "pulActionIDs": SERIES[1][1]}),
    ("context 0", context_step(0),
     {"Return": 0, "ppszCKWList": Has("ACO", "KCO", "LCO", "ATA", "KTA", "SP1", "FHA", "SDP", "GMP")}),
    # The throttle module's coding (ECO) is offered on no vehicle: its context
    # wants the throttle module active, but the coding actions' menu makes the
    # cluster the active ECU (see context 103 below).
    ("context 0, no ECO", earlier("context 0"), {"ppszCKWList": Lacks("ECO")}),
    ("context 0, airbag options", earlier("context 0"), {"ppszCKWList": HasAny(*AIRBAG_KEYWORDS)}),
    # The old airbag unit's block read before the exchange, the new unit coded
    # with it after.
    ("read 200", lambda w: w.client.trelReadEcuData(200, ["ATA"], ["ATAr"], w.car), {"Return": 0}),
    ("block file", block_files_step, {"Return": 0, "Files": NotEmpty()}),
    ("exchange airbag", exchange_step("airbag"), {"Return": 0}),
    ("context 200", context_step(200), {"Return": 0, "ppszCKWList": ["ATA"]}),
    ("run 200", run_step(200, ["ATA"], ["ATAw"]), {"Return": 0}),
    # An airbag option switched in the unit's function switches: the run
    # clears the option's bit in the ZCS and hands the new ZCS back, which the
    # cluster and the immobiliser now hold and the next calls carry.
    ("context 300", context_step(300), {"Return": 0, "ppszCKWList": HasAny(*AIRBAG_KEYWORDS)}),
    ("run 300", run_step(300, airbag_switch, None),
     {"Return": 0, "plZCSFAChanged": 1, "CarData": demo_car(zcs=RETROFIT_ZCS)}),
    ("cluster ZCS", cluster_zcs_step, {"Return": 0, "Zcs": RETROFIT_ZCS}),
    ("immobiliser ZCS", immobiliser_zcs_step, {"Return": 0, "Zcs": RETROFIT_ZCS}),
    ("context 102", context_step(102), {"Return": 0, "ppszCKWList": Has("LCO")}),
    ("run 102", run_step(102, ["LCO"], ["LCOa"]), {"Return": 0, "plZCSFAChanged": 0}),
    ("light module memory", memory_step("lmsgbd", 0x100, 5), {"Return": 0, "Bytes": LIGHT_MODULE_CODING}),
    ("context 100", context_step(100), {"Return": 0, "ppszCKWList": ["ACO"]}),
    ("context 201", context_step(201), {"Return": 0, "ppszCKWList": ["KTA"]}),
    ("context 401", context_step(401), {"Return": 0, "ppszCKWList": ["VMF"]}),
    ("context 301", context_step(301), {"Return": 0, "ppszCKWList": Has("SP1")}),
    ("context 101", context_step(101), {"Return": 0, "ppszCKWList": Has("KCO")}),
    # The throttle module's coding is offered on no vehicle: its context wants
    # the throttle module active, but the coding actions' menu makes the
    # cluster the active ECU (8125).
    ("context 103", context_step(103), {"Return": 8125}),
    ("context 302", context_step(302), {"Return": 0, "ppszCKWList": ["SCH"]}),
    ("context 305", context_step(305), {"Return": 0, "ppszCKWList": ["UML"]}),
    ("context 308", context_step(308), {"Return": 0, "ppszCKWList": ["UKL"]}),
    # The on-board monitor's and TV module's retrofits need the monitor in the
    # ZCS, which the demo vehicle's lacks (8103).
    ("context 309", context_step(309), {"Return": 8103}),
    ("context 310", context_step(310), {"Return": 8103}),
    # The window lifter switched over by its fixed program.
    ("context 307", context_step(307), {"Return": 0, "ppszCKWList": ["FHA"], "ppszCVList": ["FHAe"]}),
    ("run 307", run_step(307, ["FHA"], ["FHAu"]), {"Return": 0, "plZCSFAChanged": 0}),
    # The service measures: the sliding roof and the body module.
    ("context 402", context_step(402), {"Return": 0, "ppszCKWList": ["SDP"], "ppszCVList": [""]}),
    ("run 402", run_step(402, ["SDP"], ["SDPa"]), {"Return": 0, "plZCSFAChanged": 0}),
    ("context 403", context_step(403), {"Return": 0, "ppszCKWList": ["GMP"], "ppszCVList": [""]}),
    ("run 403", run_step(403, ["GMP"], ["GMPl"]), {"Return": 0, "plZCSFAChanged": 0}),
    # The body module keeps its patch: the next context finds it done.
    ("context 403, patched", context_step(403), {"Return": 0, "ppszCKWList": ["GMP"], "ppszCVList": ["GMPd"]}),
    # The video module flashed with the series' data set and net-coded (a run
    # follows the context of its action); it then carries the data's
    # software, which the next context offers as done.
    ("context 401, to run", context_step(401), {"Return": 0, "ppszCKWList": ["VMF"], "ppszCVList": [""]}),
    ("run 401", run_step(401, ["VMF"], ["VMFa"]), {"Return": 0, "plZCSFAChanged": 0}),
    ("video module flash", memory_step("c_video2", 0x20010, 4, "flash"), {"Return": 0, "Bytes": VIDEO_FLASH}),
    ("video module memory", memory_step("c_video2", 0x100, 4), {"Return": 0, "Bytes": VIDEO_CODING}),
    ("context 401, flashed", context_step(401), {"Return": 0, "ppszCKWList": ["VMF"], "ppszCVList": ["VMFe"]}),
]
# The other series: their action IDs, and a context call whose preparation
# finds no coding data for them (8102).
for _name, _ids in SERIES:
    if _name == DEMO_SERIES:
        continue
    WALK.append(("action IDs " + _name, (lambda n: lambda w: w.client.trelGetActionIDs(n))(_name),
                 {"Return": 0, "pulActionIDCount": len(_ids), "pulActionIDs": _ids}))
    WALK.append(("context 100 " + _name, context_step(100, _name), {"Return": 8102}))
WALK.append(("end", lambda w: w.client.trelEndLib(), {"Return": 0}))
# The step lines keep their columns (the HTTP test reads the commands there).
assert all(len(name) <= 26 for name, _, _ in WALK)


class Walk:
    """The walkthrough's state: the client, the demo vehicle's current ZCS (a
    run that changes it hands back the new one) and the answers so far."""

    def __init__(self, client, root):
        self.client, self.root = client, root
        self.car = demo_car()
        self.answers = {}
        self.error_log = self.read_error_log()

    def read_error_log(self):
        try:
            with open(os.path.join(self.root, "work", "error.log"), "rb") as log:
                return log.read()
        except OSError:
            return b""

    def new_errors(self):
        """The records the coding library's error log got since the last look:
        each record's head line without its time prefix (code, level, module,
        function, step) and its message. The library deletes the log when it
        starts (and at every data-set start), so a log that no longer begins
        with what it held was written anew, all of it since the last look."""
        before, self.error_log = self.error_log, self.read_error_log()
        text = self.error_log[len(before):] if self.error_log.startswith(before) else self.error_log
        lines = text.decode("latin-1").replace("\r", "").split("\n")
        records = []
        for at, line in enumerate(lines):
            head = ERROR_RECORD.match(line)
            if head:
                message = ERROR_PREFIX.sub("", lines[at + 1] if at + 1 < len(lines) else "")
                records.append(" ".join(head.group(2).split()) + ": " + message.strip())
        return records

    def car_of(self, series):
        return self.car if series == DEMO_SERIES else demo_car(series, self.car["Zcs"])

    def run(self, action_id, keywords, values):
        answer = self.client.trelRunAction(action_id, keywords, values, self.car)
        if answer.get("Return") == 0 and answer.get("plZCSFAChanged") == 1 and "CarData" in answer:
            self.car = answer["CarData"]
        return answer

    def block_files(self):
        """The files the ECU replacements keep for the demo vehicle in the
        installation's work/ (their names carry the VIN's last 7 characters)."""
        work = os.path.join(self.root, "work")
        if not os.path.isdir(work):
            return {"Return": 2, "Output": "no " + work}
        return {"Return": 0, "Files": sorted(n for n in os.listdir(work) if DEMO_VIN[-7:] in n)}

    def memory(self, variant, address, count, kind="mem"):
        """The bytes of a unit's coding memory (kind "mem") or flash memory
        (kind "flash") as the simulated runtime keeps them in its state
        directory (work/vehicle/<variant>.<kind>: per address a written mark
        01 and the value), as hexadecimal pairs, "--" for a byte never
        written."""
        path = os.path.join(self.root, "work", "vehicle", variant + "." + kind)
        try:
            with open(path, "rb") as mem:
                mem.seek(2 * address)
                cells = mem.read(2 * count)
        except OSError:
            return {"Return": 2, "Output": "no " + path}
        cells += bytes(2 * count - len(cells))
        pairs = ["%02X" % cells[2 * i + 1] if cells[2 * i] == 1 else "--" for i in range(count)]
        return {"Return": 0, "Bytes": " ".join(pairs)}

    def cluster_zcs(self):
        """The ZCS the cluster IKE holds: the values its ZCS write stored in
        the runtime's state directory (work/vehicle/ike.state, lines "value
        GM <text>"), else those of its description (<root>/E39/ecu/ike.prg,
        lines "value GM = <text>")."""
        for path, sep in ((os.path.join(self.root, "work", "vehicle", "ike.state"), " "),
                          (os.path.join(self.root, DEMO_SERIES, "ecu", "ike.prg"), " = ")):
            try:
                with open(path, encoding="latin-1") as unit:
                    lines = unit.read().splitlines()
            except OSError:
                continue
            zcs = {}
            for line in lines:
                for part in ("GM", "SA", "VN"):
                    if line.startswith("value %s%s" % (part, sep)):
                        zcs[part.capitalize()] = line[len("value %s%s" % (part, sep)):].strip()
            if len(zcs) == 3:
                return {"Return": 0, "Zcs": zcs}
        return {"Return": 2, "Output": "no ZCS of the cluster IKE"}

    def immobiliser_zcs(self):
        """The ZCS the immobiliser at 0x44 holds in its blocks 4 and 5 (20
        bytes from 0x40 of its memory): GM's 8 characters as 4 bytes of hex
        digit pairs, then its check character's value; SA as 8 + 1 bytes; VN
        as 5 + 1 bytes."""
        answer = self.memory("c_ews", 0x40, 20)
        if answer["Return"] != 0 or "--" in answer["Bytes"]:
            return {"Return": 2, "Output": "the immobiliser's ZCS blocks: %s" % answer.get("Bytes",
                                                                                        answer.get("Output"))}
        data = bytes.fromhex(answer["Bytes"])
        digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
        zcs, at = {}, 0
        for part, length in (("Gm", 4), ("Sa", 8), ("Vn", 5)):
            check = data[at + length]
            zcs[part] = data[at:at + length].hex().upper() + (digits[check] if check < 36 else "?")
            at += length + 1
        return {"Return": 0, "Zcs": zcs}

    def script(self, name, *args):
        """Runs a demo script on the installation (demo/<name> --root <root>
        <args>); its exit status as the answer's Return, 127 when the script is
        not there."""
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
        if not os.access(path, os.X_OK):
            return {"Return": 127, "Output": "no " + path}
        done = subprocess.run([path, "--root", self.root, *args], capture_output=True, text=True)
        return {"Return": done.returncode, "Output": (done.stdout + done.stderr).strip()}


# The head line of a record of the coding library's error log: three bracketed
# fields (date, time, process), then the code and the rest of the columns.
ERROR_RECORD = re.compile(r"^(\[[^\]]*\] ){3} *(\d+ .*\S) *$")
# The same three fields before the record's message line.
ERROR_PREFIX = re.compile(r"^(\[[^\]]*\] ){3} *")


def walk_through(client, root, check, out=sys.stdout):
    """Runs every step of WALK and prints it; the number of expected members
    that the answers lack or hold otherwise, and of the error-log records that
    steps expected to succeed wrote."""
    walk = Walk(client, root)
    failed = 0
    for name, step, expected in WALK:
        answer = step(walk)
        walk.answers[name] = answer
        sent = ",".join(client.sent) or "-"
        client.sent.clear()
        print("%-26s %-16s %s" % (name, sent, json.dumps(answer)), file=out, flush=True)
        errors = walk.new_errors()
        if check:
            problems = differences(expected, answer)
            # A step that is to fail may leave its failure in the log; one
            # that is to succeed leaves nothing there.
            if expected.get("Return", 0) == 0:
                problems += ["error log: %s" % record for record in errors]
            for line in problems:
                print("   MISMATCH %s" % line, file=out, flush=True)
                failed += 1
    return failed


def main():
    ap = argparse.ArgumentParser(description="the action library's demo client")
    ap.add_argument("--url", default="http://127.0.0.1:8080")
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build",
                                                   "run", "demo"),
                    help="the demo installation (scripts/run's build/run/demo)")
    ap.add_argument("--check", action="store_true", help="compare the answers with the expected ones")
    ap.add_argument("--timeout", type=float, default=600,
                    help="seconds to wait for one answer (a busy machine running the sanitizer build needs more)")
    a = ap.parse_args()
    try:
        failed = walk_through(Client(a.url, a.timeout), os.path.abspath(a.root), a.check)
    except ClientError as e:
        print("client.py: %s" % e, file=sys.stderr)
        return 2
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
