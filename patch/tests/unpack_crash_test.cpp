// An update cut short at every file operation of the unpacker: a forked child runs it and
// ends at operation N; the parent then runs the start-up swap and the next choice, and shows
// that no bundle file is half-written, that the saved list names only verified content, and
// that every file that is not current is chosen again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "engine/io/json.h"
#include "patch/tests/unpack_fixture.h"
#include "patch/unpack_files.h"

namespace patch_test {
namespace {

int g_operations = 0;
int g_limit = -1;

void CountOperation() {
  if (++g_operations == g_limit) _exit(3);
}

class UnpackCrash : public UnpackTest {
 protected:
  // name -> (old content or none, new content, the bytes its package holds)
  class Bundle {
   public:
    Bundle(std::optional<std::string> o, std::string n, std::string p)
        : before(std::move(o)), after(std::move(n)), packed(std::move(p)) {}
    std::optional<std::string> before;
    std::string after;
    std::string packed;
  };

  std::map<std::string, Bundle> Bundles() const {
    std::map<std::string, Bundle> all;
    for (const char* name : {"u1", "u2", "u3", "iu"}) {
      const std::string n = name;
      all.emplace(n, Bundle(Content(n + "old", 700), Content(n, 900), Content(n, 900)));
    }
    all.emplace("k", Bundle(Content("k", 300), Content("k", 300), Content("k", 300)));
    all.emplace("n", Bundle(std::nullopt, Content("n", 500), Content("n", 500)));
    all.emplace("bad", Bundle(Content("badold", 400), Content("bad", 400), Content("x", 400)));
    return all;
  }

  std::string Md5Of(const std::string& content) {
    const std::string scratch = dir.str() + "/md5_scratch";
    vorta::io::WriteAllText(scratch, content);
    return Settings::GetFileMD5(scratch);
  }

  // The bundle folder, the lists and the packages before the update; the saved list starts
  // as the old list, as the updater starts it.
  std::vector<std::shared_ptr<Package>> Prepare() {
    vorta::io::DeleteRecursive(folder);
    vorta::io::DeleteRecursive(packs);
    vorta::io::CreateDirectories(folder);
    vorta::io::CreateDirectories(packs);
    ResetLists();
    for (const auto& [name, b] : Bundles()) {
      Info info = Entry(name, b.after, name == "k");
      if (b.before && name != "k") {
        auto before = std::make_shared<AssetBundleInfo>(*info);
        before->SetFileLength(static_cast<int64_t>(b.before->size()));
        before->SetMD5(Md5Of(*b.before));
        old->Bundles()->push_back(before);
        old->SetDictionaryDirty();
        WriteBundle(name, *b.before);
      }
    }
    for (const auto& entry : old->ContentList()) {
      save->Dictionary()[entry->Name()] =
          std::make_shared<AssetBundleInfo>(*std::static_pointer_cast<AssetBundleInfo>(entry));
    }
    WriteSaved();
    const auto all = Bundles();
    auto p0 = Pack(
        "p0.pkg",
        {{"u1", all.at("u1").packed}, {"u2", all.at("u2").packed}, {"iu", all.at("iu").packed}});
    auto p1 = Pack(
        "p1.pkg",
        {{"u3", all.at("u3").packed}, {"n", all.at("n").packed}, {"bad", all.at("bad").packed}});
    return {p0, p1};
  }

  std::string SavedPath() const { return dir.str() + "/saved.json"; }
  // The save list as the updater would write it: atomically, name -> [length, MD5].
  void WriteSaved() {
    vorta::io::Json json = vorta::io::Json::object();
    for (const auto& [name, info] : save->Dictionary()) {
      json[name] = {info->FileLength(), info->MD5().value_or("")};
    }
    vorta::io::WriteJsonFile(SavedPath(), json, false);
  }

  // The child: the whole update, single-threaded; ends at operation `limit` (-1: never).
  [[noreturn]] void RunChild(const std::vector<std::shared_ptr<Package>>& list, int limit) {
    g_operations = 0;
    g_limit = limit;
    artifact::patch::unpack_io::SetHook(CountOperation);
    int code = 0;
    try {
      used = {"iu"};
      RuntimePackageTools& t = Tools();
      t.SetSaveManifestSize(0);
      t.OnSaveAssetList = [this] { WriteSaved(); };
      Choose();
      if (!UnpackAll(list)) code = 1;
      t.SaveRenamedPatchAssets(folder);
      WriteSaved();
    } catch (...) {
      code = 2;
    }
    artifact::patch::unpack_io::SetHook(nullptr);
    vorta::io::WriteAllText(dir.str() + "/operations", std::to_string(g_operations));
    _exit(code);
  }

  int Fork(const std::vector<std::shared_ptr<Package>>& list, int limit) {
    const pid_t child = fork();
    if (child == 0) RunChild(list, limit);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // What the next start sees.
  void Check() {
    bool found = false;
    RuntimePackageTools::RenamePatchedAssets(folder, found);
    const auto savedJson = vorta::io::ReadJsonFile(SavedPath());
    ASSERT_TRUE(savedJson);
    const auto all = Bundles();
    std::map<std::string, std::optional<std::string>> fileMd5;
    for (const auto& [name, b] : all) {
      SCOPED_TRACE(name);
      const std::optional<std::string> now = vorta::io::ReadAllText(BundlePath(name));
      if (now) fileMd5[name] = Md5Of(*now);
      if (name == "bad") {
        EXPECT_EQ(now, b.before);
      } else if (now) {
        EXPECT_TRUE(*now == b.after || (b.before && *now == *b.before));
      } else {
        EXPECT_FALSE(b.before);
      }
      if (savedJson->contains(name)) {
        const std::string savedMd5 = (*savedJson)[name][1].get<std::string>();
        EXPECT_TRUE(savedMd5 == Md5Of(b.after) || (b.before && savedMd5 == Md5Of(*b.before)));
        // A saved new entry names a file that holds it.
        if (savedMd5 == Md5Of(b.after)) {
          EXPECT_EQ(fileMd5[name], savedMd5);
        }
      }
    }
    // The next run starts from the saved list: everything not current is chosen again.
    auto next2 = next;
    ResetLists();
    next = next2;
    for (const auto& [name, value] : savedJson->items()) {
      auto info = std::make_shared<AssetBundleInfo>();
      info->SetBundleName(name);
      info->SetFileName(name + ".vorta3d");
      info->SetFileLength(value[0].get<int64_t>());
      info->SetMD5(value[1].get<std::string>());
      info->SetCatalog(1);
      old->Bundles()->push_back(info);
    }
    old->SetDictionaryDirty();
    for (const auto& p : Bundles()) Pack(p.first + ".again", {{p.first, p.second.after}});
    used.clear();
    RuntimePackageTools& t = Tools();
    Choose();
    for (const auto& [name, b] : all) {
      SCOPED_TRACE(name);
      if (fileMd5[name] != Md5Of(b.after)) {
        EXPECT_EQ(t.UnpackTarget().count(name), 1u);
      }
    }
  }
};

TEST_F(UnpackCrash, EveryCutLeavesOldOrNewContent) {
  auto list = Prepare();
  ASSERT_EQ(Fork(list, -1), 0);
  const int total = std::stoi(vorta::io::ReadAllText(dir.str() + "/operations").value_or("0"));
  ASSERT_GT(total, 10);
  // The finished run: everything but the bad entry is current after the swap.
  Check();
  EXPECT_EQ(ReadBundle("iu"), Bundles().at("iu").after);
  EXPECT_EQ(ReadBundle("n"), Bundles().at("n").after);
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE("cut at operation " + std::to_string(n));
    list = Prepare();
    ASSERT_EQ(Fork(list, n), 3);
    Check();
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace patch_test
