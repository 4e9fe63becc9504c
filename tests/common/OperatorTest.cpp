#include <gtest/gtest.h>

#include "common/Operator.h"

namespace {

TEST(ScriptedOperator, AnswersInOrderAndRecordsWhatWasShown) {
  ScriptedOperator op;
  for (const char* a : {"yes", "<cancel>", "Visa", "-1", "2|Amex", "a|b"}) op.Answer(a);
  EXPECT_TRUE(op.YesNo("T", "Proceed?", true));
  EXPECT_FALSE(op.Input("T", "Name", "").has_value());

  SelectRequest one{"Cards", {"Amex", "Visa", "MC"}};
  EXPECT_EQ(op.Select(one).choice, 2);
  one.extraButton = "New";
  EXPECT_EQ(op.Select(one).choice, -1);

  SelectRequest many{"Cards", {"Amex", "Visa", "MC"}};
  many.multi = true;
  EXPECT_EQ(op.Select(many).chosen, (std::vector<int>{1, 2})  /* list order */);

  FormRequest form{"Login", {{"User", Value("")}, {"Password", Value(""), "PASSWORD"}, {"Db", Value("")}}};
  auto values = op.Form(form);
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(*values, (Array{Value("a"), Value("b"), Value("")}));

  // An empty queue says no / cancel.
  EXPECT_FALSE(op.OkCancel("T", "Delete?"));
  EXPECT_EQ(op.Select(one).choice, 0);
  op.Message(MsgKind::Stop, "Err", "Bad value");
  EXPECT_TRUE(op.Saw("Bad value"));
  EXPECT_EQ(op.shown.size(), 9u);
}

}  // namespace
