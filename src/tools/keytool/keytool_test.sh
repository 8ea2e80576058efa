#!/usr/bin/env bash
# Creates a key-material file from PEM and DER keys with the key tool, shows
# it, and checks the refusals. Usage: keytool_test.sh path/to/varnok64-keytool
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

openssl genrsa -out client.pem 1024 2>/dev/null
openssl genrsa -out server.pem 1024 2>/dev/null
openssl rsa -in server.pem -pubout -outform DER -out server.der 2>/dev/null
openssl genrsa -out big.pem 2048 2>/dev/null
printf '# bank pages\nhttps://ATM.bank.example/\n\nhttps://web.bank.example\n' > allow.txt

fail() { echo "FAIL: $*"; exit 1; }

"$tool" create --out keys.bin --client-key client.pem --server-key server.der \
  --allow-file allow.txt --allow https://m.bank.example/ >/dev/null || fail "create"
[ "$(stat -c %a keys.bin)" = 600 ] || fail "mode"
show=$("$tool" show keys.bin --client-public-pem)
grep -q "client key pair: RSA 1024 bits, public exponent 010001" <<<"$show" || fail "client line: $show"
grep -q "^  https://atm.bank.example/$" <<<"$show" || fail "lower-cased entry: $show"
grep -q "^  https://m.bank.example/$" <<<"$show" || fail "entry from --allow"
grep -q "host allow list: 3 entries" <<<"$show" || fail "entry count"

# The printed client public key is the client's, and no private part shows.
openssl rsa -in client.pem -pubout 2>/dev/null > expected.pub
sed -n '/BEGIN PUBLIC KEY/,/END PUBLIC KEY/p' <<<"$show" | cmp -s - expected.pub || fail "public PEM"
grep -qi "private" <<<"$show" && fail "private text shown"
d=$(openssl rsa -in client.pem -text -noout 2>/dev/null | sed -n '/privateExponent/,/prime1/p' | sed -n 2p | tr -d ' :')
grep -qi "$d" <<<"$(tr -d ':' <<<"$show")" && fail "private exponent shown"

# Refusals: existing file, a 2048-bit key, a public key as client key, unsafe mode, garbage.
"$tool" create --out keys.bin --client-key client.pem --server-key server.der 2>/dev/null && fail "overwrite"
"$tool" create --out big.bin --client-key big.pem --server-key server.der 2>/dev/null && fail "2048 bits"
"$tool" create --out pub.bin --client-key server.der --server-key server.der 2>/dev/null && fail "public client"
chmod 0666 keys.bin
"$tool" show keys.bin >/dev/null 2>&1 && fail "group/other-writable file shown"
head -c 100 /dev/urandom > junk.bin
"$tool" show junk.bin >/dev/null 2>&1 && fail "junk"
echo "keytool: all checks passed"
