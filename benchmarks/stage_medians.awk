# Medians of the lines "RUN NAME VALUE" the benchmark scripts collect: each
# stage of the tool's --timings as a share of its total, then the whole
# process, and the peak memory when there is a peak_MiB line.
#   awk -f benchmarks/stage_medians.awk TIMES_FILE
{ t[$2, ++n[$2]] = $3; if (!($2 in seen)) { seen[$2] = 1; order[++k] = $2 } }
function median(name,   m, i, j, x, a) {
  m = n[name]
  for (i = 1; i <= m; i++) a[i] = t[name, i]
  for (i = 2; i <= m; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
  return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
}
END {
  total = median("total")
  for (i = 1; i <= k; i++) {
    name = order[i]
    if (name == "total" || name == "process" || name == "peak_MiB") continue
    printf "  %-8s %7.3f s  %5.1f%%\n", name, median(name), 100 * median(name) / total
  }
  printf "  %-8s %7.3f s\n", "total", total
  printf "  %-8s %7.3f s  (the whole process, start to exit)\n", "process", median("process")
  if ("peak_MiB" in seen) printf "  %-8s %7.1f MiB (peak resident memory)\n", "memory", median("peak_MiB")
}
