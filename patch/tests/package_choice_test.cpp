// The package choice: which entries are kept, which updated, and which packages hold them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/threads/thread_application.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "engine/device/device_info.h"
#include "engine/io/files.h"
#include "patch/runtime_package_tools.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetSystem::Package;
using AssetSystem::PackageList;
using AssetSystem::RuntimePackageTools;
using AssetSystem::Settings;
using Info = std::shared_ptr<AssetBundleInfo>;

// Runs the package choice over small lists and real files, and checks its three results: entries
// saved as current, entries to update, and packages that hold them. A test describes bundles with
// Entry, pairs new and old entries with Add, builds the chooser with Tools and drives its
// coroutine with Run. The lists are shared with the chooser, so a test reads the outcome straight
// from save. The hub's digest slots are wrapped with counters, because a rule is defined as much
// by the files it avoids reading as by its answer. Table tests call Fresh for each row, before
// Tools, since Fresh replaces the lists.
class ChoiceTest : public bundles_test::HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(dir.str());
    // Read after the persistent path is set, since the bundle folder lies below it. Fresh needs
    // the value, so it comes next.
    folder = Settings::Get(eVarFlag::AssetBundleFilesPath);
    Fresh();
    // Count the hub's file checks.
    auto crc = Settings::GetFileCRCLite;
    // The previous function is copied into the wrapper. Calling the slot by its name from inside
    // would call the wrapper itself without end.
    Settings::GetFileCRCLite = [this, crc](const std::string& p) {
      ++crcReads;
      return crc(p);
    };
    auto md5 = Settings::GetFileMD5;
    Settings::GetFileMD5 = [this, md5](const std::string& p) {
      ++md5Reads;
      return md5(p);
    };
    auto md5Async = Settings::GetFileMD5Async;
    Settings::GetFileMD5Async = [this, md5Async](const std::string& p,
                                                 std::function<void(const std::string&)> done) {
      ++md5AsyncReads;
      return md5Async(p, std::move(done));
    };
  }

  // Empty lists, an empty bundle folder, nothing counted or logged: one case of a table.
  void Fresh() {
    // Removing the whole folder keeps a bundle written for one row from being found by the next.
    vorta::io::DeleteRecursive(folder);
    vorta::io::CreateDirectories(folder);
    next = std::make_shared<AssetBundleList>();
    next->InitList(false);
    old = std::make_shared<AssetBundleList>();
    old->InitList(false);
    save = std::make_shared<AssetBundleList>();
    // The saved list uses the dictionary form, filled by name, while the new and old lists are
    // filled as plain sequences.
    save->InitList(true);
    used.clear();
    crcReads = md5Reads = md5AsyncReads = 0;
    log.Clear();
  }

  // An entry describing `content` as its file; `write` puts that file in the bundle folder.
  Info Entry(const std::string& name, const std::string& content, bool write,
             eAssetTag tag = eAssetTag::None, uint16_t catalog = 1) {
    // The content goes to a scratch file outside the bundle folder, so an entry can describe a
    // bundle that is missing there. Its digests come from the same hub functions the choice uses,
    // so a file with this content is bound to match.
    const std::string scratch = (dir / ("scratch_" + name)).string();
    vorta::io::WriteAllText(scratch, content);
    auto info = std::make_shared<AssetBundleInfo>();
    info->SetBundleName(name);
    info->SetFileName(name + ".vorta3d");
    info->SetFileLength(static_cast<int64_t>(content.size()));
    info->SetMD5(Settings::GetFileMD5(scratch));
    info->SetCRCLite(Settings::GetFileCRCLite(scratch));
    info->SetTag(tag);
    info->SetCatalog(catalog);
    if (write) WriteFile(name, content);
    // The two digests above went through the counting wrappers. Resetting here leaves the counters
    // with the reads of the choice alone.
    crcReads = md5Reads = 0;
    return info;
  }
  void WriteFile(const std::string& name, const std::string& content) {
    vorta::io::WriteAllText(folder + "/" + name + ".vorta3d", content);
  }
  // A copy of an entry, as the old list holds it.
  static Info Copy(const Info& info) {
    // A separate object lets a test change the old MD5 or tag without touching the new entry, and
    // lets a pointer comparison tell which of the two was saved.
    auto copy = std::make_shared<AssetBundleInfo>(*info);
    return copy;
  }
  void Add(const Info& newInfo, const Info& oldInfo = nullptr) {
    next->Bundles()->push_back(newInfo);
    // The entry was pushed straight into the sequence, so the lookup by name must be marked as
    // outdated or it could miss it.
    next->SetDictionaryDirty();
    if (oldInfo) {
      old->Bundles()->push_back(oldInfo);
      old->SetDictionaryDirty();
    }
  }
  std::unique_ptr<RuntimePackageTools> Tools(bool threads = false, int32_t threadCount = 0) {
    auto tools = std::make_unique<RuntimePackageTools>(
        next, old, save, std::make_shared<std::vector<RuntimePackageTools::Entry>>(), threads,
        threadCount, false, true, false);
    // Looks in the fixture's list at the time of each question, so a test can mark a bundle as in
    // use before or after building the tools.
    tools->AssetUsed = [this](const std::string& name) {
      return std::find(used.begin(), used.end(), name) != used.end();
    };
    tools->BeginCheckFiles = [this] { ++begins; };
    tools->EndCheckFiles = [this] { ++ends; };
    return tools;
  }
  // Runs the choice to its end; the frames it waited.
  int Run(RuntimePackageTools& tools, std::shared_ptr<const PackageList> list = nullptr,
          std::vector<RuntimePackageTools::PackagePtr>* out = nullptr, bool crc = true,
          uint16_t catalog = 1) {
    // Giving a list or an output selects the overload that matches updates to packages. Without
    // either, the short overload runs and an updated entry ends up as not packaged.
    if (list || out) {
      return testing_support::RunRoutine(tools.GetNeedDownloadPackage(list, catalog, out, crc));
    }
    return testing_support::RunRoutine(tools.GetNeedDownloadPackage(catalog, crc));
  }
  bool Saved(const std::string& name) { return save->Dictionary().count(name) > 0; }
  static bool NotPackaged(const RuntimePackageTools& tools, const std::string& name) {
    for (const auto& e : tools.GetNotPackaged()) {
      if (e->Name() == name) return true;
    }
    return false;
  }

  testing_support::TempDir dir;
  std::string folder;
  std::shared_ptr<AssetBundleList> next, old, save;
  std::vector<std::string> used;
  int crcReads = 0, md5Reads = 0, md5AsyncReads = 0, begins = 0, ends = 0;
};

// The old entry decides first. Without one, an existing file is proved by MD5. A different one
// means an update with no read at all. An equal one needs just the CRC, and not even that when the
// bundle is in use or the check is off. A missing file is accepted only for a bundle that is in
// use or shipped.
TEST_F(ChoiceTest, NormalRuleTable) {
  enum Old { kNoOld, kSameOld, kOtherOld, kShippedOld };
  enum File { kNoFile, kGoodFile, kBadFile };
  const struct {
    const char* what;
    Old old;
    File file;
    bool used;
    bool crc;
    bool keep;
    int crcReads;
    int md5Reads;
  } cases[] = {
      {"no old entry, no file", kNoOld, kNoFile, false, true, false, 0, 0},
      {"no old entry, right file", kNoOld, kGoodFile, false, true, true, 0, 1},
      {"no old entry, wrong file", kNoOld, kBadFile, false, true, false, 0, 1},
      {"another version", kOtherOld, kGoodFile, false, true, false, 0, 0},
      {"same, file, CRC right", kSameOld, kGoodFile, false, true, true, 1, 0},
      {"same, file, CRC wrong", kSameOld, kBadFile, false, true, false, 1, 0},
      {"same, file, in use: no read", kSameOld, kBadFile, true, true, true, 0, 0},
      {"same, file, no CRC check", kSameOld, kBadFile, false, false, true, 0, 0},
      {"same, missing, not in use", kSameOld, kNoFile, false, true, false, 0, 0},
      {"same, missing, in use", kSameOld, kNoFile, true, true, true, 0, 0},
      {"same, missing, shipped", kShippedOld, kNoFile, false, true, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    if (c.used) used.push_back("b");
    Info info = Entry("b", "bundle bytes", c.file == kGoodFile);
    // With equal lengths the difference can be found only by reading the file, so the expected
    // counts do measure reads.
    if (c.file == kBadFile) WriteFile("b", "bundle BYTES");  // same length, other bytes
    Info before;
    if (c.old == kSameOld || c.old == kShippedOld) before = Copy(info);
    // The tag is set on the old copy alone, so the row shows that the old entry decides whether a
    // missing file counts as shipped.
    if (c.old == kShippedOld) before->SetTag(eAssetTag::FromStreamingAssets);
    if (c.old == kOtherOld) {
      before = Copy(info);
      before->SetMD5("another");
    }
    Add(info, before);
    auto tools = Tools();
    Run(*tools, nullptr, nullptr, c.crc);
    EXPECT_EQ(Saved("b"), c.keep);
    // An entry is either kept or updated, never both. As no package list is given, each updated
    // entry must also appear as not packaged.
    EXPECT_EQ(tools->UnpackTarget().count("b") > 0, !c.keep);
    EXPECT_EQ(NotPackaged(*tools, "b"), !c.keep);
    EXPECT_EQ(crcReads, c.crcReads);
    EXPECT_EQ(md5Reads, c.md5Reads);
    if (c.keep && c.old == kNoOld) {
      // Pointers are compared here: without an old entry the new object itself is saved, otherwise
      // the old object is carried over.
      EXPECT_EQ(save->Dictionary().at("b"), info);
    }
    if (c.keep && c.old != kNoOld) {
      EXPECT_EQ(save->Dictionary().at("b"), before);
    }
    // Progress counts the entry once even when it was decided without reading a file.
    EXPECT_EQ(tools->VerifyFilesCount(), 1);
  }
}

TEST_F(ChoiceTest, EmptyListAndEntriesOutsideTheMask) {
  auto tools = Tools();
  // The output starts with a leftover package to show that a run clears it, even when there is
  // nothing to choose. The begin and end callbacks also fire for an empty list.
  std::vector<RuntimePackageTools::PackagePtr> out{std::make_shared<Package>()};
  Run(*tools, std::make_shared<PackageList>(), &out);
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(tools->MaxVerifyFilesCount(), 0);

  // Catalog 2 against mask 1 gives 0. With its file present and its old entry equal, this bundle
  // would be kept if the mask were ignored. It still counts as 1 of 1 in the progress, so the
  // total is reached.
  Info outside = Entry("outside", "x", true, eAssetTag::None, 2);
  Add(outside, Copy(outside));
  Run(*tools, nullptr, nullptr, true, 1);
  EXPECT_EQ(tools->VerifyFilesCount(), 1);
  EXPECT_EQ(tools->MaxVerifyFilesCount(), 1);
  EXPECT_FALSE(Saved("outside"));
  EXPECT_TRUE(tools->UnpackTarget().empty());
  EXPECT_EQ(crcReads + md5Reads + md5AsyncReads, 0);
}

TEST_F(ChoiceTest, LargeFileWithoutOldEntryIsHashedAcrossFramesThenKept) {
  const std::string content(5 * 1024 * 1024, 'z');
  Info info = Entry("big", content, true);
  Add(info);
  auto tools = Tools();
  const int frames = Run(*tools);
  // 5 MiB at 4 MiB a frame cannot finish in the first one, so at least one wait follows. The small
  // files of the rule table took the direct MD5 instead, which does not spread over frames.
  EXPECT_GE(frames, 1);  // 4 MiB a frame
  EXPECT_EQ(md5AsyncReads, 1);
  EXPECT_EQ(md5Reads, 0);
  EXPECT_EQ(save->Dictionary().at("big"), info);
  EXPECT_TRUE(tools->UnpackTarget().empty());
}

TEST_F(ChoiceTest, AFileThatCannotBeReadCountsAsDiffering) {
  Info info = Entry("b", "bytes", true);
  Add(info, Copy(info));
  // Replaced only now, because Entry needs the working function for its digests. The exception
  // must end inside the choice: the bundle becomes an update with one error line, and the run
  // still completes.
  Settings::GetFileCRCLite = [](const std::string& p) -> int64_t {
    throw vorta::IoError("cannot open " + p);
  };
  auto tools = Tools();
  Run(*tools);
  EXPECT_TRUE(NotPackaged(*tools, "b"));
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "cannot check"), 1u);
}

// Each choice sees the files as they are when it starts, names with folders included.
TEST_F(ChoiceTest, FilesInSubfoldersAsEachChoiceFindsThem) {
  // Entry prefixes the whole name, so "sub/here" is described in scratch_sub/here, and that folder
  // must exist before the file is written.
  vorta::io::CreateDirectories((dir / "scratch_sub").string());
  vorta::io::CreateDirectories((dir / "scratch_none").string());
  vorta::io::CreateDirectories(folder + "/sub/dir.vorta3d");  // a folder with a file's name
  const struct {
    const char* name;
    bool write;
    bool keep;
  } cases[] = {
      {"sub/here", true, true},
      {"sub/late", false, false},
      {"sub/dir", false, false},
      {"none/x", false, false},  // no such subfolder
  };
  for (const auto& c : cases) {
    Info info = Entry(c.name, std::string("bytes of ") + c.name, c.write);
    // Each old entry equals the new one, so the outcome depends on nothing but whether a file is
    // found under the name.
    Add(info, Copy(info));
  }
  auto tools = Tools();
  Run(*tools);
  for (const auto& c : cases) EXPECT_EQ(Saved(c.name), c.keep) << c.name;
  // Just "sub/here" has a file to read. The folder that bears a file's name is treated as missing
  // rather than opened.
  EXPECT_EQ(crcReads, 1);

  WriteFile("sub/late", "bytes of sub/late");
  Run(*tools);
  EXPECT_TRUE(Saved("sub/late"));
  // One read from the first run plus two from the second, for "here" and "late". The same tools
  // object must look at the folder anew in each run, or the late file would stay unseen.
  EXPECT_EQ(crcReads, 3);
}

TEST_F(ChoiceTest, PackagesByNameOrMd5AndTheLaterHolderWins) {
  Info a = Entry("a", "aa", false);
  Info b = Entry("b", "bb", false);
  Info c = Entry("c", "cc", false);
  Info d = Entry("d", "dd", true);  // current: kept, in no package
  Add(a);
  Add(b);
  Add(c);
  Add(d, Copy(d));
  auto list = std::make_shared<PackageList>();
  auto p1 = std::make_shared<Package>();
  p1->FileName = "p1.pkg";
  p1->Bundles = {"a", "b", "d"};
  p1->MD5 = std::vector<std::string>{"short list"};  // shorter than Bundles: by name only
  auto p2 = std::make_shared<Package>();
  p2->FileName = "p2.pkg";
  p2->Bundles = {"b", "c"};
  // The MD5 list is as long as the bundle list, so it is used: "b" matches, while "c" stands for a
  // package built with an older bundle.
  p2->MD5 = std::vector<std::string>{*b->MD5(), "old md5 of c"};
  list->Packages = {p1, p2};

  RuntimePackageTools::BundlePackageMap map;
  // Packages are entered in order, so for "b", which both hold, p2 overwrites p1. "a" carries no
  // MD5, because p1's list is too short to pair with its names.
  RuntimePackageTools::BuildBundleToPackage(list.get(), map);
  EXPECT_EQ(map.at("a").first, p1);
  EXPECT_FALSE(map.at("a").second);
  EXPECT_EQ(map.at("b").first, p2);
  EXPECT_EQ(map.at("c").second, "old md5 of c");

  auto tools = Tools();
  // A first run without a list: every update is not packaged.
  Run(*tools);
  // "a", "b" and "c" need an update. "d" is current and stays out.
  EXPECT_EQ(tools->GetNotPackaged().size(), 3u);
  std::vector<RuntimePackageTools::PackagePtr> out;
  Run(*tools, list, &out);
  // p1 is chosen for "a" by name and p2 for "b" by MD5. "c" is in p2 with another MD5, so it stays
  // not packaged, and unpacking p2 for it would install the wrong bytes.
  EXPECT_EQ(out, (std::vector<RuntimePackageTools::PackagePtr>{p1, p2}));
  ASSERT_EQ(tools->GetNotPackaged().size(), 1u);
  EXPECT_EQ(tools->GetNotPackaged()[0], c);
  // The targets are held by name, so the second run leaves three and not six. "c" is among them
  // although no package can supply it.
  EXPECT_EQ(tools->UnpackTarget().size(), 3u);
  EXPECT_TRUE(Saved("d"));
}

TEST_F(ChoiceTest, DebugLinesAndTheTemporaryPatchList) {
  Settings::GetBool = [](eBoolVarFlag flag) {
    return flag == eBoolVarFlag::LogDebugInfo || flag == eBoolVarFlag::DownloadFullPackage;
  };
  Info a = Entry("a", "aa", false);
  Add(a);
  auto list = std::make_shared<PackageList>();
  auto p = std::make_shared<Package>();
  p->Bundles = {"a"};
  list->Packages = {p};
  auto tools = Tools();
  // The list is keyed by file name, not bundle name. An update of that file must turn the mark
  // from NotUsed to Used.
  tools->TempPatchList()["a.vorta3d"] = RuntimePackageTools::AssetUsedResult::NotUsed;
  Run(*tools);
  EXPECT_EQ(log.Count("###Add not packed a a.vorta3d"), 1u);
  EXPECT_EQ(log.Count("<color=red>Update TempPatch a.vorta3d</color>"), 1u);
  EXPECT_EQ(tools->TempPatchList().at("a.vorta3d"), RuntimePackageTools::AssetUsedResult::Used);
  std::vector<RuntimePackageTools::PackagePtr> out;
  // The first run left "a" as not packaged. Now a package holds it, so this run takes it off again
  // and logs the removal.
  Run(*tools, list, &out);
  EXPECT_EQ(log.Count("###Remove not packed a a.vorta3d"), 1u);
  EXPECT_EQ(out.size(), 1u);
}

TEST_F(ChoiceTest, AFrameWaitAfterEveryTwentiethCountedCheck) {
  for (int i = 0; i < 45; ++i) {
    Info info = Entry("n" + std::to_string(i), "bytes", true);
    Add(info, Copy(info));
  }
  for (int i = 0; i < 10; ++i) {  // deferred checks never count
    Info info = Entry("d" + std::to_string(i), "bytes", true, eAssetTag::DeferredDownload);
    Add(info, Copy(info));
  }
  Settings::GetBool = [](eBoolVarFlag) { return false; };
  auto tools = Tools();
  // The 45 normal checks wait after the 20th and the 40th, and the last five end without another
  // wait.
  EXPECT_EQ(Run(*tools), 2);
  // Deferred entries with a file and an equal old entry are read as well: 45 + 10 checksums.
  EXPECT_EQ(crcReads, 55);
  EXPECT_EQ(tools->VerifyFilesCount(), 55);
  EXPECT_EQ(save->Dictionary().size(), 55u);
}

// A deferred bundle may be missing: it is then adopted as current without a download, even when
// the old entry is of another version. Being in use cancels that and makes it an update. A file
// that does exist must still be right, by CRC against an equal old entry or by MD5 without one.
TEST_F(ChoiceTest, DeferredRuleTable) {
  enum Old { kNoOld, kSameOld, kOtherOld };
  const struct {
    const char* what;
    Old old;
    bool file;
    bool goodFile;
    bool used;
    bool keep;
  } cases[] = {
      {"old, file, same", kSameOld, true, true, false, true},
      {"old, file, CRC differs", kSameOld, true, false, false, false},
      {"old of another version, file", kOtherOld, true, true, false, false},
      {"old, no file, same", kSameOld, false, false, false, true},
      {"old of another version, no file: adopted", kOtherOld, false, false, false, true},
      {"adopted but in use", kOtherOld, false, false, true, false},
      {"no old, right file: adopted", kNoOld, true, true, false, true},
      {"no old, wrong file", kNoOld, true, false, false, false},
      {"no old, no file: adopted", kNoOld, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Settings::GetBool = [](eBoolVarFlag) { return false; };
    if (c.used) used.push_back("b");
    Info info = Entry("b", "bundle bytes", c.file && c.goodFile, eAssetTag::DeferredDownload);
    if (c.file && !c.goodFile) WriteFile("b", "bundle BYTES");
    Info before;
    if (c.old != kNoOld) before = Copy(info);
    if (c.old == kOtherOld) before->SetMD5("another");
    Add(info, before);
    auto tools = Tools();
    Run(*tools);
    // A deferred file without an old entry goes through the asynchronous MD5 even at this small
    // size, unlike in the normal rule.
    EXPECT_EQ(md5AsyncReads, c.old == kNoOld && c.file ? 1 : 0);
    EXPECT_EQ(Saved("b"), c.keep);
    EXPECT_EQ(tools->UnpackTarget().count("b") > 0, !c.keep);
    // Each row logs this line once, whether the bundle is kept or updated.
    EXPECT_EQ(log.Count("Deferred b: differs"), 1u);
    EXPECT_EQ(md5Reads, 0);
  }
}

TEST_F(ChoiceTest, SlotCounts) {
  // One processor is left free, but never fewer than two slots are used: 8 processors give 7, and
  // 1 gives 2. Computed here because the result depends on the machine.
  const int32_t threaded = std::max(vorta::DeviceInfo::ProcessorCount() - 1, 2);
  const struct {
    bool threads;
    int32_t threadCount;
    // A positive thread count caps unpacking but cannot raise it: without threads 1 gives 1 and 9
    // stays at 4. Zero or a negative count sets no cap. Downloads are at most 2 and drop to 1 with
    // a count of 1.
    int32_t slots, unpack, downloads;
  } cases[] = {
      {false, 0, 4, 4, 2},  {false, 1, 4, 1, 1},       {false, 9, 4, 4, 2},
      {false, -3, 4, 4, 2}, {true, 1, threaded, 1, 1}, {true, 0, threaded, threaded, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " " + std::to_string(c.threadCount));
    auto tools = Tools(c.threads, c.threadCount);
    EXPECT_EQ(tools->NormalUnpackMaxCoroutines(), c.slots);
    EXPECT_EQ(tools->UnpackMaxCoroutines(), c.unpack);
    EXPECT_EQ(tools->DOWNLOAD_MAX_COROUTINE, c.downloads);
    // The slots themselves are created in full whatever the cap says, and the same holds for the
    // two download slots below.
    EXPECT_EQ(tools->UnpackSlotCount(), static_cast<size_t>(c.slots));
    EXPECT_EQ(tools->DownloadSlotCount(), 2u);
    EXPECT_EQ(tools->SlotHasWorker(0), c.threads);
    // For the first row 4 + 2 + 4 = 10, and for a thread count of 1 it is 1 + 1 + 4 = 6, so the
    // limit follows the capped values and not the number of slots.
    EXPECT_EQ(tools->MaxWaitingUnpackCoroutineCount(), c.unpack + c.downloads + 4);
  }
}

}  // namespace
