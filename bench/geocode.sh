#!/usr/bin/env bash
# rs2 export --geocode against gdalwarp's thin-plate spline on rs2's own
# control-point export, both to the same 10 m UTM grid with nearest
# resampling, on a generated 2800 x 13000 slant-range SLC (HH) whose samples
# encode their position and whose geolocation grid has 20 x 68 points, as a
# real product's does. Prints wall time and peak memory of each run and
# the error of each output (bench/geocode_accuracy.py), with the targets.
#
#   bench/geocode.sh [build folder]
#
# The product goes to $RS2_BENCH_DIR (default $TMPDIR/rs2_bench) and is
# reused when present. GDAL serves as the peer and as a reader only.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rs2=$build/bin/rs2
export VXB_DRIVER_PATH=$build/lib/rs2driver.so
dir=${RS2_BENCH_DIR:-${TMPDIR:-/tmp}/rs2_bench}/geocode
product=$dir/slc/product.xml
mkdir -p "$dir"
if [ ! -f "$product" ]; then
  "$rs2" sample "$dir/slc" --type SLC --pols HH --size 2800x13000 \
    --slant-range --position-coded --tie-grid 20x68 >/dev/null
fi
rm -f "$dir"/*.tif
load=$(cut -d' ' -f1-3 /proc/loadavg)

# Wall seconds, CPU seconds (user + system) and peak resident kilobytes of
# a command, from GNU time. On a shared machine the CPU time shows what the
# wall time would be without the others.
measure() {
  /usr/bin/time -f '%e %U %S %M' -o "$dir/time.txt" "$@" >/dev/null 2>"$dir/stderr.txt" ||
    { cat "$dir/stderr.txt" >&2; exit 1; }
  cat "$dir/time.txt"
}

read -r rs2_seconds rs2_user rs2_system rs2_kb < <(measure "$rs2" export "$product" \
  "$dir/rs2.tif" --geocode --resampling nearest --resolution 10)
system=$(gdalsrsinfo -o epsg "$dir/rs2.tif" | tr -d '[:space:]')
extent=$(/usr/bin/python3 -c "
from osgeo import gdal
d = gdal.Open('$dir/rs2.tif')
x, s, _, y, _, t = d.GetGeoTransform()
print(x, y + t * d.RasterYSize, x + s * d.RasterXSize, y)")
"$rs2" export "$product" "$dir/gcp.tif" >/dev/null
# shellcheck disable=SC2086
read -r warp_seconds warp_user warp_system warp_kb < <(measure gdalwarp -q -tps -r near -tr 10 10 \
  -t_srs "$system" -te $extent "$dir/gcp.tif" "$dir/gdalwarp.tif")

rs2_cpu=$(awk -v u="$rs2_user" -v s="$rs2_system" 'BEGIN { print u + s }')
warp_cpu=$(awk -v u="$warp_user" -v s="$warp_system" 'BEGIN { print u + s }')
echo "load average before: $load"
echo "rs2 --geocode: ${rs2_seconds} s wall, ${rs2_cpu} s CPU, peak ${rs2_kb} KiB"
echo "gdalwarp -tps: ${warp_seconds} s wall, ${warp_cpu} s CPU, peak ${warp_kb} KiB ($system)"
/usr/bin/python3 bench/geocode_accuracy.py "$product" "$dir/rs2.tif" "$dir/gdalwarp.tif"
awk -v r="$rs2_seconds" -v w="$warp_seconds" -v rc="$rs2_cpu" \
  -v wc="$warp_cpu" -v k="$rs2_kb" 'BEGIN {
  printf "speed-up over gdalwarp: %.1fx wall   (target >= 5); %.1fx CPU\n", w / r, wc / rc
  printf "rs2 peak memory: %.1f MiB   (target < 128)\n", k / 1024
  print "rs2 error: p95 <= 0.5 and max <= 0.75 cells (line above)"
}'
