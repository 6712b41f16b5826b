// The kind table's own consistency: one row per kind 1..10, and the columns
// that depend on each other filled together.
#include <gtest/gtest.h>

#include <set>

#include "vadra/kinds/target_kinds.h"

namespace vadra {
namespace {

TEST(TargetKinds, OneRowPerKindWithWhatItsColumnsNeed) {
  std::set<int> seen;
  for (const TargetKindRow& row : TargetKinds()) {
    SCOPED_TRACE(row.kind);
    EXPECT_TRUE(seen.insert(row.kind).second) << "a second row";
    EXPECT_EQ(FindTargetKind(row.kind), &row);
    ASSERT_NE(row.monitor, nullptr);
    EXPECT_EQ(FindMonitorImage(row.monitor->name), row.monitor);
    // A board whose registers are set up needs the values to write.
    if (row.registerSetUp) {
      EXPECT_NE(row.registers, nullptr);
    }
    EXPECT_TRUE(row.writeCommand == 0x84 || row.writeCommand == 0x89);
  }
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(FindTargetKind(0), nullptr);
  EXPECT_EQ(FindTargetKind(11), nullptr);
  EXPECT_NE(FindTargetKind(kDefaultKind), nullptr);
}

TEST(TargetKinds, KindsShareTheirFamilysMonitorImage) {
  for (int kind : {2, 3, 4, 6, 7}) EXPECT_EQ(FindTargetKind(kind)->monitor, &monitor_images::kDefault) << kind;
  EXPECT_EQ(FindTargetKind(1)->monitor, &monitor_images::kKind1);
  EXPECT_EQ(FindTargetKind(5)->monitor, &monitor_images::kKind5);
  EXPECT_EQ(FindTargetKind(8)->monitor, &monitor_images::kKind8);
  EXPECT_EQ(FindTargetKind(9)->monitor, &monitor_images::kKind9);
  EXPECT_EQ(FindTargetKind(10)->monitor, &monitor_images::kKind10);
  for (int kind : {0, 11, -1}) EXPECT_EQ(FindTargetKind(kind), nullptr) << kind;
}

}  // namespace
}  // namespace vadra
