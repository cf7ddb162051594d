// The budget of what inserts draw: which inserts outside any block are left out, counted in the
// primitives their blocks would draw, and what the scene then holds.
#include "render/insert_budget.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/unicode.h"
#include "drawing/drafting_entities.h"
#include "render/render_fixture.h"

namespace render_test {
namespace {

class InsertBudgetTest : public RenderTest {
 protected:
  // A block of `lines` lines.
  drawing::Block& LinesBlock(const std::u16string& name, int lines) {
    drawing::Block& block = document_.Blocks().Add(name);
    for (int i = 0; i < lines; ++i)
      Add<drawing::Line>(block.Entities()).end_point = {1, static_cast<double>(i), 0};
    return block;
  }
  // A block that inserts `inner` `times` times.
  drawing::Block& InsertsBlock(const std::u16string& name, drawing::Block& inner, int times) {
    drawing::Block& block = document_.Blocks().Add(name);
    for (int i = 0; i < times; ++i)
      Add<drawing::Insert>(block.Entities()).SetBlock(inner);
    return block;
  }
  drawing::Insert& Place(drawing::Block& block) {
    drawing::Insert& insert = Add<drawing::Insert>();
    insert.SetBlock(block);
    return insert;
  }
};

// The inserts are taken in the drawing's order: one that would overspend is left out, and a
// later, smaller one may still fit.
TEST_F(InsertBudgetTest, InsertsAreKeptInOrderWhileTheyFit) {
  drawing::Block& ten = LinesBlock(u"Ten", 10);                 // 10 primitives
  drawing::Block& hundred = InsertsBlock(u"Hundred", ten, 10);  // 10 x (1 + 10)
  drawing::Insert& first = Place(hundred);                      // 111
  drawing::Insert& second = Place(hundred);
  Add<drawing::Line>();                 // not an insert: not counted
  drawing::Insert& small = Place(ten);  // 11
  const std::vector<drawing::Insert*> inserts = {&first, &second, &small};
  struct Case {
    std::uint64_t budget;
    std::vector<bool> left_out;
  };
  const Case cases[] = {
      {233, {false, false, false}}, {232, {false, false, true}}, {222, {false, false, true}},
      {221, {false, true, false}},  {122, {false, true, false}}, {121, {false, true, true}},
      {110, {true, true, false}},   {10, {true, true, true}},
  };
  for (const Case& c : cases) {
    const render::InsertBudget budget(Model(), c.budget);
    std::vector<bool> left_out;
    for (const drawing::Insert* insert : inserts)
      left_out.push_back(budget.LeftOut(*insert));
    EXPECT_EQ(left_out, c.left_out) << "a budget of " << c.budget;
  }
}

// What each kind of entity counts: its shape, and each vertex of its paths or faces, and each
// 16 characters of a text or an insert's attribute value. An insert whose block counts exactly
// the budget fits; one more, and it is left out.
TEST_F(InsertBudgetTest, EachKindCountsItsShapeAndItsPoints) {
  struct Case {
    const char* what;
    std::function<void(drawing::EntityList&)> add;
    std::uint64_t primitives;  // of the block, beside the insert's own one
  };
  const Case cases[] = {
      {"a line", [this](drawing::EntityList& l) { Add<drawing::Line>(l); }, 1},
      {"a polyline of four vertices",
       [this](drawing::EntityList& l) {
         Add<drawing::Polyline>(l).vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
       },
       5},
      {"a hatch of two paths of three vertices",
       [this](drawing::EntityList& l) {
         auto& hatch = Add<drawing::Polyhatch>(l);
         hatch.AddPath(0, {0, 0, 0, 1, 0, 0, 1, 1, 0});
         hatch.AddPath(1, {0, 0, 0, 1, 0, 0, 1, 1, 0});
       },
       7},
      {"a polyface of two faces of four",
       [this](drawing::EntityList& l) {
         auto& mesh = Add<drawing::Polyface>(l);
         mesh.vertices = drawing::Table::FromRows(3, {0, 0, 0, 1, 0, 0, 1, 1, 0});
         mesh.faces = drawing::Table::FromRows(4, {1, 2, 3, 0, 1, 2, 3, 0});
       },
       9},
      {"a text of 40 characters",
       [this](drawing::EntityList& l) { Add<drawing::Text>(l).text_string.assign(40, u'x'); }, 3},
      {"a dimension", [this](drawing::EntityList& l) { Add<drawing::Dimension>(l); }, 6},
      {"a paragraph text of 33 characters",
       [this](drawing::EntityList& l) { Add<drawing::MText>(l).text_string.assign(33, u'x'); }, 3},
      {"a spline of four control points",
       [this](drawing::EntityList& l) {
         Add<drawing::Spline>(l).control_points = {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0};
       },
       65},
      {"a leader of three vertices",
       [this](drawing::EntityList& l) {
         Add<drawing::Leader>(l).vertices = {0, 0, 0, 1, 1, 0, 2, 1, 0};
       },
       5},
      {"a nested insert of two lines",
       [this](drawing::EntityList& l) {
         drawing::Block& inner = LinesBlock(u"Inner", 2);
         Add<drawing::Insert>(l).SetBlock(inner);
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    document_.New();
    drawing::Block& block = document_.Blocks().Add(u"Counted");
    c.add(block.Entities());
    const drawing::Insert& insert = Place(block);
    EXPECT_FALSE(render::InsertBudget(Model(), c.primitives + 1).LeftOut(insert));
    EXPECT_TRUE(render::InsertBudget(Model(), c.primitives).LeftOut(insert));
  }
}

// What the count cannot foresee is counted as it is drawn: past the budget, error 7.
TEST_F(InsertBudgetTest, ShapesDrawnInsideInsertsPastTheBudgetRaiseError7) {
  const render::InsertBudget budget(Model(), 100);
  budget.Drew(60);
  budget.Drew(40);
  try {
    budget.Drew(1);
    ADD_FAILURE() << "no error";
  } catch (const automation::Error& error) {
    EXPECT_EQ(error.Number(), 7);
    EXPECT_EQ(automation::ToUtf8(error.Source()), "qnRender");
    EXPECT_EQ(automation::ToUtf8(error.Description()),
              "Out of memory: the drawing's inserts draw more than 100 shapes, their blocks' "
              "dashes and lines of text counted");
  }
}

// Twelve blocks, each inserting the one before ten times, stand for 10^12 lines: the insert is
// left out at once, said so, and the rest of the drawing is drawn.
TEST_F(InsertBudgetTest, NestedInsertsBeyondTheBudgetAreLeftOutAndSaidSo) {
  drawing::Block* block = &LinesBlock(u"B0", 10);
  for (int level = 1; level < 12; ++level)
    block = &InsertsBlock(u"B" + automation::FromUtf8(std::to_string(level)), *block, 10);
  Place(*block);
  Place(document_.Blocks().Add(u"Small")).insertion_point = {5, 5, 0};
  Add<drawing::Line>().end_point = {10, 10, 0};
  Add<drawing::Text>(document_.Blocks().Find(u"Small")->Entities()).text_string = u"fits";

  const render::Drawn drawn = Draw();
  ASSERT_EQ(drawn.skipped.size(), 1u);
  EXPECT_EQ(drawn.skipped[0].what,
            "qnInsert entities whose blocks would take what inserts draw past 2000000 primitives");
  EXPECT_EQ(drawn.skipped[0].count, 1);
  ASSERT_EQ(drawn.scene.layers.size(), 1u);
  EXPECT_EQ(drawn.scene.layers[0].shapes.size(), 2u);  // the line and the small block's text
  EXPECT_EQ(Pixels::FromPng(Png(64)).Width(), 64);
}

}  // namespace
}  // namespace render_test
