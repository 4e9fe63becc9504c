/*
 * Checks that a ScriptedOperator hands out its queued answer texts one per prompt, in the order
 * queued. Each text becomes the result its prompt kind returns, and the text of each prompt it
 * shows is kept, whether answered or not.
 */
#include <gtest/gtest.h>

#include "common/Operator.h"

namespace {

TEST(ScriptedOperator, AnswersInOrderAndRecordsWhatWasShown) {
  ScriptedOperator op;
  for (const char* a : {"yes", "<cancel>", "Visa", "-1", "2|Amex", "a|b"}) op.Answer(a);
  EXPECT_TRUE(op.YesNo("T", "Proceed?", true));
  EXPECT_FALSE(op.Input("T", "Name", "").has_value());

  SelectRequest one;
  one.title = "Cards";
  one.items = {"Amex", "Visa", "MC"};
  // "Visa" is the second item, so choices count from 1.
  EXPECT_EQ(op.Select(one).choice, 2);
  one.extraButton = "New";
  EXPECT_EQ(op.Select(one).choice, -1);

  SelectRequest many = one;
  many.extraButton.clear();
  many.multi = true;
  EXPECT_EQ(op.Select(many).chosen, (std::vector<int>{1, 2})  /* list order */);

  FormRequest form;
  form.title = "Login";
  form.fields = {FormField{"User", Value(""), "", {}}, FormField{"Password", Value(""), "PASSWORD", {}},
                 FormField{"Db", Value(""), "", {}}};
  auto values = op.Form(form);
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(*values, (Array{Value("a"), Value("b"), Value("")}));

  // An empty queue says no / cancel.
  EXPECT_FALSE(op.OkCancel("T", "Delete?"));
  EXPECT_EQ(op.Select(one).choice, 0);
  op.Message(MsgKind::Stop, "Err", "Bad value");
  EXPECT_TRUE(op.Saw("Bad value"));
  // Nine prompts were made above, the cancelled and unanswered ones included.
  EXPECT_EQ(op.shown.size(), 9u);
}

}  // namespace
