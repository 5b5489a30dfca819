// The KSeF cryptography against published vectors and against the OpenSSL command line as the oracle:
// a key encrypted here must decrypt there with OAEP SHA-256/MGF1-SHA-256, and the other way round.
#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/host_command.h"
#include "support/test_server.h"

namespace quorvex::crypto {
namespace {

std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string unhex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void run(const std::string& command) {
  ASSERT_EQ(testing::RunOnHost(command + " 2>/dev/null"), 0) << command;
}

const char* kOaep = " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256";

TEST(Crypto, DigestsAndBase64MatchPublishedValues) {
  EXPECT_EQ(hex(Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::pair<std::string, std::string> base64[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="}};
  for (const auto& [plain, encoded] : base64) {
    EXPECT_EQ(Base64(plain), encoded);
    EXPECT_EQ(FromBase64(encoded), plain);
  }
  EXPECT_EQ(Base64Url("\xfb\xff"), "-_8");
  EXPECT_EQ(Base64Url(Sha256("abc")).size(), 43u);
  for (const char* bad : {"Zg=", "Zm9v\n", "Zm-v", "Z%=="}) EXPECT_THROW(FromBase64(bad), CryptoError) << bad;
}

TEST(Crypto, AesCbcMatchesTheNistVectorAndPadsToWholeBlocks) {
  // SP 800-38A F.2.5, first block; PKCS#7 adds one block of padding to a whole block.
  const std::string key = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const std::string iv = unhex("000102030405060708090a0b0c0d0e0f");
  const std::string plain = unhex("6bc1bee22e409f96e93d7e117393172a");
  const std::string cipher = AesCbcEncrypt(key, iv, plain);
  ASSERT_EQ(cipher.size(), 32u);
  EXPECT_EQ(hex(cipher.substr(0, 16)), "f58c4c04d6e5f1ba779eabfb5f7bfbd6");
  EXPECT_EQ(AesCbcDecrypt(key, iv, cipher), plain);
  EXPECT_EQ(AesCbcEncrypt(key, iv, std::string(6480, 'x')).size(), 6496u);
  EXPECT_THROW(AesCbcDecrypt(key, iv, cipher.substr(0, 16)), CryptoError);
  EXPECT_THROW(AesCbcEncrypt(key.substr(1), iv, plain), CryptoError);
}

TEST(Crypto, RsaOaepAgreesWithTheOpensslCommandLine) {
  testing::TempDir dir;
  // p: a file as the test reads and writes it; h: the same file as the command line names it.
  const auto p = [&](const char* name) { return dir.Path() / name; };
  const auto h = [&](const char* name) { return testing::HostPath(dir.Path() / name); };
  run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + h("sim.key") + " -out " + h("sim.crt") +
      " -days 2 -subj /CN=sim");
  run("openssl x509 -in " + h("sim.crt") + " -outform DER -out " + h("sim.der"));
  const std::string der = readFile(p("sim.der"));
  const std::string secret = RandomBytes(32);

  // Encrypted here, decrypted by OpenSSL's command line.
  const std::string cipher = RsaOaepEncrypt(der, secret);
  EXPECT_EQ(cipher.size(), 256u);
  writeFile(p("key.enc"), cipher);
  run("openssl pkeyutl -decrypt -inkey " + h("sim.key") + " -in " + h("key.enc") + " -out " + h("key.dec") +
      kOaep);
  EXPECT_EQ(readFile(p("key.dec")), secret);

  // Encrypted by the command line, decrypted here; PKCS#1 v1.5 is refused.
  writeFile(p("key.bin"), secret);
  run("openssl pkeyutl -encrypt -certin -inkey " + h("sim.crt") + " -in " + h("key.bin") + " -out " +
      h("cli.enc") + kOaep);
  EXPECT_EQ(RsaOaepDecrypt(readFile(p("sim.key")), readFile(p("cli.enc"))), secret);
  run("openssl pkeyutl -encrypt -certin -inkey " + h("sim.crt") + " -in " + h("key.bin") + " -out " +
      h("v15.enc"));
  EXPECT_THROW(RsaOaepDecrypt(readFile(p("sim.key")), readFile(p("v15.enc"))), CryptoError);

  // The public key id KSeF names: SHA-256 of the DER SubjectPublicKeyInfo.
  run("openssl x509 -in " + h("sim.crt") + " -pubkey -noout | openssl pkey -pubin -outform DER -out " +
      h("spki.der"));
  EXPECT_EQ(PublicKeyInfo(der), readFile(p("spki.der")));
  EXPECT_THROW(RsaOaepEncrypt("not a certificate", secret), CryptoError);
}

TEST(Crypto, SelfSignedKeysServeTheTestDouble) {
  const KeyAndCertificate made = MakeSelfSignedRsa(2048, "double", 1);
  const std::string secret = "token|1700000000000";
  EXPECT_EQ(RsaOaepDecrypt(made.privateKeyPem, RsaOaepEncrypt(made.certificateDer, secret)), secret);
  EXPECT_NE(RandomBytes(32), RandomBytes(32));
}

}  // namespace
}  // namespace quorvex::crypto
