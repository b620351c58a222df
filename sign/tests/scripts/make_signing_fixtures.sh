#!/usr/bin/env bash
# Makes the signing fixtures in the folder given (a build folder): a root
# certificate, a time-stamp authority, signers of purposes 1 (individual)
# and 2 (commercial), PVK key files (strong, weak, none), and the signer's
# certificate in the eight readings of a certificate file.  Keys are made
# afresh on every run and never leave the folder.
set -euo pipefail
export LC_ALL=C
out=${1:?usage: make_signing_fixtures.sh OUTDIR}
mkdir -p "$out"
cd "$out"
[ -f done.stamp ] && exit 0
legacy="-provider legacy -provider default"

cat > ext.cnf <<'CNF'
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[tsa]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
[p1]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
extendedKeyUsage = codeSigning, 1.3.6.1.4.1.311.2.1.21
[p2]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
extendedKeyUsage = codeSigning, 1.3.6.1.4.1.311.2.1.22
CNF

for k in root tsa p1 p2 other; do openssl genrsa -out $k.key 2048 2>/dev/null; done
openssl req -new -x509 -key root.key -subj "/CN=Kipwriter test root" -days 3650 -set_serial 1 \
  -config /dev/null -extensions root -extfile ext.cnf -out root.pem 2>/dev/null || \
openssl req -new -x509 -key root.key -subj "/CN=Kipwriter test root" -days 3650 -set_serial 1 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" -out root.pem
issue() {  # name section serial
  openssl req -new -key $1.key -subj "/CN=Kipwriter test $1/O=Kipwriter" -out $1.csr
  openssl x509 -req -in $1.csr -CA root.pem -CAkey root.key -set_serial $3 -days 3650 \
    -extfile ext.cnf -extensions $2 -out $1.pem 2>/dev/null
}
issue tsa tsa 2
issue p1 p1 3
issue p2 p2 4
issue other p1 5

# Keys as PVK: 128-bit RC4, 40-bit RC4, unencrypted.
for k in p1 p2 other; do
  openssl rsa $legacy -in $k.key -outform PVK -pvk-strong -passout pass:secret -out $k.pvk 2>/dev/null
done
openssl rsa $legacy -in p1.key -outform PVK -pvk-weak -passout pass:secret -out p1_weak.pvk 2>/dev/null
openssl rsa $legacy -in p1.key -outform PVK -pvk-none -out p1_none.pvk 2>/dev/null
openssl rsa -in p1.key -noout -modulus > p1.modulus
# p1's key as OpenSSL writes it: PKCS #8 (plain, PBES2 AES-256 under
# "secret", both PEM and DER) and PKCS #1 (PEM plain and encrypted, DER);
# then files that are no private key (the public key, damaged base64).
openssl pkcs8 -topk8 -nocrypt -in p1.key -out p1_pkcs8.pem
openssl pkcs8 -topk8 -v2 aes256 -in p1.key -passout pass:secret -out p1_pkcs8_aes.pem
openssl pkcs8 -topk8 -in p1.key -passout pass:secret -out p1_pkcs8_enc.pem
openssl pkcs8 -topk8 -nocrypt -in p1.key -outform DER -out p1_pkcs8.der
openssl pkcs8 -topk8 -v2 aes256 -in p1.key -passout pass:secret -outform DER -out p1_pkcs8_aes.der
openssl rsa -in p1.key -traditional -out p1_rsa.pem 2>/dev/null
openssl rsa -in p1.key -traditional -aes256 -passout pass:secret -out p1_rsa_aes.pem 2>/dev/null
openssl rsa -in p1.key -traditional -outform DER -out p1_rsa.der 2>/dev/null
openssl pkey -in p1.key -pubout -out p1_public.pem
{ echo "-----BEGIN PRIVATE KEY-----"; echo "not base64 at all"; echo "-----END PRIVATE KEY-----"; } > p1_damaged.pem

# The signer's certificate in the eight readings.
openssl x509 -in p1.pem -outform DER -out cert.der                  # 1 DER certificate
cp p1.pem cert.pem                                                  # 2 PEM certificate
grep -v -- ----- p1.pem > cert.b64                                  # 3 base64 certificate
iconv -f ASCII -t UTF-16LE cert.b64 > cert.u16                      # 4 UTF-16 base64 certificate
cat root.pem p1.pem tsa.pem > chain.pem
openssl crl2pkcs7 -nocrl -certfile chain.pem -outform DER -out bundle.spc       # 5 DER bundle
{ echo "-----BEGIN CERTIFICATE-----"; openssl base64 -in bundle.spc; echo "-----END CERTIFICATE-----"; } > bundle.pem  # 6
openssl base64 -in bundle.spc -out bundle.b64                       # 7 base64 bundle
iconv -f ASCII -t UTF-16LE bundle.b64 > bundle.u16                  # 8 UTF-16 base64 bundle
# A bundle whose signer is the second certificate, and the commercial signer.
cat root.pem p2.pem > chain2.pem
openssl crl2pkcs7 -nocrl -certfile chain2.pem -outform DER -out bundle_p2.spc
openssl crl2pkcs7 -nocrl -certfile chain.pem -out bundle_pkcs7.pem  # "BEGIN PKCS7": no reading takes it
touch done.stamp
