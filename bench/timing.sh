# Sourced by the benchmark scripts (POSIX sh).
#   best_of_three COMMAND...   prints the shortest wall-clock time in seconds of three runs.
best_of_three() {
  best=""
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
