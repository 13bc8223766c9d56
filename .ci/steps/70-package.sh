#!/usr/bin/env bash
# The release packages, built by tools/package.sh and checked as the people
# who take them would:
#  1. installs lintian, man-db, unzip, dpkg-dev, mingw-w64 and 32-bit wine
#     when missing;
#  2. builds the three packages (build/win32 is the one .ci/lib/win32.sh
#     built earlier in this run, build/default is reused);
#  3. the zip's, the .deb's and the tarball's file lists are exactly the
#     expected ones, and the version in their names and VERSION files is the
#     project's, with the commit for a build that is not the release tag;
#     every document that a shipped text names is in that package under
#     that name; every text and settings file of the zip has CR LF line
#     ends, and its README.txt, the simulated board's and the recorder's
#     texts name only files that the zip holds (or that the bench day makes:
#     the recording, the vendor's library renamed, the report's page);
#     vokrec.ini says that the recording is compressed and how to read it;
#  4. the .deb, unpacked into an empty root: its program in an empty folder
#     prints the missing-file line, status 255;
#  5. the zip, unpacked: SHA256SUMS checks; quelvintinout.exe under wine,
#     with simulated-board/VOK.DLL beside it in a folder with the shipped
#     quelvintinout.ini and boardsim.ini, prints what the .deb's program
#     prints there on the same keys (line ends aside); qvtrace.exe under
#     wine reports a recorded run as the .deb's qvtrace does;
#  6. the version resource of the exe and of every DLL is that version;
#  7. lintian reports no errors on the .deb, and each man page renders with
#     man -l without a warning, names the other two under SEE ALSO and no
#     name of the code (a C++ "::").
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"

# ---- 1. tools
bash tools/deps-wine.sh lintian man-db unzip dpkg-dev file python3

# ---- 2. build
bash tools/package.sh >/dev/null
pk="$root/build/packages"
work=$(mktemp -d)
. .ci/lib/win32.sh
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
fail=0
bad() { echo "package: $*"; fail=1; }

# ---- 3. names, versions and file lists
project=$(sed -nE 's/^project\(quelvintinout VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
shopt -s nullglob
zips=("$pk"/quelvintinout-*-win32.zip)
debs=("$pk"/quelvintinout_*.deb)
tgzs=("$pk"/quelvintinout-*-linux-*.tar.gz)
if [ "${#zips[@]}" != 1 ] || [ "${#debs[@]}" != 1 ] || [ "${#tgzs[@]}" != 1 ]; then
  echo "package: build/packages holds: $(ls "$pk")"
  exit 1
fi
zip=${zips[0]} deb=${debs[0]} tgz=${tgzs[0]}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
git update-index -q --refresh >/dev/null 2>&1 || true
if git describe --tags --exact-match --match "v$project" HEAD >/dev/null 2>&1 &&
   git diff-index --quiet HEAD --; then
  want_version=$project
else
  want_version="$project+g$(git rev-parse --short=7 HEAD)"
  git diff-index --quiet HEAD -- || want_version+=".dirty"
fi
# git may abbreviate with more than seven digits: the version's hash must
# begin the commit's.
if [ "$version" != "$want_version" ] &&
   ! [[ "$want_version" == "$project+g"* && "$version" =~ ^$project\+g([0-9a-f]{7,})(\.dirty)?$ &&
        "$(git rev-parse HEAD)" == "${BASH_REMATCH[1]}"* ]]; then
  bad "the .deb's version is $version, expected $want_version"
fi
[ "$(basename "$deb")" = "quelvintinout_${version}_${arch}.deb" ] || bad "the .deb is named $(basename "$deb")"
ztop="quelvintinout-$version-win32"
ttop="quelvintinout-$version-linux-$arch"
[ "$(basename "$zip")" = "$ztop.zip" ] || bad "the zip is named $(basename "$zip")"
[ "$(basename "$tgz")" = "$ttop.tar.gz" ] || bad "the tarball is named $(basename "$tgz")"

docs=$(cd docs && ls -1 ./*.md | sed 's|^\./||')
{
  echo "./usr/bin/quelvintinout"
  echo "./usr/bin/qvtrace"
  for f in README.md VERSION changelog.gz copyright examples/quelvintinout.ini examples/boardsim.ini \
           $(for d in $docs; do echo "docs/$d"; done); do
    echo "./usr/share/doc/quelvintinout/$f"
  done
  echo "./usr/share/man/man1/quelvintinout.1.gz"
  echo "./usr/share/man/man1/qvtrace.1.gz"
  echo "./usr/share/man/man5/boardsim.ini.5.gz"
} | sort >"$work/linux.want"
{
  for f in quelvintinout.exe qvtrace.exe quelvintinout.ini README.txt VERSION SHA256SUMS \
           simulated-board/VOK.DLL simulated-board/boardsim.ini simulated-board/README.txt \
           record/VOK.DLL record/vokrec.ini; do
    echo "$ztop/$f"
  done
  for d in $docs; do echo "$ztop/docs/${d%.md}.txt"; done
  echo "$ztop/docs/README.txt"
} | sort >"$work/zip.want"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort >"$work/deb.got"
tar -tzf "$tgz" | grep -v '/$' | sed "s|^$ttop/|./|" | sort >"$work/tgz.got"
unzip -Z1 "$zip" | grep -v '/$' | sort >"$work/zip.got"
for k in deb:linux tgz:linux zip:zip; do
  if ! diff -u "$work/${k#*:}.want" "$work/${k%:*}.got" >"$work/$k.diff"; then
    bad "the ${k%:*}'s files are not the expected ones:"
    cat "$work/$k.diff"
  fi
done
mkdir "$work/zip" "$work/tgz"
unzip -q "$zip" -d "$work/zip"
tar -xzf "$tgz" -C "$work/tgz"
zv=$(tr -d '\r' <"$work/zip/$ztop/VERSION")
tv=$(cat "$work/tgz/$ttop/usr/share/doc/quelvintinout/VERSION")
[ "$zv" = "$version" ] && [ "$tv" = "$version" ] ||
  bad "VERSION files: zip $zv, tarball $tv, the .deb's control $version"
# The zip's texts and settings: CR LF line ends; the files that the kit's
# own texts name (outside docs\, which describe the whole project) are the
# zip's, or made on the bench day; vokrec.ini says how to read a recording.
if ! kit=$(python3 - "$work/zip/$ztop" <<'PY'
import fnmatch, os, re, sys
top = sys.argv[1]
have = sorted(os.path.relpath(os.path.join(d, f), top).replace(os.sep, "/")
              for d, _, fs in os.walk(top) for f in fs)
lower = {h.lower() for h in have}
bases = {h.rsplit("/", 1)[-1].lower() for h in have}
# Made on the bench day: the recordings, the vendor's library renamed, the
# report's page and the live page of watch, the program copied for the dry
# run; and the ledger that boardsim.ini offers to write.
made = re.compile(r"^(.*/)?(vokrec(-[0-9]+)?\.txt|vokvendor\.dll|a17\.html|live\.html|ledger\.txt)$"
                  r"|^simulated-board/quelvintinout\.exe$", re.I)
# A file's name (a wildcard too), a man page, a script.
name = re.compile(r"[A-Za-z0-9_.*:\\/-]*[A-Za-z0-9_](?:\.(?:exe|ini|txt|dll|html|json|md|sh|py|rec|gz)\b|\\\*|\.\*)"
                  r"|[A-Za-z0-9_.\\/-]*[A-Za-z]\.[15]\b|\bman (?:quelvintinout|qvtrace|boardsim)|\bbash [^\s`]+", re.I)
kit = re.compile(r"^(c:\\quelvintinout\\|\.\.\\|\.\\)", re.I)
problems = []
for f in have:
    if not f.endswith((".txt", ".ini")):
        continue
    data = open(os.path.join(top, f), "rb").read()
    if not data or not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n"):
        problems.append("%s in the zip has lines without CR LF" % f)
    if f.startswith("docs/"):
        continue
    folder = f.rsplit("/", 1)[0] if "/" in f else ""
    for n in sorted(set(name.findall(data.decode("utf-8", "replace")))):
        if n.lower().startswith("e:\\"):
            continue  # the stick
        rel = kit.sub("", n).replace("\\", "/")
        if made.search(rel):
            continue
        if "*" in rel:
            ok = any(fnmatch.fnmatch(h.lower(), p.lower()) for h in have
                     for p in (rel, folder + "/" + rel, "*/" + rel))
        elif "/" in rel:
            ok = rel.lower() in lower or (folder + "/" + rel).lower() in lower
        else:
            ok = rel.lower() in bases
        if not ok:
            problems.append("the zip's %s names %s, which the zip does not hold" % (f, n))
ini = open(os.path.join(top, "record", "vokrec.ini"), encoding="utf-8").read()
for must in ("compressed", "qvtrace.exe report", "qvtrace.exe dump"):
    if must not in ini:
        problems.append("the zip's record/vokrec.ini does not say %r of the recording" % must)
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY
); then
  while IFS= read -r line; do bad "$line"; done <<<"$kit"
fi
# Every document a shipped text names is a file of that package, under that
# name: docs/NAME.md or docs\NAME.txt in the zip's texts, from the archive's
# top; docs/NAME.md in the Linux package's, from its doc folder (where
# docs\NAME.txt names the zip's, for the bench); and the files in
# /usr/share/doc that the man pages name.
refs() { grep -o "$1" "$2" | sort -u; }
ztexts=$(cd "$work/zip/$ztop" && find . -type f \( -name '*.txt' -o -name '*.ini' \) | sort)
for f in $ztexts; do
  for r in $(cd "$work/zip/$ztop" && refs 'docs[/\\][a-z]*\.\(md\|txt\)' "$f"); do
    [ -f "$work/zip/$ztop/${r//\\//}" ] || bad "the zip's ${f#./} names $r, which the zip does not hold"
  done
done
dd="$work/tgz/$ttop/usr/share/doc/quelvintinout"
for f in $(cd "$dd" && find . -type f \( -name '*.md' -o -name '*.ini' \) | sort); do
  for r in $(cd "$dd" && refs 'docs/[a-z]*\.md' "$f"); do
    [ -f "$dd/$r" ] || bad "the Linux package's ${f#./} names $r, which it does not hold"
  done
done
for page in "$work/tgz/$ttop"/usr/share/man/man*/*.gz; do
  for r in $(zcat "$page" | grep -o '/usr/share/doc/quelvintinout/[a-z./]*[a-z]' | sort -u); do
    [ -e "$work/tgz/$ttop$r" ] || bad "the man page $(basename "$page") names $r, which the package does not hold"
  done
done
[ "$fail" = 0 ] || exit 1
echo "package: $(wc -l <"$work/zip.want") files in the zip, $(wc -l <"$work/linux.want") in the .deb and the tarball, version $version"

# ---- 4. the .deb's program in an empty folder
mkdir "$work/root" "$work/empty"
dpkg-deb -x "$deb" "$work/root"
status=0
(cd "$work/empty" && "$work/root/usr/bin/quelvintinout" </dev/null >"$work/empty.out" 2>&1) || status=$?
printf '*** Can'"'"'t find file "quelvintinout.ini"\n' >"$work/empty.want"
if ! cmp -s "$work/empty.out" "$work/empty.want" || [ "$status" != 255 ]; then
  echo "package: the .deb's program in an empty folder: status $status, output:"
  od -c "$work/empty.out" | head -20
  exit 1
fi
cmp -s "$work/root/usr/bin/quelvintinout" "$work/tgz/$ttop/usr/bin/quelvintinout" ||
  bad "the tarball's program is not the .deb's"
echo "package: the .deb's program in an empty folder: the missing-file line and status 255"

# ---- 5. the zip's program under wine, on the simulated board
(cd "$work/zip/$ztop" && sha256sum --quiet -c SHA256SUMS) || bad "SHA256SUMS of the zip do not check"
if ! why=$(qv_runs_32bit); then
  echo "package: $why: the zip's programs under wine are left out"
else
  mkdir "$work/dry" "$work/native"
  cp "$work/zip/$ztop/quelvintinout.exe" "$work/zip/$ztop/simulated-board/VOK.DLL" \
     "$work/zip/$ztop/quelvintinout.ini" "$work/zip/$ztop/simulated-board/boardsim.ini" "$work/dry"/
  cp "$work/zip/$ztop/quelvintinout.ini" "$work/zip/$ztop/simulated-board/boardsim.ini" "$work/native"/
  qv_wine_prefix
  # dry NAME KEYS REPORT: the zip's program under wine and the .deb's
  # natively, on KEYS, print the same, and their report holds the line REPORT.
  dry() {
    local name=$1 keys=$2 report=$3 st_w=0 st_n=0 o="$work/$1"
    printf "$keys" >"$o.keys"
    (cd "$work/dry" && timeout 120 wine quelvintinout.exe <"$o.keys" >"$o.wine" 2>"$o.wine.err") || st_w=$?
    (cd "$work/native" && timeout 60 "$work/root/usr/bin/quelvintinout" <"$o.keys" >"$o.native" \
       2>"$o.native.err") || st_n=$?
    sed 's/\r$//' "$o.wine" >"$o.wine.lf"
    if [ "$st_w" != 255 ] || [ "$st_n" != 255 ] || ! cmp -s "$o.wine.lf" "$o.native" ||
       [ -s "$o.wine.err" ] || [ -s "$o.native.err" ]; then
      bad "$name: the zip's program under wine (status $st_w) and the .deb's (status $st_n) differ:"
      diff "$o.native" "$o.wine.lf" | head -20 || true
      cat "$o.wine.err" "$o.native.err" | head -10
    elif ! grep -qx "$report" "$o.native" || ! grep -qx 'FIFO SUCSESS' "$o.native"; then
      bad "$name: the report lacks \"$report\": $(tail -5 "$o.native")"
    else
      echo "package: $name: the zip's program under wine on simulated-board/VOK.DLL prints what the .deb's prints ($(wc -l <"$o.native") lines)"
    fi
  }
  # x goes to the link wait; ESC ends the traffic after the fourth pass, and K
  # in the third puts an error into a packet of zarv1.
  dry clean 'x\0\0\0\033' 'PKG SUCSESS'
  dry key_k 'x\0\0k\0\033' 'PKG BLOCK ERROR: 1'
  [ "$fail" = 0 ] || exit 1
  # The zip's qvtrace.exe under wine and the .deb's qvtrace report a run that
  # the .deb's program recorded alike (line ends aside), status 0 (PASS: the
  # error that K injected is found by the receiver's check, and the link
  # carried every word as sent).
  mkdir "$work/rep"
  cp "$work/zip/$ztop/quelvintinout.ini" "$work/rep/"
  printf 'pace=free\ntrace=rec.txt\n' >"$work/rep/boardsim.ini"
  (cd "$work/rep" && printf 'x\0\0k\0\033' | timeout 60 "$work/root/usr/bin/quelvintinout" >/dev/null) || true
  st_w=0 st_n=0
  (cd "$work/rep" && timeout 120 wine "$work/zip/$ztop/qvtrace.exe" report rec.txt >wine.txt 2>wine.err) || st_w=$?
  (cd "$work/rep" && "$work/root/usr/bin/qvtrace" report rec.txt >native.txt 2>native.err) || st_n=$?
  if [ "$st_w" != 0 ] || [ "$st_n" != 0 ] || ! cmp -s <(sed 's/\r$//' "$work/rep/wine.txt") "$work/rep/native.txt" ||
     [ -s "$work/rep/wine.err" ] || [ -s "$work/rep/native.err" ]; then
    bad "qvtrace report: the zip's under wine (status $st_w) and the .deb's (status $st_n) differ:"
    diff "$work/rep/native.txt" <(sed 's/\r$//' "$work/rep/wine.txt") | head -10 || true
    cat "$work/rep/wine.err" "$work/rep/native.err" | head -5
  else
    echo "package: the zip's qvtrace.exe under wine reports a recorded run as the .deb's qvtrace"
  fi
  [ "$fail" = 0 ] || exit 1
fi

# ---- 6. version resources
images=0
while IFS= read -r img; do
  images=$((images + 1))
  info=$(python3 tools/peversion.py "$img") || { bad "$img has no version resource"; continue; }
  for want in "fixed=$project.0" "FileVersion=$version" "ProductVersion=$version"; do
    grep -qx "$want" <<<"$info" || bad "$(basename "$img"): no $want in its version resource: $(echo $info)"
  done
done < <(find "$work/zip/$ztop" -iname '*.exe' -o -iname '*.dll')
[ "$fail" = 0 ] || exit 1
[ "$images" = 4 ] || bad "$images executables and DLLs in the zip, expected 4"
[ "$fail" = 0 ] || exit 1
echo "package: the version resources of the two exes and the two DLLs say $version"

# ---- 7. lintian and the man page
if ! lintian --fail-on error "$deb" >"$work/lintian" 2>&1; then
  bad "lintian reports errors on the .deb:"
  cat "$work/lintian"
fi
pages=$(cd "$work/root"/usr/share/man && ls man*/*.gz | sed -E 's|^man([0-9])/(.*)\.[0-9]\.gz$|\2 (\1)|')
for page in "$work/root"/usr/share/man/man*/*.gz; do
  man_warn=$( (MANWIDTH=80 man --warnings -l "$page" >/dev/null) 2>&1)
  if [ -n "$man_warn" ]; then
    bad "man -l warns about the man page $(basename "$page"): $man_warn"
  fi
  see=$(zcat "$page" | sed -n '/^\.SH SEE ALSO/,/^\.SH/p' | sed -n 's/^\.BR \([^ ]*\) (\([0-9]\)).*/\1 (\2)/p')
  self=$(basename "$page" .gz)
  while IFS= read -r other; do
    [ "$other" = "${self%.*} (${self##*.})" ] && continue
    grep -qxF "$other" <<<"$see" || bad "the man page $self does not name $other under SEE ALSO"
  done <<<"$pages"
  if zcat "$page" | grep -q '::'; then
    bad "the man page $self names the code: $(zcat "$page" | grep -m1 '::')"
  fi
done
[ "$fail" = 0 ] || exit 1
echo "package: lintian reports no errors, the man pages render without warnings"
