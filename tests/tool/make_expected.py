#!/usr/bin/env python3
"""Writes the expected report trees of the demo runs with reference_report.py.

  make_expected.py PROJECTS RUN TARVOZIP OUT

PROJECTS is the demo set (kpj5samples), RUN the report folder of an interactive run over it
(only its model dumps *_New.RDM are read: the upgraded models as the host handed them out),
TARVOZIP the archive command line (to open the protected project). Writes OUT/interactive/ and
OUT/unattended/ with the folders of the run replaced by {PROJECTS} and {WORK}. The reports of
projects the host refuses to open hold the host's messages and are kept as they are in OUT.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "reference_report.py")
UNIT = {".kpj5", ".dwr3"}
BID = {".wnx2", ".wny2", ".wns7", ".wnr7"}
PASSWORD = "demo1234"


def extract(archive, folder, tarvozip):
    """The archive's files below `folder`; False when it cannot be opened."""
    result = subprocess.run([tarvozip, "extract", "--project-password", PASSWORD, archive, folder],
                            capture_output=True)
    return result.returncode == 0


def first_model(folder):
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            if name.lower().endswith(".rdm"):
                return os.path.join(root, name)
    return ""


def main(projects, run, tarvozip, out):
    projects = os.path.abspath(projects).rstrip("/")
    report_root = os.path.join(run, "升级报告")
    for mode in ("interactive", "unattended"):
        for root, _, files in os.walk(projects):
            for name in sorted(files):
                path = os.path.join(root, name)
                base, ext = os.path.splitext(name)
                relative = os.path.relpath(root, projects)
                folder = os.path.join(out, mode, "" if relative == "." else relative, name)
                dumps = os.path.join(report_root, "" if relative == "." else relative, name)
                shown = "{PROJECTS}" + path[len(projects):]
                flags = ["--unattended"] if mode == "unattended" else []
                with tempfile.TemporaryDirectory() as work:
                    if ext.lower() in UNIT:
                        new = os.path.join(dumps, base + "_New.RDM")
                        if not os.path.exists(new) or not extract(path, work, tarvozip):
                            continue  # refused by the host: kept by hand
                        result = subprocess.run([sys.executable, REFERENCE, "unit", first_model(work), new, shown] + flags,
                                                capture_output=True)
                        if result.returncode == 3:
                            continue
                        os.makedirs(folder, exist_ok=True)
                        with open(os.path.join(folder, base + ".txt"), "wb") as f:
                            f.write(result.stdout)
                    elif ext.lower() in BID:
                        new = os.path.join(dumps, base + "_New.RDM")
                        if not os.path.exists(new) or not extract(path, work, tarvozip):
                            continue
                        old = os.path.join(work, "RDMFiles", "HQTBProject.RDM")
                        if not os.path.exists(old):
                            old = os.path.join(work, "RDMFiles", "Bid.RDM")
                        units = os.path.join(work, "new-units")
                        os.makedirs(units)
                        for dump in os.listdir(dumps):
                            if dump.startswith("KPJ_") and dump.endswith("_New.RDM"):
                                os.symlink(os.path.join(dumps, dump), os.path.join(units, dump[:-8] + ".RDM"))
                        written = os.path.join(work, "out")
                        os.makedirs(written)
                        subprocess.run([sys.executable, REFERENCE, "bid", old, new, shown, work, units, written] + flags,
                                       check=True)
                        if os.listdir(written):
                            os.makedirs(folder, exist_ok=True)
                        for report in os.listdir(written):
                            with open(os.path.join(written, report), "rb") as f:
                                text = f.read().replace(work.encode(), b"{WORK}")
                            with open(os.path.join(folder, report), "wb") as f:
                                f.write(text)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    main(*sys.argv[1:])
