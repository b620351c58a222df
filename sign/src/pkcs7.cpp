/*
 * Reads and writes PKCS #7 signed data and the certificates, algorithm identifiers and signer
 * infos in it. Reading peeks at each header, checks it and then enters, copies or skips the
 * element; a mismatch throws inside, and the public Decode and Parse methods turn that into false.
 * Parts that must keep their exact bytes are copied raw first, and a second decoder over the copy
 * picks out the fields. Writing builds a tree of sequences from references and encodes it twice,
 * once to measure and once to write.
 */
#include "kip/sign/pkcs7.h"

#include <cstring>
#include <optional>

namespace sign {
namespace {

constexpr int32_t kPkcs7ContextConstructed = kFlagContext | kFlagConstructed;  // [n] constructed

// The next element's tag and flags; false when none is left.
bool Peek(ASN1_decoder& d, int32_t* tag, int32_t* flags) { return d.PeekHeader(tag, flags); }

// Looks without consuming anything; at the end of the enclosing element it answers false.
bool NextIs(ASN1_decoder& d, int32_t tag, int32_t flags) {
  int32_t t, f;
  return d.PeekHeader(&t, &f) && t == tag && f == flags;
}

// Only checks the header: the caller still has to enter, read or skip the element.
void Expect(ASN1_decoder& d, int32_t tag, int32_t flags) {
  if (!NextIs(d, tag, flags)) Throw(kErrUnexpected);
}

void ExpectEnd(ASN1_decoder& d) {
  if (d.PeekHeader(nullptr, nullptr)) Throw(kErrUnexpected);
}

// The next element copied whole into `bytes`.
void CopyInto(ASN1_decoder& d, std::vector<uint8_t>& bytes) {
  MemoryStream copy;
  const int32_t n = d.CopyElement(&copy);
  bytes.assign(copy.Data(), copy.Data() + n);
}

// The next element as a raw object holding its bytes.
ObjectRef CopyRaw(ASN1_decoder& d) {
  auto* raw = new ASN1_RawObject(-1, 0);
  // The reference takes ownership before the copying starts, so the object is released if
  // CopyElement throws.
  ObjectRef ref(raw);
  MemoryStream copy;
  const int32_t n = d.CopyElement(&copy);
  // The buffer passes from the stream to the raw object, which owns it from here on.
  raw->SetData(copy.Detach(), n, false);
  return ref;
}

// A decoder over the bytes of a raw object (borrowed: the object must
// outlive it).
class RawReader {
 public:
  explicit RawReader(const ObjectRef& ref) {
    // The cast is unchecked, so the reference must hold a raw object, as those from CopyRaw do.
    const auto* raw = static_cast<const ASN1_RawObject*>(ref.Get());
    in_.Attach(raw->Length(), const_cast<uint8_t*>(raw->Data()), true);
    decoder_.emplace(&in_);  // after Attach: the decoder takes the size it sees
  }
  RawReader(const RawReader&) = delete;
  RawReader& operator=(const RawReader&) = delete;
  BER_decoder& decoder() { return *decoder_; }

 private:
  // The decoder points at this stream, so the stream must be declared first, to be destroyed last;
  // that pointer is also why the class cannot be copied.
  MemoryStream in_;
  std::optional<BER_decoder> decoder_;
};

// Counts what goes through to another stream.
class CountingStream : public OutputStream {
 public:
  explicit CountingStream(OutputStream* inner) : inner_(inner) {}
  void Write(const void* data, int32_t n) override {
    inner_->Write(data, n);
    count_ += n;
  }
  int64_t Count() const { return count_; }

 private:
  OutputStream* inner_;
  int64_t count_ = 0;
};

// Encodes `whole`, checking that the bytes written are the bytes measured.
int32_t EncodeChecked(const ASN1_Object& whole, OutputStream* out) {
  const int32_t measured = whole.Encode(nullptr);
  // Without a stream the call only measures, which lets this object be measured as part of a
  // larger one.
  if (out == nullptr) return measured;
  CountingStream counted(out);
  const int32_t written = whole.Encode(&counted);
  // Compares both the length that Encode reports and the bytes that really reached the stream,
  // since an enclosing length field written from the measurement would be wrong if either
  // differed.
  if (written != measured || counted.Count() != measured) Throw(kErrMeasure);
  return measured;
}

// Runs a reader; false when it throws (Decode operations answer, not throw).
template <typename F>
bool Succeeds(F&& read) {
  // Only Error becomes false; other exceptions, such as a failed allocation, pass through. Fields
  // filled before the throw keep their values.
  try {
    read();
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

// ---- X509_certificate -------------------------------------------------------

bool X509_certificate::Parse(ASN1_decoder& decoder) {
  // Reset first, because the parser sets it only when it finds a key usage it knows.
  purpose = kPurposeNone;
  return Succeeds([&] { ParseOrThrow(decoder); });
}

// Walks the certificate in its fixed order, keeping the serial number, issuer, RSA key and signing
// purpose. The decoder must stand at the outer sequence; after a throw it is left somewhere
// inside.
void X509_certificate::ParseOrThrow(ASN1_decoder& d) {
  int32_t tag, flags;
  Expect(d, kTagSequence, kFlagConstructed);  // Certificate
  d.Enter();
  Expect(d, kTagSequence, kFlagConstructed);  // TBSCertificate
  d.Enter();

  if (!Peek(d, &tag, &flags)) Throw(kErrUnexpected);
  // The version is an optional field wrapped in [0]; a certificate without it is version 1, which
  // is encoded as 0.
  int32_t version = 0;
  if (tag == 0 && flags == kPkcs7ContextConstructed) {
    d.Enter();
    version = d.ReadInt();
    d.Leave();
  }
  Expect(d, kTagInteger, 0);
  // The serial number and the issuer are kept with their tag and length bytes, not just their
  // contents.
  CopyInto(d, serial);
  Expect(d, kTagSequence, kFlagConstructed);  // signature algorithm
  d.Skip();
  Expect(d, kTagSequence, kFlagConstructed);
  CopyInto(d, issuer);
  Expect(d, kTagSequence, kFlagConstructed);  // validity
  d.Skip();
  Expect(d, kTagSequence, kFlagConstructed);  // subject
  d.Skip();

  Expect(d, kTagSequence, kFlagConstructed);  // subject public key info
  d.Enter();
  Expect(d, kTagSequence, kFlagConstructed);
  d.Enter();
  Expect(d, kTagOid, 0);
  d.ReadOid(keyAlgorithm);
  // A certificate with any other kind of key is refused as a whole, so Parse returns false for it.
  if (keyAlgorithm.IsNot(kOidRsaEncryption) && keyAlgorithm.IsNot(kOidRsaX500)) Throw(kErrUnexpected);
  d.Leave();
  Expect(d, kTagBitString, 0);
  // The first call gives the number of bits and the second reads them. A key of 2160 bits needs
  // (2160 + 7) / 8 = 270 bytes; the sum is done in 64 bits so that adding 7 cannot overflow.
  const int32_t bits = d.ReadBits(nullptr, 0);
  std::vector<uint8_t> key(static_cast<size_t>((static_cast<int64_t>(bits) + 7) / 8));
  d.ReadBits(key.data(), static_cast<int32_t>(key.size()));
  {
    MemoryStream keyStream;
    // The inner decoder sees whole bytes only, so the division rounds down here. The key vector is
    // borrowed and outlives the stream.
    keyStream.Attach(bits / 8, key.data(), true);
    BER_decoder k(&keyStream);
    Expect(k, kTagSequence, kFlagConstructed);  // RSAPublicKey
    k.Enter();
    Expect(k, kTagInteger, 0);
    // Called without a buffer, ReadBigInt gives the size and leaves the number in place for the
    // second call.
    modulus.resize(static_cast<size_t>(k.ReadBigInt(nullptr, 0)));
    k.ReadBigInt(modulus.data(), static_cast<int32_t>(modulus.size()));
    Expect(k, kTagInteger, 0);
    exponent.resize(static_cast<size_t>(k.ReadBigInt(nullptr, 0)));
    k.ReadBigInt(exponent.data(), static_cast<int32_t>(exponent.size()));
    ExpectEnd(k);
  }
  d.Leave();  // subject public key info

  // Extensions exist only from version 3 on, which is encoded as 2.
  if (version > 1) {
    bool found = false;
    while (Peek(d, &tag, &flags)) {
      if (tag == 3 && flags == kPkcs7ContextConstructed) {
        found = true;
        break;
      }
      // Passes over the optional unique identifiers that may come before the extensions in [3].
      d.Skip();
    }
    if (found) {
      d.Enter();
      Expect(d, kTagSequence, kFlagConstructed);
      d.Enter();
      while (Peek(d, &tag, &flags)) {
        Expect(d, kTagSequence, kFlagConstructed);  // Extension
        d.Enter();
        ASN1_Oid id;
        Expect(d, kTagOid, 0);
        d.ReadOid(id);
        // The flag is left out when false, so it may or may not be there; its value is not used.
        if (NextIs(d, kTagBoolean, 0)) d.Skip();  // critical
        if (id.Is(kOidExtKeyUsage)) {
          const int32_t n = d.ReadOctets(nullptr, 0);
          MemoryStream value;
          value.Allocate(n, nullptr);
          d.ReadOctets(const_cast<uint8_t*>(value.Data()), n);
          BER_decoder v(&value);
          X509_ExtKeyUsage usage;
          // A key usage that cannot be decoded is ignored, and the certificate is still accepted.
          if (usage.Decode(v)) {
            bool individual = false, commercial = false;
            for (const ASN1_Oid& oid : usage.purposes) {
              commercial = commercial || oid.Is(kOidCommercialCodeSigning);
              individual = individual || oid.Is(kOidIndividualCodeSigning);
            }
            // If both purposes are listed, commercial wins.
            if (commercial) {
              purpose = kPurposeCommercial;
            } else if (individual) {
              purpose = kPurposeIndividual;
            }
          }
        }
        d.Leave();  // Extension
      }
      d.Leave();
      d.Leave();
    }
  }
  d.Leave();  // TBSCertificate
  Expect(d, kTagSequence, kFlagConstructed);  // signature algorithm
  d.Skip();
  if (!Peek(d, &tag, &flags) || tag != kTagBitString) Throw(kErrUnexpected);
  d.Skip();
  d.Leave();  // Certificate
}

// Appends to the list without clearing it, so decode into a new object. After a failure the list
// may hold some entries, the last perhaps not filled.
bool X509_ExtKeyUsage::Decode(ASN1_decoder& d) {
  try {
    Expect(d, kTagSequence, kFlagConstructed);
    d.Enter();
    while (d.PeekHeader(nullptr, nullptr)) {
      Expect(d, kTagOid, 0);
      d.ReadOid(*purposes.Append());
    }
    d.Leave();
    return true;
  } catch (const Error&) {
    return false;
  }
}

// ---- PKCS7_certificate ------------------------------------------------------

int32_t PKCS7_certificate::Encode(OutputStream* out) const {
  // Writes the bytes kept by Decode instead of building them from the parsed fields, so a
  // signature over them still matches. Without those bytes it throws.
  if (!raw) Throw(kErrUnexpected);
  return raw->Encode(out);
}

// Accepts a plain certificate or an extended one in [0]. The element is copied before it is
// parsed, so a certificate with bad contents still leaves the caller's decoder just after it. On
// false, raw and certificate may already be set and must not be used.
bool PKCS7_certificate::Decode(ASN1_decoder& decoder) {
  try {
    int32_t tag, flags;
    if (!decoder.PeekHeader(&tag, &flags)) return false;
    const bool plain = tag == kTagSequence && flags == kFlagConstructed;
    const bool extended = tag == 0 && flags == kPkcs7ContextConstructed;
    if (!plain && !extended) {
      decoder.Skip();
      return false;
    }
    raw = CopyRaw(decoder);
    RawReader reader(raw);
    BER_decoder& d = reader.decoder();
    if (extended) {
      // The certificate lies three levels down: inside [0], the element in it, and a sequence that
      // begins with the version number 0.
      d.Enter();
      d.Enter();
      Expect(d, kTagSequence, kFlagConstructed);
      d.Enter();
      if (d.ReadInt() != 0) Throw(kErrVersion);
      Expect(d, kTagSequence, kFlagConstructed);
    }
    certificate.Reset(new X509_certificate);
    return certificate->Parse(d);
  } catch (const Error&) {
    return false;
  }
}

// ---- PKCS7_ContentInfo ------------------------------------------------------

void PKCS7_ContentInfo::SetContent(void* data, int32_t length, bool borrowed) {
  // The header is saved and put back around SetData, so new content keeps the tag and flags set
  // earlier. Borrowed data must stay alive as long as this object uses it.
  const int32_t tag = content_.Tag(), flags = content_.Flags();
  content_.SetData(data, length, borrowed);
  content_.SetHeader(tag, flags);
  absent_ = false;
}

// The absent mark is left alone, so content that was present is still written with its [0]
// wrapper.
void PKCS7_ContentInfo::ClearContent() { content_.SetData(nullptr, 0, true); }

int32_t PKCS7_ContentInfo::Encode(OutputStream* out) const {
  ASN1_Sequence wrapper(0, kPkcs7ContextConstructed);
  wrapper.Add(Borrow(content_));
  ASN1_Sequence whole;
  whole.Add(Borrow(contentType));
  if (!absent_) whole.Add(Borrow(wrapper));
  return EncodeChecked(whole, out);
}

bool PKCS7_ContentInfo::Decode(ASN1_decoder& d) {
  try {
    Expect(d, kTagSequence, kFlagConstructed);
    d.Enter();
    Expect(d, kTagOid, 0);
    d.ReadOid(contentType);
    absent_ = false;
    if (d.PeekHeader(nullptr, nullptr)) {
      Expect(d, 0, kPkcs7ContextConstructed);
      d.Enter();
      MemoryStream copy;
      const int32_t n = d.CopyElement(&copy);
      content_.SetData(copy.Detach(), n, false);
      // The copied bytes include their own header, so the object is given the tag -1 in place of a
      // real one.
      content_.SetHeader(-1, 0);
      // The wrapper must hold exactly one element.
      ExpectEnd(d);
      d.Leave();
    } else {
      content_.SetData(nullptr, 0, false);
      // Sets up an empty octet string, so that a later SetContent, which keeps the header, turns
      // its bytes into one.
      content_.SetHeader(kTagOctetString, 0);
      absent_ = true;
    }
    d.Leave();
    return true;
  } catch (const Error&) {
    return false;
  }
}

// ---- PKCS7_AlgorithmId ------------------------------------------------------

PKCS7_AlgorithmId::PKCS7_AlgorithmId(const char* oid) {
  // Static because the parameters borrow these bytes, the DER form of NULL, and the object may
  // outlive the constructor by far.
  static const uint8_t kNullParameters[2] = {0x05, 0x00};
  if (oid != nullptr) algorithm.SetFromText(oid);
  parameters.SetData(const_cast<uint8_t*>(kNullParameters), 2, true);
}

int32_t PKCS7_AlgorithmId::Encode(OutputStream* out) const {
  ASN1_Sequence whole;
  whole.Add(Borrow(algorithm));
  whole.Add(Borrow(parameters));
  return whole.Encode(out);
}

// ---- PKCS7_EncodedSignerInfo ------------------------------------------------

int32_t PKCS7_EncodedSignerInfo::Encode(OutputStream* out) const {
  ASN1_Sequence whole;
  // This is the order the format requires. Parts that are not set are left out, which is normal
  // only for the two attribute sets.
  for (const ObjectRef* part : {&version, &issuerAndSerial, &digestAlgorithm, &authenticatedAttributes,
                                &digestEncryptionAlgorithm, &encryptedDigest, &unauthenticatedAttributes}) {
    if (*part) whole.Add(*part);
  }
  return whole.Encode(out);
}

bool PKCS7_EncodedSignerInfo::Decode(ASN1_decoder& decoder) {
  return Succeeds([&] { DecodeOrThrow(decoder); });
}

void PKCS7_EncodedSignerInfo::DecodeOrThrow(ASN1_decoder& d) {
  Expect(d, kTagSequence, kFlagConstructed);
  d.Enter();
  Expect(d, kTagInteger, 0);
  version = CopyRaw(d);
  Expect(d, kTagSequence, kFlagConstructed);
  issuerAndSerial = CopyRaw(d);
  if (!NextIs(d, kTagSequence, kFlagConstructed)) Throw(kErrGeneric);
  digestAlgorithm = CopyRaw(d);
  {
    // Reads from the copy, as the main decoder has already moved past this element.
    RawReader reader(digestAlgorithm);
    BER_decoder& a = reader.decoder();
    Expect(a, kTagSequence, kFlagConstructed);
    a.Enter();
    ASN1_Oid id;
    Expect(a, kTagOid, 0);
    a.ReadOid(id);
    if (id.Is(kOidMd5)) {
      digestKind = kDigestMd5;
    } else if (id.Is(kOidSha1)) {
      digestKind = kDigestSha1;
    } else {
      Throw(kErrDigestKind);
    }
  }
  // Optional parts are reset first, so a value from an earlier decode cannot remain.
  authenticatedAttributes.Reset();
  if (NextIs(d, 0, kPkcs7ContextConstructed)) authenticatedAttributes = CopyRaw(d);
  Expect(d, kTagSequence, kFlagConstructed);
  digestEncryptionAlgorithm = CopyRaw(d);
  Expect(d, kTagOctetString, 0);
  encryptedDigest = CopyRaw(d);
  unauthenticatedAttributes.Reset();
  if (NextIs(d, 1, kPkcs7ContextConstructed)) unauthenticatedAttributes = CopyRaw(d);
  ExpectEnd(d);
  d.Leave();
}

// ---- PKCS7_SignedData -------------------------------------------------------

int32_t PKCS7_SignedData::Encode(OutputStream* out) const {
  if (!contentInfo) Throw(kErrUnexpected);
  // The digest set is worked out from the signers, each kind once: three SHA-1 signers give a
  // single entry. A signer of another class adds nothing here but is still written below.
  bool md5 = false, sha1 = false;
  for (const ObjectRef& signer : signerInfos) {
    const auto* info = dynamic_cast<const PKCS7_SignerInfoBase*>(signer.Get());
    if (info == nullptr) continue;
    md5 = md5 || info->DigestKind() == kDigestMd5;
    sha1 = sha1 || info->DigestKind() == kDigestSha1;
  }
  const PKCS7_AlgorithmId md5Id(kOidMd5), sha1Id(kOidSha1);
  ASN1_Sequence digests(kTagSet, kFlagConstructed);
  if (md5) digests.Add(Borrow(md5Id));
  if (sha1) digests.Add(Borrow(sha1Id));

  struct Version : ASN1_Object {
    int32_t Encode(OutputStream* o) const override { return DerWriteInt(o, 1); }
  } version;
  // These sequences are only borrowed by the tree built below, so they must live until
  // EncodeChecked returns.
  ASN1_Sequence certs(0, kPkcs7ContextConstructed), revoked(1, kPkcs7ContextConstructed), signers(kTagSet, kFlagConstructed);
  for (const ObjectRef& c : certificates) certs.Add(c);
  for (const ObjectRef& c : crls) revoked.Add(c);
  for (const ObjectRef& s : signerInfos) signers.Add(s);

  ASN1_Sequence body;
  body.Add(Borrow(version));
  body.Add(Borrow(digests));
  body.Add(contentInfo);
  // Empty certificate and CRL sets are left out as optional, while the signer set is written even
  // when empty.
  if (!certificates.Empty()) body.Add(Borrow(certs));
  if (!crls.Empty()) body.Add(Borrow(revoked));
  body.Add(Borrow(signers));
  ASN1_Sequence wrapper(0, kPkcs7ContextConstructed);
  wrapper.Add(Borrow(body));
  ASN1_Sequence whole;
  whole.Add(Borrow(contentType));
  whole.Add(Borrow(wrapper));
  return EncodeChecked(whole, out);
}

bool PKCS7_SignedData::Decode(ASN1_decoder& decoder) {
  // Everything is cleared first, so nothing from an earlier decode remains. After a failure the
  // lists may still hold what was read before it.
  contentType = ASN1_Oid();
  contentInfo.Reset();
  certificates.Clear();
  crls.Clear();
  signerInfos.Clear();
  return Succeeds([&] { DecodeOrThrow(decoder); });
}

void PKCS7_SignedData::DecodeOrThrow(ASN1_decoder& d) {
  int32_t tag, flags;
  Expect(d, kTagSequence, kFlagConstructed);
  d.Enter();
  Expect(d, kTagOid, 0);
  d.ReadOid(contentType);
  if (contentType.IsNot(kOidSignedData)) Throw(kErrContentType);
  Expect(d, 0, kPkcs7ContextConstructed);
  d.Enter();
  Expect(d, kTagSequence, kFlagConstructed);
  d.Enter();
  Expect(d, kTagInteger, 0);
  if (d.ReadInt() != 1) Throw(kErrVersion);
  Expect(d, kTagSet, kFlagConstructed);  // digest algorithms: rebuilt from the signers
  d.Skip();
  Expect(d, kTagSequence, kFlagConstructed);
  auto* info = new PKCS7_ContentInfo;
  contentInfo.Reset(info);
  // The nested Decode answers with false, which is turned back into a throw to stop the whole
  // reading.
  if (!info->Decode(d)) Throw(kErrContentInfo);

  // Certificates [0] and CRLs [1] are both optional: the signer infos are
  // read whether or not they are there.
  if (!Peek(d, &tag, &flags)) Throw(kErrUnexpected);
  if (tag == 0 && flags == kPkcs7ContextConstructed) {
    d.Enter();
    while (Peek(d, &tag, &flags)) {
      if ((tag == kTagSequence && flags == kFlagConstructed) || (tag == 0 && flags == kPkcs7ContextConstructed)) {
        // Each certificate is decoded from its own copy, as the signer infos
        // are: one that is malformed is passed over with the set's decoder
        // just after it.  A copy that fails leaves this decoder mid-element
        // and ends the decoding (going on from there would read the same
        // header again and again).
        const ObjectRef bytes = CopyRaw(d);
        RawReader reader(bytes);
        auto* cert = new PKCS7_certificate;
        ObjectRef ref(cert);
        // The certificate holds its own copy of its bytes, so the local one can go at the end of
        // each turn; if decoding fails, ref releases the object.
        if (cert->Decode(reader.decoder())) *certificates.Append() = ref;
      } else {
        d.Skip();
      }
    }
    d.Leave();
    // The loop has overwritten tag and flags, so the next header must be read again before it is
    // tested for [1].
    if (!Peek(d, &tag, &flags)) Throw(kErrUnexpected);
  }
  if (tag == 1 && flags == kPkcs7ContextConstructed) {  // CRLs, kept as read
    d.Enter();
    while (d.PeekHeader(nullptr, nullptr)) *crls.Append() = CopyRaw(d);
    d.Leave();
    if (!Peek(d, &tag, &flags)) Throw(kErrUnexpected);
  }
  Expect(d, kTagSet, kFlagConstructed);
  d.Enter();
  while (Peek(d, &tag, &flags)) {
    if (tag == kTagSequence && flags == kFlagConstructed) {
      // Each signer info is decoded from its own copy, so that one that
      // fails leaves the decoder after it and the others are still read.
      const ObjectRef bytes = CopyRaw(d);
      RawReader reader(bytes);
      auto* signer = new PKCS7_EncodedSignerInfo;
      ObjectRef ref(signer);
      // A signer with a digest other than MD5 or SHA-1 fails here and is left out, so the list can
      // be empty although the decoding succeeds.
      if (signer->Decode(reader.decoder())) *signerInfos.Append() = ref;
    } else {
      d.Skip();
    }
  }
  // Four levels were entered: the outer sequence, [0], the signed-data sequence and the signer
  // set.
  d.Leave();
  d.Leave();
  d.Leave();
  d.Leave();
}

}  // namespace sign
