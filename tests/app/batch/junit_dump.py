#!/usr/bin/python3
"""Reads a JUnit XML report the way CI tools do (Debian's junitparser) and prints what it found,
one line per suite, property, case, result and output, every text as a JSON string, so that a
test can compare the report case by case. Exits with 1 when the report does not parse."""

import json
import sys

from junitparser import JUnitXml


def text(value):
    return json.dumps(value)


def main(path):
    report = JUnitXml.fromfile(path)
    print(f"testsuites name={text(report.name)} tests={report.tests} failures={report.failures} "
          f"errors={report.errors} time={report.time:.3f}")
    for suite in report:
        print(f"suite name={text(suite.name)} hostname={text(suite.hostname)} "
              f"timestamp={text(suite.timestamp)} tests={suite.tests} failures={suite.failures} "
              f"errors={suite.errors} skipped={suite.skipped} time={suite.time:.3f}")
        for prop in suite.properties():
            print(f"property name={text(prop.name)} value={text(prop.value)}")
        for case in suite:
            print(f"case name={text(case.name)} classname={text(case.classname)} "
                  f"time={case.time:.3f}")
            for result in case.result:
                print(f"{type(result).__name__.lower()} message={text(result.message)} type={text(result.type)} "
                      f"text={text(result.text)}")
            if case.system_out is not None:
                print(f"out {text(case.system_out)}")


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except Exception as error:  # a report that does not parse is the finding
        print(f"unreadable report: {error}")
        sys.exit(1)
