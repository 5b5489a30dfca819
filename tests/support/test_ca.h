#pragma once
// A test certificate authority made at run time with OpenSSL: certificates of KSeF's two types (or of
// neither), with EC P-256 or RSA keys, valid or expired, in every form a user may import. No private
// key is committed. The Windows test build links the same OpenSSL, so it runs there too.

#include <string>

namespace quorvex::testing {

enum class TestKey { EcP256, Rsa2048, Rsa1024, EcP384 };
enum class TestUse { Authentication, Offline, Neither };

struct TestCertificate {
  std::string certificatePem;
  std::string certificateDer;
  std::string keyPem;           // plain PKCS#8
  std::string encryptedKeyPem;  // PKCS#8 encrypted (AES-256-CBC) under the password given
  std::string pkcs12;           // DER, under the same password
  std::string caCertificateDer;
};

struct TestCertificateRequest {
  TestKey key = TestKey::EcP256;
  TestUse use = TestUse::Authentication;
  int validFromDays = -1;  // relative to now
  int validToDays = 365;
  std::string commonName = "Jan Testowy";
  std::string serialNumberAttribute = "TINPL-5265877635";  // the subject's 2.5.4.5
  std::string password = "tajne-hasło";
};

// Issued by the process's test CA.
TestCertificate IssueTestCertificate(const TestCertificateRequest& request);

}  // namespace quorvex::testing
