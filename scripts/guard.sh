#!/usr/bin/env bash
# Guards the system folders the tests read (the font folders, TeX's fonts,
# the Unicode data, the font development kit's programs and data) against
# writes by the tests:
#
#   scripts/guard.sh snapshot LIST   records a checksum of every file and the
#                                    target of every link under them in LIST
#   scripts/guard.sh compare LIST    compares the folders with LIST, names each
#                                    file changed, added or removed, and exits
#                                    1 when there is one
#
# Every file counts, the font folders' index files (fonts.dir, fonts.scale,
# fonts.alias, encodings.dir) included: the font packages' install triggers
# (update-fonts-*) rewrite those only while packages are installed, which
# .ci/run does before the first reading, so a change between the readings is
# a writer to find, never noise to hide.  The test command runs Python with
# PYTHONDONTWRITEBYTECODE, so no byte-code cache is written under the
# packages' folders either.
set -euo pipefail

folders=(
  /usr/share/fonts
  /usr/share/texmf
  /usr/share/unicode
  /usr/share/unicode-data
  /usr/libexec/afdko
  /usr/lib/python3/dist-packages/afdko
  /usr/lib/python3/dist-packages/psautohint
  /usr/lib/python3/dist-packages/fontTools
)

list_state() {
  local present=()
  for f in "${folders[@]}"; do [ -e "$f" ] && present+=("$f"); done
  [ ${#present[@]} -gt 0 ] || return 0
  # One line a path: path, tab, what it is (a link's target, a file's sum).
  {
    find "${present[@]}" -type l -printf '%p\tlink %l\n'
    find "${present[@]}" -type f -print0 | xargs -0 -r -P "$(nproc)" -n 64 md5sum |
      sed -E 's/^([0-9a-f]{32})  (.*)$/\2\tfile \1/'
  } | LC_ALL=C sort
}

case "${1:-}" in
  snapshot)
    [ -n "${2:-}" ] || { echo "usage: $0 snapshot LIST" >&2; exit 2; }
    list_state > "$2"
    echo "guard: $(wc -l < "$2") system files recorded"
    ;;
  compare)
    [ -n "${2:-}" ] || { echo "usage: $0 compare LIST" >&2; exit 2; }
    now=$(mktemp)
    trap 'rm -f "$now"' EXIT
    list_state > "$now"
    # The paths of the lines that differ, with what happened to each.
    changes=$(LC_ALL=C join -t $'\t' -a 1 -a 2 -e '-' -o 0,1.2,2.2 "$2" "$now" | awk -F '\t' '
      $2 == "-" { print "added: " $1; next }
      $3 == "-" { print "removed: " $1; next }
      $2 != $3 { print "changed: " $1 }')
    if [ -n "$changes" ]; then
      echo "guard: the tests changed system files they do not own:" >&2
      echo "$changes" >&2
      exit 1
    fi
    echo "guard: $(wc -l < "$now") system files unchanged"
    ;;
  *)
    echo "usage: $0 snapshot|compare LIST" >&2
    exit 2
    ;;
esac
