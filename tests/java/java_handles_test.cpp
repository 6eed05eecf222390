// The handle registry: owned objects and views, what makes a handle invalid,
// and that an object found by one thread outlives another thread's delete.
#include "java/java_handles.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "java/java_failures.h"

namespace qumo::java {
namespace {

// The Java exception code and message of a registry call.
template <typename Call>
JavaFailure FailureOf(Call call) {
  try {
    call();
  } catch (const JavaFailure& failure) {
    return failure;
  }
  return {0, ""};
}

// Counts its destruction.
struct Tracked {
  explicit Tracked(int& deaths) : deaths(deaths) {}
  ~Tracked() { ++deaths; }
  int& deaths;
};

TEST(JavaHandles, AnOwnedObjectIsFoundUntilReleasedOnce) {
  HandleRegistry registry;
  int deaths = 0;
  const auto object = std::make_shared<Tracked>(deaths);
  Tracked* address = object.get();
  const std::int64_t handle = registry.Own(Kind::Metric, object);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(registry.Find(handle, {Kind::Metric}).object, address);
  registry.Release(handle, Kind::Metric);
  EXPECT_EQ(deaths, 0);  // the test's own share
  const JavaFailure again = FailureOf([&] { registry.Release(handle, Kind::Metric); });
  EXPECT_EQ(again.code, kJavaIllegalArgumentException);
  EXPECT_EQ(again.message, "invalid Metric handle");
  EXPECT_EQ(FailureOf([&] { registry.Find(handle, {Kind::Metric}); }).message, "invalid Metric handle");
}

TEST(JavaHandles, MisusedHandlesRaiseTheirExceptions) {
  HandleRegistry registry;
  const std::int64_t doubles = registry.Own(Kind::DoubleVector, std::make_shared<std::vector<double>>());
  struct Case {
    std::string what;
    std::function<void()> call;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"null", [&] { registry.Find(0, {Kind::IntVector}); }, kJavaNullPointerException, "IntVector handle is null"},
      {"null with its own text",
       [&] { registry.Find(0, {Kind::IntVector}, "std::vector< int > const & reference is null"); },
       kJavaNullPointerException, "std::vector< int > const & reference is null"},
      {"unknown", [&] { registry.Find(doubles + 1000, {Kind::DoubleVector}); }, kJavaIllegalArgumentException,
       "invalid DoubleVector handle"},
      {"other class", [&] { registry.Find(doubles, {Kind::IntVector}); }, kJavaIllegalArgumentException,
       "invalid IntVector handle"},
      {"release as other class", [&] { registry.Release(doubles, Kind::IntVector); }, kJavaIllegalArgumentException,
       "invalid IntVector handle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const JavaFailure failure = FailureOf(c.call);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.message, c.message);
  }
  registry.Release(0, Kind::IntVector);  // the null handle frees nothing
  EXPECT_EQ(registry.Find(doubles, {Kind::DoubleVector}).kind, Kind::DoubleVector);
}

TEST(JavaHandles, AViewIsOneHandleThatDiesWithItsOwnerOrItsListsChange) {
  HandleRegistry registry;
  auto list = std::make_shared<std::vector<std::vector<double>>>(2);
  auto* inner = &(*list)[0];
  const std::int64_t outer = registry.Own(Kind::DoubleVectorVector, list);
  const std::int64_t view = registry.View(Kind::DoubleVector, inner, outer);
  EXPECT_EQ(registry.View(Kind::DoubleVector, inner, outer), view);
  EXPECT_EQ(registry.Find(view, {Kind::DoubleVector}).object, inner);
  // A view is never released.
  EXPECT_EQ(FailureOf([&] { registry.Release(view, Kind::DoubleVector); }).message, "invalid DoubleVector handle");
  EXPECT_EQ(registry.Find(view, {Kind::DoubleVector}).object, inner);

  // The list changed: the view is stale, a new one is a new handle.
  registry.Changed(list.get(), Kind::DoubleVectorVector);
  EXPECT_EQ(FailureOf([&] { registry.Find(view, {Kind::DoubleVector}); }).code, kJavaIllegalArgumentException);
  const std::int64_t fresh = registry.View(Kind::DoubleVector, inner, outer);
  EXPECT_NE(fresh, view);
  // A view of a view dies with either.
  const std::int64_t pointer = registry.View(Kind::DoublePointer, inner, fresh, 3);
  EXPECT_EQ(registry.Find(pointer, {Kind::DoublePointer}).length, 3u);
  registry.Release(outer, Kind::DoubleVectorVector);
  EXPECT_EQ(FailureOf([&] { registry.Find(fresh, {Kind::DoubleVector}); }).code, kJavaIllegalArgumentException);
  EXPECT_EQ(FailureOf([&] { registry.Find(pointer, {Kind::DoublePointer}); }).code, kJavaIllegalArgumentException);
  EXPECT_EQ(FailureOf([&] { registry.View(Kind::DoubleVector, inner, outer); }).code, kJavaIllegalArgumentException);
  EXPECT_EQ(registry.Count(), 0u);
}

// The list's element view sits right above the list in memory, so its key is
// the first one past the list's own keys; another object's view follows. A
// change of the list kills its element view and nothing else (the walk over
// the list's keys used to lose its end when that view died, and ran on into
// other objects' views or never ended).
TEST(JavaHandles, AChangedListKillsItsOwnViewsOnlyWhenTheyLieRightAboveIt) {
  HandleRegistry registry;
  auto block = std::make_shared<std::array<double, 4>>();
  double* slots = block->data();
  const std::int64_t list = registry.Own(Kind::MetricVector, block, &slots[0]);
  const std::int64_t element = registry.View(Kind::Metric, &slots[1], list);
  const std::int64_t other = registry.Own(Kind::DoubleVector, block, &slots[2]);
  const std::int64_t otherView = registry.View(Kind::DoublePointer, &slots[3], other, 1);

  registry.Changed(&slots[0], Kind::MetricVector);

  EXPECT_EQ(FailureOf([&] { registry.Find(element, {Kind::Metric}); }).code, kJavaIllegalArgumentException);
  EXPECT_EQ(registry.Find(otherView, {Kind::DoublePointer}).object, &slots[3]);
  EXPECT_EQ(registry.Find(list, {Kind::MetricVector}).object, &slots[0]);
  EXPECT_EQ(registry.Count(), 3u);
}

TEST(JavaHandles, RepeatedViewsAndCopiesDoNotAccumulate) {
  HandleRegistry registry;
  const std::int64_t owner = registry.Own(Kind::SampleVector, std::make_shared<std::vector<int>>(4));
  const std::size_t before = registry.Count();
  int element = 0;
  for (int i = 0; i < 1000; ++i) {
    registry.View(Kind::Sample, &element, owner);
    registry.Release(registry.Own(Kind::Feedback, std::make_shared<int>(i)), Kind::Feedback);
  }
  EXPECT_EQ(registry.Count(), before + 1);
}

TEST(JavaHandles, AnObjectFoundByACallOutlivesItsRelease) {
  HandleRegistry registry;
  int deaths = 0;
  const std::int64_t handle = registry.Own(Kind::GaitTrack, std::make_shared<Tracked>(deaths));
  const std::int64_t view = registry.View(Kind::Metric, &deaths, handle);
  {
    const Found inCall = registry.Find(view, {Kind::Metric});
    registry.Release(handle, Kind::GaitTrack);
    EXPECT_EQ(deaths, 0);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(JavaHandles, AHandleIsNeverReused) {
  HandleRegistry registry;
  const std::int64_t first = registry.Own(Kind::IntVector, std::make_shared<std::vector<int>>());
  registry.Release(first, Kind::IntVector);
  const std::int64_t second = registry.Own(Kind::IntVector, std::make_shared<std::vector<int>>());
  EXPECT_NE(first, second);
  EXPECT_EQ(FailureOf([&] { registry.Find(first, {Kind::IntVector}); }).code, kJavaIllegalArgumentException);
}

// A call holds the guard of the owned object it touches, shared by every view
// into it: a view used on one thread waits for a change of its list on
// another. The guard is taken once even when a call names the owner twice.
TEST(JavaHandles, AViewIsHeldByItsOwnersGuard) {
  HandleRegistry registry;
  auto list = std::make_shared<std::vector<std::vector<double>>>(2);
  const std::int64_t outer = registry.Own(Kind::DoubleVectorVector, list);
  const std::int64_t inner = registry.View(Kind::DoubleVector, &(*list)[1], outer);
  const std::int64_t other = registry.Own(Kind::DoubleVector, std::make_shared<std::vector<double>>());
  const Found owner = registry.Find(outer, {Kind::DoubleVectorVector});
  const Found view = registry.Find(inner, {Kind::DoubleVector});
  const Found unrelated = registry.Find(other, {Kind::DoubleVector});
  EXPECT_EQ(owner.guard, view.guard);
  EXPECT_NE(owner.guard, unrelated.guard);
  {
    const ExclusiveUse use(registry, {&view, &owner, nullptr});
    EXPECT_FALSE(owner.guard->try_lock());
    ASSERT_TRUE(unrelated.guard->try_lock());
    unrelated.guard->unlock();
  }
  ASSERT_TRUE(owner.guard->try_lock());
  owner.guard->unlock();
}

// The view was found, then another thread changed its list before the call
// took the guard: the call is refused instead of using moved memory.
TEST(JavaHandles, AViewKilledBeforeItsGuardWasTakenIsRefused) {
  HandleRegistry registry;
  auto list = std::make_shared<std::vector<int>>(2);
  const std::int64_t samples = registry.Own(Kind::SampleVector, list);
  const Found element = registry.Find(registry.View(Kind::Sample, list->data(), samples), {Kind::Sample});
  const Found owner = registry.Find(samples, {Kind::SampleVector});
  registry.Changed(list.get(), Kind::SampleVector);
  const JavaFailure refused = FailureOf([&] { const ExclusiveUse use(registry, {&element}); });
  EXPECT_EQ(refused.code, kJavaIllegalArgumentException);
  EXPECT_EQ(refused.message, "invalid Sample handle");
  // The guard is free again, and the owned list itself is still usable.
  const ExclusiveUse use(registry, {&owner});
}

// Calls naming two objects in opposite orders take their guards in one order.
TEST(JavaHandles, CallsOnTwoObjectsInOppositeOrdersDoNotWaitForEachOther) {
  HandleRegistry registry;
  const Found a = registry.Find(registry.Own(Kind::Metric, std::make_shared<int>(0)), {Kind::Metric});
  const Found b = registry.Find(registry.Own(Kind::DoubleVector, std::make_shared<int>(0)), {Kind::DoubleVector});
  int shared = 0;
  auto run = [&](const Found& first, const Found& second) {
    for (int i = 0; i < 20000; ++i) {
      const ExclusiveUse use(registry, {&first, &second});
      ++shared;
    }
  };
  std::thread forward(run, std::cref(a), std::cref(b));
  std::thread backward(run, std::cref(b), std::cref(a));
  forward.join();
  backward.join();
  EXPECT_EQ(shared, 40000);
}

}  // namespace
}  // namespace qumo::java
