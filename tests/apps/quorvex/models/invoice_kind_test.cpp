// The kind of an invoice and the KSeF states: each value has one text form, the one the database, the
// API and the documents have always used, and reads back from it.
#include "apps/quorvex/models/invoice_kind.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "apps/quorvex/models/ksef_state.h"

namespace quorvex::models {
namespace {

TEST(InvoiceKindText, EachKindHasItsStoredTextAndReadsBack) {
  const std::pair<InvoiceKind, const char*> kinds[] = {
      {InvoiceKind::Vat, "VAT"}, {InvoiceKind::Correction, "KOR"}, {InvoiceKind::Proforma, "PRO"}};
  for (const auto& [kind, text] : kinds) {
    EXPECT_EQ(KindText(kind), text);
    EXPECT_EQ(ParseKind(text), kind) << text;
    EXPECT_EQ(nlohmann::json(kind), text);
    EXPECT_EQ(nlohmann::json(text).get<InvoiceKind>(), kind) << text;
  }
  // Files of earlier versions hold no kind: ParseKind names none, the column reader takes it as VAT.
  EXPECT_EQ(ParseKind(""), std::nullopt);
  EXPECT_EQ(ParseKind("kor"), std::nullopt);
  EXPECT_THROW(nlohmann::json("FA").get<InvoiceKind>(), std::runtime_error);
  // An ordinary invoice is the zero value: a partial update never writes it over a correction.
  EXPECT_TRUE(IsZero(InvoiceKind::Vat));
  EXPECT_FALSE(IsZero(InvoiceKind::Correction));
}

TEST(KsefStateText, EachStateAndStageHasItsStoredTextAndReadsBack) {
  const std::pair<KsefState, const char*> states[] = {
      {KsefState::None, ""},     {KsefState::Queued, "queued"},     {KsefState::Sending, "sending"},
      {KsefState::Sent, "sent"}, {KsefState::Rejected, "rejected"}, {KsefState::Offline, "offline"}};
  for (const auto& [state, text] : states) {
    EXPECT_EQ(KsefStateText(state), text);
    EXPECT_EQ(ParseKsefState(text), state) << text;
    EXPECT_EQ(nlohmann::json(state), text);
  }
  EXPECT_EQ(ParseKsefState("done"), std::nullopt);
  const std::pair<SubmissionStage, const char*> stages[] = {
      {SubmissionStage::Queued, "queued"},     {SubmissionStage::Uploading, "uploading"},
      {SubmissionStage::Uploaded, "uploaded"}, {SubmissionStage::Numbered, "numbered"},
      {SubmissionStage::Done, "done"},         {SubmissionStage::Rejected, "rejected"}};
  for (const auto& [stage, text] : stages) {
    EXPECT_EQ(StageText(stage), text);
    EXPECT_EQ(ParseStage(text), stage) << text;
  }
  EXPECT_EQ(ParseStage("sent"), std::nullopt);
}

TEST(KsefStateText, TheGroupsOfStatesThatTheRulesAsk) {
  struct Case {
    KsefState state;
    bool submitted, onItsWay;
  };
  const Case cases[] = {{KsefState::None, false, false},     {KsefState::Queued, true, true},
                        {KsefState::Sending, true, true},    {KsefState::Sent, true, false},
                        {KsefState::Rejected, false, false}, {KsefState::Offline, true, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsSubmitted(c.state), c.submitted) << KsefStateText(c.state);
    EXPECT_EQ(IsOnItsWay(c.state), c.onItsWay) << KsefStateText(c.state);
  }
  EXPECT_TRUE(IsOpen(SubmissionStage::Numbered));
  EXPECT_FALSE(IsPending(SubmissionStage::Numbered));
  EXPECT_FALSE(IsOpen(SubmissionStage::Done));
  EXPECT_FALSE(IsOpen(SubmissionStage::Rejected));
  EXPECT_TRUE(IsPending(SubmissionStage::Uploading));
}

}  // namespace
}  // namespace quorvex::models
