#!/usr/bin/env bash
# Makes the certificate, bundle and signed-data fixtures of the signing
# library's tests with the openssl command (OpenSSL 3) and iconv.  Run it
# from this folder; the outputs are committed beside it.
set -euo pipefail
export LC_ALL=C
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Keys (thrown away afterwards): RSA for the certificates that sign, EC for
# one that must be refused.
openssl genrsa -out "$tmp/signer.key" 2048 2>/dev/null
openssl genrsa -out "$tmp/other.key" 1024 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -out "$tmp/ec.key"

cat > "$tmp/ext.cnf" <<'CNF'
[cs21]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
extendedKeyUsage = 1.3.6.1.4.1.311.2.1.21
[cs2122]
extendedKeyUsage = critical, 1.3.6.1.4.1.311.2.1.21, 1.3.6.1.4.1.311.2.1.22
[plain]
subjectKeyIdentifier = hash
CNF

self_signed() {  # name key section
  openssl req -new -key "$2" -subj "/CN=Kipwriter test $1/O=Kipwriter" -out "$tmp/$1.csr"
  if [ -n "$3" ]; then
    openssl x509 -req -in "$tmp/$1.csr" -key "$2" -days 7300 -set_serial "$4" \
      -extfile "$tmp/ext.cnf" -extensions "$3" -outform DER -out "$1.der" 2>/dev/null
  else
    openssl x509 -req -in "$tmp/$1.csr" -key "$2" -days 7300 -set_serial "$4" \
      -outform DER -out "$1.der" 2>/dev/null
  fi
}
self_signed cert_cs21 "$tmp/signer.key" cs21 4660
self_signed cert_cs2122 "$tmp/other.key" cs2122 0x00ABCDEF0123456789
self_signed cert_v1 "$tmp/other.key" "" 7
self_signed cert_plain "$tmp/signer.key" plain 99
self_signed cert_ec "$tmp/ec.key" plain 5

# One certificate in each text form: PEM, bare base64, UTF-16LE base64
# without and with a byte-order mark.
for c in cert_cs21 cert_cs2122 cert_v1; do
  openssl x509 -inform DER -in "$c.der" -outform PEM -out "$c.pem"
  grep -v -- '-----' "$c.pem" > "$c.b64"
  iconv -f ASCII -t UTF-16LE "$c.b64" > "$c.u16"
  { printf '\xff\xfe'; cat "$c.u16"; } > "$c.u16bom"
done

# A bundle of three certificates, in this order.
cat cert_cs2122.pem cert_cs21.pem cert_v1.pem > "$tmp/chain.pem"
openssl crl2pkcs7 -nocrl -certfile "$tmp/chain.pem" -outform DER -out bundle.p7b
openssl base64 -in bundle.p7b -out bundle.b64
iconv -f ASCII -t UTF-16LE bundle.b64 > bundle.u16

# Signed data over a small content.
printf 'Kipwriter signed content\n' > "$tmp/content.txt"
sign() {  # output md extra-options...
  local out=$1 md=$2
  shift 2
  openssl smime -sign -binary -nodetach -md "$md" -in "$tmp/content.txt" -signer cert_cs21.pem \
    -inkey "$tmp/signer.key" -certfile cert_v1.pem -outform DER -out "$out" "$@"
}
sign signed_sha1.p7 sha1
sign signed_sha1_noattr.p7 sha1 -noattr
sign signed_md5.p7 md5
sign signed_stream.p7 sha1 -stream
sign signed_sha256.p7 sha256
# Without any certificate: no [0] element after the content.
openssl smime -sign -binary -nodetach -md sha1 -in "$tmp/content.txt" -signer cert_cs21.pem \
  -inkey "$tmp/signer.key" -nocerts -outform DER -out signed_nocerts.p7
