#!/usr/bin/env bash
# The compiler launcher of every compile of src/: runs the compile, then
# reads the compiler's own list of the files it read (the dependency file it
# writes for the build) and fails the compile when one of them crosses the
# layer of the compiling area: a header of an area the layer does not name,
# or a file of the project outside src/ (the tests' doubles, the tools). The
# compiler has resolved every spelling, so "../editor/editor.hpp",
# <editor/editor.hpp> and "#  include" all count.
#
# check_includes.sh AREA USES SRC GENERATED TOP BINARY -- [LAUNCHER] COMPILER ARGS...
# USES is the layer's areas, comma-separated; SRC and GENERATED are the roots
# whose first folder names the area; TOP is the project; files of BINARY
# outside GENERATED are the build's own.
set -uo pipefail
set -f
area=$1 uses=$2 src=$3 generated=$4 top=$5 binary=$6
shift 6
[ "${1-}" = -- ] && shift

"$@" || exit

depfile='' object='' source='' prev=''
for arg in "$@"; do
  case $prev in
    -MF) depfile=$arg ;;
    -o) object=$arg ;;
    -c) source=$arg ;;
  esac
  case $arg in -MF?*) depfile=${arg#-MF} ;; esac
  prev=$arg
done
# Preprocessing alone (a .i or .s target) checks nothing.
[ -n "$source" ] || exit 0

fail() {
  printf '%s\n' "$@" >&2
  # Nothing of the compile stays behind, so that the next build fails again.
  [ -n "$object" ] && rm -f -- "$object"
  exit 1
}
[ -n "$depfile" ] && [ -f "$depfile" ] ||
  fail "$source: the compile wrote no dependency file (-MF), so its includes cannot be checked"

# Make's syntax: "object: file file \" lines, a blank in a name as "\ ".
text=$(<"$depfile")
text=${text//$'\\\n'/ }
text=${text//'\ '/$'\x01'}
text=${text//'$$'/'$'}
text=${text#*: }
# Split at the blanks (globbing is off): much faster than read here.
files=($text)

# Lexically, into REPLY: the compiler names a file as it found it, such as
# src/console/../editor/editor.hpp.
normal() {
  local path=$1 part
  [[ $path == /* ]] || path=$PWD/$path
  case $path in
    */./* | */../* | */. | */..) ;;
    *) REPLY=$path; return ;;
  esac
  local -a parts=()
  local IFS=/
  for part in $path; do
    case $part in
      '' | .) ;;
      ..) [ ${#parts[@]} -gt 0 ] && unset 'parts[-1]' ;;
      *) parts+=("$part") ;;
    esac
  done
  REPLY="/${parts[*]}"
}

crossings=()
for file in "${files[@]}"; do
  file=${file%:}
  normal "${file//$'\x01'/ }"
  file=$REPLY
  case $file in
    "$generated"/*) inside=${file#"$generated"/} ;;
    "$binary"/*) continue ;;
    "$src"/*) inside=${file#"$src"/} ;;
    "$top"/*) crossings+=("  ${file#"$top"/}: outside src/, never part of the program"); continue ;;
    *) continue ;;
  esac
  if [[ $inside != */* ]]; then
    crossings+=("  ${file#"$top"/}: in no area"); continue
  fi
  case ",$area,$uses," in
    *",${inside%%/*},"*) ;;
    *) crossings+=("  ${file#"$top"/}: area ${inside%%/*}, which the layer of $area does not name") ;;
  esac
done
[ ${#crossings[@]} -eq 0 ] ||
  fail "${source#"$top"/}: includes across the layers (src/CMakeLists.txt states them):" "${crossings[@]}"
exit 0
