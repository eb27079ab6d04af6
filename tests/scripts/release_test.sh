#!/usr/bin/env bash
# scripts/release as a maker runs it: from a folder of their own, on the demo manifest
# by a relative path, with a throw-away key in PEM and in PKCS#12 form, signing through a
# stand-in that records its command line (no timestamp server is reachable here). The
# setup program is tiny_pe's small program: bundling and signing do not need the real one.
#   release_test.sh UPDPACK WRITE_TINY_PE
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
updpack=$(realpath "${1:?updpack}")
write_tiny_pe=$(realpath "${2:?write_tiny_pe}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
check() {  # check WHAT COMMAND...: counts a failure, naming WHAT, when COMMAND fails
  local what=$1
  shift
  "$@" || { echo "FAILED: $what"; failures=$((failures + 1)); }
}

mkdir -p "$tmp/keys" "$tmp/maker/work"
cd "$tmp/keys" || exit 1
"$write_tiny_pe" setup.exe || exit 1
# A key protected by a password with blanks, its certificate, and both in one PKCS#12.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes256 -pass 'pass:open sesame 7' \
  -out key.pem 2>/dev/null || exit 1
openssl req -x509 -new -key key.pem -passin 'pass:open sesame 7' -sha256 -days 2 \
  -subj "/CN=Release Test" -out cert.pem || exit 1
openssl pkcs12 -export -inkey key.pem -passin 'pass:open sesame 7' -in cert.pem \
  -passout 'pass:p12 word' -out key.p12 || exit 1
printf 'p12 word\nthe second line is not the password\n' >p12.pass
# The stand-in signer: records its arguments one a line, then signs with osslsigncode
# without the timestamp servers.
cat >signer <<'SIGNER'
#!/usr/bin/env bash
printf '%s\n' "$@" >"$SIGNER_LOG"
args=()
while [ $# -gt 0 ]; do
  case $1 in -t | -ts) shift 2 ;; *) args+=("$1"); shift ;; esac
done
exec osslsigncode "${args[@]}"
SIGNER
chmod +x signer
export UPD_RELEASE_SIGNER=$tmp/keys/signer
programs=(--setup ../../keys/setup.exe --updpack "$updpack" --ca ../../keys/cert.pem)

# Run from a folder of its own; every path relative to it.
cd "$tmp/maker/work" || exit 1
demo=$(realpath --relative-to=. "$repo/demo/manifest.toml")
release() {  # release LOG ARGS...: scripts/release with its output in LOG; its exit code
  local log=$1
  shift
  SIGNER_LOG=$tmp/signer-$log.args "$repo/scripts/release" "${programs[@]}" "$@" >"$tmp/$log.out" 2>&1
}
# The release in DIR verifies: the signature against the test certificate (its
# description shown), and the bundle against its seal.
verifies() {
  local dir=$1 description=$2
  osslsigncode verify -CAfile ../../keys/cert.pem -in "$dir/updsetup.exe" >"$tmp/verify.out" 2>&1 &&
    grep -qxF "	Text description: $description" "$tmp/verify.out" &&
    "$updpack" verify --exe "$dir/updsetup.exe" >/dev/null &&
    "$updpack" verify "$dir/Data.upd" >/dev/null
}
only_the_release() {  # DIR holds updsetup.exe and Data.upd and nothing else
  diff <(find "$1" -mindepth 1 -printf '%f\n' | sort) <(printf 'Data.upd\nupdsetup.exe\n')
}

# PEM, the key's password from the environment, two timestamp servers, -o.
RELEASE_KEY_PASS='open sesame 7' release pem --cert ../../keys/cert.pem --key ../../keys/key.pem \
  --timestamp http://ts.example.test/first --timestamp http://ts.example.test/second -o ../out/first "$demo"
status=$?
check "the PEM release exits 0: $(tail -3 "$tmp/pem.out")" test "$status" -eq 0
check "the PEM release verifies" verifies ../out/first "Demo Writer 2.1 Update 3"
check "the PEM release folder holds the program and its package only" only_the_release ../out/first
timestamp_options() {  # the -ts options of a signer's command line, each with its URL
  grep -x -A1 -e -ts "$1" | grep -vx -e --
}
check "both timestamp servers reach the signer, in order" \
  diff <(timestamp_options "$tmp/signer-pem.args") \
  <(printf '%s\n' -ts http://ts.example.test/first -ts http://ts.example.test/second)
check "the PEM key reaches the signer" grep -qxF ../../keys/key.pem "$tmp/signer-pem.args"
check "no password on the signer's command line" bash -c "! grep -q sesame '$tmp/signer-pem.args'"

# A copy of the demo whose Title does not name the product, PKCS#12 with its password
# in a file, --since the first release, the default output folder.
cp -r "$repo/demo" ../demo-copy
sed -i 's/^Title = .*/Title = "Hotfix 4"/' ../demo-copy/manifest.toml
echo "the copy's own loose bytes" >../demo-copy/loose/Welcome.dwd
release p12 --pkcs12 ../../keys/key.p12 --pass-file ../../keys/p12.pass --since ../out/first/Data.upd \
  ../demo-copy/manifest.toml
status=$?
check "the PKCS#12 release exits 0: $(tail -3 "$tmp/p12.out")" test "$status" -eq 0
check "the PKCS#12 release goes to ./release" only_the_release release
check "the PKCS#12 release verifies, the product before the title" verifies release "Demo Writer Hotfix 4"
check "the loose file comes from the manifest's source" grep -qF "the copy's own loose bytes" release/updsetup.exe
check "no timestamp unless asked" test -z "$(timestamp_options "$tmp/signer-p12.args")"
# --since the same files: only the loose entry stays in the package.
check "--since reaches updpack build" \
  grep -qx '1 entry (1 loose), 0 bytes' <("$updpack" list release/Data.upd)

# Refusals: each names its cause, and the output folder is neither made nor changed.
cp -r ../out/first ../out/before
while IFS='|' read -r what expected dir args; do
  read -ra argv <<<"$args"
  argv=("${argv[@]/#DEMO/$demo}")
  RELEASE_KEY_PASS='wrong' release refused "${argv[@]}" -o "$dir"
  status=$?
  check "$what: exits non-zero" test "$status" -ne 0
  check "$what: names '$expected': $(cat "$tmp/refused.out")" grep -qF -- "$expected" "$tmp/refused.out"
  if [ "$dir" = ../out/first ]; then
    check "$what: the earlier release stays as it was" diff -r ../out/before ../out/first
  else
    check "$what: no output folder" test ! -e "$dir"
  fi
done <<'CASES'
missing manifest|the manifest 'nothere.toml' does not exist|../out/new|--test-cert nothere.toml
missing key|the key '../../keys/nokey.pem' does not exist|../out/new|--cert ../../keys/cert.pem --key ../../keys/nokey.pem DEMO
no key|no signing key|../out/new|DEMO
two keys|give one signing key|../out/new|--test-cert --pkcs12 ../../keys/key.p12 DEMO
certificate without key|--cert needs --key|../out/new|--cert ../../keys/cert.pem DEMO
wrong password, new folder|release:|../out/new|--cert ../../keys/cert.pem --key ../../keys/key.pem DEMO
wrong password over a release|release:|../out/first|--pkcs12 ../../keys/key.p12 DEMO
unknown option|unknown option '--sign'|../out/new|--sign DEMO
CASES

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
