#!/bin/sh
# make_copyright.sh <LICENSE> <font-copyright> <output>
#
# Writes the machine-readable copyright file of the installed program: KOVA's own
# licence, then the copyright and licences of the Inter font that the program embeds,
# taken from the Debian font package's own copyright file (its stanza for the font
# files and its licence paragraphs; its packaging stanza does not apply here).
set -eu
license=$1 font=$2 out=$3
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: KOVA"
  echo
  echo "Files: *"
  sed -n 's/^Copyright (c) /Copyright: /p' "$license"
  echo "License: MIT"
  echo
  echo "Files: Inter-Regular.otf"
  echo "Comment: The Inter font, embedded into the kova program at build time."
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /^Files: \*\n/ { sub(/^Files: \*\n/, ""); print }
       /^License:/ { print }' "$font"
  echo "License: MIT"
  sed -n '3,$p' "$license" | sed -e 's/^$/./' -e 's/^/ /' | sed '1{/^ \.$/d}'
} > "$out.tmp"
mv "$out.tmp" "$out"
