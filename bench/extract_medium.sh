#!/usr/bin/env bash
# Extraction of a medium, run by hand (not in CI): the extracting thread
# queueing every member with its md5 and waiting, against `unzip -q -o` of the
# same zips followed by `md5sum -c` of the extracted files. Each side runs in a
# child process per repetition; its peak resident size is reported beside its
# time. The medium comes from tools/mkmedium with Info-ZIP `zip -1`:
#   files  3 packages of 100 incompressible files of 1 MiB (~301 MB)
#   large  1 package of 2 incompressible files of 150 MiB (~301 MB): the peak
#          must not grow with the size of a member
# After one warm-up run of each side, the sides run in randomly interleaved
# repetitions; the medians, the ratio thread/(unzip+md5sum) and both peaks are
# printed.
#
# Usage: bench/extract_medium.sh [files|large, default files] [repetitions, default 5]
#        [work folder, default /tmp/trel-extract-bench] [build folder, default build/rel]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-files}
reps=${2:-5}
work=${3:-/tmp/trel-extract-bench}/$kind
build=${4:-$top/build/rel}
mkdir -p "$work"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREL_SANITIZE=OFF -DTREL_BENCH=ON >/dev/null
cmake --build "$build" --target extract_medium_bench >/dev/null

if [ ! -f "$work/medium/install.xml" ]; then
  python3 - "$work/medium.json" "$kind" <<'PY'
import json, sys
def files(prefix, count, size):
    return [{"name": f"{prefix}{i:05d}.dat", "origin": f"data/{prefix}", "size": size, "fill": "random"}
            for i in range(count)]
if sys.argv[2] == "large":
    packages = [("large", files("l", 2, 150 << 20))]
else:
    packages = [(f"p{k}", files(f"r{k}_", 100, 1 << 20)) for k in range(3)]
desc = {"packages": [{"name": n, "level": 1, "components": [{"name": "main", "files": f}]}
                     for n, f in packages]}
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
echo "medium ($kind): $(du -sh "$work/medium" | cut -f1) zipped, $(wc -l < "$work/members.txt") members"

export TREL_MEDIUM_LIST=$work/members.txt TREL_BENCH_OUT=$work/out TREL_SETTINGS_DIR=$work/settings
"$build/bench/extract_medium_bench" --benchmark_repetitions=1 >/dev/null  # warm-up
"$build/bench/extract_medium_bench" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_format=json > "$work/result.json"
python3 - "$work/result.json" <<'PY'
import json, statistics, sys
runs, peaks = {}, {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs.setdefault(b["run_name"], []).append(b["real_time"])
        peaks[b["run_name"]] = max(peaks.get(b["run_name"], 0), b.get("peak_rss_MiB", 0))
med = {k: statistics.median(v) for k, v in runs.items()}
for k, v in med.items():
    print(f"{k:40s} median {v:9.0f} ms over {len(runs[k])} runs, peak RSS {peaks[k]:6.1f} MiB")
t, u = med.get("BM_ExtractingThread/iterations:1/real_time"), med.get("BM_UnzipAndMd5sum/iterations:1/real_time")
if t and u:
    print(f"ratio thread / (unzip + md5sum): {t / u:.2f} (target at most 0.70, peak under 32 MiB)")
PY
