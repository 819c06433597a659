#!/bin/sh
# make_copyright.sh <LICENSE> <output> [<name> <comment> <Debian copyright file>]...
#
# Writes the machine-readable copyright file of the installed program: KOVA's own
# licence, then for each third-party component compiled or embedded into the program
# its copyright holders and licences, taken from the component's own Debian copyright
# file. Its stanzas for Debian's packaging, tests, tools, documentation and examples
# are left out (none of that is in the program); the others are kept with their files
# named below <name>/ and the comment added. Each licence text follows once, the first
# component's wording where two components share a licence.
set -eu
license=$1 out=$2
shift 2
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: KOVA"
  echo
  echo "Files: *"
  sed -n 's/^Copyright (c) /Copyright: /p' "$license"
  echo "License: MIT"
  echo
  licences=""
  while [ $# -ge 3 ]; do
    name=$1 comment=$2 file=$3
    shift 3
    awk -v name="$name" -v comment="$comment" -v printed="$licences" -v list_file="$out.licences" '
      BEGIN { RS = ""; FS = "\n"; split(printed, done_list, " "); for (i in done_list) done[done_list[i]] = 1 }
      # A Files stanza: kept unless all of its patterns are packaging, tests, tools,
      # documentation or examples; the licences it names are remembered.
      /^Files:/ {
        text = substr($1, 7)
        for (first = 2; first <= NF && $first ~ /^[ \t]/; first++) text = text " " $first
        n = split(text, patterns, /[ \t]+/)
        kept = ""
        for (i = 1; i <= n; i++) {
          if (patterns[i] == "" || patterns[i] ~ /^(debian|tests?|tools|docs?|examples)\//) continue
          kept = kept " " name "/" patterns[i]
        }
        if (kept == "") next
        print "Files:" kept
        print "Comment: " comment
        for (i = first; i <= NF; i++) {
          print $i
          if ($i ~ /^License:/) {
            m = split(substr($i, 10), names, /[ \t,]+/)
            for (k = 1; k <= m; k++) if (names[k] != "or" && names[k] != "and") wanted[names[k]] = 1
          }
        }
        print ""
        next
      }
      # A licence text: printed once, when a kept stanza names it.
      /^License:/ {
        licence = substr($1, 10)
        if ((licence in wanted) && !(licence in done)) {
          print $0 "\n"
          done[licence] = 1
        }
      }
      END {
        list = ""
        for (licence in done) list = list " " licence
        print list > list_file
      }' "$file"
    licences=$(cat "$out.licences")
  done
  rm -f "$out.licences"
  echo "License: MIT"
  sed -n '3,$p' "$license" | sed -e 's/^$/./' -e 's/^/ /' | sed '1{/^ \.$/d}'
} > "$out.tmp"
mv "$out.tmp" "$out"
