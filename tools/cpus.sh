#!/usr/bin/env bash
# Prints how many CPUs this process may use, for the job counts of builds,
# ctest and the checks: the CPUs it may run on (sched_getaffinity, as nproc
# reports them), held to the CPU quota of its control group and of every
# group above it (cgroup v2 cpu.max, cgroup v1 cpu.cfs_quota_us over
# cpu.cfs_period_us, rounded up). A quota does not change what nproc
# reports: a CI runner given 2 CPUs of 15 would otherwise start 15 jobs.
# QV_JOBS, when set, is printed instead.
set -euo pipefail
if [ -n "${QV_JOBS:-}" ]; then
  echo "$QV_JOBS"
  exit 0
fi
cpus=$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)

# quota DIR: the CPUs DIR's own quota allows, or nothing when it has none.
quota() {
  local q p
  if [ -r "$1/cpu.max" ]; then
    read -r q p <"$1/cpu.max" || return 0
  elif [ -r "$1/cpu.cfs_quota_us" ] && [ -r "$1/cpu.cfs_period_us" ]; then
    q=$(cat "$1/cpu.cfs_quota_us") p=$(cat "$1/cpu.cfs_period_us")
  else
    return 0
  fi
  case "$q" in max | -1 | '') return 0 ;; esac
  [ "${p:-0}" -gt 0 ] || return 0
  echo $(((q + p - 1) / p))
}

# Each line of /proc/self/cgroup is ID:CONTROLLERS:PATH; v2's has no
# controllers, v1's cpu controller is mounted as cpu or cpu,cpuacct.
while IFS=: read -r _ ctl path; do
  case ",$ctl," in
    ,,) roots=(/sys/fs/cgroup /sys/fs/cgroup/unified) ;;
    *,cpu,*) roots=(/sys/fs/cgroup/cpu /sys/fs/cgroup/cpu,cpuacct /sys/fs/cgroup/cpuacct,cpu) ;;
    *) continue ;;
  esac
  for root in "${roots[@]}"; do
    [ -d "$root" ] || continue
    dir="$root$path"
    while :; do
      n=$(quota "$dir")
      if [ -n "$n" ] && [ "$n" -lt "$cpus" ]; then cpus=$n; fi
      [ "$dir" != "$root" ] && [ "$dir" != "$root/" ] || break
      dir=$(dirname "$dir")
    done
  done
done </proc/self/cgroup 2>/dev/null || true
[ "$cpus" -ge 1 ] || cpus=1
echo "$cpus"
