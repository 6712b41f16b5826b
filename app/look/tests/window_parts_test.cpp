// The windows' toolkit-free parts: the name a chosen ROM file is given to the
// controller by, which remembered values are taken, and that only the newest
// ROM file check is answered.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vadra/look/remembered_choice.h"
#include "vadra/look/rom_file_checker.h"
#include "vadra/app/utf8_path.h"

namespace vadra {
namespace {

namespace fs = std::filesystem;

TEST(RomFileNameForLoad, AbsoluteWhereItFitsElseFromTheCurrentDirectory) {
  const fs::path here = fs::current_path();
  const std::string deep = Utf8FromPath(here / "builds" / std::string(150, 'r') / "vadra.rom");
  struct Case {
    std::string path;
    size_t limit;
    std::string name;
  };
  const Case cases[] = {
      {"vadra.rom", 4096, Utf8FromPath(here / "vadra.rom")},
      {"./builds/../vadra.rom", 4096, Utf8FromPath(here / "vadra.rom")},
      // Only the path from here is short enough.
      {deep, deep.size(), Utf8FromPath(fs::path("builds") / std::string(150, 'r') / "vadra.rom")},
      // Neither is.
      {deep, 20, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RomFileNameForLoad(c.path, c.limit), c.name) << c.path << " within " << c.limit;
  }
}

class MapStore : public ChoiceStore {
 public:
  std::string Read(const char* name) const override {
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  }
  void Write(const char* name, const std::string& value) override { values[name] = value; }
  std::map<std::string, std::string> values;
};

TEST(RememberedFields, KindsThatAreNoKindAreLeftOut) {
  const std::pair<const char*, int16_t> cases[] = {{"9", 9}, {"10", 10}, {" 4 ", 4}, {"42", 0},
                                                   {"0", 0}, {"4x", 0},  {"", 0},    {"99999999999", 0}};
  for (const auto& [stored, kind] : cases) {
    MapStore store;
    store.values["kind"] = stored;
    EXPECT_EQ(RememberedFields::Load(store).kind, kind) << '"' << stored << '"';
  }
  MapStore store;
  RememberedFields::SavePortChoice(store, "\\\\.\\COM12", 7, "");
  RememberedFields::SaveRomFile(store, "/roms/receiver.s19");
  const RememberedFields back = RememberedFields::Load(store);
  EXPECT_EQ(back.port, "\\\\.\\COM12");
  EXPECT_EQ(back.kind, 7);
  EXPECT_EQ(back.romFile, "/roms/receiver.s19");
  EXPECT_EQ(back.monitorFile, "");
}

TEST(RomFileChecker, OnlyTheNewestRequestIsAnswered) {
  // The first check is held until the second request is made.
  std::mutex m;
  std::condition_variable cv;
  bool secondMade = false;
  std::vector<RomFileAnswer> answers;
  std::optional<AddressWindow> secondRange;
  {
    RomFileChecker checker(
        [&](const std::string& path, const TargetKindRow&, const RomInput&,
            const std::optional<AddressWindow>& flashRange) {
          if (path == "first.rom") {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return secondMade; });
          }
          RomCheck c;
          c.ok = path == "second.rom";
          if (c.ok) secondRange = flashRange;
          c.dataBytes = 65536;
          return c;
        },
        [&](RomFileAnswer a) {
          std::lock_guard lock(m);
          answers.push_back(std::move(a));
          cv.notify_all();
        });
    checker.Check("first.rom", 9, std::nullopt);
    checker.Check("second.rom", 9, AddressWindow{0xC00000, 0xC7FFFF});
    {
      std::unique_lock lock(m);
      secondMade = true;
      cv.notify_all();
      cv.wait(lock, [&] { return !answers.empty() && answers.back().path == "second.rom"; });
    }
    EXPECT_TRUE(checker.Pending());
    for (const RomFileAnswer& a : answers) EXPECT_EQ(checker.Accept(a), a.path == "second.rom") << a.path;
    EXPECT_FALSE(checker.Pending());
  }
  EXPECT_TRUE(answers.back().ok);
  EXPECT_EQ(secondRange, (AddressWindow{0xC00000, 0xC7FFFF}));  // the request's own range reaches the check
  EXPECT_EQ(answers.back().line, "checked: 65\u00A0536 data bytes");
}

}  // namespace
}  // namespace vadra
