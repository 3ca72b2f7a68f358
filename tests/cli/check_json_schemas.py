#!/usr/bin/env python3
"""Runs ondrel-cli's commands on the demo bay and checks every JSON document they print against
its schema in docs/json, with an independent validator (python3-jsonschema).

    check_json_schemas.py <ondrel-cli> <docs/json folder>
"""
import json
import pathlib
import subprocess
import sys
import tempfile

from jsonschema import Draft202012Validator, RefResolver

NVME_USER = "P4A23120000925"
NVME_LOADER = "P4A23120000931"
SATA_USER = "S4D21160007735"
SATA_LOADER = "S6F23020001184"
TWO_STEP = "P3B21450002281"
INFO_JOBS = ["info", "smart", "bbt", "pec", "unecc", "die", "events", "panic", "vpd", "ftl", "spb", "health"]
SHARED_SCHEMAS = {"common", "info-job"}


class Checker:
    def __init__(self, cli, schemas, work):
        self.cli = cli
        self.schemas = schemas
        self.work = work
        self.used = set()
        self.failures = []

    def validator(self, name):
        path = self.schemas / f"{name}.schema.json"
        schema = json.loads(path.read_text())
        Draft202012Validator.check_schema(schema)
        return Draft202012Validator(schema, resolver=RefResolver(base_uri=path.as_uri(), referrer=schema))

    def run(self, args, statuses):
        done = subprocess.run([self.cli] + args, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                              timeout=600, check=False)
        line = " ".join(args)
        if done.returncode not in statuses:
            self.failures.append(f"{line}: exit status {done.returncode}, expected {statuses}\n{done.stderr}")
            return None
        try:
            return json.loads(done.stdout)
        except json.JSONDecodeError as error:
            self.failures.append(f"{line}: not JSON ({error})\n{done.stdout[:500]}")
            return None

    def check(self, schema, args, statuses=(0,)):
        document = self.run(args, statuses)
        if document is None:
            return None
        self.used.add(schema)
        for error in self.validator(schema).iter_errors(document):
            where = "/".join(str(part) for part in error.absolute_path)
            self.failures.append(f"{' '.join(args)}: {schema}.schema.json at /{where}: {error.message[:300]}")
        return document

    def drive(self, schema, command, *args, statuses=(0,)):
        return self.check(schema, ["--demo", "--workdir", str(self.work), command, "--json", *args], statuses)


def main():
    cli = sys.argv[1]
    schemas = pathlib.Path(sys.argv[2]).resolve()
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder) / "work"
        checker = Checker(cli, schemas, work)
        checker.drive("list", "list")
        for job in INFO_JOBS:
            checker.drive(job, job, NVME_USER)
            checker.drive(job, job, SATA_USER, statuses=(0, 1))
            checker.drive(job, job, NVME_LOADER, statuses=(0, 1))
        checker.drive("smart", "smart", SATA_LOADER, statuses=(1,))
        checker.drive("jfs", "jfs", "--out", str(work / "journal.txt"), NVME_USER)
        analysis = checker.drive("analyze", "analyze", NVME_USER)
        checker.drive("upgrade", "upgrade", "--all", "--yes", statuses=(3,))
        checker.drive("upgrade", "upgrade", TWO_STEP)
        if analysis:
            checker.check("open", ["open", "--demo", "--json", analysis["analyses"][0]["archive"]])
        logs = sorted(work.glob("log/LOG-*/MAIN.DEBUG"))
        if logs:
            checker.check("open", ["open", "--demo", "--json", str(logs[0])])
        checker.check("package", ["package", "open", "--demo", str(work / "fwb/demo" / f"{NVME_USER}.fwb")])
        for command in ("info", "analyze", "upgrade"):
            checker.drive("error", command, "NO-SUCH-DRIVE", statuses=(1,))

        documented = {path.name[: -len(".schema.json")] for path in schemas.glob("*.schema.json")}
        for unused in sorted(documented - SHARED_SCHEMAS - checker.used):
            checker.failures.append(f"{unused}.schema.json: no output was checked against it")
        for failure in checker.failures:
            print(failure, file=sys.stderr)
        print(f"{len(checker.used)} schemas checked against the demo bay's outputs, {len(checker.failures)} failures")
        return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
