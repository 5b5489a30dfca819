#pragma once
// Settings: the owner's preferences (VAT feature, interface language) and company data; row 1 is the
// one the program uses.

#include <optional>
#include <string>

#include "platform/storage/record.h"

namespace quorvex::storage {
class Connection;
}

namespace quorvex::models {

// The default of the exemption basis: the subjective exemption of small businesses.
#define QUORVEX_EXEMPTION_BASIS "art. 113 ust. 1 ustawy z dnia 11 marca 2004 r. o podatku od towarów i usług"

struct Settings {
  uint64_t ID = 0;
  std::optional<bool> FeatureVat;
  std::string Language;
  std::string InvoiceLanguage;
  std::string InvoiceCurrency;
  std::string Name;
  std::string Email;
  std::string Phone;
  std::string Address1;
  std::string Address2;
  std::string Postcode;
  std::string Town;
  storage::Timestamp CreatedAt;
  storage::Timestamp UpdatedAt;
  std::optional<storage::Timestamp> DeletedAt;
  // The seller's profile: what a new invoice takes over (see models/profile.h).
  std::string Nip;  // ten digits
  std::string Bank;
  std::string Account;  // NRB or IBAN without blanks
  std::string Country;
  std::string ExemptionBasis;  // printed and exported for exempt sales
  std::optional<bool> CashAccounting;
  int64_t DefaultPaymentType = 0;  // 1 cash, 2 bank transfer, 3 already paid
  std::optional<int64_t> DefaultPaymentDays;
  std::string InvoiceTown;
  std::string Numbering;        // pattern of the invoice numbers, see models/numbering.h
  std::string KsefEnvironment;  // "test", "demo" or "production" (ksef/connection.h); the token is not here
  std::string CorrectionNumbering;  // pattern of the correction invoices' numbers
  // The sender's mail account (mail/account.h); the password is not here.
  std::string SmtpHost;
  int64_t SmtpPort = 0;
  std::string SmtpSecurity;  // "starttls", "tls" or "none" (this computer only)
  std::string SmtpUser;
  std::string MailFrom;
  std::string MailFromName;
  std::string MailReplyTo;
  // The messages' templates by document language (mail/templates.h); empty: the built-in one.
  std::string MailSubjectPl;
  std::string MailTextPl;
  std::string MailSubjectEn;
  std::string MailTextEn;
  std::string MailSubjectUa;
  std::string MailTextUa;
  // The payment reminders' templates by document language (mail/templates.h); empty: the built-in one.
  std::string ReminderSubjectPl;
  std::string ReminderTextPl;
  std::string ReminderSubjectEn;
  std::string ReminderTextEn;
  std::string ReminderSubjectUa;
  std::string ReminderTextUa;
  // The seller's registers and the invoices' footer (printed and written to the KSeF footer).
  std::string Krs;           // ten digits
  std::string Regon;         // nine or fourteen digits with a right check digit
  std::string Bdo;           // up to nine digits
  std::string ShareCapital;  // as typed, e.g. "5 000 zł" (companies)
  std::string FooterText;    // free text of the footer
  std::string KsefAuth;      // how the program signs in to KSeF: "token" or "certificate" (ksef/sign_in.h)
  std::string ProformaNumbering;  // pattern of the proformas' numbers, a series of their own

  // Puts the NIP and the account in their stored forms.
  void BeforeSave(storage::Connection& tx);
  static constexpr std::string_view kSavedByHooks[] = {"Nip", "Account", "Krs", "Regon", "Bdo"};

  // The interface language code: "pl", "en" or "ua".
  const std::string& Lang() const { return Language; }
};

using storage::N;
using storage::S;

// clang-format off
inline constexpr auto kSettingsRecord = storage::Describe<Settings>("Settings", "settings", {},
    //         field              member                       JSON key            (S) rules column              declaration default
    storage::F("ID",              &Settings::ID,              "ID",               N, "", "id",               "integer"),
    storage::F("FeatureVat",      &Settings::FeatureVat,      "feature_vat",      S, "", "feature_vat",      "numeric", "true"),
    storage::F("Language",        &Settings::Language,        "feature_language", N, "", "language",         "text", "\"pl\""),
    storage::F("InvoiceLanguage", &Settings::InvoiceLanguage, "invoice_language", N, "", "invoice_language", "text", "\"pl\""),
    storage::F("InvoiceCurrency", &Settings::InvoiceCurrency, "invoice_currency", N, "", "invoice_currency", "text", "\"PLN\""),
    storage::F("Name",            &Settings::Name,            "name",             N, "", "name",             "text"),
    storage::F("Email",           &Settings::Email,           "email",            N, "", "email",            "text"),
    storage::F("Phone",           &Settings::Phone,           "phone",            N, "", "phone",            "text"),
    storage::F("Address1",        &Settings::Address1,        "address_1",        N, "max=512", "address1",         "text"),
    storage::F("Address2",        &Settings::Address2,        "address_2",        N, "max=512", "address2",         "text"),
    storage::F("Postcode",        &Settings::Postcode,        "postcode",         N, "", "postcode",         "text"),
    storage::F("Town",            &Settings::Town,            "town",             N, "", "town",             "text"),
    storage::F("CreatedAt",       &Settings::CreatedAt,       "",                 N, "", "created_at",       "datetime"),
    storage::F("UpdatedAt",       &Settings::UpdatedAt,       "",                 N, "", "updated_at",       "datetime"),
    storage::F("DeletedAt",       &Settings::DeletedAt,       "",                 N, "", "deleted_at",       "datetime"),
    storage::F("Nip",                &Settings::Nip,                "nip",                  N, "omitempty,nip",          "nip",                  "text"),
    storage::F("Bank",               &Settings::Bank,               "bank",                 N, "",                       "bank",                 "text"),
    storage::F("Account",            &Settings::Account,            "account",              N, "omitempty,bank_account", "account",              "text"),
    storage::F("Country",            &Settings::Country,            "country",              N, "",                       "country",              "text", "\"PL\""),
    storage::F("ExemptionBasis",     &Settings::ExemptionBasis,     "exemption_basis",      N, "max=3500",               "exemption_basis",      "text", "\"" QUORVEX_EXEMPTION_BASIS "\""),
    storage::F("CashAccounting",     &Settings::CashAccounting,     "cash_accounting",      S, "",                       "cash_accounting",      "numeric", "false"),
    storage::F("DefaultPaymentType", &Settings::DefaultPaymentType, "default_payment_type", S, "omitempty,payment_type", "default_payment_type", "integer", "2"),
    storage::F("DefaultPaymentDays", &Settings::DefaultPaymentDays, "default_payment_days", S, "omitempty,payment_days", "default_payment_days", "integer", "14"),
    storage::F("InvoiceTown",        &Settings::InvoiceTown,        "invoice_town",         N, "",                       "invoice_town",         "text"),
    storage::F("Numbering",          &Settings::Numbering,          "numbering",            N, "omitempty,numbering",    "numbering",            "text", "\"{n}/{YYYY}\""),
    storage::F("KsefEnvironment",    &Settings::KsefEnvironment,    "ksef_environment",     N, "omitempty,ksef_environment", "ksef_environment", "text", "\"test\""),
    storage::F("CorrectionNumbering", &Settings::CorrectionNumbering, "correction_numbering", N, "omitempty,numbering", "correction_numbering", "text", "\"KOR/{n}/{YYYY}\""),
    storage::F("SmtpHost",      &Settings::SmtpHost,      "smtp_host",       N, "omitempty,smtp_host",     "smtp_host",       "text"),
    storage::F("SmtpPort",      &Settings::SmtpPort,      "smtp_port",       S, "omitempty,smtp_port",     "smtp_port",       "integer", "587"),
    storage::F("SmtpSecurity",  &Settings::SmtpSecurity,  "smtp_security",   N, "omitempty,smtp_security", "smtp_security",   "text", "\"starttls\""),
    storage::F("SmtpUser",      &Settings::SmtpUser,      "smtp_user",       N, "omitempty,mail_text=200", "smtp_user",       "text"),
    storage::F("MailFrom",      &Settings::MailFrom,      "mail_from",       N, "omitempty,email",         "mail_from",       "text"),
    storage::F("MailFromName",  &Settings::MailFromName,  "mail_from_name",  N, "omitempty,mail_text=200", "mail_from_name",  "text"),
    storage::F("MailReplyTo",   &Settings::MailReplyTo,   "mail_reply_to",   N, "omitempty,email",         "mail_reply_to",   "text"),
    storage::F("MailSubjectPl", &Settings::MailSubjectPl, "mail_subject_pl", N, "omitempty,mail_text=250", "mail_subject_pl", "text"),
    storage::F("MailTextPl",    &Settings::MailTextPl,    "mail_text_pl",    N, "omitempty,mail_body",     "mail_text_pl",    "text"),
    storage::F("MailSubjectEn", &Settings::MailSubjectEn, "mail_subject_en", N, "omitempty,mail_text=250", "mail_subject_en", "text"),
    storage::F("MailTextEn",    &Settings::MailTextEn,    "mail_text_en",    N, "omitempty,mail_body",     "mail_text_en",    "text"),
    storage::F("MailSubjectUa", &Settings::MailSubjectUa, "mail_subject_ua", N, "omitempty,mail_text=250", "mail_subject_ua", "text"),
    storage::F("MailTextUa",    &Settings::MailTextUa,    "mail_text_ua",    N, "omitempty,mail_body",     "mail_text_ua",    "text"),
    storage::F("ReminderSubjectPl", &Settings::ReminderSubjectPl, "reminder_subject_pl", N, "omitempty,mail_text=250", "reminder_subject_pl", "text"),
    storage::F("ReminderTextPl",    &Settings::ReminderTextPl,    "reminder_text_pl",    N, "omitempty,mail_body",     "reminder_text_pl",    "text"),
    storage::F("ReminderSubjectEn", &Settings::ReminderSubjectEn, "reminder_subject_en", N, "omitempty,mail_text=250", "reminder_subject_en", "text"),
    storage::F("ReminderTextEn",    &Settings::ReminderTextEn,    "reminder_text_en",    N, "omitempty,mail_body",     "reminder_text_en",    "text"),
    storage::F("ReminderSubjectUa", &Settings::ReminderSubjectUa, "reminder_subject_ua", N, "omitempty,mail_text=250", "reminder_subject_ua", "text"),
    storage::F("ReminderTextUa",    &Settings::ReminderTextUa,    "reminder_text_ua",    N, "omitempty,mail_body",     "reminder_text_ua",    "text"),
    storage::F("Krs",          &Settings::Krs,          "krs",           N, "omitempty,krs",      "krs",           "text"),
    storage::F("Regon",        &Settings::Regon,        "regon",         N, "omitempty,regon",    "regon",         "text"),
    storage::F("Bdo",          &Settings::Bdo,          "bdo",           N, "omitempty,bdo",      "bdo",           "text"),
    storage::F("ShareCapital", &Settings::ShareCapital, "share_capital", N, "omitempty,max=200",  "share_capital", "text"),
    storage::F("FooterText",   &Settings::FooterText,   "footer_text",   N, "multiline,max=3000", "footer_text",   "text"),
    storage::F("KsefAuth",     &Settings::KsefAuth,     "ksef_auth",     N, "omitempty,ksef_auth", "ksef_auth",     "text", "\"token\""),
    storage::F("ProformaNumbering", &Settings::ProformaNumbering, "proforma_numbering", N, "omitempty,numbering", "proforma_numbering", "text", "\"PRO/{n}/{YYYY}\""));
// clang-format on

constexpr const auto& RecordOf(const Settings*) { return kSettingsRecord; }

void to_json(nlohmann::json& j, const Settings& record);
void from_json(const nlohmann::json& j, Settings& record);

}  // namespace quorvex::models
