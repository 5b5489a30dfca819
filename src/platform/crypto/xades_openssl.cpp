/*
 * Adds an enveloped XAdES signature to an XML document and checks such a signature, leaving
 * canonicalisation, digests and signature values to xmlsec1. Signing builds the whole signature
 * element as text with its computed values empty, copies it under the document's root, registers
 * the Id attributes and lets xmlsec1 fill in the gaps. Verification takes the key from the
 * certificate inside the signature, then confirms that the references cover both the document and
 * the signed properties, and that those properties name the same certificate. Both directions must
 * initialise the library first and register Ids before processing.
 */
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <memory>
#include <mutex>

#include "platform/crypto/crypto.h"
#include "platform/crypto/openssl.h"
#include "platform/crypto/xades.h"

namespace quorvex::crypto {

namespace {

// Signer and verifier share these names. The reference type carries no version, unlike the XAdES
// namespace, so one cannot be derived from the other.
constexpr const char* kDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kXades = "http://uri.etsi.org/01903/v1.3.2#";
constexpr const char* kSignedPropertiesType = "http://uri.etsi.org/01903#SignedProperties";

using namespace openssl;
using Doc = std::unique_ptr<xmlDoc, Deleter<xmlDoc, xmlFreeDoc>>;
using Key = std::unique_ptr<xmlSecKey, Deleter<xmlSecKey, xmlSecKeyDestroy>>;
using DSigCtx = std::unique_ptr<xmlSecDSigCtx, Deleter<xmlSecDSigCtx, xmlSecDSigCtxDestroy>>;

// xmlsec1 and its OpenSSL part are set up once for the process; their error lines are not printed
// (every failure here becomes an exception with its own text).
void initialise() {
  // The outcome is kept, so after a failed setup each later call throws too instead of going on
  // with a half-initialised library.
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    xmlSecErrorsDefaultCallbackEnableOutput(0);
    ready = xmlSecInit() >= 0 && xmlSecCheckVersion() == 1 && xmlSecCryptoAppInit(nullptr) >= 0 &&
            xmlSecCryptoInit() >= 0;
  });
  if (!ready) throw CryptoError("xmlsec1 cannot be set up");
}

const xmlChar* x(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

Doc parse(std::string_view xml) {
  // XML_PARSE_NONET keeps the parser from fetching anything over the network. The signer uses this
  // function for its own signature text as well as for the caller's document.
  Doc doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "document.xml", "UTF-8", XML_PARSE_NONET));
  if (!doc || !xmlDocGetRootElement(doc.get())) throw XadesRefused("document", "the document is not XML");
  return doc;
}

std::string dump(xmlDoc* doc) {
  xmlChar* out = nullptr;
  int size = 0;
  // Written without indentation: whitespace added after signing would alter the canonical form and
  // break the digests.
  xmlDocDumpMemoryEnc(doc, &out, &size, "UTF-8");
  std::string text(reinterpret_cast<char*>(out), static_cast<std::size_t>(size));
  xmlFree(out);
  return text;
}

// Needed for the issuer name, which may contain characters that are markup in XML. The single
// quote stays as it is, which is fine for element text.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

Cert readCert(std::string_view der) {
  // d2i_X509 advances the pointer it is given, so it gets a local one.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) throw CryptoError("the certificate does not decode");
  return cert;
}

std::string issuerName(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  // RFC 2253 order puts the most specific part first, as in "CN=Name,O=Firm,C=PL". Clearing the
  // ESC_MSB flag leaves letters outside ASCII as UTF-8 instead of backslash escapes.
  X509_NAME_print_ex(bio.get(), X509_get_issuer_name(cert), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  // The data still belongs to the BIO, so it is copied into the string before the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string serialDecimal(X509* cert) {
  // Serial numbers can be far longer than 64 bits, so the conversion to decimal goes through a
  // BIGNUM: the bytes 01 00 become "256".
  std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serial(
      ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
  char* text = BN_bn2dec(serial.get());
  std::string out = text;
  OPENSSL_free(text);
  return out;
}

std::string text(xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  // A null result gives an empty string. The copy is needed because libxml2 hands the caller a
  // buffer to free.
  std::string out = content ? reinterpret_cast<char*>(content) : "";
  xmlFree(content);
  return out;
}

std::string attribute(xmlNode* node, const char* name) {
  // A missing attribute and an empty one both read as an empty string.
  xmlChar* value = xmlGetProp(node, x(name));
  std::string out = value ? reinterpret_cast<char*>(value) : "";
  xmlFree(value);
  return out;
}

// Registers the Id attributes, so that "#SignedProperties" finds its element.
void addIds(xmlDoc* doc) {
  // Without a DTD an XML parser does not know which attributes are identifiers. The list ends with
  // a null. Only elements already in the tree are registered, so the signer calls this after
  // adding the signature.
  static const xmlChar* ids[] = {x("Id"), nullptr};
  xmlSecAddIDs(doc, xmlDocGetRootElement(doc), ids);
}

}  // namespace

std::string SignXadesEnveloped(std::string_view xml, std::string_view certificateDer,
                               std::string_view privateKeyPem, std::chrono::sys_seconds signingTime) {
  initialise();
  Cert cert = readCert(certificateDer);
  // The method is chosen by the certificate's key, not by the private key passed in: EC gives
  // ecdsa-sha256 and any other kind rsa-sha256.
  const bool ec = EVP_PKEY_get_base_id(X509_get0_pubkey(cert.get())) == EVP_PKEY_EC;
  // The DigestValue of both references and the SignatureValue stay empty for xmlsec1 to fill. The
  // certificate digest is filled in here, because it lies inside SignedProperties, which are
  // themselves digested. The enveloped-signature transform leaves the signature out of the
  // document's digest, which would otherwise depend on itself. Of the inserted values only the
  // issuer is free text, so only it is escaped.
  const std::string signature = fmt::format(
      R"(<ds:Signature xmlns:ds="{ds}" Id="Signature"><ds:SignedInfo>)"
      R"(<ds:CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>)"
      R"(<ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#{method}"/>)"
      R"(<ds:Reference Id="Reference-Document" URI=""><ds:Transforms>)"
      R"(<ds:Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>)"
      R"(<ds:Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></ds:Transforms>)"
      R"(<ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><ds:DigestValue/></ds:Reference>)"
      R"(<ds:Reference Type="{type}" URI="#SignedProperties"><ds:Transforms>)"
      R"(<ds:Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></ds:Transforms>)"
      R"(<ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><ds:DigestValue/></ds:Reference>)"
      R"(</ds:SignedInfo><ds:SignatureValue/>)"
      R"(<ds:KeyInfo><ds:X509Data><ds:X509Certificate>{cert}</ds:X509Certificate></ds:X509Data></ds:KeyInfo>)"
      R"(<ds:Object><xades:QualifyingProperties xmlns:xades="{xades}" Target="#Signature">)"
      R"(<xades:SignedProperties Id="SignedProperties"><xades:SignedSignatureProperties>)"
      R"(<xades:SigningTime>{time}</xades:SigningTime><xades:SigningCertificate><xades:Cert><xades:CertDigest>)"
      R"(<ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><ds:DigestValue>{digest}</ds:DigestValue>)"
      R"(</xades:CertDigest><xades:IssuerSerial><ds:X509IssuerName>{issuer}</ds:X509IssuerName>)"
      R"(<ds:X509SerialNumber>{serial}</ds:X509SerialNumber></xades:IssuerSerial></xades:Cert>)"
      R"(</xades:SigningCertificate></xades:SignedSignatureProperties></xades:SignedProperties>)"
      R"(</xades:QualifyingProperties></ds:Object></ds:Signature>)",
      fmt::arg("ds", kDsig), fmt::arg("method", ec ? "ecdsa-sha256" : "rsa-sha256"),
      fmt::arg("type", kSignedPropertiesType), fmt::arg("cert", Base64(certificateDer)),
      fmt::arg("xades", kXades), fmt::arg("time", fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", signingTime)),
      fmt::arg("digest", Base64(Sha256(certificateDer))), fmt::arg("issuer", escape(issuerName(cert.get()))),
      fmt::arg("serial", serialDecimal(cert.get())));

  Doc doc = parse(xml);
  Doc fragment = parse(signature);
  // The parsed signature belongs to another document, so a deep copy owned by this one is made. It
  // becomes the last child of the root.
  xmlNode* node = xmlDocCopyNode(xmlDocGetRootElement(fragment.get()), doc.get(), 1);
  if (!node || !xmlAddChild(xmlDocGetRootElement(doc.get()), node))
    throw CryptoError("the signature cannot be added");
  addIds(doc.get());

  Key key(xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(privateKeyPem.data()),
                                       static_cast<xmlSecSize>(privateKeyPem.size()), xmlSecKeyDataFormatPem,
                                       nullptr, nullptr, nullptr));
  if (!key) throw CryptoError("the private key cannot be used for signing");
  DSigCtx ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) throw CryptoError("no signing context");
  // The context destroys its signKey, so ownership passes to it here. Until this point the key is
  // still freed by its own handle if creating the context fails.
  ctx->signKey = key.release();
  if (xmlSecDSigCtxSign(ctx.get(), node) < 0) throw CryptoError("the document cannot be signed");
  return dump(doc.get());
}

std::string VerifyXadesEnveloped(std::string_view xml) {
  initialise();
  Doc doc = parse(xml);
  addIds(doc.get());
  xmlNode* root = xmlDocGetRootElement(doc.get());
  xmlNode* signature = xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs);
  if (!signature) throw XadesRefused("missing", "the document has no signature");
  xmlNode* certNode = xmlSecFindNode(signature, xmlSecNodeX509Certificate, xmlSecDSigNs);
  if (!certNode) throw XadesRefused("document", "the signature carries no certificate");
  std::string compact;
  // The certificate's Base64 may be wrapped or indented in the XML, and FromBase64 refuses
  // whitespace.
  for (char c : text(certNode)) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') compact += c;
  }
  std::string der;
  try {
    der = FromBase64(compact);
  } catch (const CryptoError&) {
    throw XadesRefused("document", "the signature's certificate is not Base64");
  }
  Cert cert = readCert(der);
  Bio bio(BIO_new(BIO_s_mem()));
  // The public key goes through PEM because that is the form in which xmlsec1 loads it. Set as
  // signKey below, it makes the check use the key of exactly this certificate, the one whose DER
  // is returned.
  PEM_write_bio_PUBKEY(bio.get(), X509_get0_pubkey(cert.get()));
  char* pem = nullptr;
  const long pemSize = BIO_get_mem_data(bio.get(), &pem);
  Key key(xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(pem),
                                       static_cast<xmlSecSize>(pemSize), xmlSecKeyDataFormatPem, nullptr,
                                       nullptr, nullptr));
  if (!key) throw XadesRefused("document", "the certificate's key cannot be used");

  DSigCtx ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) throw CryptoError("no verification context");
  ctx->signKey = key.release();
  ctx->flags |= XMLSEC_DSIG_FLAGS_STORE_SIGNEDINFO_REFERENCES;
  // A negative result means that processing itself failed. A digest or signature that merely does
  // not match is reported through the status fields, which are read further down.
  if (xmlSecDSigCtxVerify(ctx.get(), signature) < 0) {
    // With every reference's digest right, what failed is the signature value itself: a value of the
    // wrong length or encoding (an ECDSA value in DER instead of R‖S) is refused before it is compared.
    const xmlSecSize checked = xmlSecPtrListGetSize(&ctx->signedInfoReferences);
    // Starting from checked > 0 keeps an empty list of references from counting as all digests
    // right.
    bool digestsRight = checked > 0;
    for (xmlSecSize i = 0; i < checked; ++i) {
      auto* reference =
          static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(&ctx->signedInfoReferences, i));
      digestsRight = digestsRight && reference && reference->status == xmlSecDSigStatusSucceeded;
    }
    if (digestsRight)
      throw XadesRefused(
          "signature", "the signature value is not one for the certificate's key (wrong length or encoding)");
    throw XadesRefused("document", "the signature cannot be checked");
  }

  bool documentSigned = false;
  bool propertiesSigned = false;
  std::string propertiesId;
  const xmlSecSize count = xmlSecPtrListGetSize(&ctx->signedInfoReferences);
  for (xmlSecSize i = 0; i < count; ++i) {
    auto* reference =
        static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(&ctx->signedInfoReferences, i));
    if (!reference) continue;
    // Examined before the overall status, which a wrong digest also spoils, so a changed document
    // is reported as "digest" and not as "signature".
    if (reference->status != xmlSecDSigStatusSucceeded)
      throw XadesRefused("digest", "a signed reference's digest does not match: the document was changed");
    const std::string uri = reference->uri ? reinterpret_cast<const char*>(reference->uri) : "";
    const std::string type = reference->type ? reinterpret_cast<const char*>(reference->type) : "";
    // An empty URI refers to the document that contains the signature.
    if (uri.empty()) documentSigned = true;
    // The length check refuses a bare "#". From "#SignedProperties" the name after the '#' is
    // kept, to be compared with the element's Id below.
    if (type == kSignedPropertiesType && uri.size() > 1 && uri[0] == '#') {
      propertiesSigned = true;
      propertiesId = uri.substr(1);
    }
  }
  if (ctx->status != xmlSecDSigStatusSucceeded)
    throw XadesRefused("signature", "the signature value does not verify with the certificate's key");
  // Both are required: without the first the content would not be covered, and without the second
  // the certificate digest could be changed unnoticed.
  if (!documentSigned || !propertiesSigned)
    throw XadesRefused("document",
                       "the signature covers neither the whole document nor its signed properties");

  // A reference proves something only about the element it points to, so the properties found here
  // must carry the Id that was signed before anything in them is used.
  xmlNode* properties = xmlSecFindNode(signature, x("SignedProperties"), x(kXades));
  if (!properties || attribute(properties, "Id") != propertiesId)
    throw XadesRefused("document", "the signed properties are not the signed reference's");
  // The search is narrowed to CertDigest so that it finds the certificate's digest and no other
  // DigestValue.
  xmlNode* certDigest = xmlSecFindNode(properties, x("CertDigest"), x(kXades));
  xmlNode* digestValue =
      certDigest ? xmlSecFindNode(certDigest, xmlSecNodeDigestValue, xmlSecDSigNs) : nullptr;
  // The digest is compared as text, exactly as Base64 writes it, so whitespace inside the element
  // counts as a difference.
  if (!digestValue || text(digestValue) != Base64(Sha256(der)))
    throw XadesRefused("certificate_digest",
                       "SignedProperties names another certificate than the signing one");
  return der;
}

}  // namespace quorvex::crypto
