// The cryptography over Windows' own libraries: CNG (bcrypt, ncrypt) for the primitives and the
// certificate functions of crypt32 for DER, PEM and Base64.
#include <windows.h>
// Windows' headers after windows.h.
#include <bcrypt.h>
#include <ncrypt.h>
#include <wincrypt.h>

#include <memory>
#include <vector>

#include "platform/crypto/crypto.h"

namespace quorvex::crypto {
namespace {

// NTSTATUS errors and warnings are negative, so success and informational codes both pass. The
// NCrypt calls further down do not go through here: they return another status type and are
// compared with ERROR_SUCCESS.
bool ok(NTSTATUS status) { return status >= 0; }

// CNG declares even its input buffers as PUCHAR, hence the const_cast. The same helper serves for
// output: a std::string passed here converts to a view of its own buffer, so the call writes
// straight into that string, which must already have its full size.
PUCHAR bytes(std::string_view s) { return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data())); }

// An algorithm provider of CNG, closed on destruction.
class Algorithm {
 public:
  // A throw from the constructor skips the destructor, so the handle of a failed open is never
  // closed.
  explicit Algorithm(LPCWSTR name) {
    if (!ok(BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0)))
      throw CryptoError("CNG has no algorithm");
  }
  ~Algorithm() { BCryptCloseAlgorithmProvider(handle_, 0); }
  // Two copies would close the same handle twice.
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// A BCRYPT_KEY_HANDLE is a plain void pointer, which is why the unique_ptr is over void. Where a
// key and its Algorithm are locals of one function, the key is declared later and so is destroyed
// before the provider closes.
struct KeyCloser {
  void operator()(void* key) const { BCryptDestroyKey(static_cast<BCRYPT_KEY_HANDLE>(key)); }
};
using Key = std::unique_ptr<void, KeyCloser>;

struct CertCloser {
  void operator()(const CERT_CONTEXT* cert) const { CertFreeCertificateContext(cert); }
};
using Cert = std::unique_ptr<const CERT_CONTEXT, CertCloser>;

// Frees what crypt32 allocates with LocalAlloc, as CryptEncodeObjectEx does under
// CRYPT_ENCODE_ALLOC_FLAG.
struct LocalCloser {
  void operator()(void* p) const { LocalFree(p); }
};

Cert readCertificate(std::string_view der) {
  // The context keeps its own copy of the DER bytes, and pCertInfo points into the context.
  // Callers must therefore hold the Cert for as long as they use the key information inside it.
  Cert cert(CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                         static_cast<DWORD>(der.size())));
  if (!cert) throw CryptoError("the certificate does not decode");
  return cert;
}

// An encoding by crypt32 of a structure, into bytes.
std::string encode(LPCSTR type, const void* value, const char* what) {
  BYTE* out = nullptr;
  DWORD size = 0;
  // With the allocation flag crypt32 treats the output argument as the address of a pointer, so it
  // gets &out rather than a buffer. One call is enough, since no size has to be asked for first.
  if (!CryptEncodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type, value, CRYPT_ENCODE_ALLOC_FLAG,
                           nullptr, &out, &size)) {
    throw CryptoError(what);
  }
  // Taken over before the copy, so the block is freed even if building the string throws.
  std::unique_ptr<void, LocalCloser> owned(out);
  return std::string(reinterpret_cast<char*>(out), size);
}

// A decoding by crypt32 of DER bytes into the structure of type.
std::vector<BYTE> decode(LPCSTR type, std::string_view der, const char* what) {
  // Two passes: the first, with a null buffer, only reports the size, and the second decodes into
  // a buffer of that size.
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type,
                           reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()), 0,
                           nullptr, nullptr, &size)) {
    throw CryptoError(what);
  }
  // The decoded structure comes first in this buffer, and its pointers lead to data further on in
  // the same buffer. Callers cast data() to the structure and must keep the vector alive while
  // they follow those pointers. Returning it moves the storage without changing its address.
  std::vector<BYTE> out(size);
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type,
                           reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()), 0,
                           nullptr, out.data(), &size)) {
    throw CryptoError(what);
  }
  // The second pass may need less than the first announced. Shrinking does not reallocate, so the
  // inner pointers stay valid.
  out.resize(size);
  return out;
}

std::string aes(std::string_view key, std::string_view iv, std::string_view in, bool encrypt) {
  // CNG would also take a 16- or 24-byte key and quietly run AES-128 or AES-192, so the length is
  // fixed here.
  if (key.size() != 32 || iv.size() != 16)
    throw CryptoError("AES-256-CBC needs a 32-byte key and a 16-byte IV");
  Algorithm algorithm(BCRYPT_AES_ALGORITHM);
  BCRYPT_KEY_HANDLE raw = nullptr;
  // The chaining mode is set on the provider before the key is generated, because the key takes
  // its mode from there. The size given includes the terminating null of the mode's name.
  if (!ok(BCryptSetProperty(algorithm.get(), BCRYPT_CHAINING_MODE,
                            reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                            sizeof(BCRYPT_CHAIN_MODE_CBC), 0)) ||
      !ok(BCryptGenerateSymmetricKey(algorithm.get(), &raw, nullptr, 0, bytes(key),
                                     static_cast<ULONG>(key.size()), 0))) {
    throw CryptoError("AES-256-CBC cannot be set up");
  }
  Key handle(raw);
  // Working on a copy leaves the caller's IV unchanged.
  std::string chain(iv);  // CNG updates the IV in place
  // Block padding adds 1 to 16 bytes: 5 bytes of input become 16, and 16 become 32. Sixteen spare
  // bytes are thus enough for encryption, and decryption yields less than it is given. The real
  // length comes back in written.
  std::string out(in.size() + 16, '\0');
  ULONG written = 0;
  NTSTATUS status =
      encrypt ? BCryptEncrypt(raw, bytes(in), static_cast<ULONG>(in.size()), nullptr, bytes(chain), 16,
                              bytes(out), static_cast<ULONG>(out.size()), &written, BCRYPT_BLOCK_PADDING)
              : BCryptDecrypt(raw, bytes(in), static_cast<ULONG>(in.size()), nullptr, bytes(chain), 16,
                              bytes(out), static_cast<ULONG>(out.size()), &written, BCRYPT_BLOCK_PADDING);
  if (!ok(status)) {
    throw CryptoError(encrypt ? "AES-256-CBC encryption failed"
                              : "AES-256-CBC decryption failed (bad padding)");
  }
  out.resize(written);
  return out;
}

// The DER bytes of the PEM block of the given label.
std::string fromPem(std::string_view pem, std::string_view label) {
  // The label follows "BEGIN " directly, so asking for "PRIVATE KEY" does not match a block headed
  // "RSA PRIVATE KEY". RsaOaepDecrypt relies on this to tell the two formats apart.
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  const auto from = pem.find(begin);
  const auto to = pem.find(end);
  // A missing marker, or an end before the beginning, gives an empty string rather than an
  // exception, so a caller can go on to try another label.
  if (from == std::string_view::npos || to == std::string_view::npos || to < from) return {};
  std::string body;
  for (char c : pem.substr(from + begin.size(), to - from - begin.size())) {
    // FromBase64 refuses line breaks and spaces, so the wrapping of the PEM lines is removed
    // first.
    if (c != '\r' && c != '\n' && c != ' ') body.push_back(c);
  }
  try {
    return FromBase64(body);
  } catch (const CryptoError&) {
    return {};
  }
}

std::string toPem(std::string_view der, std::string_view label) {
  std::string base64 = Base64(der);
  std::string pem = "-----BEGIN " + std::string(label) + "-----\n";
  // Lines of 64 characters: 100 characters of Base64 give one line of 64 and one of 36, as substr
  // stops at the end of the text.
  for (std::size_t at = 0; at < base64.size(); at += 64) pem += base64.substr(at, 64) + "\n";
  return pem + "-----END " + std::string(label) + "-----\n";
}

// The null label with length 0 means the empty OAEP label. Encryption and decryption both take
// their padding from here, since they must agree on hash and label.
BCRYPT_OAEP_PADDING_INFO oaepSha256() { return {BCRYPT_SHA256_ALGORITHM, nullptr, 0}; }

}  // namespace

std::string Sha256(std::string_view data) {
  Algorithm algorithm(BCRYPT_SHA256_ALGORITHM);
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::string digest(32, '\0');
  // The chain stops at the first failure. The hash object is then destroyed on either outcome
  // before the throw, while the provider is still open.
  bool done = ok(BCryptCreateHash(algorithm.get(), &hash, nullptr, 0, nullptr, 0, 0)) &&
              ok(BCryptHashData(hash, bytes(data), static_cast<ULONG>(data.size()), 0)) &&
              ok(BCryptFinishHash(hash, bytes(digest), 32, 0));
  if (hash) BCryptDestroyHash(hash);
  if (!done) throw CryptoError("SHA-256 failed");
  return digest;
}

std::string Base64(std::string_view data) {
  if (data.empty()) return {};
  DWORD size = 0;
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  // Asked with a null buffer, the function counts the terminating null as well: one byte of data
  // encodes to 4 characters and reports 5. The writing call then sets size to the length without
  // it.
  if (!CryptBinaryToStringA(reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()),
                            flags, nullptr, &size)) {
    throw CryptoError("Base64 failed");
  }
  std::string out(size, '\0');
  if (!CryptBinaryToStringA(reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()),
                            flags, out.data(), &size)) {
    throw CryptoError("Base64 failed");
  }
  out.resize(size);
  while (!out.empty() && (out.back() == '\0' || out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string Base64Url(std::string_view data) {
  // The URL alphabet differs in two characters and drops the padding. The bytes FB FF encode to
  // "+/8=" and come out as "-_8".
  std::string out = Base64(data);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string FromBase64(std::string_view text) {
  // Checked strictly before crypt32 sees the text: the length must be a multiple of four and
  // whitespace is refused, so callers strip it first. Empty text passes the checks and gives empty
  // bytes.
  if (text.size() % 4 != 0) throw CryptoError("not Base64");
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    // Padding only at the end: one '=' last, or two.
    const bool padding = c == '=' && (i + 1 == text.size() || (i + 2 == text.size() && text.back() == '='));
    if (!digit && !padding) throw CryptoError("not Base64");
  }
  if (text.empty()) return {};
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size,
                            nullptr, nullptr)) {
    throw CryptoError("not Base64");
  }
  std::string out(size, '\0');
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, bytes(out),
                            &size, nullptr, nullptr)) {
    throw CryptoError("not Base64");
  }
  out.resize(size);
  return out;
}

std::string RandomBytes(std::size_t n) {
  std::string out(n, '\0');
  // The system-preferred generator is chosen by the flag, which requires a null algorithm handle.
  // For n of 0 there is nothing to fill and the call is skipped.
  if (n > 0 &&
      !ok(BCryptGenRandom(nullptr, bytes(out), static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    throw CryptoError("no random bytes");
  }
  return out;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  // Different lengths are answered at once, so the constant time holds only between values of
  // equal length.
  if (a.size() != b.size()) return false;
  volatile unsigned char difference = 0;
  // Every byte pair is compared even after a difference is found: the differing bits are gathered
  // with OR, and volatile keeps the compiler from cutting the loop short.
  for (std::size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

void Wipe(std::string& text) {
  // The zeroing comes before clear(), which sets the size to 0. SecureZeroMemory is used because a
  // compiler may drop an ordinary memset on memory that is not read again.
  if (!text.empty()) SecureZeroMemory(text.data(), text.size());
  text.clear();
}

std::string AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain) {
  return aes(key, iv, plain, true);
}

std::string AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view cipher) {
  return aes(key, iv, cipher, false);
}

std::string RsaOaepEncrypt(std::string_view certificateDer, std::string_view plain) {
  Cert cert = readCertificate(certificateDer);
  BCRYPT_KEY_HANDLE raw = nullptr;
  if (!CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, &cert->pCertInfo->SubjectPublicKeyInfo, 0, nullptr,
                                   &raw)) {
    throw CryptoError("the certificate has no public key");
  }
  Key key(raw);
  BCRYPT_OAEP_PADDING_INFO padding = oaepSha256();
  ULONG size = 0;
  // The first call only asks for the output size, which is that of the RSA modulus: 256 bytes for
  // a 2048-bit key. OAEP with SHA-256 takes 66 of them, so such a key encrypts at most 190 bytes,
  // and longer input ends in CryptoError.
  if (!ok(BCryptEncrypt(raw, bytes(plain), static_cast<ULONG>(plain.size()), &padding, nullptr, 0, nullptr, 0,
                        &size, BCRYPT_PAD_OAEP))) {
    throw CryptoError("RSA-OAEP encryption failed");
  }
  std::string out(size, '\0');
  if (!ok(BCryptEncrypt(raw, bytes(plain), static_cast<ULONG>(plain.size()), &padding, nullptr, 0, bytes(out),
                        size, &size, BCRYPT_PAD_OAEP))) {
    throw CryptoError("RSA-OAEP encryption failed");
  }
  out.resize(size);
  return out;
}

std::string RsaOaepDecrypt(std::string_view privateKeyPem, std::string_view cipher) {
  // PKCS#8 ("PRIVATE KEY") holds the PKCS#1 key ("RSA PRIVATE KEY"), which crypt32 turns into the
  // key blob that CNG imports.
  std::string pkcs1;
  if (std::string pkcs8 = fromPem(privateKeyPem, "PRIVATE KEY"); !pkcs8.empty()) {
    std::vector<BYTE> info = decode(PKCS_PRIVATE_KEY_INFO, pkcs8, "the private key does not decode");
    const auto* decoded = reinterpret_cast<const CRYPT_PRIVATE_KEY_INFO*>(info.data());
    // PrivateKey points into info, so the bytes are copied out before info goes out of scope at
    // the end of this branch.
    pkcs1.assign(reinterpret_cast<const char*>(decoded->PrivateKey.pbData), decoded->PrivateKey.cbData);
  } else {
    pkcs1 = fromPem(privateKeyPem, "RSA PRIVATE KEY");
  }
  if (pkcs1.empty()) throw CryptoError("the private key does not decode");
  // The result is a legacy CryptoAPI key blob, the layout that LEGACY_RSAPRIVATE_BLOB names in the
  // import below.
  std::vector<BYTE> blob = decode(PKCS_RSA_PRIVATE_KEY, pkcs1, "the private key does not decode");
  Algorithm algorithm(BCRYPT_RSA_ALGORITHM);
  BCRYPT_KEY_HANDLE raw = nullptr;
  if (!ok(BCryptImportKeyPair(algorithm.get(), nullptr, LEGACY_RSAPRIVATE_BLOB, &raw, blob.data(),
                              static_cast<ULONG>(blob.size()), 0))) {
    SecureZeroMemory(blob.data(), blob.size());
    throw CryptoError("the private key does not decode");
  }
  // The import has made its own copy of the key, so the blob can be zeroed before any decryption
  // step that may throw.
  SecureZeroMemory(blob.data(), blob.size());
  Key key(raw);
  BCRYPT_OAEP_PADDING_INFO padding = oaepSha256();
  ULONG size = 0;
  if (!ok(BCryptDecrypt(raw, bytes(cipher), static_cast<ULONG>(cipher.size()), &padding, nullptr, 0, nullptr,
                        0, &size, BCRYPT_PAD_OAEP))) {
    throw CryptoError("RSA-OAEP decryption failed");
  }
  std::string out(size, '\0');
  if (!ok(BCryptDecrypt(raw, bytes(cipher), static_cast<ULONG>(cipher.size()), &padding, nullptr, 0,
                        bytes(out), size, &size, BCRYPT_PAD_OAEP))) {
    throw CryptoError("RSA-OAEP decryption failed");
  }
  // The size query gave room for the largest possible result; the second call sets size to the
  // real length of the plain text.
  out.resize(size);
  return out;
}

std::string PublicKeyInfo(std::string_view certificateDer) {
  Cert cert = readCertificate(certificateDer);
  // The key information is encoded anew as a DER SubjectPublicKeyInfo, which holds the algorithm
  // identifier along with the key bits.
  return encode(X509_PUBLIC_KEY_INFO, &cert->pCertInfo->SubjectPublicKeyInfo,
                "the public key does not encode");
}

KeyAndCertificate MakeSelfSignedRsa(int bits, const std::string& commonName, int days) {
  NCRYPT_PROV_HANDLE provider = 0;
  NCRYPT_KEY_HANDLE key = 0;
  if (NCryptOpenStorageProvider(&provider, MS_KEY_STORAGE_PROVIDER, 0) != ERROR_SUCCESS)
    throw CryptoError("no RSA key");
  // The members are references, so a key created after this point is still freed, on a throw as
  // well as on return. The key is freed before its provider.
  struct Closer {
    NCRYPT_PROV_HANDLE& provider;
    NCRYPT_KEY_HANDLE& key;
    ~Closer() {
      if (key) NCryptFreeObject(key);
      if (provider) NCryptFreeObject(provider);
    }
  } closer{provider, key};
  DWORD length = static_cast<DWORD>(bits);
  DWORD policy = NCRYPT_ALLOW_EXPORT_FLAG | NCRYPT_ALLOW_PLAINTEXT_EXPORT_FLAG;
  // The null name makes the key ephemeral: it is never written to the key store. Length and export
  // policy must be set before NCryptFinalizeKey, which generates the key and after which they can
  // no longer be chosen. Without the plaintext export flag the export below would be refused.
  if (NCryptCreatePersistedKey(provider, &key, BCRYPT_RSA_ALGORITHM, nullptr, 0, 0) != ERROR_SUCCESS ||
      NCryptSetProperty(key, NCRYPT_LENGTH_PROPERTY, reinterpret_cast<PBYTE>(&length), sizeof length, 0) !=
          ERROR_SUCCESS ||
      NCryptSetProperty(key, NCRYPT_EXPORT_POLICY_PROPERTY, reinterpret_cast<PBYTE>(&policy), sizeof policy,
                        0) != ERROR_SUCCESS ||
      NCryptFinalizeKey(key, 0) != ERROR_SUCCESS) {
    throw CryptoError("no RSA key");
  }

  // The subject and issuer: CN=<commonName>, UTF-8.
  const int wide =
      MultiByteToWideChar(CP_UTF8, 0, commonName.data(), static_cast<int>(commonName.size()), nullptr, 0);
  std::wstring name(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, commonName.data(), static_cast<int>(commonName.size()), name.data(), wide);
  // X509_UNICODE_NAME expects the value as UTF-16 with its length in bytes, so "Test" counts as 8.
  // CERT_RDN_UTF8_STRING selects how it is written into the DER.
  CERT_RDN_ATTR attribute{
      const_cast<char*>(szOID_COMMON_NAME),
      CERT_RDN_UTF8_STRING,
      {static_cast<DWORD>(name.size() * sizeof(wchar_t)), reinterpret_cast<BYTE*>(name.data())}};
  CERT_RDN rdn{1, &attribute};
  CERT_NAME_INFO nameInfo{1, &rdn};
  std::string subject = encode(X509_UNICODE_NAME, &nameInfo, "no certificate");
  CERT_NAME_BLOB subjectBlob{static_cast<DWORD>(subject.size()), bytes(subject)};

  SYSTEMTIME start, end;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
  // FILETIME counts units of 100 nanoseconds, 10,000,000 to a second. Validity starts one minute
  // before now, so a checker whose clock is slightly behind does not find the certificate not yet
  // valid.
  t.QuadPart -= 60ULL * 10000000ULL;
  FILETIME from{t.LowPart, t.HighPart};
  // Adding the 60 seconds back makes the end exactly now plus days: for one day, 86,400 seconds.
  // The arithmetic is done in 64 bits, since even one day in these units exceeds 32.
  t.QuadPart += (60ULL + static_cast<ULONGLONG>(days) * 86400ULL) * 10000000ULL;
  FILETIME to{t.LowPart, t.HighPart};
  FileTimeToSystemTime(&from, &start);
  FileTimeToSystemTime(&to, &end);
  // Named explicitly because the default of CertCreateSelfSignCertificate is SHA-1 with RSA.
  CRYPT_ALGORITHM_IDENTIFIER signature{const_cast<char*>(szOID_RSA_SHA256RSA), {0, nullptr}};
  Cert cert(CertCreateSelfSignCertificate(key, &subjectBlob, 0, nullptr, &signature, &start, &end, nullptr));
  if (!cert) throw CryptoError("the certificate cannot be signed");

  KeyAndCertificate out;
  out.certificateDer.assign(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
  DWORD size = 0;
  if (NCryptExportKey(key, 0, LEGACY_RSAPRIVATE_BLOB, nullptr, nullptr, 0, &size, 0) != ERROR_SUCCESS)
    throw CryptoError("the private key does not encode");
  std::string blob(size, '\0');
  if (NCryptExportKey(key, 0, LEGACY_RSAPRIVATE_BLOB, nullptr, bytes(blob), size, &size, 0) != ERROR_SUCCESS)
    throw CryptoError("the private key does not encode");
  blob.resize(size);
  // No length is passed for the blob, as its own header states the key size.
  std::string pkcs1 = encode(PKCS_RSA_PRIVATE_KEY, blob.data(), "the private key does not encode");
  Wipe(blob);
  static const BYTE kNull[] = {0x05, 0x00};
  CRYPT_PRIVATE_KEY_INFO info{};
  info.Version = 0;
  info.Algorithm.pszObjId = const_cast<char*>(szOID_RSA_RSA);
  // The RSA algorithm identifier must carry its parameters as an explicit NULL, not leave them
  // out.
  info.Algorithm.Parameters = {sizeof kNull, const_cast<BYTE*>(kNull)};
  // info only points at pkcs1, so pkcs1 can be wiped only after the PKCS#8 encoding below.
  info.PrivateKey = {static_cast<DWORD>(pkcs1.size()), bytes(pkcs1)};
  std::string pkcs8 = encode(PKCS_PRIVATE_KEY_INFO, &info, "the private key does not encode");
  Wipe(pkcs1);
  out.privateKeyPem = toPem(pkcs8, "PRIVATE KEY");
  Wipe(pkcs8);
  return out;
}

}  // namespace quorvex::crypto
