// The declarations of the outside libraries keep the layout that a host built
// against the real libraries relies on: the size of each record a caller makes
// itself, the kinds of member in their order, and the virtual tables of the
// interfaces the readers call through.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bn_dag_container.h"
#include "bn_factory.h"
#include "bn_network.h"
#include "bn_settings.h"
#include "i_bn_algorithm.h"
#include "i_tarn_encoder.h"
#include "i_tarn_variable.h"
#include "tarn_status.h"
#include "tarn_var_list.h"

using namespace TarnBayesNet;
using namespace TARNMTD_NAMESPACE;

namespace {

// The members of BNSettings as the real library lays them out.
struct SettingsLayout {
  std::int32_t i0, i1, i2, i3;
  bool f0;
  std::int32_t i4, i5;
  bool f1;
  std::int32_t i6, i7;
  double d0;
  std::int32_t i8, i9;
  std::vector<std::int32_t> list;
  std::string text;
};

struct DagLayout {
  std::set<std::int32_t> set;
  std::map<std::int32_t, std::vector<std::pair<std::int32_t, std::int32_t>>>
      map;
};

static_assert(sizeof(BNSettings) == sizeof(SettingsLayout));
static_assert(alignof(BNSettings) == alignof(SettingsLayout));
static_assert(!std::is_polymorphic_v<BNSettings>);
static_assert(std::is_copy_constructible_v<BNSettings> &&
              std::is_copy_assignable_v<BNSettings>);
// Plain values, copied whole.
static_assert(std::is_trivially_copyable_v<TarnStatus>);
static_assert(std::is_trivially_copyable_v<BNFactory>);
static_assert(sizeof(BNDAGContainer) == sizeof(DagLayout));
static_assert(alignof(BNDAGContainer) == alignof(DagLayout));
static_assert(!std::is_polymorphic_v<BNDAGContainer>);
#if defined(__x86_64__) && defined(__GLIBCXX__)
static_assert(sizeof(BNSettings) == 112);
static_assert(sizeof(BNDAGContainer) == 96);
#endif

// Neither interface can be deleted through, and nothing precedes their
// operations in the table; the list and the network object are deleted
// through their declarations.
static_assert(!std::has_virtual_destructor_v<ITarnEncoder>);
static_assert(!std::is_destructible_v<ITarnEncoder>);
static_assert(!std::has_virtual_destructor_v<ITarnVariable>);
static_assert(!std::is_destructible_v<ITarnVariable>);
static_assert(std::has_virtual_destructor_v<TarnVarList>);
// Opaque: the table pointer and nothing else, no operation besides deletion.
static_assert(std::has_virtual_destructor_v<IBNAlgorithm>);
static_assert(sizeof(IBNAlgorithm) == sizeof(void*));
static_assert(!std::is_abstract_v<IBNAlgorithm>);
static_assert(std::is_base_of_v<IBNAlgorithm, BNNetwork>);

// Member i of SettingsLayout: where it starts and how long it is.
struct Slot {
  std::size_t offset;
  std::size_t size;
  char kind;  // 'i' 32-bit value, 'f' one-byte flag, 'd' double
};

std::vector<Slot> SettingsSlots() {
  SettingsLayout m;
  const auto* base = reinterpret_cast<const unsigned char*>(&m);
  auto at = [base](const void* member, std::size_t size, char kind) {
    return Slot{static_cast<std::size_t>(
                    static_cast<const unsigned char*>(member) - base),
                size, kind};
  };
  return {at(&m.i0, 4, 'i'), at(&m.i1, 4, 'i'), at(&m.i2, 4, 'i'),
          at(&m.i3, 4, 'i'), at(&m.f0, 1, 'f'), at(&m.i4, 4, 'i'),
          at(&m.i5, 4, 'i'), at(&m.f1, 1, 'f'), at(&m.i6, 4, 'i'),
          at(&m.i7, 4, 'i'), at(&m.d0, 8, 'd'), at(&m.i8, 4, 'i'),
          at(&m.i9, 4, 'i')};
}

std::vector<unsigned char> BytesOf(const BNSettings& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(&s);
  return std::vector<unsigned char>(p, p + sizeof s);
}

// Each setter writes one member of the kind its value needs, no two setters
// share a member, and nothing else in the record changes: the stand-in
// really holds its settings in the layout, not beside it.
TEST(OutsideLayout, EverySettingLivesInItsOwnMemberOfTheRightKind) {
  struct Case {
    const char* setter;
    char kind;
    std::function<void(BNSettings&)> set;
    std::int32_t number;  // the value, for 'i' and 'f'
    double real;          // the value, for 'd'
  };
  const Case cases[] = {
      {"SetContinueTrainingFlag", 'f',
       [](BNSettings& s) { s.SetContinueTrainingFlag(true); }, 1, 0},
      {"SetParamLearnMethod", 'i',
       [](BNSettings& s) { s.SetParamLearnMethod(BNSettings::PL_BAYES); }, 2,
       0},
      {"SetIndTestMethod", 'i',
       [](BNSettings& s) { s.SetIndTestMethod(BNSettings::IT_PEARSON); }, 1, 0},
      {"SetStructType", 'i',
       [](BNSettings& s) { s.SetStructType(BNSettings::ST_MARKOV_BLANKET); }, 1,
       0},
      {"SetBuildMode", 'i',
       [](BNSettings& s) { s.SetBuildMode(BNSettings::BM_FROM_STRUCTURE); }, 1,
       0},
      {"SetMaxNumFields", 'i', [](BNSettings& s) { s.SetMaxNumFields(70001); },
       70001, 0},
      {"SetMaxCondSetSize", 'i', [](BNSettings& s) { s.SetMaxCondSetSize(-3); },
       -3, 0},
      {"SetSigLevel", 'd', [](BNSettings& s) { s.SetSigLevel(0.3125); }, 0,
       0.3125},
  };
  const std::vector<Slot> slots = SettingsSlots();
  std::set<std::size_t> used;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setter);
    BNSettings s;
    const std::vector<unsigned char> before = BytesOf(s);
    c.set(s);
    const std::vector<unsigned char> after = BytesOf(s);

    std::vector<std::size_t> changed;
    for (std::size_t k = 0; k < slots.size(); ++k)
      if (std::memcmp(&before[slots[k].offset], &after[slots[k].offset],
                      slots[k].size) != 0)
        changed.push_back(k);
    ASSERT_EQ(changed.size(), 1u) << "members written";
    const Slot& slot = slots[changed[0]];
    EXPECT_EQ(slot.kind, c.kind);
    EXPECT_TRUE(used.insert(changed[0]).second) << "member shared";
    if (c.kind == 'd') {
      double d;
      std::memcpy(&d, &after[slot.offset], sizeof d);
      EXPECT_EQ(d, c.real);
    } else if (c.kind == 'i') {
      std::int32_t i;
      std::memcpy(&i, &after[slot.offset], sizeof i);
      EXPECT_EQ(i, c.number);
    } else {
      EXPECT_EQ(after[slot.offset], c.number);
    }
    // Only that member changed: the rest of the record, the vector and the
    // string included, is as before.
    for (std::size_t b = 0; b < after.size(); ++b) {
      if (b < slot.offset || b >= slot.offset + slot.size) {
        ASSERT_EQ(after[b], before[b]) << "byte " << b;
      }
    }
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Itanium C++ ABI on x86-64: a pointer to a virtual member holds one plus the
// operation's offset in the virtual table.
template <typename F>
std::ptrdiff_t TableSlot(F f) {
  static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t repr[2];
  std::memcpy(repr, &f, sizeof f);
  if ((repr[0] & 1) == 0) return -1;  // not virtual
  return (repr[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}
#endif

TEST(OutsideLayout, InterfaceOperationsTakeTheirSlotsInOrder) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  using E = ITarnEncoder;
  using Text = const std::string&;
  const std::ptrdiff_t encoder[] = {
      TableSlot(&E::GetEncoderType),
      TableSlot(&E::GetCategoryCount),
      TableSlot(&E::GetCategoryText),
      TableSlot(&E::GetCategoryValue),
      TableSlot(&E::SetBinValues),
      TableSlot(static_cast<void (E::*)(double, Text)>(&E::AddInvalidValue)),
      TableSlot(static_cast<void (E::*)(Text, Text)>(&E::AddInvalidValue)),
      TableSlot(&E::SetInvalidRange),
      TableSlot(&E::GetBinValues),
  };
  for (std::ptrdiff_t k = 0; k < std::ptrdiff_t(std::size(encoder)); ++k)
    EXPECT_EQ(encoder[k], k) << "ITarnEncoder operation " << k;
  EXPECT_EQ(TableSlot(&ITarnVariable::GetVariableType), 0);
  EXPECT_EQ(TableSlot(&ITarnVariable::GetEncoder), 1);
#else
  GTEST_SKIP() << "virtual table slots are read the Itanium x86-64 way only";
#endif
}

// An object of the right interface but not made by the stand-in.
class ForeignNetwork : public IBNAlgorithm {
 public:
  explicit ForeignNetwork(bool* destroyed) : destroyed_(destroyed) {}
  ~ForeignNetwork() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(OutsideLayout, OnlyTheStandInsNetworkIsRead) {
  bool destroyed = false;
  {
    ForeignNetwork foreign(&destroyed);
    try {
      BNNetwork::From(foreign);
      ADD_FAILURE() << "a foreign network object was read";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("cannot be read"), std::string::npos)
          << e.what();
    }
  }
  destroyed = false;
  // Adopt takes ownership even when it refuses, so nothing leaks.
  EXPECT_THROW(
      BNNetwork::Adopt(std::make_unique<ForeignNetwork>(&destroyed).release()),
      std::invalid_argument);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(BNNetwork::Adopt(nullptr), nullptr);
}

}  // namespace
