/*
 * Imports, lists and removes the KSeF certificates kept in the settings. An import copies the text
 * fields of the body into one upload, gives it to ksef::ImportCertificate and answers with the
 * description of the result. Every refusal of an import, whether found here or thrown by that
 * call, goes through one local function, so they share one shape. The import and the list describe
 * a certificate with the same helper.
 */
#include "apps/quorvex/controllers/KsefCertificates.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "apps/quorvex/ksef/certificates.h"
#include "controllers/envelope.h"
#include "i18n/i18n.h"
#include "platform/crypto/crypto.h"
#include "utils/log.h"

namespace quorvex::program {

namespace {

using nlohmann::json;

// Turns the short names used in the upload into the field names of the validation report. A name
// not listed, "certificate" among them, is reported as the certificate field.
std::string fieldName(const std::string& field) {
  if (field == "key") return "KsefCertificate.Key";
  if (field == "password") return "KsefCertificate.Password";
  if (field == "pkcs12") return "KsefCertificate.Pkcs12";
  return "KsefCertificate.Certificate";
}

// The caller passes the time in. "expires_soon" is true at exactly 30 days left and stays true
// after the end, when the difference is negative.
json jsonOf(const ksef::KsefCertificate& c, std::chrono::sys_seconds now) {
  return {{"fingerprint", c.fingerprint},
          {"type", c.type},
          {"subject", c.subject},
          {"serial", c.serial},
          {"valid_from", ksef::IsoTime(c.validFrom)},
          {"valid_to", ksef::IsoTime(c.validTo)},
          {"key_kind", c.keyKind},
          {"expires_soon", c.validTo - now <= std::chrono::days(30)}};
}

// Cut to whole seconds because the system clock may count finer, and such a time does not convert
// implicitly to sys_seconds.
std::chrono::sys_seconds now() {
  return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

}  // namespace

void KsefCertificateImport(http::Context& ctx) {
  json body = json::parse(ctx.Req().body, nullptr, false);
  ksef::CertificateUpload upload;
  const std::string language = controllers::UserLanguage();
  // Adds a translated sentence to the usual validation body, with the detail, if there is one,
  // after a space and untranslated. It only writes the answer, so a caller with work left must
  // return after it.
  auto refuse = [&](const std::string& field, const std::string& rule, const std::string& message,
                    const std::string& detail = "") {
    json answer = controllers::ValidationReportBody({{fieldName(field), rule, ""}});
    answer["message"] = i18n::Translate(language, message) + (detail.empty() ? "" : " " + detail);
    ctx.Status(400).SendJSON(answer.dump());
  };
  if (!body.is_object()) {
    refuse("certificate", "json", "Nie można odczytać certyfikatu");
    return;
  }
  // Each key is paired with the member it fills. An absent or null key leaves that member empty,
  // and which combination is enough is decided by ImportCertificate. The first value that is not a
  // string ends the import, named by its own key.
  for (auto [key, target] : {std::pair{"certificate", &upload.certificate},
                             {"key", &upload.key},
                             {"pkcs12", &upload.pkcs12},
                             {"password", &upload.password}}) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) continue;
    if (!it->is_string()) {
      refuse(key, "type", "Nie można odczytać certyfikatu");
      return;
    }
    *target = it->get<std::string>();
  }
  try {
    const ksef::KsefCertificate imported = ksef::ImportCertificate(upload);
    crypto::Wipe(upload.key);
    crypto::Wipe(upload.password);
    Logf("KSeF certificate imported: {} {}", imported.type, imported.fingerprint);
    controllers::SendData(ctx, jsonOf(imported, now()));
  } catch (const ksef::CertificateRefusal& e) {
    crypto::Wipe(upload.key);
    crypto::Wipe(upload.password);
    refuse(e.Field(), e.Rule(), e.what(), e.Detail());
  }
}

void KsefCertificateList(http::Context& ctx) {
  json list = json::array();
  // The time is taken once, so all the entries are judged against the same moment.
  const auto at = now();
  for (const ksef::KsefCertificate& c : ksef::Certificates()) list.push_back(jsonOf(c, at));
  controllers::SendData(ctx, list);
}

void KsefCertificateRemove(http::Context& ctx) {
  std::string fingerprint(ctx.Param("fingerprint"));
  // Upper-cased before the lookup, so "ab12" and "AB12" in the path name the same certificate. The
  // lambda takes an unsigned char because toupper is undefined for negative values.
  std::transform(fingerprint.begin(), fingerprint.end(), fingerprint.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // A false result means nothing was removed, so repeating a removal that succeeded gives 404.
  if (!ksef::RemoveCertificate(fingerprint)) {
    controllers::SendPlainNotFound(ctx, controllers::kRecordNotFound);
    return;
  }
  ctx.Status(200).SendJSON(R"({"status":"removed"})");
}

}  // namespace quorvex::program
