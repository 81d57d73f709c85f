#!/usr/bin/env bash
# The tests run side by side, but those that measure time or memory each run
# alone: RUN_SERIAL on exactly the cost and memory tests this build has.
#   serial_tests.sh BUILD_DIR
set -euo pipefail
build=${1:?build dir}
ctest --test-dir "$build" --show-only=json-v1 > "$build/Testing/tests.json" 2>/dev/null ||
    { mkdir -p "$build/Testing" && ctest --test-dir "$build" --show-only=json-v1 > "$build/Testing/tests.json"; }
/usr/bin/python3 - "$build/Testing/tests.json" <<'PY'
import json, re, sys
tests = json.load(open(sys.argv[1]))["tests"]
measuring = re.compile(r"^(DecodeTime\.|EncodeTime\.|ContainerMemory\.|XmlFileStandIn\.BuildingAndLoadingCost|tool\.memory$|tool\.containers$)")
def serial(t):
    return any(p["name"] == "RUN_SERIAL" and p["value"] for p in t.get("properties", []))
wrong = [t["name"] for t in tests if bool(measuring.match(t["name"])) != serial(t)]
found = sum(1 for t in tests if measuring.match(t["name"]))
if found == 0 or wrong:
    print("RUN_SERIAL wrong for:", ", ".join(wrong) or "(no measuring tests found)")
    sys.exit(1)
print(f"{found} measuring tests run alone, {len(tests) - found} side by side")
PY
