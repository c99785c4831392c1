#!/usr/bin/env bash
# Extraction of a ~400 MB medium, run by hand (not in CI): the extracting
# thread queueing every member with its md5 and waiting, against
# `unzip -q -o` of the same zips followed by `md5sum -c` of the extracted
# files. The medium comes from tools/mkmedium: thousands of small text files,
# text and binary-like files of megabytes, and incompressible files up to
# 100 MB. After one warm-up run of each side, the sides run in randomly
# interleaved repetitions; the medians and the ratio thread/(unzip+md5sum)
# are printed.
#
# Usage: bench/extract_medium.sh [repetitions, default 5] [work folder, default /tmp/trel-extract-bench]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-5}
work=${2:-/tmp/trel-extract-bench}
build=$top/build/bench
mkdir -p "$work"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREL_SANITIZE=OFF -DTREL_BENCH=ON >/dev/null
cmake --build "$build" --target extract_medium_bench >/dev/null

if [ ! -f "$work/medium/install.xml" ]; then
  python3 - "$work/medium.json" <<'PY'
import json, sys
def files(prefix, count, size, fill, step=0):
    return [{"name": f"{prefix}{i:05d}.dat", "origin": f"data/{prefix}", "size": size + i * step, "fill": fill}
            for i in range(count)]
packages = [
    ("small", files("s", 3000, 1024, "text", 3)),            # 1 KB .. 10 KB text
    ("text", files("t", 20, 1 << 20, "text", 200 << 10)),     # 1 MB .. 5 MB text
    ("binary", files("b", 30, 1 << 20, "pattern", 250 << 10)),  # 1 MB .. 8 MB binary-like
    ("random", files("r", 20, 1 << 20, "random")
               + [{"name": "r100.dat", "origin": "data/r", "size": 100 << 20, "fill": "random"},
                  {"name": "r50.dat", "origin": "data/r", "size": 50 << 20, "fill": "random"}]),
]
desc = {"packages": [{"name": n, "components": [{"name": "main", "files": f}]} for n, f in packages]}
json.dump(desc, open(sys.argv[1], "w"))
PY
  rm -rf "$work/medium"
  python3 "$top/tools/mkmedium/mkmedium.py" "$work/medium.json" "$work/medium"
fi

python3 - "$work/medium" "$work/members.txt" <<'PY'
import hashlib, pathlib, sys, zipfile
with open(sys.argv[2], "w") as out:
    for z in sorted(pathlib.Path(sys.argv[1]).glob("*.zip")):
        with zipfile.ZipFile(z) as zf:
            for info in zf.infolist():
                if info.is_dir():
                    continue
                md5 = hashlib.md5()
                with zf.open(info) as f:
                    for block in iter(lambda: f.read(1 << 20), b""):
                        md5.update(block)
                out.write(f"{z}\t{info.filename}\t{md5.hexdigest()}\n")
PY
echo "medium: $(du -sh "$work/medium" | cut -f1) zipped, $(wc -l < "$work/members.txt") members"

export TREL_MEDIUM_LIST=$work/members.txt TREL_BENCH_OUT=$work/out TREL_SETTINGS_DIR=$work/settings
"$build/bench/extract_medium_bench" --benchmark_repetitions=1 >/dev/null  # warm-up
"$build/bench/extract_medium_bench" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_format=json > "$work/result.json"
python3 - "$work/result.json" <<'PY'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs.setdefault(b["run_name"], []).append(b["real_time"])
med = {k: statistics.median(v) for k, v in runs.items()}
for k, v in med.items():
    print(f"{k:40s} median {v:9.0f} ms over {len(runs[k])} runs")
t, u = med.get("BM_ExtractingThread/iterations:1/real_time"), med.get("BM_UnzipAndMd5sum/iterations:1/real_time")
if t and u:
    print(f"ratio thread / (unzip + md5sum): {t / u:.2f} (target 0.70, first milestone 1.00)")
PY
