#pragma once
// XAdES-BES enveloped signatures over a whole XML document, as KSeF takes them for signing in:
// exclusive canonicalisation, SHA-256 digests, ECDSA-SHA256 (the signature value as R‖S, XML-DSig 1.1)
// or RSA-SHA256, the signing certificate in KeyInfo and its SHA-256 digest in SignedProperties. Made
// and checked by xmlsec1 over libxml2 and OpenSSL on both systems (xades_openssl.cpp).

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex::crypto {

// A signature refused, with the reason: "missing" (no signature), "document" (not XML, or not the
// expected shape), "digest" (a reference's digest differs: the document or its signed properties were
// changed), "signature" (the signature value does not verify), "certificate_digest" (SignedProperties
// names another certificate).
class XadesRefused : public std::runtime_error {
 public:
  XadesRefused(std::string reason, const std::string& what)
      : std::runtime_error(what), reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// The document (UTF-8 XML) with an enveloped XAdES-BES signature appended to its root element, made
// with the PEM private key of the DER certificate (EC P-256 or RSA); signingTime goes into
// SignedProperties. Throws CryptoError when the key or document cannot be used.
std::string SignXadesEnveloped(std::string_view xml, std::string_view certificateDer,
                               std::string_view privateKeyPem, std::chrono::sys_seconds signingTime);

// Checks the enveloped XAdES signature of the document against the certificate in its KeyInfo: each
// reference's digest, the signature value, and the certificate digest of SignedProperties (which must
// be among the signed references). Answers the signing certificate's DER; throws XadesRefused.
std::string VerifyXadesEnveloped(std::string_view xml);

}  // namespace quorvex::crypto
