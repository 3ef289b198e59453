#!/usr/bin/env bash
# The built DLL loads on Windows XP and opens no file: every function it
# imports from KERNEL32.dll and msvcrt.dll must be declared by mingw-w64's
# headers for Windows XP (_WIN32_WINNT 0x0501) and its msvcrt.dll (7.0), so
# that a call newer than XP fails to compile and is named; and none may
# open, rename, delete or stat a file.
#   check_xp_imports.sh OBJDUMP CC MODULE
set -euo pipefail
objdump=$1
cc=$2
module=$3
fail() { echo "$module: $*"; exit 1; }

# "<dll> <name>" for each import by name.
imports=$("$objdump" -p "$module" | awk '
  /^[[:space:]]*DLL Name:/ { dll = $3; next }
  dll != "" && /^[[:space:]]*vma:/ { next }
  dll != "" && NF == 0 { dll = ""; next }
  dll != "" && NF >= 3 && $3 != "<none>" { print dll, $3 }
')
system=$(awk '$1 == "KERNEL32.dll" || $1 == "msvcrt.dll" {print $2}' <<<"$imports" | sort -u)
[ -n "$system" ] || fail "no imports from KERNEL32.dll or msvcrt.dll found"

files=$(grep -E '^_?w?(fopen|freopen|open|sopen|creat|rename|unlink|remove|rmdir|mkdir|chmod|utime(32|64)?|stat(32|64|i64)?|fstat(32|64|i64)?|findfirst(32|64|i64)?|access)$|^(CreateFile|OpenFile|DeleteFile|MoveFile|CopyFile|ReplaceFile|GetFileAttributes|SetFileAttributes|FindFirstFile|CreateDirectory|RemoveDirectory)' <<<"$system" || true)
[ -z "$files" ] || fail "imports functions that open, rename, delete or stat files: $(tr '\n' ' ' <<<"$files")"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
{
  printf '#include <%s>\n' windows.h stdio.h stdlib.h string.h locale.h errno.h math.h wchar.h ctype.h \
    time.h io.h process.h signal.h setjmp.h malloc.h float.h
  # The C runtime's own start-up calls, which the headers keep private; every
  # msvcrt.dll has them.
  printf 'void _amsg_exit(int); void _initterm(void*, void*); void _lock(int); void _unlock(int);\n'
  printf 'void flacdec_xp_imports(void);\nvoid flacdec_xp_imports(void) {\n'
  awk '{print "    (void)(" $1 ");"}' <<<"$system"
  printf '}\n'
} >"$scratch/imports.c"
if ! "$cc" -std=gnu11 -D_WIN32_WINNT=0x0501 -DWINVER=0x0501 -D__MSVCRT_VERSION__=0x0700 \
     -c "$scratch/imports.c" -o "$scratch/imports.o" 2>"$scratch/errors"; then
  newer=$(sed -n "s/.*error: .\([A-Za-z0-9_]*\). undeclared.*/\1/p" "$scratch/errors" | sort -u | tr '\n' ' ')
  cat "$scratch/errors"
  fail "imports what Windows XP lacks: ${newer:-see above}"
fi
echo "ok: $module imports $(wc -l <<<"$system") functions from KERNEL32.dll and msvcrt.dll, all of Windows XP, none that opens a file"
