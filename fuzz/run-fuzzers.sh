#!/usr/bin/env bash
# Runs each fuzz target for a bounded time, one after the other.
#   fuzz/run-fuzzers.sh BUILD_DIR SECONDS_PER_TARGET [TARGET...]
# Corpora grow under BUILD_DIR/corpus/<target>; crash inputs land in
# BUILD_DIR/artifacts/. Exits non-zero when a target crashes. The DOS sample
# collection, the stub collection and the collection of packers beyond the
# twelve seed the classifier when they are present (read in place).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
seconds="$2"
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_dos_path fuzz_options fuzz_run fuzz_classify fuzz_dos_name fuzz_host_search
                                 fuzz_archive_decoders fuzz_archive_tree)
samples="${PAKSNIFF_CORPUS_DIR:-$here/../../shared/corpus}"
stubs="${PAKSNIFF_STUBS_DIR:-$here/../../shared/stubs}"
beyond="${PAKSNIFF_BEYOND_DIR:-$here/../../shared/beyond}"

mkdir -p "$build/artifacts"
failed=0
total=0
for target in "${targets[@]}"; do
  binary="$build/fuzz/$target"
  [ -x "$binary" ] || { echo "missing $binary" >&2; failed=1; continue; }
  corpus="$build/corpus/$target"
  seeds="$build/seeds/$target"
  mkdir -p "$corpus" "$seeds"
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-")
  case "$target" in
    fuzz_options|fuzz_run)
      n=0
      while IFS= read -r line; do
        n=$((n + 1))
        printf '%s' "$line" > "$seeds/seed$n"
      done < "$here/options.seeds"
      args+=(-dict="$here/options.dict" -max_len=300)
      ;;
    fuzz_classify)
      [ -x "$build/fuzz/fuzz_seeds" ] && "$build/fuzz/fuzz_seeds" "$seeds"
      [ -d "$samples" ] && seeds="$seeds $samples"
      [ -d "$stubs" ] && seeds="$seeds $stubs"
      [ -d "$beyond" ] && seeds="$seeds $beyond"
      args+=(-max_len=140000)
      ;;
    fuzz_host_search)
      printf '\x20*.*' > "$seeds/all"
      printf '\x36*.*' > "$seeds/every"
      printf '\x00*.EXE' > "$seeds/exe"
      printf '\x16D\\Y.COM' > "$seeds/sub"
      printf '\x16SUBDIR~1\\*.EXE' > "$seeds/alias"
      printf '\x16LOOP\\*.*' > "$seeds/loop"
      ;;
    fuzz_archive_tree)
      # The sample archives, and small ones of each kind the tools make.
      archives="${PAKSNIFF_ARCHIVES_DIR:-$here/../../shared/archives}"
      # ZIP64 (zip -fz), streamed (data descriptors), and both cut short, so
      # their members are read from the local headers.
      if command -v zip >/dev/null 2>&1; then
        made="$build/seeds/zip-files"
        mkdir -p "$made/SUB"
        printf 'MZ%0600d' 0 > "$made/A.EXE"
        printf 'text %0300d' 7 > "$made/SUB/B.TXT"
        (cd "$made" && rm -f Z64.ZIP && zip -q -fz Z64.ZIP A.EXE SUB/B.TXT &&
          zip -q - A.EXE SUB/B.TXT | cat > STREAM.ZIP)
        for zip in Z64 STREAM; do
          cp "$made/$zip.ZIP" "$seeds/$zip.ZIP"
          head -c $(($(wc -c < "$made/$zip.ZIP") - 40)) "$made/$zip.ZIP" > "$seeds/$zip-CUT.ZIP"
        done
      fi
      [ -d "$archives" ] && seeds="$seeds $archives"
      args+=(-max_len=120000)
      ;;
    fuzz_dos_path|fuzz_dos_name)
      printf '*.EXE\0games.exe' > "$seeds/wild"
      printf 'C:\\A\\..\\B\\.\\X.COM\0?AB*.C?M' > "$seeds/path"
      printf 'Commander Keen.exe\0prog.exe\0PROG.EXE\0.hidden.exe\0.cache' > "$seeds/names"
      ;;
  esac
  log="$build/artifacts/$target.log"
  # shellcheck disable=SC2086
  "$binary" "${args[@]}" "$corpus" $seeds > "$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  total=$((total + runs))
  echo "$target: $runs executions, exit $rc"
  if [ $rc -ne 0 ]; then
    failed=1
    tail -40 "$log" >&2
  fi
done
echo "total: $total executions"
exit $failed
