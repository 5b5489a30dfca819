#pragma once
// The messages' templates: a subject and a text per document language ("pl", "en", "ua"), built in and
// replaced by the user's own in the settings. Fields in braces are filled from the invoice:
// {number}, {total}, {due_date}, {seller}, {buyer}, {ksef_number}, {verify_url}. A line of the text
// with a field that is empty is left out (no "Numer KSeF: " line for an invoice without one); an
// unknown field stays as written.
// A payment reminder has templates of its own, with the fields {number}, {issue_date}, {total},
// {owed} (what is still to be paid), {due_date}, {days_overdue}, {seller}, {buyer}, {bank_account}
// and {ksef_number}.

#include <map>
#include <string>
#include <string_view>

#include "apps/quorvex/models/invoice.h"

namespace quorvex::mail {

struct MailTemplate {
  std::string subject;
  std::string text;
};

// The built-in template of the language ("pl" for an unknown one).
MailTemplate BuiltInTemplate(std::string_view language);

// The template in force for the language: the settings' own subject and text where they are set.
MailTemplate CurrentTemplate(std::string_view language);

// The built-in reminder of the language ("pl" for an unknown one), and the one in force (the settings'
// own subject and text where they are set).
MailTemplate BuiltInReminder(std::string_view language);
MailTemplate CurrentReminder(std::string_view language);

// The reminder's field values for an invoice on the day `today`, formatted as its printed form shows
// them.
std::map<std::string, std::string, std::less<>> ReminderFields(const models::Invoice& invoice,
                                                               const models::CustomDate& today);

// The field values of an invoice, formatted as its printed form shows them.
std::map<std::string, std::string, std::less<>> TemplateFields(const models::Invoice& invoice);

// The template's text with its fields filled; with dropLinesWithEmptyFields, the lines with an empty
// field are left out (see above).
std::string FillTemplate(std::string_view text, const std::map<std::string, std::string, std::less<>>& fields,
                         bool dropLinesWithEmptyFields);

}  // namespace quorvex::mail
