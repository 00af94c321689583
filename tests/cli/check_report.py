#!/usr/bin/python3
"""Checks the --json reports against what the program does.

usage: check_report.py complete REPORT OUT_FOLDER DISC_FOLDER
       check_report.py failure REPORT RUN CODE FILE TEXT
       check_report.py extraction REPORT OUT_FOLDER EXIT KIND SECTOR MODE KEPT
       check_report.py extraction_failure REPORT OUT_FOLDER CODE FILE

complete: a report without failures. Its pictures must be exactly the files
that the same command without --list wrote into OUT_FOLDER, with their sizes
and depths; each file's byte count that of the disc file in DISC_FOLDER;
the streams in order inside the loaded bytes, each screen becoming one
picture of its file and each table the title.

failure: run RUN failed with CODE while FILE was in hand, and its message
contains TEXT; the exit status is 1.

extraction: the report of an extraction (--json without --list). Its files
must be exactly those in OUT_FOLDER, each with its size, picture shape and
depth, "kept" for the one named KEPT (may be empty) and "written" for the
others; exit status EXIT, no failure; the disc's kind token KIND with its
SECTOR size and MODE.

extraction_failure: the report of an extraction that failed once with CODE
naming FILE; every file listed is in OUT_FOLDER; the exit status is 1.
"""

import json
import struct
import sys
from pathlib import Path

from PIL import Image

SCREEN = 262144
TABLE = 2048
USES = {"leading", "screen", "not_screen", "table", "not_table"}


def depth_of(path: Path) -> int:
    data = path.read_bytes()
    if data[:2] == b"BM":
        return struct.unpack_from("<H", data, 28)[0]
    colour_type = data[25]
    return 24 if colour_type == 2 else data[24]


def check_complete(report: dict, out: Path, disc: Path) -> list:
    problems = []
    if (report["version"] != 2 or report["report"] != "list" or report["exit_status"] != 0
            or report["complete"] is not True or report["disc_kind"] not in ("folder", "iso", "raw")):
        problems.append("version, exit status or completeness")
    if [r["run"] for r in report["runs"]] != ["staff", "title"]:
        problems.append("runs: " + str([r["run"] for r in report["runs"]]))
    listed = {}
    for run in report["runs"]:
        if run["status"] != 0 or run["failure"] is not None:
            problems.append(f"{run['run']}: status {run['status']}, failure {run['failure']}")
        screens = {}
        for f in run["files"]:
            size = (disc / f["name"]).stat().st_size
            if f["bytes"] != min(size, 500000 if run["run"] == "staff" else 400000):
                problems.append(f"{f['name']}: {f['bytes']} bytes, the file has {size}")
            if not (f["path"].endswith("/" + f["name"]) or f["path"].endswith(f" ({f['name']})")):
                problems.append(f"{f['name']}: path {f['path']}")
            end = 0
            for s in f["streams"]:
                if s["use"] not in USES or s["offset"] < end or s["length"] < 3:
                    problems.append(f"{f['name']}: stream {s}")
                end = s["offset"] + s["length"]
                if end > f["bytes"]:
                    problems.append(f"{f['name']}: stream past the end: {s}")
                makes = s["use"] in ("screen", "table")
                if makes != (s["output"] is not None) or makes == (s["reason"] is not None):
                    problems.append(f"{f['name']}: output and reason of {s}")
                if (s["use"] == "screen") != (s["size"] == SCREEN and s["use"] != "leading"):
                    problems.append(f"{f['name']}: a screen of size {s['size']}")
                if (s["use"] == "table") != (s["size"] == TABLE and run["run"] == "title"):
                    problems.append(f"{f['name']}: a table of size {s['size']}")
                if s["use"] == "screen":
                    screens.setdefault(f["name"], []).append(s["output"])
        made = {}
        for p in run["pictures"]:
            listed[p["file"]] = p
            made.setdefault(p["from"], []).append(p["file"])
        if run["run"] == "staff" and made != screens:
            problems.append(f"screens {screens}, pictures {made}")
        if run["run"] == "title":
            tables = [s["output"] for f in run["files"] for s in f["streams"] if s["use"] == "table"]
            if len(run["pictures"]) != 1 or tables != [run["pictures"][0]["file"]] * 2:
                problems.append(f"title: tables {tables}, pictures {run['pictures']}")
    written = sorted(str(p) for p in out.iterdir())
    if sorted(listed) != written:
        problems.append(f"report lists {sorted(listed)}, written {written}")
    for name, p in listed.items():
        path = Path(name)
        if not path.exists():
            continue
        with Image.open(path) as im:
            if im.size != (p["width"], p["height"]):
                problems.append(f"{name}: {im.size}, report {p['width']} x {p['height']}")
        if depth_of(path) != p["bits_per_pixel"]:
            problems.append(f"{name}: depth {depth_of(path)}, report {p['bits_per_pixel']}")
    return problems


def check_failure(report: dict, run_name: str, code: int, file: str, text: str) -> list:
    problems = []
    if report["exit_status"] != 1:
        problems.append(f"exit status {report['exit_status']}")
    run = next(r for r in report["runs"] if r["run"] == run_name)
    f = run["failure"]
    if run["status"] != -1 or f is None:
        return problems + [f"{run_name}: status {run['status']}, failure {f}"]
    if f["code"] != code or f["file"] != file or text not in (f["message"] or ""):
        problems.append(f"{run_name}: failure {f}")
    return problems


EXTRACTION_KEYS = {"version", "report", "disc", "disc_kind", "sector_size", "mode", "cue_sheet",
                   "disc_description", "out", "format", "files", "failures", "complete",
                   "exit_status"}


def check_files(report: dict, out: Path, kept: str) -> list:
    problems = []
    written = sorted(str(p) for p in out.iterdir())
    listed = sorted(f["file"] for f in report["files"])
    if listed != written:
        problems.append(f"report lists {listed}, written {written}")
    for f in report["files"]:
        path = Path(f["file"])
        if not path.exists():
            continue
        want = "kept" if path.name == kept else "written"
        if f["status"] != want or f["bytes"] != path.stat().st_size or not f["from"]:
            problems.append(f"{path.name}: {f}, {path.stat().st_size} bytes, want {want}")
        if want == "kept":
            continue
        with Image.open(path) as im:
            if im.size != (f["width"], f["height"]):
                problems.append(f"{path.name}: {im.size}, report {f['width']} x {f['height']}")
        if depth_of(path) != f["bits_per_pixel"]:
            problems.append(f"{path.name}: depth {depth_of(path)}, report {f['bits_per_pixel']}")
    return problems


def check_extraction(report: dict, out: Path, exit_status: int, kind: str, sector: int,
                     mode: int, kept: str) -> list:
    problems = []
    if set(report) != EXTRACTION_KEYS or report["version"] != 2:
        problems.append(f"keys or version: {sorted(report)}")
    if report["report"] != "extraction" or report["exit_status"] != exit_status:
        problems.append(f"report {report['report']}, exit status {report['exit_status']}")
    if (report["disc_kind"], report["sector_size"], report["mode"]) != (kind, sector, mode):
        problems.append(f"disc {report['disc_kind']} {report['sector_size']} {report['mode']}")
    if report["failures"] or report["complete"] is not True or report["out"] != str(out):
        problems.append(f"failures {report['failures']}, out {report['out']}")
    return problems + check_files(report, out, kept)


def check_extraction_failure(report: dict, out: Path, code: int, file: str) -> list:
    problems = []
    if report["exit_status"] != 1 or len(report["failures"]) != 1:
        problems.append(f"exit status {report['exit_status']}, failures {report['failures']}")
    else:
        f = report["failures"][0]
        if f["code"] != code or f["file"] != file or file not in f["message"]:
            problems.append(f"failure {f}")
    return problems + check_files(report, out, "")


def main() -> int:
    with open(sys.argv[2], encoding="utf-8") as f:
        report = json.load(f)
    if sys.argv[1] == "complete":
        problems = check_complete(report, Path(sys.argv[3]), Path(sys.argv[4]))
    elif sys.argv[1] == "extraction":
        problems = check_extraction(report, Path(sys.argv[3]), int(sys.argv[4]), sys.argv[5],
                                    int(sys.argv[6]), int(sys.argv[7]), sys.argv[8])
    elif sys.argv[1] == "extraction_failure":
        problems = check_extraction_failure(report, Path(sys.argv[3]), int(sys.argv[4]),
                                            sys.argv[5])
    else:
        problems = check_failure(report, sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
