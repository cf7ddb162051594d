/*
 * Gives a paper sheet its name, page settings and entity collection, the collection being made
 * with the same document link as the layout, and publishes them as automation members.
 */
#include "drawing/layout.h"

#include "drawing/members.h"

namespace drawing {

Layout::Layout(LinkPtr link, std::u16string name)
    : TableItem(Klass(), link, std::move(name)),
      entities_(automation::MakeObject<EntityCollection>(link)) {}

const automation::DispatchClass& Layout::Klass() {
  static const automation::DispatchClass klass([] {
    automation::MemberListBuilder<Layout> builder;
    AddNameMember(builder, u"Name");
    // The upper bound is inclusive: 32768 is accepted and 32769 raises.
    AddLong(builder, u"TabOrder", &Layout::tab_order, 0, 1 << 15);
    AddDouble(builder, u"PaperWidth", &Layout::paper_width, DoubleRule::kPositive);
    AddDouble(builder, u"PaperHeight", &Layout::paper_height, DoubleRule::kPositive);
    AddDouble(builder, u"PlotScale", &Layout::plot_scale, DoubleRule::kPositive);
    // Has a get and no put, so a script can reach the collection but cannot swap it for another.
    builder.Get(u"entities", NamedType<EntityCollection>(), [](Layout& self) {
      return automation::Variant::Object(self.Entities().AsDispatch());
    });
    return DescribeClass(u"qnLayout", builder.Build());
  }());
  return klass;
}

}  // namespace drawing
